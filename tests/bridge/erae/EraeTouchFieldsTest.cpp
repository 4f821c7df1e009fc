/*
 * Runs EraeTouchFields against fake MIDI ports and checks both directions: the SysEx it sends out,
 * and the touches and map areas it passes to recording fields. A Bench hands each sent message to
 * the fake surfaces, which answer before the send returns, on a thread of their own. What they
 * answer reaches the fields once the message loop runs, so the tests pump until a condition holds
 * and then look. A Bench is declared before the EraeTouchFields that uses it and so outlives it.
 */
#include "bridge/erae/EraeTouchFields.h"
#include "vq_networking/diagnostics/Diagnostics.h"

#include "TestSupport.h"
#include "bridge/erae/FakeErae.h"

#include <gtest/gtest.h>

using namespace EraeConnect;
using namespace vq_test;

namespace
{
/** Fake ports with surfaces that answer what is sent to them. */
struct Bench
{
    // Each message goes to all plugged surfaces; heard() drops those meant for another output. The
    // hook has to be in place before an EraeTouchFields is built, because its constructor already
    // sends.
    Bench()
    {
        ports.onSend = [this] (const juce::String& identifier, const juce::MidiMessage& message)
        {
            for (auto& surface : surfaces)
                surface->heard (identifier, message);
        };
    }

    // The hook captures this and walks surfaces, which is destroyed before ports, so it is taken
    // out first.
    ~Bench() { ports.onSend = nullptr; }

    // Surfaces are held by pointer, so a reference returned here stays valid when a later plug()
    // makes the vector grow.
    FakeEraeSurface& plug (const juce::String& portName, const juce::String& id)
    {
        surfaces.push_back (std::make_unique<FakeEraeSurface> (ports, portName, id));
        return *surfaces.back();
    }

    // Declared before surfaces because each surface keeps a reference to these ports.
    FakeMidiPorts ports;
    FakeSurfaceSession session;
    std::vector<std::unique_ptr<FakeEraeSurface>> surfaces;
};

// Command bytes as FakeEraeSurface::commands() returns them, read at offset 10 of the SysEx data.
constexpr int enterApi = 0x01, askZone = 0x10, draw = 0x23, clear = 0x20, leaveApi = 0x02;

// False both for an identifier that is not served and for a surface that has not yet answered the
// zone request.
bool hasZone (EraeTouchFields& fields, const juce::String& identifier)
{
    const auto field = fields.getField (identifier);
    return field != nullptr && field->getZone().has_value();
}
} // namespace

TEST (EraeTouchFields, TakesEachSurfaceIntoApiModeAsksItsZoneAndDrawsEvery33ms)
{
    Bench bench;
    auto& surface = bench.plug ("Erae Touch MIDI", "erae-a");
    bench.ports.addOutput ("Some Synth", "synth");

    int changes = 0;
    // The constructor serves the ports already present, which is why index and the open input can
    // be checked below without pumping.
    EraeTouchFields fields (bench.session, bench.ports, "studio");
    // Set after construction, so the connection itself is not counted and the arrival of the zone
    // is the one change expected.
    fields.onChange = [&] { ++changes; };

    // No zone yet: API mode and the zone request went out, nothing drawn.
    EXPECT_EQ (surface.index, 1);
    EXPECT_TRUE (bench.ports.inputIsOpen ("erae-a-in"));
    // A port whose name is not that of an Erae is never opened.
    EXPECT_EQ (bench.ports.recordOf ("synth").opens, 0);

    ASSERT_TRUE (pumpUntil ([&] { return hasZone (fields, "erae-a"); }));
    EXPECT_EQ (changes, 1);

    ASSERT_TRUE (pumpUntil ([&] { return surface.frames().size() >= 3; }));
    const auto commands = surface.commands();
    // Five commands are one to enter API mode, one to ask for the zone and at least three frames.
    ASSERT_GE (commands.size(), 5u);
    EXPECT_EQ (commands[0], enterApi);
    EXPECT_EQ (commands[1], askZone);
    EXPECT_EQ (commands[2], draw);

    // The field has the zone's size and is drawn upright: the lower (blue) half first.
    ASSERT_EQ (bench.session.fields.size(), 1u);
    EXPECT_EQ (bench.session.fields[0]->getBounds(), juce::Rectangle<int> (0, 0, 42, 24));
    const auto frame = surface.frames().back();
    EXPECT_EQ (frame.width, 42);
    EXPECT_EQ (frame.height, 24);
    // Rows run from the bottom up, so the first pixel is the lower left one, painted blue by
    // RecordingField, and the last is the upper right one, painted green.
    EXPECT_EQ (std::vector<juce::uint8> (frame.rgb.begin(), frame.rgb.begin() + 3),
               (std::vector<juce::uint8>{0x00, 0x00, 0xff}));
    EXPECT_EQ (std::vector<juce::uint8> (frame.rgb.end() - 3, frame.rgb.end()),
               (std::vector<juce::uint8>{0x00, 0xff, 0x00}));

    const auto connected = fields.getConnected();
    ASSERT_EQ (connected.size(), 1u);
    EXPECT_EQ (connected[0].name, "Erae Touch");
    EXPECT_EQ (connected[0].model, "Erae Touch MIDI");
    // A surface is known by the identifier of its output; its input here is erae-a-in.
    EXPECT_EQ (connected[0].identifier, "erae-a");
    EXPECT_EQ (connected[0].id, surfaceId ("studio", "erae-a"));
    EXPECT_EQ (connected[0].zone, (Erae::ZoneBoundary{0, 42, 24}));
}

