#include "platform/CapsLock.h"

#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <juce_core/juce_core.h>

#include <unistd.h>

namespace
{
/** An X server of the test's own, so that locking Caps Lock touches no other
    test's keyboard; stopped with the object. */
struct PrivateCapsLockServer
{
    PrivateCapsLockServer()
    {
        for (int attempt = 0; attempt < 8 && display == nullptr; ++attempt)
        {
            name = ":" + juce::String (300 + (int)((getpid() * 7 + attempt * 131) % 600));
            server = std::make_unique<juce::ChildProcess>();

            if (!server->start (juce::StringArray{"Xvfb", name, "-screen", "0", "64x64x24", "-nolisten", "tcp"}, 0))
                return;

            const auto end = juce::Time::getMillisecondCounter() + 10000;

            while (display == nullptr && server->isRunning() && juce::Time::getMillisecondCounter() < end)
            {
                display = XOpenDisplay (name.toRawUTF8());

                if (display == nullptr)
                    juce::Thread::sleep (20);
            }

            if (display == nullptr)
                stop();
        }
    }

    ~PrivateCapsLockServer()
    {
        if (display != nullptr)
            XCloseDisplay (display);

        stop();
    }

    void stop()
    {
        if (server != nullptr)
        {
            server->kill();
            server->waitForProcessToFinish (5000);
            server.reset();
        }
    }

    void lockCaps (bool locked)
    {
        XkbLockModifiers (display, XkbUseCoreKbd, LockMask, locked ? LockMask : 0);
        XSync (display, False);
    }

    juce::String name;
    std::unique_ptr<juce::ChildProcess> server;
    ::Display* display = nullptr;
};
} // namespace

TEST (CapsLock, IsReadFromTheKeyboardsLockIndicatorAndOffWithoutADisplay)
{
    EXPECT_FALSE (platform::capsLockOnDisplay (":98765")) << "no such display";

    PrivateCapsLockServer server;

    if (server.display == nullptr)
        GTEST_SKIP() << "no Xvfb to start";

    EXPECT_FALSE (platform::capsLockOnDisplay (server.name.toRawUTF8()));
    server.lockCaps (true);
    EXPECT_TRUE (platform::capsLockOnDisplay (server.name.toRawUTF8()));
    server.lockCaps (false);
    EXPECT_FALSE (platform::capsLockOnDisplay (server.name.toRawUTF8()));
}
