// Many instances of the built plug-in in one process, as a DAW holds them on
// many tracks: loaded through JUCE's VST3 hosting, rendered by one audio
// thread, deleted from a thread of the host's while the message loop runs.

#include "InstanceRoomHost.h"
#include "ScopedEnvironment.h"
#include "TestSupport.h"
#include "ThreadNames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

juce::File buildShare()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("VQ_BUILD_DIR", {})).getChildFile ("share");
}

/** A fresh user root beside the factory content of this build, one for the
    process: the instances' log stays where the first instance opened it. */
struct FreshRoots
{
    vq_test::TemporaryFolder temp{"klom-many"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", buildShare().getFullPathName().toRawUTF8()};
};

FreshRoots& roots()
{
    static FreshRoots r;
    return r;
}

int countLogLines (const juce::File& dataHome, const juce::String& text)
{
    int count = 0;

    for (const auto& file : dataHome.findChildFiles (juce::File::findFiles, true, "*.log"))
    {
        juce::StringArray lines;
        file.readLines (lines);

        for (const auto& line : lines)
            count += line.contains (text) ? 1 : 0;
    }

    return count;
}

std::set<int> threadIds()
{
    std::set<int> ids;

    for (const auto& entry : vq_test::sampleThreads())
        ids.insert (entry.first);

    return ids;
}

/** Whole trees asked for, summed by the reason the synchronisers logged. */
juce::String wholeTreeReasonsIn (const juce::File& dataHome)
{
    std::map<juce::String, int> byReason;

    for (const auto& file : dataHome.findChildFiles (juce::File::findFiles, true, "*.log"))
    {
        juce::StringArray lines;
        file.readLines (lines);

        for (const auto& line : lines)
        {
            if (!line.contains (" whole trees sent (") || !line.contains (" asked for: "))
                continue;

            const auto reasons = juce::StringArray::fromTokens (
                line.fromFirstOccurrenceOf (" asked for: ", false, false).upToFirstOccurrenceOf ("; ", false, false),
                ",", "");

            for (const auto& reason : reasons)
                byReason[reason.trim().upToLastOccurrenceOf (" ", false, false)] +=
                    reason.trim().fromLastOccurrenceOf (" ", false, false).getIntValue();
        }
    }

    juce::StringArray parts;

    for (const auto& [reason, count] : byReason)
        parts.add (reason + " " + juce::String (count));

    return parts.joinIntoString ("; ");
}

/** What the instances' log says of a room's meeting, for the test's output. */
void printRoomLogSummary (const juce::File& dataHome, const char* when, double seconds)
{
    const auto sync = vq_test::countSyncLines (dataHome);
    std::fprintf (stderr,
                  "%s after %.1f s: %d peers met, %d pluginId moves, %d definition requests timed out, "
                  "%d peers disconnected, %d whole trees sent, %d asked for\n",
                  when, seconds, countLogLines (dataHome, "new peer "), countLogLines (dataHome, "-- moving ours to "),
                  countLogLines (dataHome, " timed out"), countLogLines (dataHome, "peer disconnected "),
                  sync.wholeTrees, sync.requests);
    std::fprintf (stderr, "  asked for because: %s\n", wholeTreeReasonsIn (dataHome).toRawUTF8());
    std::fflush (stderr);

    // By hand: VQ_MANY_LOG_DIR keeps a copy of the instances' log for a closer look.
    if (const auto keep = juce::SystemStats::getEnvironmentVariable ("VQ_MANY_LOG_DIR", {}); keep.isNotEmpty())
        for (const auto& file : dataHome.findChildFiles (juce::File::findFiles, true, "*.log"))
            file.copyFileTo (juce::File (keep).getChildFile (file.getFileName()));
}

/** Loads count instances of the built plug-in into the room; false when one fails to load. */
bool loadInto (vq_test::AudioRoom& room, std::vector<std::shared_ptr<vq_test::HostedTarget>>& instances,
               juce::VST3PluginFormat& format, const juce::PluginDescription& description, int count)
{
    for (int i = 0; i < count; ++i)
    {
        auto instance = vq_test::loadInstance (format, description, rate, blockSize);

        if (instance == nullptr)
            return false;

        instances.push_back (instance);
        room.add (instance);
    }

    return true;
}

juce::String namesOfThreadsBeyond (const std::set<int>& before)
{
    juce::StringArray names;

    // The framework's timer thread is the loaded module's, kept while the host
    // keeps the module loaded, whichever instances come and go.
    for (const auto& [id, sample] : vq_test::sampleThreads())
        if (before.count (id) == 0 && sample.name != "JUCE Timer")
            names.add (sample.name);

    return names.joinIntoString (", ");
}
} // namespace

