/*
 * Checks how replayed MIDI gets from a message to a widget, and how a widget's own MIDI gets out
 * to its peers. Replay tests start with decoding a blob, go on to matching a MIDI message against
 * what a widget element declares, and end with delivery through the message loop. The sending test
 * joins two sessions and counts what arrives at each in every connection mode. In between are
 * tests of layout updates, drawing order, shared instrument levels and the progress arc. Whatever
 * is applied through the queue is awaited by pumping the message loop, never checked at once.
 */
#include "vq_touchfield/view/ViewSession.h"

#include "vq_networking/messages/MidiMessage.h"
#include "vq_touchfield/messages/ReplayMessage.h"
#include "vq_touchfield/session/InstrumentLevels.h"
#include "vq_touchfield/view/SimpleWidgets.h"

#include <gtest/gtest.h>

using vq_test::RecordingWidget;
using vq_test::ViewSession;
using vq_touchfield::ReplayMessage;
namespace IDs = vq_touchfield::IDs;

namespace
{
vq_networking::OSCMessage replayWithBlob (std::vector<juce::uint8> bytes, const char* address = "/replay")
{
    // The doubled parentheses matter: with a single pair, this line would declare a function with
    // a parameter called address instead of a message.
    vq_networking::OSCMessage message ((juce::OSCAddressPattern (address)));
    message.addBlob (juce::MemoryBlock (bytes.data(), bytes.size()));
    return message;
}

// Controller 20 is declared twice, as x under TOUCH and as y under RIGHT, which makes the pad show
// that x takes precedence. Controllers 21 and 22 have one axis each, x and y, and note 60 is the
// only note.
juce::ValueTree padDeclaring (int widgetId)
{
    auto pad = vq_test::widgetElement (IDs::PAD, widgetId, {0.0f, 0.0f, 0.5f, 0.5f});
    juce::ValueTree touch (IDs::TOUCH);
    touch.setProperty (IDs::note, 60, nullptr);
    touch.setProperty (IDs::ccx, 20, nullptr);
    juce::ValueTree right (IDs::RIGHT);
    right.setProperty (IDs::ccy, 20, nullptr);
    right.setProperty (IDs::ccx, 21, nullptr);
    juce::ValueTree top (IDs::TOP);
    top.setProperty (IDs::ccy, 22, nullptr);
    pad.appendChild (touch, nullptr);
    pad.appendChild (right, nullptr);
    pad.appendChild (top, nullptr);
    return pad;
}
} // namespace

