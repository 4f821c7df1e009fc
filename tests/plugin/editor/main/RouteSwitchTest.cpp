/*
 * Exercises the DIRECT / DAW REC switch against a live plug-in instance, checking its selection,
 * tooltips, help panel, log lines and the session property it writes. The fixture joins a session,
 * builds the switch and marks the end of the log, so that tests read just what was logged
 * afterwards. Bridges are played by a separate probe process, by shell scripts the switch launches
 * itself, or by an in-process peer with a made-up computer name. Changes arrive through the
 * message loop, so tests pump it until a condition holds before they assert on the outcome.
 */
#include "plugin/editor/main/RouteSwitch.h"
#include "plugin/editor/main/BridgeProgram.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Type.h"
#include "vq_networking/diagnostics/Diagnostics.h"

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "plugin/processor/InstanceRoots.h"
#include "vq_networking/ProbeProcess.h"

#include <csignal>

#include "vq_touchfield/session/SystemicProcessor.h"

namespace
{
using vq_networking::Diagnostics;

// Key of the session map entry shared by the room; the tests see it hold "DAEMON" for DAW REC and
// "P2P" once DIRECT has turned that off.
const juce::Identifier connection{"connection"};

/** One instance whose session is established, with a switch on it whose help
    panels the test keeps instead of showing them in a call-out. */
struct RouteSwitchFixture : public ::testing::Test
{
    // The order matters: the switch is built once the session is joined and the plug-in id is
    // known, because it refreshes on construction, and the log mark is taken last so that start-up
    // messages stay out of newLines().
    void SetUp() override
    {
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (
            vq_test::pumpUntil ([&] { return instance->sessionJoined.load() && instance->getOurPluginId() >= 0; }));

        // Several instances of one test program share the first one's log folder.
        if (auto folder = Diagnostics::getLogFolder())
            folder->createDirectory();

        routeSwitch = std::make_unique<RouteSwitch> (*instance);
        // Takes ownership of each panel the switch opens. A second opening replaces the first
        // panel and destroys it, so pointers into an earlier panel don't survive another click.
        routeSwitch->presentHelp = [this] (std::unique_ptr<RouteSwitch::BridgeHelp> panel)
        { help = std::move (panel); };
        logMark = logText().length();
    }

    void TearDown() override
    {
        // The switch goes first because it was built on a reference to the instance.
        routeSwitch.reset();
        help.reset();
        instance.reset();
    }

    // Reads the first listed log file afresh on each call, which lets polling conditions notice
    // new lines. With no log file yet the text is empty and the mark becomes 0.
    static juce::String logText()
    {
        const auto files = Diagnostics::getLogFiles();
        return files.isEmpty() ? juce::String() : files.getFirst().loadFileAsString();
    }

    /** The messages logged since the mark, without their time stamps. */
    juce::StringArray newLines() const
    {
        juce::StringArray lines;

        // Cuts as many characters as a freshly made time stamp has, which relies on stamps all
        // having the same length. Text that began a line without a stamp would lose its beginning
        // too.
        for (const auto& line : juce::StringArray::fromLines (logText().substring (logMark)))
            if (line.isNotEmpty())
                lines.add (line.substring (Diagnostics::timestamp (juce::Time::getCurrentTime()).length()).trimStart());

        return lines;
    }

    // Matches by prefix, so a caller can count one kind of message whatever details follow it;
    // each match adds 1 through the bool.
    int countNew (const juce::String& start) const
    {
        int count = 0;

        for (const auto& line : newLines())
            count += line.startsWith (start);

        return count;
    }

    juce::String mapConnection() const { return instance->getSessionMap()[connection].toString(); }

    juce::String here() const { return RouteSwitch::thisComputerName(); }

    // The text describeBridges() must give for one bridge with this computer's name: the first
    // eight characters of its id in lower case, then "(here)".
    juce::String describeWithProbe (const juce::String& probeUuid) const
    {
        return "this computer \"" + here() + "\", room " + juce::String (instance->getRoom()) +
               "; 1 bridge: " + probeUuid.substring (0, 8).toLowerCase() + " on \"" + here() + "\" (here)";
    }

