/*
 * Gives the update check a real socket to talk to on the local machine. One background thread
 * takes connections one after another: it reads the request head, records the path, counts the
 * request, waits while stalled, then sends the reply and closes. Tests set the reply from their
 * own thread, so replyLock guards the reply and the path, while the flags and the counter are
 * atomic. The thread's loops watch stopping, which lets the destructor join it.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace klom_test
{
/** A minimal HTTP server on 127.0.0.1 for the update check: every request
    gets the same reply (status and body), or none at all while it stalls. */
class ReleaseServer
{
public:
    // Port 0 lets the system pick a free port, which port() then reports. If listening fails no
    // thread is started, so callers check isListening first.
    explicit ReleaseServer (int port = 0)
    {
        if (!listener.createListener (port, "127.0.0.1"))
            return;

        serving = std::thread ([this] { serve(); });
    }

    ~ReleaseServer()
    {
        // Set before the listener closes, so a thread woken by the close finds it and leaves its
        // loop. The join has to come before the members go, because the thread uses them.
        stopping = true;
        listener.close();

        if (serving.joinable())
            serving.join();
    }

    bool isListening() const { return listener.isConnected(); }
    int port() const { return listener.getBoundPort(); }
    juce::String root() const { return "http://127.0.0.1:" + juce::String (port()) + "/"; }

    void reply (int status, const juce::String& body)
    {
        const std::lock_guard lock (replyLock);
        statusCode = status;
        replyBody = body;
    }

    /** While stalled, a request is read and then left without an answer. */
    std::atomic<bool> stalled{false};
    std::atomic<int> requests{0};

    juce::String lastPath() const
    {
        const std::lock_guard lock (replyLock);
        return path;
    }

private:
    void serve()
    {
        while (!stopping)
        {
            if (listener.waitUntilReady (true, 100) <= 0)
                continue;

            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());

            if (client == nullptr)
                continue;

            juce::String request;
            char buffer[1024];

            // The head can arrive in several pieces; a blank line marks its end.
            while (!request.contains ("\r\n\r\n") && !stopping)
            {
                if (client->waitUntilReady (true, 200) <= 0)
                    continue;

                const int got = client->read (buffer, (int)sizeof (buffer), false);

                if (got <= 0)
                    break;

                request += juce::String (buffer, (size_t)got);
            }

            {
                const std::lock_guard lock (replyLock);
                // Takes the text between the first two spaces: "GET /a.json HTTP/1.1" gives
                // "/a.json".
                path = request.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
            }

            // Counted after the path is stored and before the stall, so a test that sees the count
            // rise can read lastPath and knows the request has arrived.
            ++requests;

            while (stalled && !stopping)
                juce::Thread::sleep (10);

            if (stopping)
                break;

            int status;
            juce::String body;

            {
                // Copied after the stall, so a reply set while the request waited is the one sent.
                // The lock is released before the sending starts.
                const std::lock_guard lock (replyLock);
                status = statusCode;
                body = replyBody;
            }

            // Content-Length counts bytes, not characters, so the size comes from the UTF-8 text.
            const auto bytes = body.toStdString();
            const auto head =
                "HTTP/1.1 " + juce::String (status) + (status == 200 ? " OK" : " Not Found") +
                "\r\nContent-Type: application/json\r\nContent-Length: " + juce::String ((int)bytes.size()) +
                "\r\nConnection: close\r\n\r\n";
            if (send (*client, head.toRawUTF8(), head.getNumBytesAsUTF8()))
                send (*client, bytes.data(), bytes.size());
        }
    }

    /** Writes all of it; false once the client has gone. MSG_NOSIGNAL: a
        client that gave up (a processor deleted mid-request) closes its end,
        and a plain write to it raises SIGPIPE. */
    static bool send (juce::StreamingSocket& client, const char* data, size_t size)
    {
        // One call may take fewer bytes than offered, so the loop goes on from what was sent.
        for (size_t done = 0; done < size;)
        {
            const auto wrote =
                ::send (client.getRawSocketHandle(), data + done, std::min<size_t> (65536, size - done), MSG_NOSIGNAL);

            if (wrote <= 0)
                return false;

            done += (size_t)wrote;
        }

        return true;
    }

    juce::StreamingSocket listener;
    std::thread serving;
    std::atomic<bool> stopping{false};
    mutable std::mutex replyLock;
    int statusCode = 200;
    juce::String replyBody{"[]"};
    juce::String path;
};
} // namespace klom_test
