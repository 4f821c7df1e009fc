/*
 * Follows the update check from version text to banner. The UpdateCheck tests call the parsing and
 * address functions directly, or run a VersionChecker against a ReleaseServer of their own. The
 * UpdatePrompt tests open whole processors whose checks ask a server on a fixed port; there a
 * timer tick with an editor open writes the daily stamp to the settings and shows the banner if a
 * newer release was found and the last stamp is old enough. Instances share those settings, so a
 * stamp written by one decides what the next may show.
 */
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/model/FixedNames.h"
#include "plugin/model/IDs.h"
#include "plugin/processor/settings/Settings.h"
#include "plugin/processor/update/VersionChecker.h"

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "TestSupport.h"
#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/update/ReleaseServer.h"

namespace
{
// extra goes in right after the version, so it has to bring its own leading comma, as in ",
// \"other\": 1".
juce::String releaseJson (const juce::String& version, const juce::String& extra = {})
{
    return "{\"version\": \"" + version + "\"" + extra + "}";
}

juce::String document (std::initializer_list<const char*> versions)
{
    juce::StringArray elements;

    for (const auto* version : versions)
        elements.add (releaseJson (version));

    return "[" + elements.joinIntoString (",") + "]";
}

// Keeps the list's order, so a single comparison checks both which releases were kept and how they
// were sorted.
juce::String versionsOf (const std::vector<VersionChecker::Release>& list)
{
    juce::StringArray texts;

    for (const auto& release : list)
        texts.add (release.version.toString());

    return texts.joinIntoString (" ");
}

/** Runs one checker against the server and waits for its end. */
std::unique_ptr<VersionChecker> checkAgainst (const klom_test::ReleaseServer& server)
{
    auto checker = std::make_unique<VersionChecker> (juce::URL (server.root() + "klomReleaseNotes.json"));
    checker->startThread();
    // finished is awaited before the checker is handed back, so that callers look at releases
    // after the thread's work is done. A time-out records a failure but still returns the checker.
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return checker->finished.load(); }));
    return checker;
}
} // namespace

TEST (UpdateCheck, VersionTextsSplitIntoThreeNumbers)
{
    const std::vector<std::pair<const char*, VersionTriple>> table{
        {"1.2.3", {1, 2, 3}},      {"1.10.0", {1, 10, 0}},    {"1..3", {1, 0, 3}},  {"V1.2.3", {0, 2, 3}},
        {"1.2.3-beta", {1, 2, 3}}, {" 1. +2.-3", {1, 2, -3}}, {"2.0", {0, 0, 0}},   {"1.2.3.4", {0, 0, 0}},
        {"", {0, 0, 0}},           {"...", {0, 0, 0}},        {"a.b.c", {0, 0, 0}}, {"1.2.", {1, 2, 0}}};

    for (const auto& [text, expected] : table)
        EXPECT_EQ (splitVersion (text), expected) << text;

    // Other expectations in these tests rest on this number: 1.0.2 counts as newer, 1.0.1 does
    // not. A change of the plugin's version has to be carried through to them.
    EXPECT_EQ (VersionChecker::currentVersion(), (VersionTriple{1, 0, 1}));
    // Parts compare as numbers; as text, "1.10.0" would come before "1.2.0".
    EXPECT_TRUE ((VersionTriple{1, 2, 0}) < (VersionTriple{1, 10, 0}));
}

TEST (UpdateCheck, ReleaseDocumentsAreReadNewestFirst)
{
    const auto list = VersionChecker::parseReleases (
        "[" + releaseJson ("1.0.0") + "," +
        releaseJson ("1.2.0", ", \"new-features\": [\"Pads\", 7], \"fixes\": \"none\", \"notes\": [\"n\"],"
                              " \"url_mac\": \"https://dl.example/k.pkg\", \"url_win\": \"http://dl.example/k.exe\","
                              " \"other\": 1") +
        "," + releaseJson ("1.10.0") + "," + releaseJson ("2.0") + "," + releaseJson ("V1.2.3") + ", 5, \"x\"]");

    // "2.0" does not split into three numbers and is left out, as are the bare 5 and "x". "V1.2.3"
    // reads as 0.2.3 and therefore comes last.
    EXPECT_EQ (versionsOf (list), "1.10.0 1.2.0 1.0.0 0.2.3");
    EXPECT_TRUE (VersionChecker::isNewerThanCurrent (list));
    const auto& withNotes = list[1];
    // A number inside a list is kept as text, while a field that is no list, like the fixes here,
    // leaves its list empty.
    EXPECT_EQ (withNotes.newFeatures.joinIntoString ("|"), "Pads|7");
    EXPECT_TRUE (withNotes.fixes.isEmpty());
    EXPECT_EQ (withNotes.notes.joinIntoString ("|"), "n");
    EXPECT_EQ (withNotes.urlMac.toString (false), "https://dl.example/k.pkg");
    EXPECT_TRUE (withNotes.urlWin.isEmpty()) << "only https addresses are kept";
    EXPECT_TRUE (list[0].urlMac.isEmpty());

    // The current version itself is not newer, and neither is an empty list. The root has to be an
    // array: a lone release object yields nothing, even with a high version.
    EXPECT_FALSE (VersionChecker::isNewerThanCurrent (VersionChecker::parseReleases (document ({"1.0.1", "0.9.0"}))));
    EXPECT_TRUE (VersionChecker::isNewerThanCurrent (VersionChecker::parseReleases (document ({"1.0.2"}))));
    EXPECT_FALSE (VersionChecker::isNewerThanCurrent ({}));
    EXPECT_TRUE (VersionChecker::parseReleases ("{\"version\": \"9.9.9\"}").empty());
    EXPECT_TRUE (VersionChecker::parseReleases ("not json").empty());
}