TEST (EraeTouchFields, FingersPlayIntoTheFieldWithYFlipped)
{
    Bench bench;
    auto& surface = bench.plug ("Erae Touch MIDI", "erae-a");
    // Without a zone the fake leaves the zone request unanswered, so the test decides when the
    // zone becomes known.
    surface.zone.reset();
    EraeTouchFields fields (bench.session, bench.ports, "studio");

    // Before the zone is known fingers play nothing.
    surface.finger (0, 1, 3.0f, 4.0f);
    surface.zone = Erae::ZoneBoundary{0, 42, 24};
    // The same body heard() would send: zone 0, 42 wide, 24 high. Setting surface.zone above sends
    // nothing by itself.
    surface.reply ({0x7f, 0x01, 0x00, 42, 24});
    ASSERT_TRUE (pumpUntil ([&] { return !bench.session.fields.empty(); }));
    auto& field = *bench.session.fields[0];

    // Actions 0, 1 and 2 are down, move and up. The surface counts y from its lower edge and the
    // field from its top, so with height 24 the values 0, 6 and 24 become 24, 18 and 0.
    surface.finger (0, 5, 10.0f, 0.0f, 0.25f);
    surface.finger (1, 5, 11.0f, 6.0f, 0.5f);
    surface.finger (2, 5, 12.0f, 24.0f);
    surface.finger (3, 5, 12.0f, 24.0f); // another action plays nothing
    // A position that is not finite is dropped, so fingers 6 and 7 must not show up among the
    // touches.
    surface.reply (EraeReplies::shortFinger (0, 6, 0, std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f));
    surface.reply (EraeReplies::shortFinger (0, 7, 0, 1.0f, std::numeric_limits<float>::infinity(), 1.0f));
    // Sent last as a marker: events are played in order, so once finger 9 is there the ones before
    // it have been dealt with.
    surface.finger (0, 9, 1.0f, 1.0f);

    ASSERT_TRUE (pumpUntil ([&] { return field.touches.size() >= 4; }));
    // The wait above ends at four touches. This extra time lets a surplus one arrive before the
    // exact count is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    ASSERT_EQ (field.touches.size(), 4u);
    EXPECT_EQ (field.touches[0].kind, "down");
    EXPECT_EQ (field.touches[0].id, 5);
    EXPECT_EQ (field.touches[0].position, juce::Point<float> (10.0f, 24.0f));
    EXPECT_EQ (field.touches[0].pressure, 0.25f);
    EXPECT_EQ (field.touches[1].kind, "move");
    EXPECT_EQ (field.touches[1].position, juce::Point<float> (11.0f, 18.0f));
    EXPECT_EQ (field.touches[2].kind, "up");
    EXPECT_EQ (field.touches[2].position, juce::Point<float> (12.0f, 0.0f));
    EXPECT_EQ (field.touches[3].id, 9);
}

// Of 1100 events sent without pumping, 1024 are kept and the other 76 are dropped, not played
// late.
TEST (EraeTouchFields, AtMost1024FingerEventsWaitForTheMessageThread)
{
    Bench bench;
    auto& surface = bench.plug ("Erae Touch MIDI", "erae-a");
    EraeTouchFields fields (bench.session, bench.ports, "studio");
    ASSERT_TRUE (pumpUntil ([&] { return !bench.session.fields.empty(); }));
    // The session holds plain pointers, so this reference is good only while fields keeps the
    // surface's field alive.
    auto& field = *bench.session.fields[0];

    // The message thread does not run while these arrive.
    for (int i = 0; i < 1100; ++i)
        surface.finger (1, 1, 1.0f, 1.0f);

    ASSERT_TRUE (pumpUntil ([&] { return field.touches.size() >= 1024; }));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (field.touches.size(), 1024u);

    // Room again once they were played.
    surface.finger (1, 1, 1.0f, 1.0f);
    // Had the dropped events been stored somewhere, the count would pass 1025 here.
    ASSERT_TRUE (pumpUntil ([&] { return field.touches.size() == 1025; }));
}

