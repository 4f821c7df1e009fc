#pragma once

namespace platform
{

/** Lets the framework's own plug-in message thread sleep until its next
    message, instead of waking every millisecond to look for one.

    When the host does not drive the message loop, the framework's plug-in
    wrapper runs a thread that, whenever it finds no message, sleeps for one
    millisecond and looks again: a thousand wakes a second, which in a host of
    idle instances cost more than all of their timers together. Called after a
    pass of work on the message thread, this posts one message behind whatever
    waits there; when it runs, it waits in the system's poll on the message
    loop's own files for the next message or event (at most frameworkMessageThreadRestLimitMs),
    posts itself again behind that and returns, and the framework's loop
    takes that message at once.

    Does nothing on any other message thread (a host's, an application's), on
    the framework's thread while one of its windows is open (their events
    must not wait), or once the thread or the message loop is stopping; a
    thread asked to stop is woken from its rest. Message thread. */
void restFrameworkMessageThreadAfterThisMessage();

/** The longest one rest waits when no message comes: the instances' own
    timers wake the thread more often than this while they run. */
inline constexpr int frameworkMessageThreadRestLimitMs = 20;

/** A rest that waited longer than this in the queue finds a busy thread and
    does not wait. */
inline constexpr double frameworkMessageThreadBusyAfterMs = 2.0;

} // namespace platform
