#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/editor/EditorProbeSession.h"
#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

#include <functional>
#include <optional>
#include <vector>

/* Pads and gesture slots carried about in the inspector's rows of a real
   editor, as a user does it: a click on an instrument's "+" block, pads and
   slots dragged with the mouse (Alt held for copies). The rows are read back
   as the probe reports them, the undo steps from the instance's history. */

namespace pad_transfers_probe_test
{
/** One node or item of the probe's rows answer, in the editor's pixels. */
struct Row
{
    int block = -1, group = -1, tile = -1, item = -1;
    juce::Rectangle<int> area;
    juce::String caption, tooltip;

    juce::Point<int> centre() const { return area.getCentre(); }

    /** The tooltip's first line: a slot's sample label, gesture and pad. */
    juce::String firstLine() const { return tooltip.upToFirstOccurrenceOf ("\\n", false, false); }
};

std::vector<Row> parseRows (const juce::String& answer)
{
    std::vector<Row> rows;
    auto entries = juce::StringArray::fromTokens (answer, "\t", "");
    entries.remove (0);

    for (const auto& entry : entries)
    {
        const auto fields = juce::StringArray::fromTokens (entry, "|", "");
        const auto path = juce::StringArray::fromTokens (fields[0], ",", "");

        if (fields.size() < 7 || path.size() != 4)
            continue;

        Row row;
        row.block = path[0].getIntValue();
        row.group = path[1].getIntValue();
        row.tile = path[2].getIntValue();
        row.item = path[3].getIntValue();
        row.area = {fields[1].getIntValue(), fields[2].getIntValue(), fields[3].getIntValue(), fields[4].getIntValue()};
        row.caption = fields[5];
        row.tooltip = fields.joinIntoString ("|", 6);
        rows.push_back (row);
    }

    return rows;
}

constexpr const char* addPadTip = "Add a pad to this instrument";

/** A probe on fresh roots whose map holds two instruments:
    Kick: pad 1 (Touch "KickA", Left Edge "KickB", Right Edge switched on
    without a sound) and pad 2 (Touch "KickC"); Snare: pad 1 (Touch "SnareA",
    its kit ending at the given note). */
struct TransferProbe : ::testing::Test
{
    void SetUp() override
    {
        if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "run through ctest under xvfb-run";

        klom_test::EditorProbeSession::saveQuietSettings();
    }

    /** Starts the probe on the map and opens its editor with both instruments' rows built. */
    void start (int lastNoteOfSnare = 0)
    {
        const auto wav = [this] (const char* name)
        { return klom_test::writeToneWav (roots.temp.folder.getChildFile ("samples").getChildFile (name)); };

        klom_test::GroupBuilder kick ("kick", 1);
        kick.sourceProperty (vq_touchfield::IDs::name, "Kick")
            .sound (wav ("KickA.wav"), 0)
            .sound (wav ("KickB.wav"), 1)
            .sound (wav ("KickC.wav"), 2)
            .pad (10, 0, {0})
            .pad (10, 1, {1})
            .pad (10, 2, {})
            .pad (11, 0, {2});
        klom_test::GroupBuilder snare ("snare", 2);
        snare.sourceProperty (vq_touchfield::IDs::name, "Snare").sound (wav ("SnareA.wav"), 0).pad (20, 0, {0});

        if (lastNoteOfSnare > 0)
            snare.sound (wav ("SnareB.wav"), lastNoteOfSnare);

        juce::ValueTree plugin (vq_touchfield::IDs::PLUGIN);

        for (const auto* builder : {&kick, &snare})
        {
            auto group = builder->build();

            // Each sound is named after its sample, so that the slots' labels tell the samples apart.
            for (auto sound : klom_test::kitIn (group))
                sound.setProperty (
                    klom::SoundIDs::name,
                    juce::File (sound[klom::SoundIDs::samplePath].toString()).getFileNameWithoutExtension(), nullptr);

            plugin.appendChild (group, nullptr);
        }

        const auto pads = roots.temp / "pads.xml";
        pads.replaceWithText (plugin.toXmlString());
        session = std::make_unique<klom_test::EditorProbeSession> (juce::StringArray{"--pads", pads.getFullPathName()});
        ASSERT_TRUE (session->ready().startsWith ("VQ_EDITOR_READY")) << session->ready();
        ASSERT_TRUE (ask ("open").startsWith ("VQ_OK "));
        ASSERT_TRUE (waitForRows ([this] (const auto&) { return addPadOf ("Kick") && addPadOf ("Snare"); }))
            << ask ("rows");
    }