TEST (EraeTouchFields, IgnoresUnprefixedAndOversizedSysEx)
{
    Bench bench;
    auto& surface = bench.plug ("Erae Touch MIDI", "erae-a");
    surface.zone.reset();
    EraeTouchFields fields (bench.session, bench.ports, "studio");

    // A complete zone reply except for its second byte: this surface was given reply number 1, and
    // the message carries 2.
    const std::vector<juce::uint8> otherPrefix{0x01, 0x02, 0x7f, 0x01, 0x00, 42, 24};
    bench.ports.play ("erae-a-in", juce::MidiMessage::createSysExMessage (otherPrefix.data(), (int)otherPrefix.size()));

    // Begins as a valid zone reply and is then filled with zeros to 40 bytes, so its length alone
    // must rule it out.
    std::vector<juce::uint8> tooLong{0x7f, 0x01, 0x00, 42, 24};
    tooLong.resize (40, 0);
    surface.reply (tooLong);

    bench.ports.play ("erae-a-in", juce::MidiMessage::noteOn (1, 60, (juce::uint8)100));
    // Something that must not happen cannot be pumped for, so the loop runs for a fixed time
    // before the check.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_FALSE (hasZone (fields, "erae-a"));

    // The same zone at its proper length is accepted, which shows that the silence above came from
    // the filtering and not from a dead connection.
    surface.reply ({0x7f, 0x01, 0x00, 42, 24});
    EXPECT_TRUE (pumpUntil ([&] { return hasZone (fields, "erae-a"); }));
}

// Two numbers are at work. The one in brackets counts surfaces of the same model and goes away
// when one is left; the one after @ is the reply number, unique across models and kept as long as
// the surface stays.
TEST (EraeTouchFields, NamesNumberSurfacesOfOneModelAndReuseTheLowestFreeIndex)
{
    Bench bench;
    auto& first = bench.plug ("Erae Touch MIDI", "erae-a");
    // The leading "2- " does not make another model: this surface is counted together with the
    // first.
    auto& second = bench.plug ("2- Erae Touch MIDI", "erae-b");
    bench.plug ("Erae 2 MIDI", "erae-c");

    EraeTouchFields fields (bench.session, bench.ports, "studio");
    EXPECT_EQ (first.index, 1);
    EXPECT_EQ (second.index, 2);

    auto names = [&]
    {
        juce::StringArray result;

        for (const auto& info : fields.getConnected())
            result.add (info.name + "@" + juce::String (info.index));

        return result.joinIntoString (", ");
    };

    EXPECT_EQ (names(), "Erae Touch (1)@1, Erae Touch (2)@2, Erae 2@3");

    // Surface 1 leaves: the zone is cleared and API mode left on its way out.
    first.unplug();
    fields.refresh();
    const auto commands = first.commands();
    // Guards the size() - 2 below, which would wrap around on a shorter list.
    ASSERT_GE (commands.size(), 2u);
    EXPECT_EQ (commands[commands.size() - 2], clear);
    EXPECT_EQ (commands.back(), leaveApi);
    EXPECT_FALSE (bench.ports.inputIsOpen ("erae-a-in"));
    // The remaining Erae Touch loses its bracketed number but keeps reply number 2, since the
    // surface has already been told it.
    EXPECT_EQ (names(), "Erae Touch@2, Erae 2@3");

    // A newcomer takes number 1 again; the one that left keeps its identity when back.
    auto& third = bench.plug ("Erae Touch MIDI #2", "erae-d");
    fields.refresh();
    // Numbers 2 and 3 are still taken, so the newcomer gets the freed 1 and not 4.
    EXPECT_EQ (third.index, 1);
    // The id comes from "studio" and the port identifier, not from the reply number, so a reused
    // number does not carry over the identity of the surface that had it.
    EXPECT_EQ (fields.getField ("erae-d")->id, surfaceId ("studio", "erae-d"));
}