    juce::String describeAlone() const
    {
        return "this computer \"" + here() + "\", room " + juce::String (instance->getRoom()) +
               "; no bridge in the room";
    }

    // Runs the probe as another process that joins the instance's room under the bridge's name.
    // The id is cleared first, so an empty probeUuid afterwards means no start line was read. The
    // caller keeps the returned object for as long as it needs the bridge.
    std::unique_ptr<vq_test::ProbeProcess> startBridgePeer()
    {
        auto probe = std::make_unique<vq_test::ProbeProcess> (
            juce::StringArray{"--name", "VANTORQUELL", "--session", "--room", juce::String (instance->getRoom())});
        probeUuid = {};

        if (const auto start = probe->readStartLine())
            probeUuid = start->uuid;

        return probe;
    }

    // Declared first, so it is constructed before the instance and destroyed after it.
    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    std::unique_ptr<RouteSwitch> routeSwitch;
    // Owns the panel; the switch's own help member merely refers to it.
    std::unique_ptr<RouteSwitch::BridgeHelp> help;
    juce::String probeUuid;
    // Length of the log in characters when SetUp finished.
    int logMark = 0;
};

/** Stops the detached fake bridge when the test ends, however it ends. */
struct StopsStartedBridge
{
    juce::File pidFile;

    ~StopsStartedBridge()
    {
        // A missing or empty file parses as 0, and the check above 1 keeps kill() away from
        // special values: 0 would signal the test's own process group, negative numbers address
        // groups, and 1 is the system's first process.
        if (const auto pid = pidFile.loadFileAsString().trim().getIntValue(); pid > 1)
            ::kill (pid, SIGTERM);
    }
};

/** A temporary executable file with the given text. */
juce::File writeProgram (const juce::File& file, const juce::String& text)
{
    // Written without a byte order mark and with plain "\n" endings, since a script's "#!" must be
    // its very first two bytes and a carriage return would become part of the interpreter's name.
    file.replaceWithText (text, false, false, "\n");
    file.setExecutePermission (true);
    return file;
}
} // namespace

