#include "toolkit/platform/wayland_window.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <dlfcn.h>

namespace dorokan::wayland {

namespace {

using TilingStatesReader = int (*)(const QObject* waylandWindow);

// Qt hears the compositor's tiled states, and keeps them in its Wayland platform window, whose one
// reader of them is a member of that private class: no public header declares it, and Debian
// packages no private header of the Wayland platform. The reader is taken by its symbol from the
// Wayland client library, which the platform plugin has loaded already (RTLD_NOLOAD loads
// nothing); a Qt without it reads as untiled. The reader returns the states' flags, one int.
TilingStatesReader tilingStatesReader()
{
    static const TilingStatesReader reader = []() -> TilingStatesReader {
        void* library = dlopen("libQt6WaylandClient.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr)
            return nullptr;
        void* symbol = dlsym(library, "_ZNK15QtWaylandClient14QWaylandWindow26toplevelWindowTilingStatesEv");
        // The plugin holds the library loaded for as long as the application runs.
        dlclose(library);
        return reinterpret_cast<TilingStatesReader>(symbol);
    }();
    return reader;
}

} // namespace

bool tiled(QWindow* window)
{
    if (window == nullptr || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return false;
    QPlatformWindow* platform = window->handle();
    if (platform == nullptr)
        return false;
    // Qt's Wayland window is a QObject first and a platform window second: the QObject is the
    // object the reader runs on, and its class says that it is one.
    auto* object = dynamic_cast<QObject*>(platform);
    if (object == nullptr || !object->inherits("QtWaylandClient::QWaylandWindow"))
        return false;
    const TilingStatesReader reader = tilingStatesReader();
    return reader != nullptr && reader(object) != 0;
}

} // namespace dorokan::wayland
