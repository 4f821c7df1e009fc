#include "platform/ThreadNaming.h"

#include <juce_core/juce_core.h>

#include <pthread.h>

namespace platform
{

bool nameFrameworkMessageThread (const char* name)
{
    // A host's own thread is no framework thread object of ours.
    const auto* thread = juce::Thread::getCurrentThread();

    if (thread == nullptr || thread->getThreadName() != frameworkPluginMessageThreadName)
        return false;

    return pthread_setname_np (pthread_self(), name) == 0;
}

} // namespace platform
