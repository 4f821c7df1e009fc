/*
 * Reads the Caps Lock state from the X server, either through one lazily opened connection kept in
 * a function static, or through a connection opened and closed within the call. Both ways share
 * readCapsLock, which treats a null display as off.
 */
#include "platform/CapsLock.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <mutex>

namespace platform
{
namespace
{
    bool readCapsLock (::Display* display)
    {
        if (display == nullptr)
            return false;

        // Looks the atom up without creating it: None means that no client or keymap has used the
        // name, and the modifier state decides.
        const auto name = XInternAtom (display, "Caps Lock", True);
        int index = 0;
        Bool lit = False, real = False;
        XkbIndicatorMapRec map{};

        if (name != None && XkbGetNamedIndicator (display, name, &index, &lit, &map, &real))
            return lit == True;

        XkbStateRec state{};

        if (XkbGetState (display, XkbUseCoreKbd, &state) != Success)
            return false;

        return (state.locked_mods & LockMask) != 0;
    }

    /** One connection for the process's life: opening one per read would cost
        a round of connection set-up every 50 ms. */
    class SharedConnection
    {
    public:
        ~SharedConnection()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        bool read()
        {
            const std::lock_guard<std::mutex> guard (lock);

            // A failed open counts as tried too, so without a display later calls return off at
            // once instead of connecting again.
            if (!tried)
            {
                tried = true;
                display = XOpenDisplay (nullptr);
            }

            return readCapsLock (display);
        }

    private:
        std::mutex lock;
        ::Display* display = nullptr;
        bool tried = false;
    };
} // namespace

bool capsLockOn()
{
    static SharedConnection connection;
    return connection.read();
}

bool capsLockOnDisplay (const char* displayName)
{
    auto* display = XOpenDisplay (displayName);

    if (display == nullptr)
        return false;

    const auto lit = readCapsLock (display);
    XCloseDisplay (display);
    return lit;
}
} // namespace platform
