/*
 * Runs a session's MIDI clock against a second peer on the loopback address, and checks the
 * setters that write look properties to the root of the session map. A clock test edits the CLOCK
 * child of the map, calls loadSessionState() so that the timer is made, changed or dropped, and
 * pumps until the receiver's listener has gathered enough messages. Expected times come from the
 * stamps inside the messages, not from their arrival. The tempo test needs no receiver and reads
 * the timer's interval right after the load. The look tests count change notices with a tree
 * listener and expect no load at all.
 */
#include "vq_touchfield/session/TestSession.h"

#include "ThreadNames.h"

#include "vq_networking/messages/MidiMessage.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include <mutex>

using vq_test::TestSession;
using namespace vq_touchfield;

namespace
{
/** What one peer hears as "/midi": the bytes and the sender's time of each message. */
struct HeardMidi
{
    explicit HeardMidi (TestSession& peer)
        : session (peer)
        , listener (peer,
                    [this] (const vq_networking::MidiMessage& m, const juce::Uuid& sender)
                    {
                        const std::lock_guard<std::mutex> sl (lock);
                        const auto* raw = m.midi.getRawData();
                        // toHexString() puts a space between bytes, so a note-on of note 60 at
                        // velocity 100 is kept as "90 3c 64". ofKind() and the expected strings
                        // depend on this form.
                        heard.push_back ({juce::String::toHexString (raw, m.midi.getRawDataSize()),
                                          m.time.toMilliseconds(), sender});
                    })
    {
        // Registered here and not earlier: members are built in the order of their declaration,
        // and the callback uses lock and heard, which come after listener.
        session.addOSCMessageListener (&listener);
    }

    // The session holds a plain pointer to the listener, so it must be taken back while both
    // exist. The peer has to outlive this object.
    ~HeardMidi() { session.removeOSCMessageListener (&listener); }

    struct Message
    {
        juce::String bytes;
        juce::int64 timeMs = 0;
        juce::Uuid sender;
    };

    // Returns a copy made under the lock, so a test can walk through it while further messages
    // come in.
    std::vector<Message> all()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return heard;
    }

    // Compares the whole first byte, channel included: 0x90 finds note-ons of channel 1 and passes
    // over 0x91. The order of arrival is kept.
    std::vector<Message> ofKind (int status)
    {
        std::vector<Message> found;

        for (const auto& message : all())
            if (message.bytes.substring (0, 2).getHexValue32() == status)
                found.push_back (message);

        return found;
    }

    TestSession& session;
    vq_networking::Peer::OSCMessageListenerT<vq_networking::MidiMessage> listener;
    std::mutex lock;
    std::vector<Message> heard;
};

/** A clock-running session and a receiver that it knows by address. */
struct ClockRoom
{
    ClockRoom()
    {
        sender.hearOwnAnnounce();
        // The receiver is introduced by a direct call with its real ports, so no test has to wait
        // for the two to discover each other.
        sender.handleAnnounce (receiver.getUuid(), "127.0.0.1", receiver.getUdpPort(), receiver.getTcpPort(),
                               sender.getRoom(), false, juce::Time::currentTimeMillis());
    }

    void loadClock (std::initializer_list<std::pair<juce::Identifier, juce::var>> properties)
    {
        auto& map = sender.getSessionMap();
        // Takes out an earlier clock, so the map never holds two. With none there,
        // getChildWithName() gives an invalid tree and nothing is removed.
        map.removeChild (map.getChildWithName (IDs::CLOCK), nullptr);
        juce::ValueTree clock (IDs::CLOCK);

        for (const auto& [name, value] : properties)
            clock.setProperty (name, value, nullptr);

        map.appendChild (clock, nullptr);
        sender.loadSessionState();
    }

    // The sessions stand before their listeners because members are destroyed in reverse order:
    // each HeardMidi can then still unregister from a living session.
    TestSession sender, receiver;
    HeardMidi heard{receiver};
    HeardMidi heardBySender{sender};
};
} // namespace

