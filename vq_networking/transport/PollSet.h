#pragma once

#include <poll.h>
#include <sys/epoll.h>

#include <cstdint>
#include <vector>

namespace vq_networking
{

/** Waits like poll() on a list of descriptors, but keeps them in an epoll set
    from one wait to the next: a manager thread of a room holds a connection to
    every peer, and poll() registers with and leaves every one of them on each
    wait, however few speak. The list may change between waits; each entry
    carries a token that names what the descriptor belongs to, so that a
    number closed and given out again for something else is watched anew.

    Where the epoll set cannot take a descriptor, that wait falls back to
    poll() itself. One thread. */
class PollSet
{
public:
    PollSet() = default;
    ~PollSet();

    /** Fills each entry's revents as poll() would and returns what poll()
        would: how many entries have something, 0 when the time ran out, -1
        on a failure (errno set). tokens has one entry for each of list. */
    int wait (std::vector<pollfd>& list, const std::vector<std::uint64_t>& tokens, int timeoutMs);

    /** Forgets every descriptor, as when the descriptors are all closed. */
    void reset();

private:
    struct Watched
    {
        int fd;
        short events;
        std::uint64_t token;
    };

    bool bringUpToDate (const std::vector<pollfd>& list, const std::vector<std::uint64_t>& tokens);
    bool rebuild (const std::vector<pollfd>& list, const std::vector<std::uint64_t>& tokens);

    int epollFd = -1;
    std::vector<Watched> watched; // in the order of the last list
    std::vector<epoll_event> ready;
};

} // namespace vq_networking