TEST (EraeTouchFields, ShowsItsViewportOnceAndFollowsItsChanges)
{
    Bench bench;
    bench.plug ("Erae Touch MIDI", "erae-a");
    EraeTouchFields fields (bench.session, bench.ports, "studio");
    ASSERT_TRUE (pumpUntil ([&] { return !bench.session.fields.empty(); }));
    auto& field = *bench.session.fields[0];
    auto surfaceField = fields.getField ("erae-a");

    // Frames are drawn by hand here, so each step can be checked at once without waiting for the
    // timer.
    surfaceField->drawFrame();
    ASSERT_EQ (field.shownAreas.size(), 1u);
    // No area stands for the whole map. It is passed on the first frame even though no viewport
    // exists.
    EXPECT_FALSE (field.shownAreas[0].has_value());

    auto viewports = bench.session.map.getChildWithName (vq_touchfield::IDs::VIEWPORTS);
    juce::ValueTree other (vq_touchfield::IDs::VIEWPORT);
    // A viewport belongs to a surface when its peerUuid is the surface's id in dashed form; this
    // one belongs to somebody else and must change nothing.
    other.setProperty (vq_touchfield::IDs::peerUuid, juce::Uuid().toDashedString(), nullptr);
    viewports.appendChild (other, nullptr);
    surfaceField->drawFrame();
    EXPECT_EQ (field.shownAreas.size(), 1u);

    juce::ValueTree own (vq_touchfield::IDs::VIEWPORT);
    own.setProperty (vq_touchfield::IDs::peerUuid, surfaceField->id.toDashedString(), nullptr);
    // y and height are left out and count as 0 and 1, which gives the area (0.25, 0, 0.5, 1)
    // expected below.
    own.setProperty ("x", 0.25, nullptr);
    own.setProperty ("width", 0.5, nullptr);
    viewports.appendChild (own, nullptr);
    surfaceField->drawFrame();
    // The second frame finds the same area and must not pass it on again.
    surfaceField->drawFrame();
    ASSERT_EQ (field.shownAreas.size(), 2u);
    EXPECT_EQ (field.shownAreas[1], juce::Rectangle<float> (0.25f, 0.0f, 0.5f, 1.0f));

    // A ValueTree is a handle to shared data, so this changes the viewport already in the map. The
    // area now reaches down to 1.5 and is passed on uncut.
    own.setProperty ("y", 0.5, nullptr);
    surfaceField->drawFrame();
    ASSERT_EQ (field.shownAreas.size(), 3u);
    EXPECT_EQ (field.shownAreas[2], juce::Rectangle<float> (0.25f, 0.5f, 0.5f, 1.0f));

    viewports.removeChild (own, nullptr);
    surfaceField->drawFrame();
    ASSERT_EQ (field.shownAreas.size(), 4u);
    EXPECT_FALSE (field.shownAreas[3].has_value());
}

TEST (EraeTouchFields, FollowsTheDeviceListOnItsOwn)
{
    Bench bench;
    int changes = 0;
    EraeTouchFields fields (bench.session, bench.ports, "studio");
    fields.onChange = [&] { ++changes; };
    EXPECT_TRUE (fields.getConnected().empty());

    // Plugged in after construction and without a call to refresh(), so the change has to be
    // noticed while the loop is pumped.
    auto& surface = bench.plug ("Erae 2 MIDI", "erae-a");
    ASSERT_TRUE (pumpUntil ([&] { return fields.getConnected().size() == 1; }));
    ASSERT_TRUE (pumpUntil ([&] { return hasZone (fields, "erae-a"); }));

    surface.unplug();
    ASSERT_TRUE (pumpUntil ([&] { return fields.getConnected().empty(); }));
    // One change each for the surface connecting, its zone arriving and the surface leaving.
    EXPECT_EQ (changes, 3);
}

TEST (EraeTouchFields, ServesAt127SurfacesAndRefusesTheNextOnceInTheLog)
{
    TemporaryFolder logs;
    // Logging is started before the surfaces are served, because the refusal is already logged
    // during construction.
    vq_networking::Diagnostics::initialise ("VANTORQUELL", logs.folder);
    vq_networking::Diagnostics::setEnabled (true);

    Bench bench;
    bench.ports.onSend = nullptr; // nobody answers: no zones, no frames

    // Identifiers are padded to three digits, erae-000 to erae-127, so their order as text is the
    // same as their order as numbers.
    for (int i = 0; i < 128; ++i)
        bench.ports.addOutput ("Erae Touch MIDI", "erae-" + juce::String (i).paddedLeft ('0', 3));

    EraeTouchFields fields (bench.session, bench.ports, "studio");
    EXPECT_EQ (fields.getConnected().size(), 127u);
    EXPECT_EQ (fields.getField ("erae-127"), nullptr);
    // A second pass meets the same refused surface and must not log it again.
    fields.refresh();

    const auto log = vq_networking::Diagnostics::getLogFiles()[0].loadFileAsString();
    // First and last position are equal when the text occurs once, but also when it is absent, as
    // both are then -1. The check below rules that out.
    EXPECT_EQ (log.indexOf ("no reply number left"), log.lastIndexOf ("no reply number left"));
    EXPECT_TRUE (log.contains ("no reply number left"));

    // When one leaves, the waiting surface is served.
    bench.ports.removePort ("erae-000");
    // The freed number goes to erae-127, so the count stays at 127: one left and one came.
    fields.refresh();
    EXPECT_NE (fields.getField ("erae-127"), nullptr);
    EXPECT_EQ (fields.getConnected().size(), 127u);
}
