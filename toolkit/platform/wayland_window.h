// What a Wayland compositor says of the game's window beyond what Qt's public interface tells.
#pragma once

class QWindow;

namespace dorokan::wayland {

// Whether the compositor has the window tiled: placed in a grid (a tiling compositor's tile, a
// half-screen snap) at a size of the compositor's choosing, edge to edge with what is beside it.
// False off Wayland, and where Qt cannot tell.
bool tiled(QWindow* window);

// The largest scale among the compositor's outputs (a HiDPI screen says 2), asked of the
// compositor named by WAYLAND_DISPLAY over a connection of its own, before the application is
// made; 1 where an output says none, 0 where no compositor answers or none is named.
int largestOutputScale();

} // namespace dorokan::wayland