TEST (UpdateCheck, RepliesOfTheServer)
{
    // Held by pointer so that the server can be destroyed halfway through, which leaves a port
    // that refuses connections.
    auto running = std::make_unique<klom_test::ReleaseServer>();
    auto& server = *running;
    ASSERT_TRUE (server.isListening());

    struct Case
    {
        const char* what;
        int status;
        juce::String body;
        bool present;
        juce::String latest;
    };

    // A reply that was read but held no release still counts as present and gives "0.0.0"; a
    // failed fetch leaves no list and an empty text. The oversized body is 1100 * 1024 = 1126400
    // spaces between brackets, which is valid JSON, so it is refused for its size alone.
    const std::vector<Case> table{
        {"three releases", 200, document ({"1.0.0", "1.2.0", "1.10.0"}), true, "1.10.0"},
        {"current is newest", 200, "  " + document ({"1.0.1", "1.0.0"}) + "\n", true, "1.0.1"},
        {"empty array", 200, "[]", true, "0.0.0"},
        {"object root", 200, "{\"version\": \"2.0.0\"}", true, "0.0.0"},
        {"not found", 404, document ({"9.0.0"}), false, ""},
        {"oversized", 200, "[" + juce::String::repeatedString (" ", 1100 * 1024) + "]", false, ""},
    };

    for (const auto& c : table)
    {
        server.reply (c.status, c.body);
        const auto checker = checkAgainst (server);
        EXPECT_EQ (checker->releases.has_value(), c.present) << c.what;
        EXPECT_EQ (checker->getLatestVersionString(), c.latest) << c.what;
        EXPECT_EQ (server.lastPath(), "/klomReleaseNotes.json") << c.what;
    }

    // Read while the server still exists: after the reset, the reference server points to nothing.
    const auto port = server.port();
    running.reset(); // nothing listens any more

    VersionChecker refused (juce::URL ("http://127.0.0.1:" + juce::String (port) + "/klomReleaseNotes.json"));
    refused.startThread();
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return refused.finished.load(); }));
    EXPECT_FALSE (refused.releases.has_value());
    EXPECT_EQ (refused.getLatestVersionString(), "");
}

TEST (UpdateCheck, ACheckerDeletedWhileTheServerStallsEndsAtOnce)
{
    klom_test::ReleaseServer server;
    ASSERT_TRUE (server.isListening());
    server.stalled = true;

    auto checker = std::make_unique<VersionChecker> (juce::URL (server.root() + "klomReleaseNotes.json"));
    checker->startThread();
    // Waiting for the count makes sure the request has reached the server, so the deletion below
    // interrupts a check that is really under way.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return server.requests.load() > 0; }));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    checker.reset();
    // The request would wait ten seconds for its reply; it is cancelled instead.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
    server.stalled = false;
}