// Follows one bridge through its life: absent, found, chosen, chosen again, gone. At each stage
// the log must gain one line per change and none for a refresh that found nothing new.
TEST_F (RouteSwitchFixture, FollowsABridgeOfThisComputerAndLogsEachChangeOnce)
{
    auto& rs = *routeSwitch;
    EXPECT_EQ (rs.captions, juce::StringArray ({"DIRECT", "DAW REC"}));
    // -1 stands for "not refreshed yet", so this shows that the constructor has already taken a
    // first reading.
    EXPECT_NE (rs.lastSignature, -1);
    EXPECT_EQ (rs.selected, 0);
    EXPECT_FALSE (rs.bridgeOnThisComputer());
    EXPECT_FALSE (rs.isEnabledAt (1));
    EXPECT_TRUE (rs.isEnabledAt (0));
    EXPECT_EQ (rs.describeBridges(), describeAlone());
    // Plug-in ids count from 0 and MIDI channels from 1, hence the + 1.
    EXPECT_EQ (rs.getTooltip(), RouteSwitch::tooltipFor (false, false, instance->getOurPluginId() + 1));
    EXPECT_EQ (countNew ("Connection mode now"), 0) << "the first refresh logs nothing";

    // Unchanged inputs: nothing logged.
    rs.refreshStatus();
    rs.refreshStatus();
    EXPECT_TRUE (newLines().isEmpty()) << newLines().joinIntoString ("\n");

    auto probe = startBridgePeer();
    ASSERT_TRUE (probeUuid.isNotEmpty());
    // The peer's arrival is noticed asynchronously, so the test waits for the log line itself; the
    // checks after it can then rely on the refresh having happened.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return countNew ("Bridge on this computer found") == 1; }))
        << newLines().joinIntoString ("\n");
    EXPECT_TRUE (newLines().contains ("Bridge on this computer found (" + describeWithProbe (probeUuid) + ")"))
        << newLines().joinIntoString ("\n");
    EXPECT_TRUE (rs.isEnabledAt (1));
    EXPECT_EQ (rs.selected, 0);
    EXPECT_EQ (rs.getTooltip(),
               "DIRECT: your pads play KLOM straight away. DAW REC lets your DAW record them as MIDI.");

    // DAW REC with the bridge here: the room's property, then the mode follows.
    rs.onSelect (1);
    // The click writes the property at once, while the selection follows on a later refresh and
    // has to be pumped for.
    EXPECT_EQ (mapConnection(), "DAEMON");
    EXPECT_TRUE (newLines().contains ("DAW REC clicked (" + describeWithProbe (probeUuid) + "): turned on"));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return rs.selected == 1; }));
    EXPECT_TRUE (newLines().contains ("Connection mode now DAW REC (" + describeWithProbe (probeUuid) + ")"));
    EXPECT_EQ (rs.getTooltip(), "DAW REC: your pads go through your DAW, which can record them as MIDI. Set this "
                                "track's MIDI input to VANTORQUELL, channel " +
                                    juce::String (instance->getOurPluginId() + 1) + ".");

    rs.onSelect (1);
    // A repeated click is logged as well, so the count is 2, but its line ends in "already on"
    // because there was nothing to change.
    EXPECT_EQ (countNew ("DAW REC clicked ("), 2);
    EXPECT_TRUE (newLines()[newLines().size() - 1].endsWith ("): already on"));

    // The bridge goes: DIRECT again, and the room's property stays "DAEMON".
    ASSERT_TRUE (probe->stop());
    // The property alone doesn't make the mode DAW REC: with no bridge left in the room the
    // selection falls back to 0 although the map still says "DAEMON".
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return rs.selected == 0 && !rs.bridgeOnThisComputer(); }));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return countNew ("Connection mode now DIRECT (") == 1; }));
    EXPECT_EQ (mapConnection(), "DAEMON");

    // The click compares with the mode in effect, which is already DIRECT, so it leaves the stored
    // "DAEMON" alone.
    rs.onSelect (0);
    EXPECT_TRUE (newLines().contains ("DIRECT clicked: already DIRECT"));
    EXPECT_EQ (mapConnection(), "DAEMON") << "nothing to turn off: left as it was";
}

// The counterpart of the fallback above: here the bridge is still present and DAW REC is in
// effect, so clicking DIRECT does rewrite the property, to "P2P", and opens no help.
TEST_F (RouteSwitchFixture, DirectTurnsDawRecOffForTheRoom)
{
    auto probe = startBridgePeer();
    auto& rs = *routeSwitch;
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return rs.bridgeOnThisComputer(); }));
    rs.onSelect (1);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return rs.selected == 1; }));

    rs.onSelect (0);
    EXPECT_TRUE (newLines().contains ("DIRECT clicked: DAW REC turned off"));
    EXPECT_EQ (mapConnection(), "P2P");
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return rs.selected == 0; }));
    EXPECT_EQ (help, nullptr);
}

TEST (RouteSwitch, TooltipsSayWhatTheRouteDoesAndWhichChannelTheTrackNeeds)
{
    struct Row
    {
        bool daemon, bridge;
        // Counted from 1; -1 means no channel is known, and the sentence then ends after the
        // bridge's name.
        int channel;
        const char* text;
    };

    // The channel shows up just when DAW REC is on and the bridge is here. The first row passes 3
    // and the last two pass 1, yet none of those texts mentions a number.
    const Row rows[] = {
        {true, false, 3,
         "DAW REC is on in this room, but the VANTORQUELL bridge isn't running on this computer: your pads don't reach "
         "this DAW. Click DAW REC to start it."},
        {true, true, 3,
         "DAW REC: your pads go through your DAW, which can record them as MIDI. Set this track's MIDI input to "
         "VANTORQUELL, channel 3."},
        {true, true, -1,
         "DAW REC: your pads go through your DAW, which can record them as MIDI. Set this track's MIDI input to "
         "VANTORQUELL."},
        {false, true, 1, "DIRECT: your pads play KLOM straight away. DAW REC lets your DAW record them as MIDI."},
        {false, false, 1,
         "DIRECT: your pads play KLOM straight away. DAW REC lets your DAW record them as MIDI (needs the VANTORQUELL "
         "bridge: click it)."},
    };

    for (const auto& row : rows)
        EXPECT_EQ (RouteSwitch::tooltipFor (row.daemon, row.bridge, row.channel), row.text);
}

