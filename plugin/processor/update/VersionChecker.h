#pragma once

#include "platform/JoinableThread.h"

#include <atomic>

/** The instance's worker that learns which releases of the plug-in exist.
    Started by the processor's constructor; its destructor stops it within two
    seconds (and waits on, should it not end, rather than kill it). */
class VersionChecker : public platform::JoinableThread
{
public:
    VersionChecker();
    ~VersionChecker() override;

    /** Set once run has ended, whatever the outcome. */
    std::atomic<bool> finished{false};

    static constexpr int stopTimeoutMs = 2000;

private:
    void run() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionChecker)
};
