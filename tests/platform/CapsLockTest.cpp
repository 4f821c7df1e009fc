#include "platform/CapsLock.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "PrivateDisplay.h"

namespace
{
/** An X server of the test's own, so that locking Caps Lock touches no other
    test's keyboard, and a connection to it; stopped with the object. */
struct PrivateCapsLockServer
{
    PrivateCapsLockServer()
    {
        if (server.name.isNotEmpty())
            display = XOpenDisplay (server.name.toRawUTF8());
    }

    ~PrivateCapsLockServer()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    void lockCaps (bool locked)
    {
        XkbLockModifiers (display, XkbUseCoreKbd, LockMask, locked ? LockMask : 0);
        XSync (display, False);
    }

    const char* name() const { return server.name.toRawUTF8(); }

    vq_test::PrivateDisplay server;
    ::Display* display = nullptr;
};
} // namespace

TEST (CapsLock, IsReadFromTheKeyboardsLockIndicatorAndOffWithoutADisplay)
{
    EXPECT_FALSE (platform::capsLockOnDisplay (":98765")) << "no such display";

    PrivateCapsLockServer server;

    ASSERT_NE (server.display, nullptr) << "no X server of the test's own could be started";

    EXPECT_FALSE (platform::capsLockOnDisplay (server.name()));
    server.lockCaps (true);
    EXPECT_TRUE (platform::capsLockOnDisplay (server.name()));
    server.lockCaps (false);
    EXPECT_FALSE (platform::capsLockOnDisplay (server.name()));
}