// Heights are checked relative to the measured text, so the test doesn't depend on the exact font
// metrics of the machine.
TEST (RouteSwitch, HelpPanelLaysOutItsTextStatusAndStartButton)
{
    RouteSwitch::BridgeHelp panel;
    const auto body = RouteSwitch::BridgeHelp::textHeight (RouteSwitch::BridgeHelp::bodyText,
                                                           klomui::font (klomui::Text::body, false));
    EXPECT_GT (body, 20);
    EXPECT_EQ (panel.getWidth(), 340);
    // Without a status the fixed part is 102. A status adds its own height plus 8, giving 54 + 16
    // + 40 = 110, and hiding the button takes off 40.
    EXPECT_EQ (panel.getHeight(), body + 102);
    EXPECT_EQ (panel.startButton.getButtonText(), "START VANTORQUELL bridge");
    EXPECT_EQ ((int)panel.startButton.getProperties()["klomui.role"], 2);
    EXPECT_TRUE (panel.startButton.isVisible());
    // The button starts 44 above the bottom edge and is 28 high, which leaves 16 below it, the
    // same as its left margin.
    EXPECT_EQ (panel.startButton.getBounds(), juce::Rectangle<int> (16, panel.getHeight() - 44, 240, 28));

    const juce::String status ("Starting VANTORQUELL...");
    const auto statusHeight = RouteSwitch::BridgeHelp::textHeight (status, klomui::font (klomui::Text::body, false));
    // The second argument decides whether the start button stays available beside the status;
    // hiding it also shrinks the panel.
    panel.setStatus (status, false);
    EXPECT_FALSE (panel.startButton.isVisible());
    EXPECT_EQ (panel.getHeight(), body + statusHeight + 54 + 16);

    panel.setStatus (status, true);
    EXPECT_EQ (panel.getHeight(), body + statusHeight + 54 + 16 + 40);
    EXPECT_EQ (panel.startButton.getBounds(), juce::Rectangle<int> (16, panel.getHeight() - 44, 240, 28));

    int starts = 0;
    panel.onStart = [&] { ++starts; };
    // Calls the handler directly, with no mouse event, to show that the button forwards to
    // whatever onStart holds at that moment.
    panel.startButton.onClick();
    EXPECT_EQ (starts, 1);

    // Painted: the title in the lightest tone at the top of the inner area.
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::Graphics g (image);
    panel.paint (g);
    int lit = 0;

    for (int x = 16; x < 200; ++x)
        for (int y = 16; y < 38; ++y)
            lit += image.getPixelAt (x, y).getAlpha() > 128;

    EXPECT_GT (lit, 50);
}