    juce::String ask (const juce::String& line) { return session->ask (line); }

    /** Reads the rows until the condition holds for them (about ten seconds at most). */
    bool waitForRows (const std::function<bool (const std::vector<Row>&)>& condition)
    {
        for (int attempt = 0; attempt < 500; ++attempt)
        {
            rows = parseRows (ask ("rows"));

            if (condition (rows))
                return true;

            ask ("wait 20");
        }

        return false;
    }

    /** The block of the instrument named so (its card's tooltip). */
    std::optional<int> blockOf (const juce::String& instrument) const
    {
        for (const auto& row : rows)
            if (row.group < 0 && row.item < 0 && row.tooltip == instrument)
                return row.block;

        return std::nullopt;
    }

    std::optional<Row> find (const std::function<bool (const Row&)>& wanted) const
    {
        for (const auto& row : rows)
            if (wanted (row))
                return row;

        return std::nullopt;
    }

    std::optional<Row> addPadOf (const juce::String& instrument) const
    {
        const auto block = blockOf (instrument);
        return find (
            [&] (const Row& r)
            { return block == r.block && r.group >= 0 && r.tile < 0 && r.item < 0 && r.tooltip == addPadTip; });
    }

    /** The pad's row: "<instrument> - pad <number>". */
    std::optional<Row> padOf (const juce::String& instrument, int number) const
    {
        const auto block = blockOf (instrument);
        const auto tip = instrument + " - pad " + juce::String (number);
        return find ([&] (const Row& r)
                     { return block == r.block && r.group >= 0 && r.tile < 0 && r.item < 0 && r.tooltip == tip; });
    }

    /** A slot's tile of an open pad, by its gesture's name ("Touch", "Left Edge", …). */
    std::optional<Row> slotOf (const juce::String& instrument, int pad, const juce::String& gesture) const
    {
        const auto block = blockOf (instrument);
        const auto ending = gesture + " - pad " + juce::String (pad);
        return find (
            [&] (const Row& r)
            {
                const auto line = r.firstLine();
                return block == r.block && r.tile >= 0 && r.item < 0 &&
                       (line == ending || line.endsWith (" - " + ending));
            });
    }

    /** What a slot's tile says it plays: its sample's label, or "-" when it has none. */
    juce::String labelOf (const juce::String& instrument, int pad, const juce::String& gesture) const
    {
        const auto slot = slotOf (instrument, pad, gesture);

        if (!slot)
            return "(no slot)";

        const auto line = slot->firstLine();
        return line.startsWith (gesture) ? juce::String ("-") : line.upToFirstOccurrenceOf (" - ", false, false);
    }

    /** Every instrument's pads as the rows list them: "Kick 2|Snare 1". */
    juce::String padCounts() const
    {
        juce::StringArray counts;

        for (const auto* name : {"Kick", "Snare"})
        {
            int count = 0;

            while (padOf (name, count + 1))
                ++count;

            if (blockOf (name))
                counts.add (juce::String (name) + " " + juce::String (count));
        }

        return counts.joinIntoString ("|");
    }

    bool waitForPadCounts (const juce::String& wanted)
    {
        return waitForRows ([&] (const auto&) { return padCounts() == wanted; });
    }

    /** Reads the footer until it shows the text (about ten seconds at most). */
    bool waitForFooter (const juce::String& text)
    {
        for (int attempt = 0; attempt < 500; ++attempt)
        {
            if (ask ("footer").endsWith (" " + text))
                return true;

            ask ("wait 20");
        }

        return false;
    }

    /** The undo steps, most recent first. */
    juce::StringArray history()
    {
        const auto answer = ask ("history").fromFirstOccurrenceOf ("VQ_HISTORY ", false, false);
        return answer == "-" ? juce::StringArray() : juce::StringArray::fromTokens (answer, "|", "");
    }

    /** Opens the pad's row (its fold item) so that its gesture slots show.
        The panel also opens a selected pad's row by itself at a later rebuild,
        and a click that lands after that folds it again: the click is repeated
        until the slots show. */
    void openPad (const juce::String& instrument, int number)
    {
        const auto shown = [&] { return slotOf (instrument, number, "Touch").has_value(); };

        for (int click = 0; click < 3; ++click)
        {
            ASSERT_TRUE (waitForRows ([&] (const auto&) { return padOf (instrument, number).has_value(); }))
                << ask ("rows");

            if (shown())
                return;

            const auto pad = padOf (instrument, number);
            const auto fold =
                find ([&] (const Row& r)
                      { return r.block == pad->block && r.group == pad->group && r.tile < 0 && r.item >= 0; });
            ASSERT_TRUE (fold.has_value());
            ASSERT_EQ (ask ("click " + juce::String (fold->centre().x) + " " + juce::String (fold->centre().y)),
                       "VQ_OK");
            rows = parseRows (ask ("rows"));

            if (shown())
                return;
        }

        FAIL() << "the slots of " << instrument << " pad " << number << " do not show: " << ask ("rows");
    }