// A room of sixteen by default (VQ_MANY_COUNT sets another count).
TEST (ManyInstancesHosting, InstancesMeetPlayAndAreDeletedInAMixedOrderWhilePlaying)
{
    const int count = juce::jmax (2, juce::SystemStats::getEnvironmentVariable ("VQ_MANY_COUNT", "16").getIntValue());
    ASSERT_TRUE (buildShare().getChildFile ("VANTORQUELL/KLOM/Factory Samples/Lesson Kit/kick.wav").existsAsFile());

    const auto home = roots().temp / "home";
    juce::VST3PluginFormat format;
    const auto description = vq_test::describeBundle (format, juce::File (KLOM_VST3_BINARY));
    ASSERT_NE (description, nullptr);

    const auto before = threadIds();
    const auto metBefore = countLogLines (home, "new peer ");

    vq_test::AudioRoom room (rate, blockSize);
    std::vector<std::shared_ptr<vq_test::HostedTarget>> instances;

    ASSERT_TRUE (loadInto (room, instances, format, *description, count));

    room.setPlaying (true);
    room.start();

    // They meet: every instance hears of every other one. Sixteen instances on
    // a machine whose cores other tests keep busy take well over a minute, so
    // the bound is generous (the test runner's limit is ten minutes). The log
    // tells of the meeting; once a slow meeting's sync chatter has filled it,
    // it tells nothing more, and the count is no longer asked of it.
    const auto logFull = [&] { return countLogLines (home, "(log full: ") > 0; };
    const auto met = vq_test::pumpUntil (
        [&]
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            return countLogLines (home, "new peer ") - metBefore >= count * (count - 1) || logFull();
        },
        150000);

    if (!met)
        printRoomLogSummary (home, "not met", 150.0);

    EXPECT_TRUE (met) << countLogLines (home, "new peer ");

    // A moment of playing while they sync.
    const auto blocks = room.blocks.load();
    vq_test::pumpUntil ([&] { return room.blocks > blocks + 100; });

    // Deleted from a thread of the host's in a mixed order while the others play.
    std::atomic<int> deleted{0};
    std::thread host (
        [&]
        {
            for (int i = 0; i < count; ++i)
            {
                auto& instance = instances[(size_t)((i * 7 + 3) % count)];
                room.take (instance.get());
                instance.reset();
                ++deleted;
            }
        });

    const auto allDeleted = vq_test::pumpUntil ([&] { return deleted == count; }, 120000);
    EXPECT_TRUE (allDeleted) << deleted.load() << " of " << count << " deleted";

    if (!allDeleted)
    {
        // A hung deletion keeps the host thread for ever: nothing more to learn.
        std::fprintf (stderr, "%d of %d instances deleted; the rest hung\n", deleted.load(), count);
        std::fflush (stderr);
        std::abort();
    }

    host.join();
    room.stop();

    // No thread of theirs remains.
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return namesOfThreadsBeyond (before).isEmpty(); }, 20000))
        << namesOfThreadsBeyond (before);
}

