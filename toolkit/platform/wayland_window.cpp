#include "toolkit/platform/wayland_window.h"

#include <QGuiApplication>
#include <QWindow>
#include <qpa/qplatformwindow.h>

#include <dlfcn.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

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

// What the outputs said so far, and the outputs to let go.
struct OutputScales {
    int largest = 0;
    std::vector<wl_output*> outputs;
};

void outputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t)
{
}
void outputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t)
{
}
void outputDone(void*, wl_output*)
{
}
void outputScale(void* data, wl_output*, int32_t factor)
{
    auto* scales = static_cast<OutputScales*>(data);
    scales->largest = std::max(scales->largest, int(factor));
}
void outputName(void*, wl_output*, const char*)
{
}
void outputDescription(void*, wl_output*, const char*)
{
}
const wl_output_listener kOutputListener{outputGeometry, outputMode, outputDone,
                                         outputScale,    outputName, outputDescription};

void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
{
    // The scale came with the output's second version; an output of the first has none (1).
    auto* scales = static_cast<OutputScales*>(data);
    if (std::string_view(interface) != wl_output_interface.name)
        return;
    scales->largest = std::max(scales->largest, 1);
    if (version < 2)
        return;
    auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 2));
    scales->outputs.push_back(output);
    wl_output_add_listener(output, &kOutputListener, scales);
}
void registryGlobalRemove(void*, wl_registry*, uint32_t)
{
}
const wl_registry_listener kRegistryListener{registryGlobal, registryGlobalRemove};

} // namespace

int largestOutputScale()
{
    // An unset WAYLAND_DISPLAY would have the library try "wayland-0": only a named one is asked.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return 0;
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr)
        return 0;
    OutputScales scales;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &scales);
    // The first round trip brings the outputs, the second what each says of itself.
    if (wl_display_roundtrip(display) < 0 || wl_display_roundtrip(display) < 0)
        scales.largest = 0;
    for (wl_output* output : scales.outputs)
        wl_output_destroy(output);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return scales.largest;
}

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