    /** A real drag from one row to another with the left button, Alt held throughout for a copy;
        returns once the drag has ended. A press that the rows lose before the pointer has moved
        far enough to start a drag (seen now and then under load: no drag starts from it) is let
        go and made again, at most three times. */
    void dragOnto (const Row& from, const Row& to, bool alt)
    {
        const auto at = [] (juce::Point<int> p) { return juce::String (p.x) + " " + juce::String (p.y); };
        const auto a = from.centre(), b = to.centre(), started = a + juce::Point<int> (8, 4);

        if (alt)
        {
            ASSERT_EQ (ask ("hold alt"), "VQ_OK");
        }

        bool dragging = false;

        for (int press = 0; press < 3 && !dragging; ++press)
        {
            ASSERT_EQ (ask ("down " + at (a)), "VQ_OK");
            ASSERT_EQ (ask ("drag " + at (started)), "VQ_OK");
            dragging = ask ("dragging").startsWith ("VQ_DRAGGING 1");

            // Let go after the move: a release there is no click.
            if (!dragging)
            {
                ASSERT_EQ (ask ("up " + at (started)), "VQ_OK");
            }
        }

        ASSERT_TRUE (dragging) << "no drag started from " << at (a);

        for (const auto& step :
             {"drag " + at ((a + b) / 2), "drag " + at (b - juce::Point<int> (2, 0)), "drag " + at (b), "up " + at (b)})
            ASSERT_EQ (ask (step), "VQ_OK") << step;

        if (alt)
        {
            ASSERT_EQ (ask ("release alt"), "VQ_OK");
        }

        for (int attempt = 0; attempt < 500 && ask ("dragging") != "VQ_DRAGGING 0"; ++attempt)
            ask ("wait 20");

        ASSERT_EQ (ask ("dragging"), "VQ_DRAGGING 0");
    }

    klom_test::InstanceRoots roots;
    std::unique_ptr<klom_test::EditorProbeSession> session;
    std::vector<Row> rows;
};
} // namespace pad_transfers_probe_test

using namespace pad_transfers_probe_test;

TEST_F (TransferProbe, AClickOnTheAddPadBlockAddsAPad)
{
    start();
    ASSERT_EQ (padCounts(), "Kick 2|Snare 1");
    const auto before = history();

    const auto plus = addPadOf ("Snare");
    ASSERT_EQ (ask ("click " + juce::String (plus->centre().x) + " " + juce::String (plus->centre().y)), "VQ_OK");
    ASSERT_TRUE (waitForPadCounts ("Kick 2|Snare 2")) << padCounts();
    EXPECT_EQ (history()[0], "Add pad");
    EXPECT_EQ (history().size(), before.size() + 1);

    EXPECT_EQ (ask ("undo"), "VQ_OK");
    EXPECT_TRUE (waitForPadCounts ("Kick 2|Snare 1")) << padCounts();
    EXPECT_EQ (history(), before);
}

TEST_F (TransferProbe, APadDraggedOntoAnotherInstrumentsAddPadBlockMovesThereOrIsCopiedWithAlt)
{
    start();
    const auto before = history();

    // Kick's second pad onto Snare's "+": one step, undone by one undo.
    dragOnto (*padOf ("Kick", 2), *addPadOf ("Snare"), false);
    ASSERT_TRUE (waitForPadCounts ("Kick 1|Snare 2")) << padCounts();
    EXPECT_EQ (history()[0], "Move a pad to another instrument");
    EXPECT_EQ (history().size(), before.size() + 1);

    EXPECT_EQ (ask ("undo"), "VQ_OK");
    ASSERT_TRUE (waitForPadCounts ("Kick 2|Snare 1")) << padCounts();
    EXPECT_EQ (history(), before);

    // With Alt held a copy goes there and Kick keeps its pad.
    dragOnto (*padOf ("Kick", 2), *addPadOf ("Snare"), true);
    ASSERT_TRUE (waitForPadCounts ("Kick 2|Snare 2")) << padCounts();
    EXPECT_EQ (history()[0], "Move a pad to another instrument");
}

