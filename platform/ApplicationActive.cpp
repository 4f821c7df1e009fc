/*
 * Answers from a process-wide override when one is set and from the framework otherwise; each
 * scope saves the override it found and restores it, so scopes must end in reverse order.
 */
#include "platform/ApplicationActive.h"

#include <juce_core/juce_core.h>

namespace platform
{
namespace
{
    std::optional<bool>& forcedAnswer()
    {
        static std::optional<bool> answer;
        return answer;
    }
} // namespace

bool isApplicationActive()
{
    if (const auto& forced = forcedAnswer(); forced.has_value())
        return *forced;

    return juce::Process::isForegroundProcess();
}

ScopedApplicationActive::ScopedApplicationActive (bool active)
    : previous (forcedAnswer())
{
    forcedAnswer() = active;
}

ScopedApplicationActive::~ScopedApplicationActive() { forcedAnswer() = previous; }

void ScopedApplicationActive::set (bool active) { forcedAnswer() = active; }
} // namespace platform
