/*
 * Creates real plugin instances through createInstance() and checks what they set up, write and
 * release outside their audio work: log lines, the remembered room, worker threads, buses, timers
 * and asset folders. Each test declares an InstanceRoots first and takes its file paths from it.
 * Files that steer an instance, such as lastRoom.txt or rollSource.txt, are written before
 * createInstance(), because their effect is checked as soon as it returns. Checks on teardown call
 * reset() and then read the log files or the system's thread list, which outlive the instance.
 */
#include "plugin/model/files/DataFolders.h"
#include "plugin/processor/BuildRevision.h"
#include "plugin/processor/lifecycle/StaleFilePruning.h"
#include "plugin/processor/settings/Settings.h"
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/peer/SessionRooms.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"

namespace
{
using klom_test::createInstance;
using klom_test::InstanceRoots;
using vq_networking::Diagnostics;

// Joins the content of every log file, so a search finds a line whichever file holds it.
juce::String logText()
{
    juce::String text;

    for (const auto& file : Diagnostics::getLogFiles())
        text << file.loadFileAsString();

    return text;
}

/** The names of this process's threads as the system lists them. */
juce::StringArray threadNames()
{
    juce::StringArray names;

    // Linux keeps one directory per thread here, and its comm file ends in a line break, hence the
    // trim. A thread that ends between listing and reading gives an empty name, which matches none
    // of the prefixes used below.
    for (const auto& task :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        names.add (task.getFile().getChildFile ("comm").loadFileAsString().trim());

    return names;
}

bool anyThreadNamed (const juce::StringArray& prefixes)
{
    for (const auto& name : threadNames())
        for (const auto& prefix : prefixes)
            if (name.startsWith (prefix))
                return true;

    return false;
}

// Linux cuts thread names to 15 characters, and "klom sample ind" is exactly 15 long. A longer
// prefix could not match what comm shows.
const juce::StringArray workerNames{"klom sample ind", "klom dice pool", "versionChecker"};
} // namespace

TEST (PluginProcessor, TwoInstancesShareTheProcessWideSetUpAndLogTheirOwnLines)
{
    InstanceRoots roots;

    auto first = createInstance();
    ASSERT_NE (first, nullptr);
    auto second = createInstance();
    ASSERT_NE (second, nullptr);
    ASSERT_NE (first->getUuid(), second->getUuid());

    // A missing folder becomes an empty File, so the comparison fails instead of reading an empty
    // optional.
    EXPECT_EQ (Diagnostics::getLogFolder().value_or (juce::File()), roots.userRoot().getChildFile ("Diagnostics"));
    // Two instances exist by now, yet one log file and one pruning launch are expected: the second
    // instance reuses what the first set up.
    EXPECT_EQ (Diagnostics::getLogFiles().size(), 1);
    EXPECT_EQ (klom::StaleFilePruning::launches(), 1);

    for (const auto* instance : {first.get(), second.get()})
    {
        const auto line = "KLOM v1.0.1 (" + klom::buildRevision().substring (0, 7) + "), VST3 in Unknown: instance " +
                          instance->getUuid().toString() + " started";
        EXPECT_EQ (instance->startLine(), line);
        EXPECT_TRUE (logText().contains (line)) << line;
        // The log carries the undashed form, 32 lower-case hex digits, so searches for an instance
        // must use toString() and not toDashedString().
        EXPECT_EQ (instance->getUuid().toString().length(), 32);
        EXPECT_EQ (instance->getUuid().toString(), instance->getUuid().toString().toLowerCase());
    }

    EXPECT_EQ (juce::translate ("tooltip-header-next-preset-button"), "Next preset.");
    EXPECT_EQ (juce::translate ("tooltip-keytracking-button"),
               "Open/Close Keytracking panel to Enter/Exit Keytracking edit mode.");
    // A key without a translation comes back unchanged. The two checks above therefore also show
    // that the translations are installed, as they would otherwise return their keys.
    EXPECT_EQ (juce::translate ("no such key"), "no such key");

    // The settings object is one for the process, whoever asks.
    EXPECT_EQ (Settings::load().get(), Settings::load().get());

    // Copied now, because the closing lines are searched for after both instances are gone.
    const auto firstUuid = first->getUuid().toString();
    const auto secondUuid = second->getUuid().toString();
    first.reset();
    second.reset();

    EXPECT_TRUE (logText().contains ("KLOM instance " + firstUuid + " closed"));
    EXPECT_TRUE (logText().contains ("KLOM instance " + secondUuid + " closed"));
    // Waits while roots still exists, so that the pruning has ended before that object is
    // destroyed.
    EXPECT_TRUE (klom::StaleFilePruning::waitUntilDone (20000));
}

TEST (PluginProcessor, LoggingSwitchedOffWritesNeitherLine)
{
    InstanceRoots roots;
    // Has to be on disk before the instance is created, since the start line is already logged
    // when createInstance() returns.
    const auto setting = roots.userRoot().getChildFile ("Diagnostics/KLOM diagnostics setting.txt");
    setting.getParentDirectory().createDirectory();
    setting.replaceWithText ("disabled\n");

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    const auto uuid = instance->getUuid().toString();
    instance.reset();

    // The uuid stands in both the start line and the closing line, so one search after teardown
    // covers the two.
    EXPECT_FALSE (logText().contains (uuid));
}

TEST (PluginProcessor, JoinsItsLastRoomOnlyWhileSessionRoomsAreOn)
{
    InstanceRoots roots;

    struct Case
    {
        const char* content; // nullptr: no file
        int roomWhenOn;
    };

    // A bare number is kept within 1 to 16: "7" gives 7, "40" gives 16 and "0" gives 1. With a
    // line break behind it even "7" is not accepted and the room is 1, as it is without a file.
    const Case cases[]{{"7", 7}, {"7\r\n", 1}, {"0", 1}, {"40", 16}, {nullptr, 1}};
    const auto roomFile = roots.userRoot().getChildFile ("lastRoom.txt");

    for (const auto& c : cases)
    {
        for (const bool roomsOn : {true, false})
        {
            // The switch is static and outlives each instance, so every pass sets it anew before
            // creating one.
            ASSERT_TRUE (vq_networking::SessionRooms::setEnabled (roomsOn));
            roomFile.getParentDirectory().createDirectory();

            // The null line-ending argument leaves the text's own line breaks alone, so the file
            // holds exactly the case's bytes. The case without a file must delete what an earlier
            // pass left.
            if (c.content != nullptr)
                roomFile.replaceWithText (c.content, false, false, nullptr);
            else
                roomFile.deleteFile();

            auto instance = createInstance();
            ASSERT_NE (instance, nullptr);
            EXPECT_EQ (instance->getRoom(), roomsOn ? c.roomWhenOn : 1)
                << (c.content != nullptr ? c.content : "(no file)") << (roomsOn ? " rooms on" : " rooms off");
        }
    }
}

TEST (PluginProcessor, InstanceThatNeverPreparedStopsEveryThreadAtTeardown)
{
    InstanceRoots roots;
    // Audio in the factory folder and no cache: the index scans; no roll source file: the pool runs.
    const auto kick = roots.sharedRoot().getChildFile ("Factory Samples/kick.wav");
    kick.getParentDirectory().createDirectory();
    // This is not valid audio. The checks ask only that a scan was started, not what it found.
    kick.replaceWithText ("x");

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->sampleIndex.getScansStarted(), 1);
    EXPECT_EQ (instance->rollSource.mode, klom::RollSource::sampleFolders);
    EXPECT_TRUE (instance->dicePool.isThreadRunning());

