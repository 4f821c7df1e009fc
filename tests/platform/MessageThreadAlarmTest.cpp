#include "platform/MessageThreadAlarm.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** Counts the alarm's calls and notes whether each came on the message thread. */
struct AlarmCalls
{
    std::atomic<int> calls{0};
    std::atomic<int> offMessageThread{0};

    std::function<void()> counter()
    {
        return [this]
        {
            if (!juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++offMessageThread;

            ++calls;
        };
    }
};
} // namespace

TEST (MessageThreadAlarm, CallsOnceOnTheMessageThreadWokenByTheLoopItself)
{
    AlarmCalls seen;
    platform::MessageThreadAlarm alarm (seen.counter());

#if JUCE_LINUX || JUCE_BSD
    // Nothing but the loop's own wait: no framework timer thread is involved.
    EXPECT_TRUE (alarm.wakesThroughMessageLoop());
#endif

    const auto setAt = juce::Time::getMillisecondCounterHiRes();
    alarm.setIn (30.0);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return seen.calls.load() == 1; }));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - setAt, 29.0);

    // Once per setting: it does not repeat like a framework timer.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (80);
    EXPECT_EQ (seen.calls.load(), 1);
    EXPECT_EQ (seen.offMessageThread.load(), 0);
}

TEST (MessageThreadAlarm, ANewSettingReplacesTheOneBeforeAndCancelStopsIt)
{
    AlarmCalls seen;
    platform::MessageThreadAlarm alarm (seen.counter());

    // Set far off, then near: the near one counts, and only once.
    alarm.setIn (60000.0);
    alarm.setIn (5.0);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return seen.calls.load() == 1; }));

    // Set near, then far: nothing comes soon.
    alarm.setIn (5.0);
    alarm.setIn (60000.0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    EXPECT_EQ (seen.calls.load(), 1);

    alarm.setIn (5.0);
    alarm.cancel();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    EXPECT_EQ (seen.calls.load(), 1);
}

TEST (MessageThreadAlarm, SetFromAnotherThreadItStillCallsOnTheMessageThread)
{
    AlarmCalls seen;
    platform::MessageThreadAlarm alarm (seen.counter());

    std::thread setter ([&] { alarm.setIn (5.0); });
    setter.join();

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return seen.calls.load() == 1; }));
    EXPECT_EQ (seen.offMessageThread.load(), 0);
}

TEST (MessageThreadAlarm, MadeOffTheMessageThreadItWorksAndJoinsTheLoopWhenSetOnIt)
{
    AlarmCalls seen;
    std::unique_ptr<platform::MessageThreadAlarm> alarm;

    std::thread maker ([&] { alarm = std::make_unique<platform::MessageThreadAlarm> (seen.counter()); });
    maker.join();

    EXPECT_FALSE (alarm->wakesThroughMessageLoop());

    // Set on the message thread, the setting joins the loop.
    alarm->setIn (5.0);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return seen.calls.load() == 1; }));
#if JUCE_LINUX || JUCE_BSD
    EXPECT_TRUE (alarm->wakesThroughMessageLoop());
#endif

    // Once in the loop, a setting from elsewhere uses the loop too.
    std::thread setter ([&] { alarm->setIn (5.0); });
    setter.join();
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return seen.calls.load() == 2; }));
    EXPECT_EQ (seen.offMessageThread.load(), 0);
}

TEST (MessageThreadAlarm, DestroyedWhileSetItNeverCalls)
{
    AlarmCalls seen;

    {
        platform::MessageThreadAlarm alarm (seen.counter());
        alarm.setIn (5.0);
    }

    // One destroyed on another thread leaves the loop later, on the message thread.
    auto other = std::make_unique<platform::MessageThreadAlarm> (seen.counter());
    other->setIn (5.0);
    std::thread destroyer ([&] { other.reset(); });
    destroyer.join();

    juce::MessageManager::getInstance()->runDispatchLoopUntil (60);
    EXPECT_EQ (seen.calls.load(), 0);
}