// The whole path for a user without a bridge: the click opens the help, START launches the
// program, and once the bridge appears DAW REC is turned on without a second click.
TEST_F (RouteSwitchFixture, WithoutABridgeDawRecOpensTheHelpAndStartLaunchesTheBridge)
{
    vq_test::TemporaryFolder temp;
    const auto pidFile = temp / "bridge.pid";
    const auto probePath = juce::String (std::getenv ("VQ_BUILD_DIR")) + "/tools/vq_peer_probe";
    // The fake bridge: the peer probe as a bridge of this computer in the instance's room.
    const auto program =
        writeProgram (temp / "VANTORQUELL", "#!/bin/sh\necho $$ > '" + pidFile.getFullPathName() + "'\nexec '" +
                                                probePath + "' --name VANTORQUELL --session --room " +
                                                juce::String (instance->getRoom()) + " > /dev/null\n");
    vq_test::ScopedEnvironment named ("KLOM_BRIDGE_PROGRAM", program.getFullPathName().toRawUTF8());
    // Declared after the temporary folder and therefore destroyed before it, while the pid file
    // can still be read.
    const StopsStartedBridge stopper{pidFile};

    auto& rs = *routeSwitch;
    rs.onSelect (1);
    EXPECT_TRUE (
        newLines().contains ("DAW REC clicked (" + describeAlone() + "): no bridge on this computer, the help opens"))
        << newLines().joinIntoString ("\n");
    ASSERT_NE (help, nullptr);
    EXPECT_EQ (rs.help.getComponent(), help.get());
    EXPECT_TRUE (help->status.isEmpty());
    // Opening the help must not switch the room yet; that waits until a bridge has been found.
    EXPECT_NE (mapConnection(), "DAEMON");

    help->startButton.onClick();
    EXPECT_TRUE (
        newLines().contains ("DAW REC help: START VANTORQUELL -> " + program.getFullPathName() + ", launched"));
    EXPECT_EQ (help->status, "Starting VANTORQUELL...");
    EXPECT_FALSE (help->startButton.isVisible());
    // A non-zero start time means the switch is waiting for the bridge it launched; 0.0 means it
    // isn't waiting.
    EXPECT_GT (rs.startTime, 0.0);

    // The fixture still owns the panel, so null here means the switch itself let go of it after
    // finding the bridge.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return rs.help == nullptr; })) << newLines().joinIntoString ("\n");
    const auto bridgePid = pidFile.loadFileAsString().trim().getIntValue();
    EXPECT_GT (bridgePid, 1);

    EXPECT_EQ (mapConnection(), "DAEMON");
    EXPECT_EQ (countNew ("DAW REC help: the bridge is here (this computer \"" + here() + "\""), 1);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return rs.selected == 1; }));
    // The plug-in never stops what it started; the test does, on its way out.
}

// Two ways to fail: a path with no file is noticed as the help opens, whereas a file that cannot
// run is noticed when START tries it.
TEST_F (RouteSwitchFixture, MissingOrRefusedProgramsSayWhyAndHideStart)
{
    vq_test::TemporaryFolder temp;
    const auto missing = temp / "nowhere/VANTORQUELL";
    // Executable, but not a program the system can run.
    const auto broken = writeProgram (temp / "broken", "\x7f"
                                                       "ELF but not really");

    {
        // Each block sets the variable for its own duration, so the second click looks for a
        // different program.
        vq_test::ScopedEnvironment named ("KLOM_BRIDGE_PROGRAM", missing.getFullPathName().toRawUTF8());
        routeSwitch->onSelect (1);
        ASSERT_NE (help, nullptr);
        EXPECT_TRUE (
            newLines().contains ("DAW REC help: VANTORQUELL is not installed at " + missing.getFullPathName()));
        EXPECT_EQ (help->status, "VANTORQUELL isn't installed on this computer: reinstall KLOM to add it.");
        EXPECT_FALSE (help->startButton.isVisible());

        // Called directly because the button is hidden by now. The file is looked for again at
        // START, which gives a log line and a status of its own.
        help->onStart();
        EXPECT_TRUE (newLines().contains ("DAW REC help: START VANTORQUELL -> " + missing.getFullPathName() +
                                          ", not installed"));
        EXPECT_EQ (help->status, "VANTORQUELL wouldn't start. Reinstall KLOM, or start it yourself.");
    }

    {
        vq_test::ScopedEnvironment named ("KLOM_BRIDGE_PROGRAM", broken.getFullPathName().toRawUTF8());
        // Opens a new panel that replaces the first, so the status is empty and the button visible
        // again.
        routeSwitch->onSelect (1);
        ASSERT_NE (help, nullptr);
        EXPECT_TRUE (help->status.isEmpty());
        EXPECT_TRUE (help->startButton.isVisible());

        help->onStart();
        EXPECT_TRUE (newLines().contains ("DAW REC help: START VANTORQUELL -> " + broken.getFullPathName() +
                                          ", would not launch"));
        EXPECT_EQ (help->status, "VANTORQUELL wouldn't start. Reinstall KLOM, or start it yourself.");
        EXPECT_FALSE (help->startButton.isVisible());
        // A failed launch starts no wait, so no "doesn't answer" message can follow later.
        EXPECT_EQ (routeSwitch->startTime, 0.0);
    }
}