TEST (SessionClock, ABareClockSendsNote60EveryHalfSecondAndItsNoteOff50msLater)
{
    ClockRoom room;
    room.loadClock ({});
    ASSERT_NE (room.sender.getClockTimer(), nullptr);
    // 500 ms is 120 beats a minute (60000 / 120), the tempo of a clock that names none.
    EXPECT_EQ (room.sender.getClockTimer()->getTimerInterval(), 500);

    // Five beats: their mean interval shows the schedule, which one tick held up
    // on a loaded machine cannot hide nor fake.
    ASSERT_TRUE (
        vq_test::pumpUntil ([&] { return room.heard.ofKind (0x90).size() >= 5 && !room.heard.ofKind (0x80).empty(); }));
    const auto ons = room.heard.ofKind (0x90);
    const auto offs = room.heard.ofKind (0x80);
    ASSERT_GE (ons.size(), 5u);

    // 0x3c is note 60 and 0x64 is velocity 100; the note-off carries velocity 0.
    EXPECT_EQ (ons[0].bytes, "90 3c 64");
    EXPECT_EQ (offs[0].bytes, "80 3c 00");
    EXPECT_EQ (ons[0].sender, room.sender.getUuid());
    // It knows itself, but does not play to itself.
    for (const auto& message : room.heardBySender.all())
        EXPECT_NE (message.sender, room.sender.getUuid()) << message.bytes;

    // The timer keeps its schedule; arrival times may wander, the stamps hardly.
    EXPECT_NEAR ((double)(ons[4].timeMs - ons[0].timeMs) / 4.0, 500.0, 150.0);
    // Never early (the stamps count whole milliseconds); late by what a busy
    // message thread holds it up.
    EXPECT_GE (offs[0].timeMs - ons[0].timeMs, 49);
    EXPECT_LT (offs[0].timeMs - ons[0].timeMs, 1000);
}

// Measures the gap between the nth note-on and the nth note-off by the sender's stamps. The gap
// must follow durationMs and stay at 50 ms when only tempo, note or velocity change.
TEST (SessionClock, EachNoteOffLeavesDurationMsAfterItsNoteOnWhateverTheOtherProperties)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::Identifier, juce::var>> properties;
        int durationMs;
    };

    // At 300 bpm a beat lasts 60000 / 300 = 200 ms, longer than the 120 ms note. So no two notes
    // overlap, and pairing note-ons and note-offs by index holds.
    const Case cases[] = {
        {"a bare clock", {}, 50},
        {"a slow beat, a loud note out of range", {{IDs::bpm, 70.0}, {IDs::velocity, 300}, {IDs::note, 200}}, 50},
        {"a long note on a fast beat", {{IDs::bpm, 300.0}, {IDs::durationMs, 120.0}}, 120},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ClockRoom room;
        // Starts with a bare clock and changes its properties in place before a second load, so
        // the values have to reach a clock that is already set up.
        room.loadClock ({});
        auto& map = room.sender.getSessionMap();
        // A juce::ValueTree is a handle to shared data: setting a property on this local variable
        // changes the child inside the map.
        auto clock = map.getChildWithName (IDs::CLOCK);

        for (const auto& [name, value] : c.properties)
            clock.setProperty (name, value, nullptr);

        room.sender.loadSessionState();
        // Three beats at 70 bpm, the slowest case, take up to 3 * 857 + 50 = 2621 ms, well inside
        // the limit of 10000.
        ASSERT_TRUE (vq_test::pumpUntil ([&] { return room.heard.ofKind (0x80).size() >= 3; }, 10000));
        const auto ons = room.heard.ofKind (0x90);
        const auto offs = room.heard.ofKind (0x80);
        ASSERT_GE (ons.size(), 3u);

        // Each note-off belongs to the note-on before it; its stamp, the
        // sender's time when it left, counts whole milliseconds of both.
        for (size_t i = 0; i < 3; ++i)
            EXPECT_GE (offs[i].timeMs - ons[i].timeMs, c.durationMs - 1) << "beat " << i;
    }
}

TEST (SessionClock, NoteAndVelocityAreKeptToMidiRange)
{
    struct Case
    {
        std::vector<std::pair<juce::Identifier, juce::var>> properties;
        const char* expectedOn;
        const char* expectedOff;
    };

    // The two values are brought into range in different ways. Note 200 arrives as 0x48 = 72,
    // which is 200 - 128, while velocity 300 arrives as the maximum 0x7f and -5 as 0. A note-on of
    // velocity 0 still has the status 0x90, so it is not mistaken for the note-off.
    const std::vector<Case> cases{
        {{{IDs::note, 200}, {IDs::velocity, 300}}, "90 48 7f", "80 48 00"},
        {{{IDs::velocity, -5}}, "90 3c 00", "80 3c 00"},
        {{{IDs::note, 38}, {IDs::velocity, 1}}, "90 26 01", "80 26 00"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expectedOn);
        ClockRoom room;
        auto properties = c.properties;
        // Added to a copy of the case to keep the test short: a beat every 60000 / 600 = 100 ms,
        // with its note-off 10 ms later.
        properties.push_back ({IDs::bpm, 600.0});
        properties.push_back ({IDs::durationMs, 10.0});

        auto& map = room.sender.getSessionMap();
        // Built by hand because loadClock() takes an initializer_list, which cannot be filled from
        // a vector at run time.
        juce::ValueTree clock (IDs::CLOCK);

        for (const auto& [name, value] : properties)
            clock.setProperty (name, value, nullptr);

        map.appendChild (clock, nullptr);
        room.sender.loadSessionState();
        ASSERT_NE (room.sender.getClockTimer(), nullptr);
        EXPECT_EQ (room.sender.getClockTimer()->getTimerInterval(), 100);

        ASSERT_TRUE (vq_test::pumpUntil ([&] { return !room.heard.ofKind (0x80).empty(); }));
        EXPECT_EQ (room.heard.ofKind (0x90).front().bytes, c.expectedOn);
        EXPECT_EQ (room.heard.ofKind (0x80).front().bytes, c.expectedOff);
    }
}

