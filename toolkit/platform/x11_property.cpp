// Window properties through Xlib, each reply freed however the read ends.
#include "toolkit/platform/x11_property.h"

namespace dorokan::x11 {

namespace {

struct Reply {
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned char* data = nullptr;

    Reply() = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply()
    {
        if (data != nullptr)
            XFree(data);
    }
};

// Lengths are counted in 32-bit units, as the protocol counts them.
bool read(Display* d, Window w, const char* name, Atom type, long maxUnits, Reply& r)
{
    unsigned long after = 0;
    return XGetWindowProperty(d, w, XInternAtom(d, name, False), 0, maxUnits, False, type, &r.type, &r.format, &r.items,
                              &after, &r.data)
               == Success
           && r.data != nullptr;
}

} // namespace

std::vector<long> longProperty(Display* d, Window w, const char* name, Atom type)
{
    Reply r;
    if (!read(d, w, name, type, 64, r) || r.format != 32)
        return {};
    // Xlib hands 32-bit items over as longs.
    const long* v = reinterpret_cast<const long*>(r.data);
    return std::vector<long>(v, v + r.items);
}

std::optional<std::string> textProperty(Display* d, Window w, const char* name, const char* type)
{
    Reply r;
    if (!read(d, w, name, XInternAtom(d, type, False), 256, r))
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(r.data), r.items);
}

} // namespace dorokan::x11