// Uses a program that launches well and exits at once, so the launch counts as a success but no
// bridge ever joins. A hand-driven clock then tests both sides of the limit.
TEST_F (RouteSwitchFixture, GivesUpStrictlyAfterTwelveSecondsWithoutABridge)
{
    vq_test::TemporaryFolder temp;
    const auto quiet = writeProgram (temp / "VANTORQUELL", "#!/bin/sh\nexit 0\n");
    vq_test::ScopedEnvironment named ("KLOM_BRIDGE_PROGRAM", quiet.getFullPathName().toRawUTF8());

    auto& rs = *routeSwitch;
    // With the real timer stopped, the sole ticks are the direct timerCallback() calls below, each
    // at a time the test has chosen.
    rs.stopTimer(); // the test ticks
    double now = 5000.0;
    rs.clock = [&] { return now; };

    rs.onSelect (1);
    ASSERT_NE (help, nullptr);
    help->onStart();
    EXPECT_EQ (rs.startTime, 5000.0);

    // 17000 - 5000 = 12000 ms, which is the limit itself and not yet past it.
    now = 17000.0;
    rs.timerCallback();
    EXPECT_EQ (help->status, "Starting VANTORQUELL...") << "exactly 12000 ms: still waiting";
    EXPECT_EQ (countNew ("DAW REC help: no bridge on this computer"), 0);

    // 12000.25 ms have passed, the smallest step past the limit tried here. Giving up resets the
    // start time and offers the button again for another attempt.
    now = 17000.25;
    rs.timerCallback();
    EXPECT_EQ (rs.startTime, 0.0);
    EXPECT_EQ (help->status, "VANTORQUELL doesn't answer. If it is running, check it is in the same ROOM as KLOM (its "
                             "menu or tray icon).");
    EXPECT_TRUE (help->startButton.isVisible());
    EXPECT_TRUE (
        newLines().contains ("DAW REC help: no bridge on this computer 12 s after START (" + describeAlone() + ")"));

    // 35 s after START, but the start time is already 0.0, so the message isn't repeated.
    now = 40000.0;
    rs.timerCallback();
    EXPECT_EQ (countNew ("DAW REC help: no bridge on this computer"), 1) << "said once";
}

// Closing the help withdraws the request: a bridge that turns up later must not switch the room to
// DAW REC by itself.
TEST_F (RouteSwitchFixture, AClosedCallOutIsNotFollowedUpButTheNextClickTurnsDawRecOn)
{
    routeSwitch->presentHelp = nullptr; // the real call-out
    juce::Component window;
    window.setBounds (100, 100, 300, 60);
    // The window doesn't own the switch. Being a local, it is destroyed before TearDown deletes
    // the switch.
    window.addAndMakeVisible (*routeSwitch);
    routeSwitch->setBounds (10, 10, routeSwitch->naturalWidth(), 28);
    window.addToDesktop (0);
    window.setVisible (true);

    routeSwitch->onSelect (1);
    ASSERT_NE (routeSwitch->help, nullptr);
    auto* box = routeSwitch->help->findParentComponentOfClass<juce::CallOutBox>();
    ASSERT_NE (box, nullptr);
    box->dismiss();
    // Dismissal completes through the message loop, and the panel goes away with its box, so the
    // switch's reference has to be null afterwards.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return routeSwitch->help == nullptr; }));

    auto probe = startBridgePeer();
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return routeSwitch->bridgeOnThisComputer(); }));
    // Nothing is supposed to happen, so there is no condition to wait for; the loop runs long
    // enough for a wrong reaction to show.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (600); // two ticks
    EXPECT_NE (mapConnection(), "DAEMON");
    EXPECT_EQ (countNew ("DAW REC help: the bridge is here"), 0);

    routeSwitch->onSelect (1);
    EXPECT_EQ (mapConnection(), "DAEMON");
    EXPECT_TRUE (newLines().contains ("DAW REC clicked (" + describeWithProbe (probeUuid) + "): turned on"))
        << newLines().joinIntoString ("\n");

    window.removeFromDesktop();
}

