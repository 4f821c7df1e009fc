/*
 * Guards a backend's status lines with a mutex: the list is replaced whole and read as a copy, so
 * readers never see it half built.
 */
#include "vq_usblink/host/Backend.h"

namespace vq_usblink
{

Backend::Backend (const juce::String& threadName, BackendContext contextToUse)
    : platform::JoinableThread (threadName)
    , context (std::move (contextToUse))
{
}

Backend::~Backend() { stopThread (stopTimeoutMs); }

juce::StringArray Backend::getStatusLines() const
{
    const std::lock_guard<std::mutex> guard (statusLock);
    return statusLines;
}

void Backend::setStatusLines (juce::StringArray lines)
{
    const std::lock_guard<std::mutex> guard (statusLock);
    statusLines = std::move (lines);
}

} // namespace vq_usblink