TEST (ReplayMessage, DecodesOnlyOneCompleteMidiMessage)
{
    struct Case
    {
        const char* name;
        std::vector<juce::uint8> bytes;
        bool decodes;
    };

    // The status byte fixes the length: 0x93 needs two data bytes, 0xc2 one and 0xf8 none, and the
    // blob must match it exactly. Data bytes must stay below 0x80. Sysex has no fixed length, so
    // it must run from 0xf0 to a 0xf7 that is also the last byte.
    const std::vector<Case> cases{
        {"empty blob", {}, false},
        {"note-on", {0x93, 60, 100}, true},
        {"note-on cut short", {0x93, 60}, false},
        {"status alone of a three-byte message", {0x90}, false},
        {"note-on with a trailing byte", {0x93, 60, 100, 1}, false},
        {"data byte first", {60, 100}, false},
        {"data byte with its top bit", {0x93, 0x80, 100}, false},
        {"program change", {0xc2, 5}, true},
        {"clock", {0xf8}, true},
        {"sysex whole", {0xf0, 0x7d, 1, 2, 0xf7}, true},
        {"sysex without its end", {0xf0, 0x7d, 1, 2}, false},
        {"sysex with bytes after its end", {0xf0, 1, 0xf7, 0x90}, false},
        {"end of sysex alone", {0xf7}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto decoded = ReplayMessage::fromMessage (replayWithBlob (c.bytes));
        // Stops the test on a mismatch, so the code below never reads an empty result.
        ASSERT_EQ (decoded.has_value(), c.decodes);

        if (decoded.has_value())
        {
            EXPECT_EQ (decoded->midi.getRawDataSize(), (int)c.bytes.size());
            EXPECT_EQ (std::memcmp (decoded->midi.getRawData(), c.bytes.data(), c.bytes.size()), 0);
            EXPECT_EQ (decoded->midi.getTimeStamp(), 0.0);
        }
    }

    // A sound note-on under another address is refused, and so is the right address without a
    // blob.
    EXPECT_FALSE (ReplayMessage::fromMessage (replayWithBlob ({0x90, 60, 1}, "/midi")).has_value());
    EXPECT_FALSE (
        ReplayMessage::fromMessage (vq_networking::OSCMessage ((juce::OSCAddressPattern ("/replay")))).has_value());

    // Through the peer codec and back.
    auto midi = juce::MidiMessage::noteOn (4, 61, (juce::uint8)90).withTimeStamp (12.0);
    const auto encoded = ReplayMessage (std::move (midi)).toMemoryBlock();
    const auto back = ReplayMessage::fromMessage (vq_networking::OSCMessage::fromMemoryBlock (encoded));
    ASSERT_TRUE (back.has_value());
    EXPECT_TRUE (back->midi.isNoteOn());
    EXPECT_EQ (back->midi.getChannel(), 4);
    EXPECT_EQ (back->midi.getNoteNumber(), 61);
    EXPECT_EQ (back->midi.getTimeStamp(), 0.0);
}

TEST (WidgetComponent, ReplayReachesTheWidgetsOfItsChannelThatDeclareIt)
{
    struct Case
    {
        const char* name;
        std::vector<juce::uint8> bytes;
        juce::StringArray expected;
    };

    // The widget belongs to plug-in 3, which answers to status bytes whose low half is 3: 0x93
    // reaches it, 0x92 does not. A note-on with velocity 0 counts as a release, as usual in MIDI.
    // Messages that are neither notes nor controllers are ignored.
    const std::vector<Case> cases{
        {"note-on of a declared note", {0x93, 60, 100}, {"7 touched 60"}},
        {"note-on with velocity 0", {0x93, 60, 0}, {"7 released"}},
        {"note-off", {0x83, 60, 10}, {"7 released"}},
        {"another channel", {0x92, 60, 100}, {}},
        {"an undeclared note", {0x93, 61, 100}, {}},
        {"controller declared as x", {0xb3, 20, 64}, {"7 x 64"}},
        {"controller declared as x and y goes to x", {0xb3, 21, 5}, {"7 x 5"}},
        {"controller declared as y", {0xb3, 22, 9}, {"7 y 9"}},
        {"undeclared controller", {0xb3, 23, 9}, {}},
        {"system message", {0xf8}, {}},
        {"pitch bend", {0xe3, 0, 64}, {}},
    };

    ViewSession session;
    auto log = std::make_shared<juce::StringArray>();
    RecordingWidget widget (session, padDeclaring (7), 3, 7, log);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        log->clear();
        widget.replayMidi (juce::MidiMessage (c.bytes.data(), (int)c.bytes.size()));
        EXPECT_EQ (*log, c.expected);
        // The note is set only while the callback runs: the recording widget logs 60 from this
        // very field, yet it reads -1 again afterwards.
        EXPECT_EQ (widget.replayNote, -1);
    }
}

TEST (WidgetComponent, ReplayFromThePeerIsAppliedOnTheMessageThread)
{
    ViewSession session;
    auto log = std::make_shared<juce::StringArray>();
    RecordingWidget widget (session, padDeclaring (7), 3, 7, log);

    // The session's own message reaches it as if received.
    session.sendTcp (ReplayMessage (juce::MidiMessage::noteOn (4, 60, (juce::uint8)100)), session.getUuid());
    // The log has no lock. Reading it here works because the widget applies replayed messages on
    // the message thread, inside this pump, not on the thread that received them.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return log->size() > 0; }));
    EXPECT_EQ (*log, juce::StringArray ({"7 touched 60"}));

    // The same handler takes it as an action addressed to the widget.
    widget.actionIn (ReplayMessage (juce::MidiMessage::noteOff (4, 60)));
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return log->size() > 1; }));
    EXPECT_EQ (log->getReference (1), "7 released");
}

