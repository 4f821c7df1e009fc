#include "vq_networking/transport/PollSet.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>

namespace vq_networking
{

namespace
{
    std::uint32_t toEpoll (short events)
    {
        return ((events & POLLIN) != 0 ? (std::uint32_t)EPOLLIN : 0u) |
               ((events & POLLOUT) != 0 ? (std::uint32_t)EPOLLOUT : 0u);
    }

    short toPoll (std::uint32_t events)
    {
        return (short)(((events & EPOLLIN) != 0 ? POLLIN : 0) | ((events & EPOLLOUT) != 0 ? POLLOUT : 0) |
                       ((events & EPOLLERR) != 0 ? POLLERR : 0) | ((events & EPOLLHUP) != 0 ? POLLHUP : 0));
    }
} // namespace

PollSet::~PollSet() { reset(); }

void PollSet::reset()
{
    if (epollFd >= 0)
        ::close (epollFd);

    epollFd = -1;
    watched.clear();
}

int PollSet::wait (std::vector<pollfd>& list, const std::vector<std::uint64_t>& tokens, int timeoutMs)
{
    for (auto& entry : list)
        entry.revents = 0;

    if (list.empty() || tokens.size() != list.size() || !bringUpToDate (list, tokens))
    {
        reset();
        return ::poll (list.data(), (nfds_t)list.size(), timeoutMs);
    }

    ready.resize (list.size());
    const auto count = ::epoll_wait (epollFd, ready.data(), (int)ready.size(), timeoutMs);

    if (count <= 0)
        return count;

    // Each event carries the index of its entry in the list it was registered for.
    int answered = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto index = (size_t)ready[(size_t)i].data.u64;

        if (index < list.size())
        {
            list[index].revents = toPoll (ready[(size_t)i].events);
            answered += list[index].revents != 0 ? 1 : 0;
        }
    }

    return answered;
}

bool PollSet::bringUpToDate (const std::vector<pollfd>& list, const std::vector<std::uint64_t>& tokens)
{
    // The same descriptors for the same owners in the same order: at most
    // their events changed (a connection with something to write, or not).
    auto sameMembers = epollFd >= 0 && watched.size() == list.size();

    for (size_t i = 0; sameMembers && i < list.size(); ++i)
        sameMembers = watched[i].fd == list[i].fd && watched[i].token == tokens[i];

    if (!sameMembers)
        return rebuild (list, tokens);

    for (size_t i = 0; i < list.size(); ++i)
    {
        if (watched[i].events == list[i].events)
            continue;

        epoll_event event{};
        event.events = toEpoll (list[i].events);
        event.data.u64 = i;

        if (::epoll_ctl (epollFd, EPOLL_CTL_MOD, list[i].fd, &event) != 0)
            return rebuild (list, tokens);

        watched[i].events = list[i].events;
    }

    return true;
}

bool PollSet::rebuild (const std::vector<pollfd>& list, const std::vector<std::uint64_t>& tokens)
{
    // Members come and go with connections, which is rare next to waits:
    // a new set then costs less than working out what changed.
    reset();
    epollFd = ::epoll_create1 (EPOLL_CLOEXEC);

    if (epollFd < 0)
        return false;

    for (size_t i = 0; i < list.size(); ++i)
    {
        epoll_event event{};
        event.events = toEpoll (list[i].events);
        event.data.u64 = i;

        // A descriptor listed twice, or one epoll cannot watch: poll() can.
        if (::epoll_ctl (epollFd, EPOLL_CTL_ADD, list[i].fd, &event) != 0)
        {
            reset();
            return false;
        }

        watched.push_back ({list[i].fd, list[i].events, tokens[i]});
    }

    return true;
}

} // namespace vq_networking