    // A new thread gives itself its name once it runs, a moment after it was started.
    const auto namingEnd = juce::Time::getMillisecondCounter() + 20000;

    // Polls every 5 ms for at most 20 seconds, so a thread that never gets its name ends in the
    // failure message below and not in a hang.
    while (!anyThreadNamed ({"klom dice pool"}) && juce::Time::getMillisecondCounter() < namingEnd)
        juce::Thread::sleep (5);

    EXPECT_TRUE (anyThreadNamed ({"klom dice pool"})) << threadNames().joinIntoString (", ");

    instance.reset();
    // There is no wait after reset(), so the destructor itself must have ended the worker threads
    // by the time it returns.
    EXPECT_FALSE (anyThreadNamed (workerNames)) << threadNames().joinIntoString (", ");
}

TEST (PluginProcessor, HostSeesNoParametersAndOnlyTheMainBusEnabled)
{
    InstanceRoots roots;
    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_TRUE (instance->getParameters().isEmpty());
    EXPECT_EQ (instance->parameters.state.getType(), juce::Identifier ("KLOM"));

    // Fatal on a mismatch, because the loop below dereferences the result of getBus() for indices
    // 0 to 4.
    ASSERT_EQ (instance->getBusCount (false), 5);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (instance->getBus (false, i)->isEnabled(), i == 0);

    const auto context = instance->getPeerContext();
    EXPECT_FALSE (context.computerName.endsWith (".local"));
    EXPECT_EQ (context.hostName, "Unknown");
    EXPECT_TRUE (context.trackName.isEmpty());
    EXPECT_FALSE (context.trackColour.has_value());

    EXPECT_EQ (instance->getPeerDefinition().name, "KLOM");
    EXPECT_EQ (instance->getPeerDefinition().version.toString(), "1.0.1");
    EXPECT_TRUE (instance->getPeerDefinition().isSessionHolder);

    EXPECT_TRUE (instance->levelsTicker.isTimerRunning());
    EXPECT_EQ (instance->levelsTicker.getTimerInterval(), 16);
    EXPECT_EQ (instance->deviceFrameTicker.getTimerInterval(), 1000);
    EXPECT_EQ (instance->getTimerInterval(), 1000);

    EXPECT_TRUE (klom::userInstrumentsFolder().isDirectory());
    EXPECT_TRUE (klom::userPresetsFolder().isDirectory());
}