TEST (WidgetComponent, FollowsItsElementOnTheQueue)
{
    ViewSession session;
    auto log = std::make_shared<juce::StringArray>();
    juce::ValueTree element (IDs::PROGRESS);
    juce::Component parent;
    // With 200 x 100 pixels, fractions turn into round numbers: x 0.25 gives 50 and width 0.5
    // gives 100.
    parent.setSize (200, 100);
    RecordingWidget widget (session, element, 0, 1, log);
    parent.addAndMakeVisible (widget);

    // An element without any position covers the whole map.
    EXPECT_EQ (widget.getBoundsDefinition(), juce::Rectangle<float> (0.0f, 0.0f, 1.0f, 1.0f));
    element.setProperty (IDs::x, 0.25, nullptr);
    element.setProperty (IDs::width, "0.5", nullptr);
    // Text that holds a number is read as that number, as with the width; this text holds none, so
    // the height stays 1.
    element.setProperty (IDs::height, "tall", nullptr);
    element.setProperty (IDs::visible, false, nullptr);
    // Nothing has run the message loop yet, so the property changes are still waiting and the
    // widget is as it was.
    EXPECT_TRUE (widget.isVisible());

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return !widget.isVisible(); }));
    EXPECT_EQ (widget.getBoundsDefinition(), juce::Rectangle<float> (0.25f, 0.0f, 0.5f, 1.0f));
    EXPECT_EQ (widget.getBounds(), juce::Rectangle<int> (50, 0, 100, 100));

    // A missing property counts as visible, so removing it shows the widget again.
    element.removeProperty (IDs::visible, nullptr);
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return widget.isVisible(); }));

    // A degenerate view gives zero terms, not a division by zero.
    widget.viewRect = {0.0f, 0.0f, 0.0f, 0.0f};
    // Called directly, this lays the widget out at once, with no pumping before the check.
    widget.applyLayout();
    EXPECT_EQ (widget.getBounds(), juce::Rectangle<int> (0, 0, 0, 0));
}