// Once the instances have met and agree, only digests travel: no whole tree is
// asked for or sent until something changes (the synchronisers sum them up
// in the log once a second).
// Eight instances by default, so that a two-core machine runs it in seconds;
// VQ_MANY_COUNT=16 fills a room.
TEST (ManyInstancesHosting, ASettledRoomSendsNoWholeTree)
{
    const int count = juce::jmax (2, juce::SystemStats::getEnvironmentVariable ("VQ_MANY_COUNT", "8").getIntValue());
    const auto home = roots().temp / "home";
    juce::VST3PluginFormat format;
    const auto description = vq_test::describeBundle (format, juce::File (KLOM_VST3_BINARY));
    ASSERT_NE (description, nullptr);

    const auto metBefore = countLogLines (home, "new peer ");
    const auto establishedBefore = countLogLines (home, "session established for ");
    vq_test::AudioRoom room (rate, blockSize);
    std::vector<std::shared_ptr<vq_test::HostedTarget>> instances;

    ASSERT_TRUE (loadInto (room, instances, format, *description, count));

    room.start();
    const auto startedAt = juce::Time::getMillisecondCounter();
    const auto wholeTreeLines = [&]
    {
        const auto counts = vq_test::countSyncLines (home);
        return counts.wholeTrees + counts.requests;
    };

    // Settled: they have met, and no whole tree went for five seconds, longer
    // than the three digests in a row after which a peer asks for a tree. A busy
    // machine slows their meeting down, so the bound is generous.
    auto last = -1;
    auto quietSince = juce::Time::getMillisecondCounter();
    const auto settled = vq_test::pumpUntil (
        [&]
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
            const auto now = wholeTreeLines();

            if (now != last)
            {
                last = now;
                quietSince = juce::Time::getMillisecondCounter();
            }

            return countLogLines (home, "new peer ") - metBefore >= count * (count - 1) &&
                   countLogLines (home, "session established for ") - establishedBefore >= count &&
                   juce::Time::getMillisecondCounter() - quietSince >= 5000;
        },
        180000);
    printRoomLogSummary (home, settled ? "settled" : "not settled",
                         (juce::Time::getMillisecondCounter() - startedAt) / 1000.0);
    ASSERT_TRUE (settled) << last << " whole trees and requests so far";

    // A quiet stretch of several digest rounds: still none.
    const auto before = vq_test::countSyncLines (home);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (6000);
    const auto after = vq_test::countSyncLines (home);
    printRoomLogSummary (home, "a quiet stretch later", (juce::Time::getMillisecondCounter() - startedAt) / 1000.0);
    EXPECT_EQ (after.wholeTrees - before.wholeTrees, 0);
    EXPECT_EQ (after.requests - before.requests, 0);

    room.stop();
    room.takeAll();
    instances.clear();
}

// Every thread the instances start shows a name of its own in a profiler,
// never the host's: seen over their meeting (short-lived connection threads
// too) and a moment of playing.
TEST (ManyInstancesHosting, EveryThreadTheInstancesStartCarriesANameOfItsOwn)
{
    const auto home = roots().temp / "home";
    juce::VST3PluginFormat format;
    const auto description = vq_test::describeBundle (format, juce::File (KLOM_VST3_BINARY));
    ASSERT_NE (description, nullptr);

    const auto hostName = vq_test::nameOfMainThread();
    const auto before = vq_test::namesOfThreads();
    const auto metBefore = countLogLines (home, "new peer ");
    const int count = 2;

    vq_test::AudioRoom room (rate, blockSize);
    std::vector<std::shared_ptr<vq_test::HostedTarget>> instances;

    ASSERT_TRUE (loadInto (room, instances, format, *description, count));

    room.setPlaying (true);
    room.start();

    // Each thread's last name: one renamed after it started shows its final one.
    std::map<int, juce::String> seen;
    const auto look = [&]
    {
        for (const auto& [id, name] : vq_test::namesOfThreads())
            if (before.count (id) == 0 && id != room.audioThreadId)
                seen[id] = name;
    };

    const auto met = vq_test::pumpUntil (
        [&]
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            look();
            return countLogLines (home, "new peer ") - metBefore >= count * (count - 1);
        },
        60000);
    EXPECT_TRUE (met);

    const auto blocks = room.blocks.load();
    vq_test::pumpUntil (
        [&]
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            look();
            return room.blocks > blocks + 100;
        });

    room.stop();
    room.takeAll();
    instances.clear();

    // The host's own audio thread names itself once it runs.
    seen.erase (room.audioThreadId);
    juce::StringArray names;

    for (const auto& [id, name] : seen)
        names.addIfNotAlreadyThere (name);

    names.sort (false);
    EXPECT_TRUE (names.contains ("TCP socket mana")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("UDP socket mana")) << names.joinIntoString (", ");

    // A thread started without a name inherits its starter's: the host's,
    // or a generic one of the framework's.
    for (const auto& name : names)
    {
        EXPECT_NE (name, hostName) << names.joinIntoString (", ");
        EXPECT_NE (name, "Pool") << names.joinIntoString (", ");
        EXPECT_NE (name, "HighResolutionT") << names.joinIntoString (", ");
    }

    std::printf ("threads of the instances: %s\n", names.joinIntoString (", ").toRawUTF8());
}
