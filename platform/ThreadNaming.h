#pragma once

namespace platform
{

/** The name the framework gives the message thread that its plug-in wrapper
    starts when the host does not drive the message loop.

    The framework asks the system for its threads' names as they are, and on
    Linux the system refuses names of more than 15 bytes: that thread then
    shows the name of whichever host thread loaded the plug-in. */
inline constexpr const char* frameworkPluginMessageThreadName = "JUCE Plugin Message Thread";

/** Call on the message thread. When it is the framework's own plug-in message
    thread, gives it `name` (at most 15 bytes) as its system name; a message
    thread of the host's is left alone. True when the thread was renamed. */
bool nameFrameworkMessageThread (const char* name);

} // namespace platform