TEST (SessionClock, ALoadWithoutClockStopsItAndItsWaitingNoteOffs)
{
    ClockRoom room;
    // Beats come every 100 ms and notes last 300 ms, so when the first note-on is heard its
    // note-off is still waiting. That is what the load has to cancel.
    room.loadClock ({{IDs::bpm, 600.0}, {IDs::durationMs, 300.0}});
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return !room.heard.ofKind (0x90).empty(); }));

    auto& map = room.sender.getSessionMap();
    map.removeChild (map.getChildWithName (IDs::CLOCK), nullptr);
    room.sender.loadSessionState();
    // Read after the load has returned, so a beat that left while the load was beginning still
    // counts as sent in time.
    const auto stoppedAt = juce::Time::currentTimeMillis();
    EXPECT_EQ (room.sender.getClockTimer(), nullptr);

    // Long enough for three beats and a note-off of the last one, had they come.
    vq_test::pumpUntil ([] { return false; }, 600);

    // Compares the time of sending: a message that left before the stop but arrived during the
    // wait passes.
    for (const auto& message : room.heard.all())
        EXPECT_LE (message.timeMs, stoppedAt) << message.bytes;
}

TEST (SessionClock, ItsThreadIsNamedForTheClockFromItsFirstBeatAndGoesWithIt)
{
    const auto named = [] { return vq_test::countThreadsNamed (SystemicProcessor::ClockTimer::clockThreadName); };
    // The count must start at zero, or the 1 expected later could be a thread that was there
    // before this clock.
    ASSERT_EQ (named(), 0);

    ClockRoom room;
    room.loadClock ({{IDs::bpm, 600.0}});
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return !room.heard.ofKind (0x90).empty(); }));
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return named() == 1; }));

    auto& map = room.sender.getSessionMap();
    map.removeChild (map.getChildWithName (IDs::CLOCK), nullptr);
    room.sender.loadSessionState();
    // Polled rather than checked once, so the thread may take a moment to disappear after the
    // load.
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return named() == 0; }));
}

TEST (SessionClock, NoClockWithoutAMeaningfulTempo)
{
    // None of these gives a positive, finite beat: 60000 / -120 is negative, 60000 / infinity is
    // 0, and juce::var converts the text "fast" to the number 0.
    for (const auto& bpm : std::vector<juce::var>{0.0, -120.0, "fast", std::numeric_limits<double>::infinity()})
    {
        TestSession session;
        juce::ValueTree clock (IDs::CLOCK);
        clock.setProperty (IDs::bpm, bpm, nullptr);
        session.getSessionMap().appendChild (clock, nullptr);
        session.loadSessionState();
        EXPECT_EQ (session.getClockTimer(), nullptr) << bpm.toString();
    }

    // Very fast beats tick every millisecond, not never.
    TestSession session;
    juce::ValueTree clock (IDs::CLOCK);
    // 60000 / 1.0e9 is 0.00006 ms, which would truncate to 0; the interval is held at the lowest
    // value, 1 ms.
    clock.setProperty (IDs::bpm, 1.0e9, nullptr);
    session.getSessionMap().appendChild (clock, nullptr);
    session.loadSessionState();
    ASSERT_NE (session.getClockTimer(), nullptr);
    EXPECT_EQ (session.getClockTimer()->getTimerInterval(), 1);

    // 70 bpm: 857 ms, truncated.
    session.getSessionMap().getChildWithName (IDs::CLOCK).setProperty (IDs::bpm, 70.0, nullptr);
    session.loadSessionState();
    ASSERT_NE (session.getClockTimer(), nullptr);
    EXPECT_EQ (session.getClockTimer()->getTimerInterval(), 857);
}

