#pragma once

#include <algorithm>
#include <mutex>
#include <vector>

namespace vq_networking
{

/** A list of listener pointers that network threads and the message thread share.

    Listeners are called in the order they were added, under one re-entrant lock, so
    a listener may add or remove listeners (itself included) from inside its call:
    a listener removed during a call is skipped for the rest of it, one added during
    a call is first called by the next one. Removing from another thread waits for a
    running call to finish, so once remove() returns the listener is not called again.
    Adding a listener that is already present, or removing one that is not, does nothing. */
template <typename ListenerClass>
class LockedListenerList
{
public:
    LockedListenerList() = default;
    LockedListenerList (const LockedListenerList&) = delete;
    LockedListenerList& operator= (const LockedListenerList&) = delete;

    void add (ListenerClass* listener)
    {
        if (listener == nullptr)
            return;

        const std::lock_guard<std::recursive_mutex> sl (lock);

        if (std::find (listeners.begin(), listeners.end(), listener) == listeners.end())
            listeners.push_back (listener);
    }

    void remove (ListenerClass* listener)
    {
        const std::lock_guard<std::recursive_mutex> sl (lock);

        const auto found = std::find (listeners.begin(), listeners.end(), listener);

        if (found == listeners.end())
            return;

        const auto index = (size_t)std::distance (listeners.begin(), found);
        listeners.erase (found);

        // Keep every call in progress on the same listeners it still has to visit.
        for (auto* position : activeCalls)
        {
            if (index < position->next)
                --position->next;

            if (index < position->end)
                --position->end;
        }
    }

    bool contains (ListenerClass* listener) const
    {
        const std::lock_guard<std::recursive_mutex> sl (lock);
        return std::find (listeners.begin(), listeners.end(), listener) != listeners.end();
    }

    size_t size() const
    {
        const std::lock_guard<std::recursive_mutex> sl (lock);
        return listeners.size();
    }

    bool isEmpty() const { return size() == 0; }

    void clear()
    {
        const std::lock_guard<std::recursive_mutex> sl (lock);
        listeners.clear();

        for (auto* position : activeCalls)
            position->next = position->end = 0;
    }

    /** Calls callback (ListenerClass&) for each listener present when the call starts.
        An exception thrown by a listener leaves the call; later listeners are not called. */
    template <typename Callback>
    void call (Callback&& callback)
    {
        const std::lock_guard<std::recursive_mutex> sl (lock);

        Position position{0, listeners.size()};
        activeCalls.push_back (&position);

        struct PopOnExit
        {
            std::vector<Position*>& calls;
            ~PopOnExit() { calls.pop_back(); }
        } popOnExit{activeCalls};

        while (position.next < position.end)
        {
            auto* listener = listeners[position.next++];
            callback (*listener);
        }
    }

private:
    struct Position
    {
        size_t next = 0, end = 0;
    };

    mutable std::recursive_mutex lock;
    std::vector<ListenerClass*> listeners;
    std::vector<Position*> activeCalls; // the nested calls in progress on the locking thread
};

} // namespace vq_networking