TEST (PluginProcessor, MissingAssetFoldersWithoutADisplayAreOneLogLine)
{
    InstanceRoots roots;
    // Not unset: without DISPLAY the framework tries ":0", where the editor probe
    // tests running beside this one may have a server of their own.
    vq_test::ScopedEnvironment noDisplay ("DISPLAY", ":65534");
    roots.userRoot().createDirectory();
    // A plain file under the folder's name keeps the folder from being created, which provokes the
    // asset error. The instance must survive it and still connect.
    roots.userRoot().getChildFile ("User Instruments").replaceWithText ("a file in the folder's place");

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);

    EXPECT_TRUE (logText().contains ("Assets Error: Failed to initialize assets."));
    EXPECT_TRUE (instance->isConnected());
}

TEST (PluginProcessor, SwitchingSessionRoomsOffMovesToRoomOneAndRemembersIt)
{
    InstanceRoots roots;
    ASSERT_TRUE (vq_networking::SessionRooms::setEnabled (true));
    const auto roomFile = roots.userRoot().getChildFile ("lastRoom.txt");
    roomFile.getParentDirectory().createDirectory();
    roomFile.replaceWithText ("5", false, false, nullptr);

    auto instance = createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_EQ (instance->getRoom(), 5);

    ASSERT_TRUE (vq_networking::SessionRooms::setEnabled (false));
    // Polled by hand, so the move to room 1 can be checked at once without waiting for a timer.
    instance->sessionRoomsWatcher.poll();

    EXPECT_EQ (instance->getRoom(), 1);
    // Stored without a line break, the only form of a number that the room test above shows being
    // read back.
    EXPECT_EQ (roomFile.loadFileAsString(), "1");
    EXPECT_TRUE (logText().contains ("Session rooms disabled"));

    // Switching them on again only logs.
    ASSERT_TRUE (vq_networking::SessionRooms::setEnabled (true));
    instance->sessionRoomsWatcher.poll();
    // Room 5 is not restored: the move to room 1 has already replaced it in the file.
    EXPECT_EQ (instance->getRoom(), 1);
    EXPECT_TRUE (logText().contains ("Session rooms enabled"));
}

TEST (PluginProcessor, DicePoolThreadRunsOnlyInFolderMode)
{
    InstanceRoots roots;
    const auto rollFile = roots.userRoot().getChildFile ("rollSource.txt");
    rollFile.getParentDirectory().createDirectory();

    struct Case
    {
        const char* content;
        bool runs;
    };

    const Case cases[]{{"mode\tsaved kits\r\ninstruments\t1\r\nlist\t1\r\n", false}, {"mode\tfolders\r\n", true}};

    for (const auto& c : cases)
    {
        // Written before the instance is created, as the mode decides whether the pool thread
        // runs. The previous pass's instance is already destroyed here, since it lives inside the
        // loop body.
        rollFile.replaceWithText (c.content, false, false, nullptr);
        auto instance = createInstance();
        ASSERT_NE (instance, nullptr);
        EXPECT_EQ (instance->dicePool.isThreadRunning(), c.runs) << c.content;
        // The pool holds the same configuration as the instance in both modes, even when its
        // thread does not run.
        EXPECT_EQ (instance->dicePool.copyConfig(), instance->rollSource);
    }
}