TEST (Widget, DrawnBeforeOrdersByPluginGroupOwnOrderAndId)
{
    ViewSession session;
    std::vector<juce::ValueTree> holders; // a child does not keep its parent alive

    // Builds an element inside plug-in and group trees and wraps it in a Widget. With inGroup
    // false the group is left out and groupOrder has no effect.
    const auto make = [&] (int pluginId, int groupOrder, int ownOrder, int widgetId, bool inGroup = true)
    {
        juce::ValueTree group (IDs::GROUP);
        group.setProperty (IDs::zOrder, groupOrder, nullptr);
        auto element = vq_test::widgetElement (IDs::PAD, widgetId, {0, 0, 1, 1});
        element.setProperty (IDs::zOrder, ownOrder, nullptr);
        juce::ValueTree holder (IDs::PLUGIN);

        if (inGroup)
        {
            group.appendChild (element, nullptr);
            holder.appendChild (group, nullptr);
        }
        else
        {
            holder.appendChild (element, nullptr);
        }

        // Keeping the outermost tree keeps the whole chain. Otherwise it would die on return, the
        // element would lose its parent, and its group order could no longer be found.
        holders.push_back (holder);
        return std::make_shared<vq_touchfield::Widget> (session, element, pluginId, widgetId);
    };

    struct Case
    {
        const char* name;
        std::shared_ptr<vq_touchfield::Widget> a, b;
        bool before;
    };

    // In the first cases the keys below the deciding one point the other way, so a comparison that
    // looked at them too early would fail. In "then group order", a has own order and id 9 against
    // 0, and still comes first because its group order is 1 against 2. Equal keys must give false,
    // as a strict order for sorting requires.
    const std::vector<Case> cases{
        {"plug-in first", make (0, 9, 9, 9), make (1, 0, 0, 0), true},
        {"then group order", make (0, 1, 9, 9), make (0, 2, 0, 0), true},
        {"then own order", make (0, 1, 1, 9), make (0, 1, 2, 0), true},
        {"equal orders stack by id", make (0, 1, 1, 3), make (0, 1, 1, 4), true},
        {"equal keys are not before", make (0, 1, 1, 3), make (0, 1, 1, 3), false},
        {"no group counts as group order 0", make (0, 0, 0, 5, false), make (0, 1, 0, 1), true},
        {"a later group lies above", make (0, 2, 0, 1), make (0, 1, 0, 5), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (vq_touchfield::Widget::drawnBefore (*c.a, *c.b), c.before);
    }

    // An element with neither an order nor a parent counts as 0.
    EXPECT_EQ (vq_touchfield::Widget::getStackOrder (juce::ValueTree (IDs::PAD)), 0);
}

TEST (InstrumentLevels, CellsAreSharedSweptAndOnlyWrittenWhileAlive)
{
    vq_touchfield::InstrumentLevels levels;

    // A cell is found by plug-in, name and note together; changing any one of them gives another
    // cell, and -1 is a key of its own. Holding the returned handle is what keeps a cell alive.
    auto cell = levels.cellFor (1, "kick", 36);
    EXPECT_EQ (cell->x, 0.0f);
    // A new cell's last write lies far in the past, so it cannot pass for recently written.
    EXPECT_EQ (cell->lastWriteMs, -1.0e9);
    EXPECT_EQ (levels.cellFor (1, "kick", 36), cell);
    EXPECT_NE (levels.cellFor (1, "kick", -1), cell);
    EXPECT_NE (levels.cellFor (2, "kick", 36), cell);
    EXPECT_NE (levels.cellFor (1, "snare", 36), cell);

    // The value before the note goes to x and the one after it to y.
    levels.write (1, "kick", 0.5f, 36, 0.25f);
    EXPECT_EQ (cell->x, 0.5f);
    EXPECT_EQ (cell->y, 0.25f);
    EXPECT_GT (cell->lastWriteMs, 0.0);

    // Writing never creates; a dead cell takes nothing.
    const auto entries = levels.getNumEntries();
    levels.write (9, "nobody", 1.0f, 1, 1.0f);
    EXPECT_EQ (levels.getNumEntries(), entries);

    // Dead entries go at every 64th creation; the live one stays.
    for (int i = 0; i < 200; ++i)
        levels.cellFor (3, "temp", i);

    EXPECT_LT (levels.getNumEntries(), 70u);
    EXPECT_EQ (levels.cellFor (1, "kick", 36), cell);
}

TEST (InstrumentLevels, NotesPlayedByAndTheSoundSource)
{
    juce::ValueTree pad (IDs::PAD);
    juce::ValueTree pipeline (IDs::PIPELINE);
    const auto note = [] (const juce::var& n)
    {
        juce::ValueTree t (IDs::NOTE);
        t.setProperty (IDs::note, n, nullptr);
        return t;
    };
    pipeline.appendChild (note (64), nullptr);
    pipeline.appendChild (note ("60"), nullptr);
    pipeline.appendChild (note (64), nullptr);
    pipeline.appendChild (note (128), nullptr);
    pipeline.appendChild (note ("x"), nullptr);
    juce::ValueTree source (IDs::SOUND_SOURCE);
    source.appendChild (note (1), nullptr);
    pipeline.appendChild (source, nullptr);
    pad.appendChild (pipeline, nullptr);

    // Notes come in the order they are first met, nested trees included. 64 is taken, "60" is read
    // as a number, the second 64 is a repeat, 128 is above the MIDI range, "x" is no number, and
    // the 1 inside the sound source comes last.
    EXPECT_EQ (vq_touchfield::InstrumentLevels::notesPlayedBy (pad), (std::vector<int>{64, 60, 1}));
    EXPECT_EQ (vq_touchfield::findSoundSource (pad), source);
    // The search includes the tree it starts from; a note with nothing below it gives an invalid
    // tree.
    EXPECT_EQ (vq_touchfield::findSoundSource (source), source);
    EXPECT_FALSE (vq_touchfield::findSoundSource (pipeline.getChild (0)).isValid());
}

TEST (Progress, ArcStopsAtTwoTurnsAndNeedsAFiniteRatio)
{
    struct Case
    {
        double value, max;
        std::optional<float> angle;
    };

    const auto turn = juce::MathConstants<float>::twoPi;
    // The angle is value / max of a full turn, and its sign is kept: -0.25 of 1 gives a quarter
    // turn backwards. Huge ratios stop at two turns. The maximum must be positive and finite by
    // itself, since 1 / infinity would be a harmless-looking 0.
    const std::vector<Case> cases{
        {0.5, 1.0, turn / 2.0f},
        {1.0, 1.0, turn},
        {-0.25, 1.0, -turn / 4.0f},
        {1.0e12, 1.0, 2.0f * turn},
        {1.0, 0.0, std::nullopt},
        {1.0, -1.0, std::nullopt},
        {std::nan (""), 1.0, std::nullopt},
        {1.0, std::numeric_limits<double>::infinity(), std::nullopt},
    };

    for (const auto& c : cases)
    {
        const auto angle = vq_touchfield::Progress::arcAngle (c.value, c.max);
        ASSERT_EQ (angle.has_value(), c.angle.has_value());

        if (angle.has_value())
        {
            EXPECT_FLOAT_EQ (*angle, *c.angle);
        }
    }
}

//==============================================================================
namespace
{
/** Collects the "/midi" messages a session receives. */
struct MidiInbox
{
    explicit MidiInbox (vq_touchfield::SystemicProcessor& session)
        : owner (session)
        , listener (session,
                    [this] (const vq_networking::MidiMessage& m, const juce::Uuid&)
                    {
                        const std::lock_guard<std::mutex> sl (lock);
                        received.push_back (m.midi);
                    })
    {
        // Registered only once all members exist, because a message may arrive right away and the
        // callback uses the lock and the list.
        owner.addOSCMessageListener (&listener);
    }

    // Must run before the members go: the lock and the list are destroyed before the listener,
    // which would otherwise still be called.
    ~MidiInbox() { owner.removeOSCMessageListener (&listener); }

    // Locks because the callback may add to the list from another thread while a test polls this.
    size_t count()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return received.size();
    }

    vq_touchfield::SystemicProcessor& owner;
    vq_networking::Peer::OSCMessageListenerT<vq_networking::MidiMessage> listener;
    std::mutex lock;
    std::vector<juce::MidiMessage> received;
};
} // namespace

