// The session clock of a map with a CLOCK element, and the playfield's look
// settings kept on the map root.

#include "vq_networking/messages/MidiMessage.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/session/SystemicProcessor.h"

#include <cmath>
#include <functional>
#include <utility>

namespace vq_touchfield
{
namespace
{
    /** The peers this one knows, in ascending UUID order, itself left out.
        Any thread: it reads the locked copy of the address table. */
    std::vector<juce::Uuid> otherKnownPeers (const SystemicProcessor& owner)
    {
        std::vector<juce::Uuid> peers;
        const auto own = owner.getUuid();

        for (const auto& entry : owner.getPeerAddresses())
            if (entry.first != own)
                peers.push_back (entry.first);

        return peers;
    }

    void sendToKnownPeers (SystemicProcessor& owner, const juce::MidiMessage& midi, juce::Time time)
    {
        for (const auto& peer : otherKnownPeers (owner))
            owner.sendTcp (vq_networking::MidiMessage (midi, time), peer);
    }

    /** Runs `call` on the message thread once the high-resolution millisecond
        counter reaches `dueMs`. The framework's delayed call counts its delay
        from the last wake-up of its timer thread, which may lie up to 100 ms
        back, so alone it can fire long before its time (a 50 ms note-off after
        4 ms); a call that comes early waits again for what is left. */
    void callWhenDue (double dueMs, std::function<void()> call)
    {
        const auto left = dueMs - juce::Time::getMillisecondCounterHiRes();

        juce::Timer::callAfterDelay ((int)std::ceil (juce::jlimit (0.0, 86400000.0, left)),
                                     [dueMs, call = std::move (call)]() mutable
                                     {
                                         if (juce::Time::getMillisecondCounterHiRes() < dueMs)
                                             callWhenDue (dueMs, std::move (call));
                                         else
                                             call();
                                     });
    }
} // namespace

SystemicProcessor::ClockTimer::ClockTimer (SystemicProcessor& ownerToUse, int noteToSend, int velocityToSend,
                                           float durationMsToUse)
    : note (noteToSend)
    , velocity (velocityToSend)
    , durationMs (durationMsToUse)
    , owner (ownerToUse)
{
}

SystemicProcessor::ClockTimer::~ClockTimer()
{
    stopTimer();
    *alive = false;
}

void SystemicProcessor::ClockTimer::hiResTimerCallback()
{
    // The framework's name for such a thread is longer than the 15 bytes the
    // system keeps, so it shows the name of the thread that started it; a
    // profiler should see whose it is. It cannot be renamed before it ticks.
    static thread_local bool named = false;

    if (!std::exchange (named, true))
        juce::Thread::setCurrentThreadName (clockThreadName);

    const juce::MidiMessage noteOff (0x80, note & 0x7f, 0);
    const auto now = juce::Time::getCurrentTime();
    const auto tickMs = juce::Time::getMillisecondCounterHiRes();

    const juce::MidiMessage noteOn (0x90, note & 0x7f, juce::jlimit (0, 127, velocity));

    for (const auto& peer : otherKnownPeers (owner))
        owner.sendTcp (vq_networking::MidiMessage (noteOn, now), peer);

    // A duration that is no number, or below 0, ends the note at once.
    const auto delayMs = std::isfinite (durationMs) ? (int)juce::jlimit (0.0f, 86400000.0f, durationMs) : 0;

    callWhenDue (tickMs + delayMs,
                 [flag = alive, &sessionOwner = owner, noteOff]
                 {
                     if (*flag)
                         sendToKnownPeers (sessionOwner, noteOff, juce::Time::getCurrentTime());
                 });
}

void SystemicProcessor::replaceClock()
{
    clockTimer.reset();

    const auto clock = sessionMap.getChildWithName (IDs::CLOCK);

    if (!clock.isValid())
        return;

    const auto note = (int)clock.getProperty (IDs::note, 60);
    const auto velocity = (int)clock.getProperty (IDs::velocity, 100);
    const auto durationMs = (float)(double)clock.getProperty (IDs::durationMs, 50.0);
    const auto bpm = (double)clock.getProperty (IDs::bpm, 120.0);

    // No meaningful beat: no clock.
    if (!std::isfinite (bpm) || !(bpm > 0.0))
        return;

    const auto periodMs = juce::jlimit (1.0f, 2147483647.0f, 60000.0f / (float)bpm);

    clockTimer = std::make_unique<ClockTimer> (*this, note, velocity, durationMs);
    clockTimer->startTimer ((int)periodMs);
}

//==============================================================================
void SystemicProcessor::setSunClock (float shiftHours, juce::int64 lockedMinute)
{
    if (!sessionMap.hasType (IDs::MAP) || !sessionMap.getChildWithName (IDs::TOUCHFIELD).isValid())
        return;

    // ValueTree tells its listeners only of a value that really changed.
    if (shiftHours == 0.0f)
        sessionMap.removeProperty (IDs::sunClockShiftHours, nullptr);
    else
        sessionMap.setProperty (IDs::sunClockShiftHours, (double)shiftHours, nullptr);

    if (lockedMinute == 0)
        sessionMap.removeProperty (IDs::sunClockLockedMinute, nullptr);
    else
        sessionMap.setProperty (IDs::sunClockLockedMinute, lockedMinute, nullptr);
}

void SystemicProcessor::setLightFalloff (float falloff)
{
    if (!sessionMap.hasType (IDs::MAP) || !sessionMap.getChildWithName (IDs::TOUCHFIELD).isValid())
        return;

    sessionMap.setProperty (IDs::lightFalloff, (double)falloff, nullptr);
}
} // namespace vq_touchfield
