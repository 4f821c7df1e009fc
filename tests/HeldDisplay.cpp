#include "HeldDisplay.h"

#include <X11/Xlib.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace vq_test
{
namespace
{
    /** The socket file of a local display such as ":99" or ":99.0"; empty for a display
        reached over the network. */
    std::string socketFileOf (const char* display)
    {
        std::string name (display);

        if (name.rfind ("unix:", 0) == 0)
            name.erase (0, 4);

        if (name.empty() || name[0] != ':')
            return {};

        const auto number =
            name.substr (1, name.find ('.') == std::string::npos ? std::string::npos : name.find ('.') - 1);
        return number.empty() ? std::string() : "/tmp/.X11-unix/X" + number;
    }

    bool exists (const std::string& path)
    {
        struct stat info
        {
        };
        return !path.empty() && ::stat (path.c_str(), &info) == 0;
    }

    /** XOpenDisplay with SIGPIPE blocked in this thread: a server resetting under
        the greeting then costs a failed open, not the process. A SIGPIPE raised
        meanwhile is taken off before the mask is restored, so it never arrives late. */
    Display* openWithoutSigpipe()
    {
        sigset_t pipeOnly, previous;
        sigemptyset (&pipeOnly);
        sigaddset (&pipeOnly, SIGPIPE);
        pthread_sigmask (SIG_BLOCK, &pipeOnly, &previous);

        auto* display = XOpenDisplay (nullptr);

        sigset_t pending;
        sigemptyset (&pending);

        if (sigpending (&pending) == 0 && sigismember (&pending, SIGPIPE) == 1 && sigismember (&previous, SIGPIPE) == 0)
        {
            const timespec noWait{0, 0};
            sigtimedwait (&pipeOnly, nullptr, &noWait);
        }

        pthread_sigmask (SIG_SETMASK, &previous, nullptr);
        return display;
    }

    Display* openHeldDisplay()
    {
        const auto* name = std::getenv ("DISPLAY");

        if (name == nullptr || *name == 0)
            return nullptr;

        // A server that is resetting refuses for a moment; one whose socket is gone has ended.
        const auto socketFile = socketFileOf (name);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (2);

        for (;;)
        {
            if (auto* display = openWithoutSigpipe())
                return display;

            if (!exists (socketFile) || std::chrono::steady_clock::now() >= end)
                return nullptr;

            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }

    void makeWindowManagerAtoms (Display* display)
    {
        for (const auto* atom : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                 "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                 "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO"})
            XInternAtom (display, atom, False);

        // Made on the server before anyone else asks for them.
        XSync (display, False);
    }
} // namespace

namespace
{
    /** Tests share one display, and windows of other test processes come and go
        under the pointer: a request about a window that vanished meanwhile is
        reported and ignored, as JUCE's own handler does while it is installed,
        instead of Xlib's default handler ending the test process. */
    int reportXError (Display* display, XErrorEvent* event)
    {
        char text[128] = {};
        XGetErrorText (display, event->error_code, text, sizeof (text));
        std::fprintf (stderr, "X error ignored: %s (request %d, resource 0x%lx)\n", text, (int)event->request_code,
                      (unsigned long)event->resourceid);
        return 0;
    }
} // namespace

bool HeldDisplay::ensureOpen()
{
    // Never closed: the connection lives as long as the process.
    static Display* const display = []
    {
        // Installed before JUCE opens its connection, so JUCE keeps it as the
        // handler it gives back when its own goes.
        XSetErrorHandler (reportXError);
        auto* opened = openHeldDisplay();

        if (opened != nullptr)
            makeWindowManagerAtoms (opened);

        return opened;
    }();

    return display != nullptr;
}

#if defined(__SANITIZE_ADDRESS__)
namespace
{
    /** Under the leak checker: Mesa unloads its GL driver when a program's last
        context goes, before the check at exit runs, and what the driver still
        holds then has neither an owner the check can see nor frames with names,
        so every program that drew with GL failed on the system library's memory.
        Loaded here first and never unloaded, the driver's memory stays reachable. */
    void holdGLDriverLoaded()
    {
        if (std::getenv ("DISPLAY") != nullptr)
            dlopen ("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
} // namespace
#endif

// Before main, so before JUCE or any other static initialiser opens the display.
// Priority 102: the standard descriptors are mended first (TestMain.cpp, 101).
__attribute__ ((constructor (102))) static void openHeldDisplayAtStart()
{
#if defined(__SANITIZE_ADDRESS__)
    holdGLDriverLoaded();
#endif
    HeldDisplay::ensureOpen();
}
} // namespace vq_test