TEST_F (TransferProbe, AnInstrumentsOnlyPadMovedAwayTakesTheInstrumentWithIt)
{
    start();
    const auto before = history();

    dragOnto (*padOf ("Snare", 1), *addPadOf ("Kick"), false);
    ASSERT_TRUE (waitForPadCounts ("Kick 3")) << padCounts();
    EXPECT_EQ (history()[0], "Move a pad to another instrument");
    EXPECT_EQ (history().size(), before.size() + 1);

    EXPECT_EQ (ask ("undo"), "VQ_OK");
    EXPECT_TRUE (waitForPadCounts ("Kick 2|Snare 1")) << padCounts();
}

TEST_F (TransferProbe, AMoveIntoAFullKitIsRefusedWithANotice)
{
    start (127);
    const auto before = history();
    const auto rowsBefore = ask ("rows");

    dragOnto (*padOf ("Kick", 2), *addPadOf ("Snare"), false);

    EXPECT_TRUE (waitForFooter ("That instrument's kit is full")) << ask ("footer");
    EXPECT_EQ (history(), before);
    rows = parseRows (ask ("rows"));
    EXPECT_EQ (padCounts(), "Kick 2|Snare 1");
}

TEST_F (TransferProbe, ASlotDroppedOnAnotherSlotSwapsMovesOrCopies)
{
    start();
    openPad ("Kick", 1);
    openPad ("Snare", 1);
    ASSERT_EQ (labelOf ("Kick", 1, "Touch"), "KickA");
    ASSERT_EQ (labelOf ("Kick", 1, "Left Edge"), "KickB");
    ASSERT_EQ (labelOf ("Kick", 1, "Right Edge"), "-");
    ASSERT_EQ (labelOf ("Snare", 1, "Touch"), "SnareA");

    struct Case
    {
        const char* step;
        const char* fromInstrument;
        const char* fromGesture;
        const char* toInstrument;
        const char* toGesture;
        bool alt;
        // Kick's Touch, Left Edge and Right Edge, and Snare's Touch afterwards.
        const char* kickTouch;
        const char* kickLeft;
        const char* kickRight;
        const char* snareTouch;
    };

    const Case cases[] = {
        {"Swap samples", "Kick", "Touch", "Kick", "Left Edge", false, "KickB", "KickA", "-", "SnareA"},
        {"Move a sound", "Kick", "Touch", "Kick", "Right Edge", false, "-", "KickB", "KickA", "SnareA"},
        {"Copy a sample", "Kick", "Touch", "Kick", "Left Edge", true, "KickA", "KickA", "-", "SnareA"},
        {"Copy a sound", "Kick", "Touch", "Kick", "Right Edge", true, "KickA", "KickB", "KickA", "SnareA"},
        {"Swap samples between instruments", "Kick", "Touch", "Snare", "Touch", false, "SnareA", "KickB", "-", "KickA"},
        {"Copy a sample", "Snare", "Touch", "Kick", "Left Edge", true, "KickA", "SnareA", "-", "SnareA"},
    };

    const auto labels = [this]
    {
        return labelOf ("Kick", 1, "Touch") + " " + labelOf ("Kick", 1, "Left Edge") + " " +
               labelOf ("Kick", 1, "Right Edge") + " " + labelOf ("Snare", 1, "Touch");
    };
    const auto original = labels();
    const auto before = history();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.step) + (c.alt ? " (Alt)" : "") + " from " + c.fromInstrument + " " +
                      c.fromGesture + " to " + c.toInstrument + " " + c.toGesture);
        const auto from = slotOf (c.fromInstrument, 1, c.fromGesture);
        const auto to = slotOf (c.toInstrument, 1, c.toGesture);
        ASSERT_TRUE (from && to) << ask ("rows");

        dragOnto (*from, *to, c.alt);
        const auto wanted = juce::String (c.kickTouch) + " " + c.kickLeft + " " + c.kickRight + " " + c.snareTouch;
        EXPECT_TRUE (waitForRows ([&] (const auto&) { return labels() == wanted; })) << labels();
        EXPECT_EQ (history()[0], c.step);
        EXPECT_EQ (history().size(), before.size() + 1);

        // One undo step brings every slot back.
        EXPECT_EQ (ask ("undo"), "VQ_OK");
        EXPECT_TRUE (waitForRows ([&] (const auto&) { return labels() == original; })) << labels();
        EXPECT_EQ (history(), before);
    }
}