// The panel can outlive the switch, so its start handler must cope with the switch being gone: no
// launch, no log line and no status.
TEST_F (RouteSwitchFixture, StartAfterTheSwitchWentDoesNothing)
{
    vq_test::TemporaryFolder temp;
    const auto marker = temp / "started";
    const auto program = writeProgram (temp / "VANTORQUELL", "#!/bin/sh\ntouch '" + marker.getFullPathName() + "'\n");
    vq_test::ScopedEnvironment named ("KLOM_BRIDGE_PROGRAM", program.getFullPathName().toRawUTF8());

    routeSwitch->onSelect (1);
    ASSERT_NE (help, nullptr);
    routeSwitch.reset(); // the editor closed with the call-out still up

    help->startButton.onClick();
    EXPECT_EQ (countNew ("DAW REC help: START"), 0);
    EXPECT_TRUE (help->status.isEmpty());
    // A script started by mistake would run in another process, so it gets time to create the
    // marker before the check.
    juce::Thread::sleep (200);
    EXPECT_FALSE (marker.exists());
}

namespace
{
/** A bridge of the room that names its computer as it likes. */
class NamedBridge final : public vq_touchfield::SystemicProcessor
{
public:
    explicit NamedBridge (juce::String computer)
        : computerName (std::move (computer))
    {
    }

    // Disconnects while this class's overrides and computerName still exist; in the base
    // destructor, virtual calls would no longer reach them.
    ~NamedBridge() override { disconnect(); }

    // Joining under the daemon's peer name is what makes the instance list this peer among its
    // bridges.
    vq_networking::PeerDefinition getPeerDefinition() const override
    {
        return {vq_touchfield::SystemicProcessor::daemonPeerName, {1, 0, 0}, false};
    }

    // Reports the name given to the constructor in place of the real computer's, which makes the
    // peer look as if it ran elsewhere.
    vq_networking::PeerContext getPeerContext() const override
    {
        vq_networking::PeerContext context;
        context.computerName = computerName;
        return context;
    }

    juce::String computerName;
};
} // namespace

TEST_F (RouteSwitchFixture, ABridgeElsewhereIsNotHereAndItsNameCannotForgeLogLines)
{
    // The line break would put the rest of the name at the start of a log line, where it reads
    // like a genuine time-stamped entry.
    NamedBridge bridge ("studio\n2030-01-01 00:00:00.000 DAW REC clicked");
    bridge.setRoom (instance->getRoom());
    bridge.connect();

    auto& rs = *routeSwitch;
    // Waits for the peer and for its context, since the description needs the computer name as
    // well as the id.
    ASSERT_TRUE (vq_test::pumpUntil (
        [&]
        {
            return instance->getDaemons().size() == 1 &&
                   instance->getPeerContextForUuid (bridge.getUuid()).computerName == bridge.computerName;
        }));

    EXPECT_FALSE (rs.bridgeOnThisComputer());
    EXPECT_FALSE (rs.isEnabledAt (1));
    const auto description = rs.describeBridges();
    // The line break comes out as "?", and "(here)" is absent because the name differs from this
    // computer's.
    EXPECT_EQ (description, "this computer \"" + here() + "\", room " + juce::String (instance->getRoom()) +
                                "; 1 bridge: " + bridge.getUuid().toString().substring (0, 8) +
                                " on \"studio?2030-01-01 00:00:00.000 DAW REC clicked\"");

    // DAW REC in the room, but its bridge runs elsewhere: dimmed, and a click opens the help.
    instance->getSessionMap().setProperty (connection, "DAEMON", nullptr);
    // A bridge in the room is enough for the mode to become DAW REC, even though it isn't on this
    // computer; the segment stays disabled and the tooltip is the one for a missing bridge.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return rs.selected == 1; }));
    EXPECT_EQ (rs.getTooltip(), RouteSwitch::tooltipFor (true, false, 1));
    rs.onSelect (1);
    EXPECT_NE (help, nullptr);
    EXPECT_TRUE (
        newLines().contains ("DAW REC clicked (" + description + "): no bridge on this computer, the help opens"));
    // Searches the raw log because newLines() cuts the start of each line and would hide exactly
    // what is being looked for.
    for (const auto& line : juce::StringArray::fromLines (logText()))
        EXPECT_FALSE (line.startsWith ("2030-01-01")) << "a forged line";
}
