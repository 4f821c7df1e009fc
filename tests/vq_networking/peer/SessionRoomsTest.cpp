#include "vq_networking/peer/SessionRooms.h"

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using vq_networking::SessionRooms;

namespace
{
// Points the user's and the shared application-data folders at fresh
// temporary folders for one test, and puts the environment back afterwards.
class TemporaryDataFolders
{
public:
    TemporaryDataFolders() { root.createDirectory(); }
    ~TemporaryDataFolders() { root.deleteRecursively(); }

    juce::File user() const { return root.getChildFile ("user"); }
    juce::File shared() const { return root.getChildFile ("shared"); }

private:
    // Test processes run side by side: a name of this test's own, so that no other
    // one picks it at once and deletes it under this one's feet.
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("vq-session-rooms-" + juce::Uuid().toString());
    vq_test::ScopedEnvironment dataHome{"XDG_DATA_HOME", user().getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment dataDirs{"XDG_DATA_DIRS", shared().getFullPathName().toRawUTF8()};
};

void writeSwitch (const juce::String& text)
{
    ASSERT_TRUE (SessionRooms::getFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (SessionRooms::getFile().replaceWithText (text, false, false, "\n"));
}
} // namespace

TEST (SessionRooms, FileLivesInTheUsersMakerFolder)
{
    TemporaryDataFolders folders;

    EXPECT_EQ (SessionRooms::getFile(), folders.user().getChildFile ("VANTORQUELL/session rooms enabled.txt"));
    EXPECT_FALSE (SessionRooms::isEnabled());
    EXPECT_FALSE (folders.user().exists()) << "reading must not create the folder";
}

TEST (SessionRooms, OnlyTheDigitOneWithWhiteSpaceAroundEnables)
{
    TemporaryDataFolders folders;

    struct Case
    {
        const char* text;
        bool enabled;
    };

    const Case cases[] = {
        {"1", true},    {"1\n", true}, {"1\r\n", true},  {"  1  ", true}, {"\t\n1\n\n", true},
        {"0", false},   {"", false},   {"   \n", false}, {"10", false},   {"01", false},
        {"1 1", false}, {"1x", false}, {"yes", false},   {"true", false},
    };

    for (const auto& c : cases)
    {
        writeSwitch (c.text);
        EXPECT_EQ (SessionRooms::isEnabled(), c.enabled) << "text: \"" << c.text << "\"";
    }

    // The shared folder never counts.
    SessionRooms::getFile().deleteFile();
    ASSERT_TRUE (folders.shared().getChildFile ("VANTORQUELL").createDirectory());
    ASSERT_TRUE (folders.shared().getChildFile ("VANTORQUELL/session rooms enabled.txt").replaceWithText ("1"));
    EXPECT_FALSE (SessionRooms::isEnabled());
}

TEST (SessionRooms, UnreadableSwitchCountsAsDisabled)
{
    TemporaryDataFolders folders;

    ASSERT_TRUE (SessionRooms::getFile().createDirectory());
    EXPECT_FALSE (SessionRooms::isEnabled());
}

TEST (SessionRooms, WritingTheSwitchCreatesTheFolderAndReplacesTheText)
{
    TemporaryDataFolders folders;

    ASSERT_TRUE (SessionRooms::setEnabled (true));
    EXPECT_EQ (SessionRooms::getFile().loadFileAsString(), "1");
    EXPECT_TRUE (SessionRooms::isEnabled());

    ASSERT_TRUE (SessionRooms::setEnabled (false));
    EXPECT_EQ (SessionRooms::getFile().loadFileAsString(), "0");
    EXPECT_FALSE (SessionRooms::isEnabled());
}

TEST (SessionRooms, WatcherReportsEachChangeOnceAfterItsFirstSample)
{
    TemporaryDataFolders folders;
    writeSwitch ("1");

    std::vector<bool> calls;
    SessionRooms::Watcher watcher ([&] (bool enabled) { calls.push_back (enabled); });

    // Created while enabled: nothing to report.
    watcher.poll();
    EXPECT_TRUE (calls.empty());

    writeSwitch ("0");
    watcher.poll();
    watcher.poll();
    EXPECT_EQ (calls, std::vector<bool>{false});

    // A change and its undoing between two samples go unnoticed.
    writeSwitch ("1");
    writeSwitch ("0");
    watcher.poll();
    EXPECT_EQ (calls, std::vector<bool>{false});

    writeSwitch (" 1\n");
    watcher.poll();
    SessionRooms::getFile().deleteFile();
    watcher.poll();
    EXPECT_EQ (calls, (std::vector<bool>{false, true, false}));
}

TEST (SessionRooms, WatcherWithoutCallbackStillTracksTheSwitch)
{
    TemporaryDataFolders folders;

    SessionRooms::Watcher watcher (nullptr);
    EXPECT_FALSE (watcher.getLastValueSeen());

    writeSwitch ("1");
    watcher.poll();
    EXPECT_TRUE (watcher.getLastValueSeen());
}

TEST (SessionRooms, WatcherTimerCallsBackOnTheMessageThreadOncePerChange)
{
    TemporaryDataFolders folders;

    int numCalls = 0;
    bool lastValue = false;
    bool onMessageThread = false;

    SessionRooms::Watcher watcher (
        [&] (bool enabled)
        {
            ++numCalls;
            lastValue = enabled;
            onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        });

    ASSERT_TRUE (SessionRooms::setEnabled (true));

    // Waits for the timer, not for a deadline: the bound only stops a hang.
    for (int i = 0; i < 400 && numCalls == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    ASSERT_EQ (numCalls, 1);
    EXPECT_TRUE (lastValue);
    EXPECT_TRUE (onMessageThread);

    // The switch left as it is: further ticks report nothing.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (2500);
    EXPECT_EQ (numCalls, 1);
}
