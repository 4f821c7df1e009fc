/*
 * Claims a Unix socket for the user's first start and passes a later start's message to the one
 * already running. The constructor first tries to reach a running instance, then clears a dead
 * socket file, then binds, and the outcome records how that ended. Once bound, a thread accepts
 * callers, answers those of the same user with one byte and posts their text to the message
 * thread. The destructor stops that thread through a pipe, and the shared `alive` flag keeps
 * posted callbacks from using a destroyed object.
 */
#include "bridge/shell/SingleInstance.h"

#include "platform/ApplicationData.h"
#include "vq_networking/diagnostics/Diagnostics.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{
constexpr int answerTimeoutMs = 2000;
constexpr int readTimeoutMs = 1000;
constexpr char acknowledgement = '\n';

// Fails when the path and its closing zero do not fit `sun_path`. On Linux that holds 108 bytes,
// so a path of 107 bytes fits and one of 108 is refused.
bool makeAddress (const juce::File& file, sockaddr_un& address)
{
    const auto path = file.getFullPathName().toStdString();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;

    if (path.size() >= sizeof (address.sun_path))
        return false;

    std::memcpy (address.sun_path, path.c_str(), path.size());
    return true;
}

int newSocket() { return ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }

// Compares the uid the kernel recorded for the other end, not anything the peer sends. A failed
// query counts as another user.
bool peerIsThisUser (int socket)
{
    ucred credentials{};
    socklen_t size = sizeof (credentials);
    return ::getsockopt (socket, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
}

bool waitFor (int socket, short events, int timeoutMs)
{
    pollfd entry{socket, events, 0};
    return ::poll (&entry, 1, timeoutMs) == 1 && (entry.revents & events) != 0;
}

// A socket file of this user that nobody answers on is what a crashed run
// leaves behind; anything else at the path is not ours to remove.
bool removeStaleSocket (const juce::File& file)
{
    struct stat info
    {
    };
    const auto path = file.getFullPathName().toStdString();

    // `lstat` looks at a symbolic link itself, not its target, so a link here does not pass for a
    // socket. A missing file is success, because nothing blocks the bind.
    if (::lstat (path.c_str(), &info) != 0)
        return errno == ENOENT;

    if (!S_ISSOCK (info.st_mode) || info.st_uid != ::getuid())
        return false;

    return ::unlink (path.c_str()) == 0;
}
} // namespace

juce::File SingleInstance::getDefaultSocketFile()
{
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"))
    {
        const auto path = juce::String::fromUTF8 (runtime);

        if (juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
            return juce::File (path).getChildFile ("VANTORQUELL.instance");
    }

    return platform::getUserMakerFolder().getChildFile ("VANTORQUELL.instance");
}

SingleInstance::SingleInstance (const juce::File& file, const juce::String& message,
                                std::function<void (const juce::String&)> callback)
    : socketFile (file)
    , onAnotherInstance (std::move (callback))
{
    socketFile.getParentDirectory().createDirectory();

    // Two starts at once: the one that loses the race to bind finds the other.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        if (tellRunningInstance (message))
        {
            outcome = Outcome::toldRunningInstance;
            return;
        }

        if (!removeStaleSocket (socketFile))
            break;

        if (listen())
        {
            outcome = Outcome::listening;
            return;
        }

        if (errno != EADDRINUSE)
            break;
    }

    vq_networking::Diagnostics::log ("Single instance: no socket at " + socketFile.getFullPathName() +
                                     ", running without the check");
}

SingleInstance::~SingleInstance()
{
    // Cleared first, so that text already posted to the message thread is dropped. The thread must
    // be joined before the descriptors it polls are closed.
    alive->store (false);

    if (thread.joinable())
    {
        const char wake = 0;
        [[maybe_unused]] auto written = ::write (wakePipe[1], &wake, 1);
        thread.join();
    }

    // Only the instance that listens has a listener, so one that merely told another leaves the
    // other's socket file in place.
    if (listener >= 0)
    {
        ::close (listener);
        ::unlink (socketFile.getFullPathName().toRawUTF8());
    }

    for (auto end : wakePipe)
        if (end >= 0)
            ::close (end);
}

bool SingleInstance::tellRunningInstance (const juce::String& message)
{
    sockaddr_un address;

    if (!makeAddress (socketFile, address))
        return false;

    const int socket = newSocket();

    if (socket < 0)
        return false;

    bool told = false;

    if (::connect (socket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && peerIsThisUser (socket))
    {
        const auto bytes = message.toStdString().substr (0, maxMessageBytes);
        char reply = 0;
        // The kernel can complete `connect` before the other side accepts, so the reply byte is
        // what shows that `answer` ran. Shutting down the sending side ends its read loop at once
        // instead of after `readTimeoutMs`.
        told = ::send (socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t)bytes.size() &&
               ::shutdown (socket, SHUT_WR) == 0 && waitFor (socket, POLLIN, answerTimeoutMs) &&
               ::recv (socket, &reply, 1, 0) == 1 && reply == acknowledgement;
    }

    ::close (socket);
    return told;
}

bool SingleInstance::listen()
{
    sockaddr_un address;

    if (!makeAddress (socketFile, address))
        return false;

    listener = newSocket();

    if (listener < 0)
        return false;

    if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        // `close` may change errno, and the constructor tries again only if it still reads
        // EADDRINUSE.
        const auto error = errno;
        ::close (listener);
        listener = -1;
        errno = error;
        return false;
    }

    // The peer's uid is checked on every call as well, so the moment before
    // chmod gives nobody else a way in.
    ::chmod (address.sun_path, 0600);

    if (::listen (listener, 8) != 0 || ::pipe2 (wakePipe, O_CLOEXEC) != 0)
    {
        ::close (listener);
        ::unlink (address.sun_path);
        listener = -1;
        return false;
    }

    // Started last, because `serve` reads `listener` and `wakePipe` without a lock.
    thread = std::thread ([this] { serve(); });
    return true;
}

void SingleInstance::serve()
{
    while (alive->load())
    {
        pollfd entries[] = {{listener, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};

        if (::poll (entries, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;

            return;
        }

        // The wake pipe is checked before the listener, so a waiting caller does not hold up the
        // destructor's join.
        if ((entries[1].revents & POLLIN) != 0)
            return;

        if ((entries[0].revents & POLLIN) == 0)
            continue;

        const int client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);

        if (client < 0)
            continue;

        if (peerIsThisUser (client))
            answer (client);

        ::close (client);
    }
}

void SingleInstance::answer (int client)
{
    std::string received;
    char buffer[512];

    while ((int)received.size() < maxMessageBytes && waitFor (client, POLLIN, readTimeoutMs))
    {
        // Asks for no more than the limit leaves: with 4000 bytes received, min (512, 96) reads at
        // most 96.
        const auto wanted = std::min (sizeof (buffer), (size_t)maxMessageBytes - received.size());
        const auto got = ::recv (client, buffer, wanted, 0);

        if (got <= 0)
            break;

        received.append (buffer, (size_t)got);
    }

    ::send (client, &acknowledgement, 1, MSG_NOSIGNAL);

    const auto text = juce::String::fromUTF8 (received.data(), (int)received.size());
    // The lambda holds its own share of `alive`, so the flag can still be read after this object
    // is gone; `this` is used only once the flag has been found true.
    juce::MessageManager::callAsync (
        [alive = alive, this, text]
        {
            if (alive->load() && onAnotherInstance)
                onAnotherInstance (text);
        });
}