//==============================================================================
namespace
{
/** Counts the changes of one property of a tree that listeners are told of. */
struct PropertyChanges : juce::ValueTree::Listener
{
    explicit PropertyChanges (juce::ValueTree treeToWatch)
        : tree (treeToWatch)
    {
        // JUCE keeps listeners with the ValueTree object they were added to, not with the shared
        // data, so the member is used here and lives as long as the registration.
        tree.addListener (this);
    }

    ~PropertyChanges() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
    {
        // JUCE reports the removal of a property through this callback too, and also changes in
        // child trees, so both add to the count of that name.
        ++counts[property.toString()];
    }

    // Asking for a name that was never counted adds it with 0. A test that checks counts.empty()
    // must not call this first.
    int of (const juce::Identifier& property) { return counts[property.toString()]; }

    juce::ValueTree tree;
    std::map<juce::String, int> counts;
};
} // namespace

TEST (SessionLook, SettersWriteTheMapRootAndTellOnlyOfRealChanges)
{
    TestSession session;
    auto& map = session.getSessionMap();
    // The setters write nothing while the map has no TOUCHFIELD child.
    map.appendChild (juce::ValueTree (IDs::TOUCHFIELD), nullptr);
    PropertyChanges changes (map);
    const auto loads = session.getSessionLoadCount();
    const juce::int64 minute = juce::Time::currentTimeMillis() / 60000;

    session.setSunClock (1.5f, minute);
    EXPECT_EQ ((double)map[IDs::sunClockShiftHours], 1.5);
    EXPECT_TRUE (map[IDs::sunClockLockedMinute].isInt64());
    EXPECT_EQ ((juce::int64)map[IDs::sunClockLockedMinute], minute);
    EXPECT_EQ (changes.of (IDs::sunClockShiftHours), 1);
    EXPECT_EQ (changes.of (IDs::sunClockLockedMinute), 1);

    // The same values again must cause no notice, so both counts stay at 1.
    session.setSunClock (1.5f, minute);
    EXPECT_EQ (changes.of (IDs::sunClockShiftHours), 1);
    EXPECT_EQ (changes.of (IDs::sunClockLockedMinute), 1);

    // A minute past the 32-bit range stays whole.
    session.setSunClock (1.5f, (juce::int64)1 << 40);
    EXPECT_EQ ((juce::int64)map[IDs::sunClockLockedMinute], (juce::int64)1 << 40);

    // Zero removes a sun clock property instead of storing it. By now the shift has changed twice
    // (set, removed) and the minute three times (set, raised to 1 << 40, removed).
    session.setSunClock (0.0f, 0);
    EXPECT_FALSE (map.hasProperty (IDs::sunClockShiftHours));
    EXPECT_FALSE (map.hasProperty (IDs::sunClockLockedMinute));
    EXPECT_EQ (changes.of (IDs::sunClockShiftHours), 2);
    EXPECT_EQ (changes.of (IDs::sunClockLockedMinute), 3);

    session.setSunClock (0.0f, 0);
    EXPECT_EQ (changes.of (IDs::sunClockShiftHours), 2);
    EXPECT_EQ (changes.of (IDs::sunClockLockedMinute), 3);

    // For the falloff 0 is a value like others and is stored. Of the three calls the second
    // repeats it, which leaves two changes: to 0.0 and to 0.75.
    session.setLightFalloff (0.0f);
    EXPECT_TRUE (map.hasProperty (IDs::lightFalloff));
    EXPECT_EQ ((double)map[IDs::lightFalloff], 0.0);
    session.setLightFalloff (0.0f);
    session.setLightFalloff (0.75f);
    EXPECT_EQ ((double)map[IDs::lightFalloff], 0.75);
    EXPECT_EQ (changes.of (IDs::lightFalloff), 2);

    // The touch field reads these itself: the session is not rebuilt for them.
    EXPECT_EQ (session.getSessionLoadCount(), loads);
}

TEST (SessionLook, SettersDoNothingBeforeTheSessionHasATouchField)
{
    TestSession session;
    auto& map = session.getSessionMap();
    PropertyChanges changes (map);

    session.setSunClock (2.0f, 12345);
    session.setLightFalloff (0.5f);

    EXPECT_FALSE (map.hasProperty (IDs::sunClockShiftHours));
    EXPECT_FALSE (map.hasProperty (IDs::sunClockLockedMinute));
    EXPECT_FALSE (map.hasProperty (IDs::lightFalloff));
    // Looks at the map of counts itself, so a notice for a property not named above would fail the
    // test too.
    EXPECT_TRUE (changes.counts.empty());
}