TEST (UpdateCheck, DownloadServiceRootFromTheEnvironment)
{
    const juce::String build{"https://build.example/downloads/"};
    const std::vector<std::pair<const char*, juce::String>> table{
        {"", build},
        {"https://mirror.example/dl/", "https://mirror.example/dl/"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/"},
        {"http://localhost/x/", "http://localhost/x/"},
        {"http://[::1]:9/", "http://[::1]:9/"},
        {"http://mirror.example/", build},
        {"http://127.0.0.1.evil.example/", build},
        {"http://user@evil.example:80/", build},
        {"ftp://127.0.0.1/", build},
        {"file:///etc/passwd", build},
        {"mirror.example", build},
    };

    for (const auto& [value, expected] : table)
        EXPECT_EQ (klom::downloadServiceRoot (build, value), expected) << value;
}

namespace
{
/** An instance whose update check asks a local server, with its editor open. */
struct UpdatePrompt : ::testing::Test
{
    // The processors' checks ask this server: the address is read from the
    // environment once per process, when the first check is made.
    static constexpr int serverPort = 28431;

    void SetUp() override
    {
        // The port is fixed because the address is read only once per process: a port picked anew
        // for each test would no longer match it. If something else holds the port, the test fails
        // here.
        ASSERT_TRUE (server.isListening());

        if (!klom::releaseNotesUrl.toString (false).startsWith (server.root()))
            GTEST_SKIP() << "the release address of this process was fixed before: run this test on its own";

        server.reply (200, document ({"1.0.0", "1.2.0", "1.10.0"}));
    }

    void TearDown() override
    {
        // Editors go first, since an editor refers to its processor and must not outlive it.
        editors.clear();
        processors.clear();
    }

    // The returned reference stays valid when further instances are opened, because the vector
    // holds pointers and growing it does not move the processors.
    PluginProcessor& open (bool withEditor = true)
    {
        processors.push_back (klom_test::createInstance());
        auto& processor = *processors.back();

        if (withEditor)
            editors.emplace_back (processor.createEditorIfNeeded());

        return processor;
    }

    // Call this only while the processor has an editor open; otherwise there is no active editor
    // to refer to.
    static PluginEditor& editorOf (PluginProcessor& processor)
    {
        return *dynamic_cast<PluginEditor*> (processor.getActiveEditor());
    }

    // Pumps messages while it waits, so timers can tick in the meantime. A time-out ends only this
    // helper, and the calling test goes on.
    static void waitForCheck (PluginProcessor& processor)
    {
        ASSERT_TRUE (vq_test::pumpUntil ([&] { return processor.versionChecker.finished.load(); }));
    }

    // A void value removes the key instead of storing something, which is how a test sets up
    // "never checked" or "setting absent".
    static void setSettings (const juce::var& lastCheck, const juce::var& checkForUpdates)
    {
        auto settings = Settings::load();
        ASSERT_NE (settings, nullptr);

        for (const auto& [key, value] : {std::pair (klom::IDs::lastUpdateCheck, lastCheck),
                                         std::pair (klom::IDs::checkForUpdates, checkForUpdates)})
        {
            if (value.isVoid())
                settings->tree.removeProperty (key, nullptr);
            else
                settings->tree.setProperty (key, value, nullptr);
        }
    }

    // Loads the settings anew on each call to see what a processor has written since. A missing
    // stamp reads as an empty text.
    static juce::String stamp()
    {
        auto settings = Settings::load();
        return settings->tree[klom::IDs::lastUpdateCheck].toString();
    }

    static juce::String hoursAgo (double hours)
    {
        return (juce::Time::getCurrentTime() - juce::RelativeTime::hours (hours)).toISO8601 (true);
    }

    // Members are built in this order before SetUp runs, so the address is in the environment and
    // the server listens before the first processor starts its check. They go in reverse order.
    klom_test::InstanceRoots roots;
    vq_test::ScopedEnvironment address{"VQ_DOWNLOAD_SERVICE_URL",
                                       ("http://127.0.0.1:" + juce::String (serverPort) + "/").toRawUTF8()};
    klom_test::ReleaseServer server{serverPort};
    std::vector<std::unique_ptr<PluginProcessor>> processors;
    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
};
} // namespace

TEST_F (UpdatePrompt, BannerOfferingTheNewestReleaseAndItsClick)
{
    auto& processor = open (false);
    waitForCheck (processor);
    setSettings ({}, true);
    EXPECT_EQ (server.lastPath(), "/klomReleaseNotes.json");

    processor.newVersionPrompter(); // no editor: nothing, not even the stamp
    EXPECT_EQ (stamp(), "");

    editors.emplace_back (processor.createEditorIfNeeded());
    auto& banner = editorOf (processor).notificationPrompter;
    // The call without an editor did not use up the prompt: the timer goes on, and a later tick
    // can still show the banner.
    EXPECT_TRUE (processor.isTimerRunning());

    // The processor's own timer finds the open editor.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return banner.shown; }));
    EXPECT_EQ (banner.text, "New version available. Download version 1.10.0");
    EXPECT_TRUE (banner.isVisible());
    EXPECT_FALSE (processor.isTimerRunning());
    const auto stamped = juce::Time::fromISO8601 (stamp());
    EXPECT_LT (std::abs ((juce::Time::getCurrentTime() - stamped).inSeconds()), 60.0) << stamp();
    EXPECT_TRUE (stamp().matchesWildcard ("???\?-?\?-??T??:??:??.???*", false)) << stamp();

    int opened = 0;
    // A counter takes the place of the banner's opening action, so the click can be observed
    // without opening anything. The click also has to hide the banner.
    banner.onOpen = [&] { ++opened; };
    ASSERT_TRUE (banner.onClick != nullptr);
    banner.onClick();
    EXPECT_EQ (opened, 1);
    EXPECT_FALSE (banner.shown);
}

TEST_F (UpdatePrompt, AtMostOnceADayAndOnlyWhenAsked)
{
    struct Case
    {
        const char* what;
        juce::var lastCheck;
        juce::var checkForUpdates;
        juce::String newest;
        bool banner;
    };

    // A stamp that is no date counts like a missing one, so the banner appears. The day's limit
    // lies between the 23 and 25 hour cases, and an absent setting acts like one switched off.
    const std::vector<Case> table{
        {"no stamp", juce::var(), true, "1.10.0", true},
        {"unreadable stamp", "yesterday", true, "1.10.0", true},
        {"23 hours", hoursAgo (23), true, "1.10.0", false},
        {"25 hours", hoursAgo (25), true, "1.10.0", true},
        {"switched off", hoursAgo (25), false, "1.10.0", false},
        {"setting absent", hoursAgo (25), juce::var(), "1.10.0", false},
        {"nothing newer", hoursAgo (25), true, "1.0.1", false},
    };

    for (const auto& c : table)
    {
        // The reply has to be set before the processor is opened, because its check starts on its
        // own and asks only once.
        server.reply (200, document ({c.newest.toRawUTF8(), "0.9.0"}));
        auto& processor = open();
        waitForCheck (processor);
        setSettings (c.lastCheck, c.checkForUpdates);
        const auto before = stamp();

        // The tick is called by hand, with the check finished and the settings in place. It renews
        // the stamp even when no banner is due, so being switched off or finding nothing newer
        // still moves the day on.
        processor.timerCallback();
        EXPECT_EQ (editorOf (processor).notificationPrompter.shown, c.banner) << c.what;
        EXPECT_NE (stamp(), before) << c.what << ": stamped on every tick";
        EXPECT_FALSE (processor.isTimerRunning()) << c.what << ": the check has finished";

        // Each case needs a fresh instance: this one's check is over and its timer has stopped.
        editors.clear();
        processors.clear();
    }
}

TEST_F (UpdatePrompt, EditorOpenWhileTheRequestRuns)
{
    setSettings ({}, true);
    server.stalled = true;
    auto& processor = open();
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return server.requests.load() > 0; }));

    // With the request still hanging there is no result to show, yet this tick already writes the
    // stamp. The timer keeps running because the check has not finished.
    processor.timerCallback();
    EXPECT_NE (stamp(), "");
    EXPECT_TRUE (processor.isTimerRunning());

    server.stalled = false;
    waitForCheck (processor);
    // 1.10.0 is known by now, but the stamp from the first tick is only moments old, so no banner
    // appears. With the check finished, this tick stops the timer.
    processor.timerCallback();
    EXPECT_FALSE (editorOf (processor).notificationPrompter.shown) << "checked less than a day ago";
    EXPECT_FALSE (processor.isTimerRunning());
}

TEST_F (UpdatePrompt, TwoInstancesShareTheDailyStamp)
{
    setSettings ({}, true);
    auto& first = open();
    auto& second = open();
    // The test plays the timers' ticks itself, in its own order: a tick of the
    // first one's own timer while a busy machine holds the checks up would
    // show its prompt first.
    first.stopTimer();
    second.stopTimer();
    waitForCheck (first);
    waitForCheck (second);
    // Each instance sends a request of its own; what they share is the stamp, and through it the
    // prompt.
    EXPECT_GE (server.requests.load(), 2);

    // With no stamp yet, the second instance shows its banner and writes one. The first then reads
    // a stamp that is moments old and stays quiet, although it found the same release.
    second.timerCallback();
    first.timerCallback();
    EXPECT_TRUE (editorOf (second).notificationPrompter.shown);
    EXPECT_FALSE (editorOf (first).notificationPrompter.shown);
}

TEST_F (UpdatePrompt, AProcessorDeletedWhileTheServerStallsEndsAtOnce)
{
    server.stalled = true;
    open (false);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return server.requests.load() > 0; }));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Deleting the processor has to end its check too, without waiting for the stalled reply. No
    // editor was opened, so there is none to clear first.
    processors.clear();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
    server.stalled = false;
}
