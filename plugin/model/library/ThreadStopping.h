#pragma once

#include "platform/JoinableThread.h"

namespace klom
{
/** Asks a thread to end and waits for it, first up to the given time and then,
    should it still run, for as long as it takes (with one log line), because
    the owner frees the thread's data right afterwards; then joins it, so no
    code of ours runs on it once this returns. The framework's own stop would
    kill the thread by force at the time-out, in the middle of whatever it
    holds. Returns true when it ended within the time-out. */
bool stopThreadWithoutForce (platform::JoinableThread& thread, int timeoutMs);
} // namespace klom