TEST (WidgetComponent, SendsByTheConnectionMode)
{
    // Two peers on one host: the peer tells its peers apart by address.
    ViewSession plugin;
    ViewSession bridge ({vq_touchfield::SystemicProcessor::daemonPeerName, {1, 0, 0}, false});

    // Alone, a plug-in has no daemon and a bridge lists only itself.
    EXPECT_TRUE (plugin.getDaemons().empty());
    EXPECT_EQ (bridge.getDaemons(), std::vector<juce::Uuid> ({bridge.getUuid()}));

    // Comes before the tables are set by hand: meeting a daemon queues a reload that sets them
    // afresh, and meet() waits until that has run.
    ASSERT_TRUE (vq_test::meet (plugin, bridge));

    // The daemons as the session lists them: a plug-in the bridges, a bridge itself first.
    EXPECT_EQ (plugin.getDaemons(), std::vector<juce::Uuid> ({bridge.getUuid()}));
    EXPECT_EQ (bridge.getDaemons(), std::vector<juce::Uuid> ({bridge.getUuid()}));

    // Declared after the sessions, so both inboxes unregister before their session is destroyed.
    MidiInbox toPlugin (plugin), toBridge (bridge);
    auto log = std::make_shared<juce::StringArray>();
    RecordingWidget widget (plugin, padDeclaring (1), 2, 1, log);
    RecordingWidget bridgeWidget (bridge, padDeclaring (1), 2, 1, log);
    const auto note = juce::MidiMessage::noteOn (3, 60, (juce::uint8)100);

    const auto settleAll = [&]
    {
        // A note to itself marks the end of what was sent before it.
        const auto before = toPlugin.count();
        plugin.sendTcp (vq_networking::MidiMessage (juce::MidiMessage::allNotesOff (16), {}), plugin.getUuid());
        return vq_test::pumpUntil ([&] { return toPlugin.count() > before; });
    };

    // P2P: the owner of the plug-in element only; no owner, nothing.
    plugin.setConnection (vq_touchfield::SystemicProcessor::p2p);
    // Plug-in 2 has no owner yet, so this note goes nowhere. Only the totals at the end prove it,
    // as a late arrival would raise one of them.
    widget.sendMidiMessage (note, juce::Time::getCurrentTime());
    plugin.setPluginPeer (2, bridge.getUuid());
    widget.sendMidiMessage (note, juce::Time::getCurrentTime());
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return toBridge.count() == 1; }));

    // P2P to itself: delivered to its own session at once.
    plugin.setPluginPeer (2, plugin.getUuid());
    widget.sendMidiMessage (note, juce::Time::getCurrentTime());
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return toPlugin.count() == 1; }));

    // DAEMON: each daemon in the listed order, the bridge itself first.
    plugin.setConnection (vq_touchfield::SystemicProcessor::daemon);
    widget.sendMidiMessage (note, juce::Time::getCurrentTime());
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return toBridge.count() == 2; }));
    bridge.setConnection (vq_touchfield::SystemicProcessor::daemon);
    // The bridge counts as its own daemon, so its widget's note comes back to its own inbox as the
    // third.
    bridgeWidget.sendMidiMessage (note, juce::Time::getCurrentTime());
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return toBridge.count() == 3; }));

    // DIRECT: through the session's output, and nothing without one.
    plugin.setConnection (vq_touchfield::SystemicProcessor::direct);
    // With recordsDirect still false the call goes on to the session's real output, and there is
    // none.
    widget.sendMidiMessage (note, juce::Time::getCurrentTime());
    plugin.recordsDirect = true;
    widget.sendMidiMessage (note, juce::Time::getCurrentTime());
    // No pumping is needed, since the recording output stores the message within the call.
    ASSERT_EQ (plugin.directMessages.size(), 1u);
    EXPECT_TRUE (plugin.directMessages[0].isNoteOn());

    ASSERT_TRUE (settleAll());
    // The bridge got one note in P2P mode and two in DAEMON mode. Exact totals show that the note
    // without an owner and the two DIRECT ones reached neither peer.
    EXPECT_EQ (toBridge.count(), 3u);
    EXPECT_EQ (toPlugin.count(), 2u); // its own note and the end mark
    EXPECT_TRUE (toBridge.received[0].isNoteOn());
    EXPECT_EQ (toBridge.received[0].getNoteNumber(), 60);
}
