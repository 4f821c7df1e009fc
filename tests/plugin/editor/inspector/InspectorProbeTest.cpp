/*
 * Drives an editor probe with text commands and compares its one-line answers with literal
 * strings. Each test starts its own session on an empty pads file, checks the ready line and then
 * sends commands through an ask lambda, so an answer depends on the commands sent before it. The
 * rows command with a path brings in a tree from XML, and the other row commands work on that tree
 * until "rows -" puts the inspector's own rows back. Mouse steps show their effect in rowcalls, a
 * log that empties when it is read, so the order of reads matters.
 */
#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/editor/EditorProbeSession.h"
#include "plugin/processor/InstanceRoots.h"

/* The editor probe's inspector and block-row commands, as the outside checks
   read them: a tree from a file in a window of its own, its layout, hits,
   calls, pixels and tooltips, and the inspector's context. */

namespace inspector_probe_test
{
/** A probe's fresh roots and an empty map; skipped outside ctest and xvfb-run. */
struct InspectorProbe : ::testing::Test
{
    // Runs before a test starts its session, because the settings and the pads file have to be on
    // disk when the probe is launched with them.
    void SetUp() override
    {
        // One missing variable is enough to skip. GTEST_SKIP returns from SetUp at once, so a
        // skipped run writes neither settings nor pads.
        if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "run through ctest under xvfb-run";

        klom_test::EditorProbeSession::saveQuietSettings();
        pads.replaceWithText ("<PLUGIN/>");
    }

    klom_test::InstanceRoots roots;
    // Must stay declared after roots: members are initialised in declaration order and this path
    // is built from roots.temp.
    juce::File pads = roots.temp / "pads.xml";
};
} // namespace inspector_probe_test

using namespace inspector_probe_test;

TEST_F (InspectorProbe, ShowsARowTreeAndAnswersForItAndTheInspector)
{
    const auto tree = roots.temp / "rows.xml";
    // One block with an item of its own and one group of two tiles. The &#10; puts a real newline
    // in the tooltip, which the answer must give back as a backslash and an n so that it stays on
    // one line.
    tree.replaceWithText (R"(<ROWS width="600" height="300">
        <BLOCK key="k1" colour="FFE0403A" tooltip="first&#10;block">
          <ITEM x="80" y="4" w="16" h="16" tooltip="spin"/>
          <GROUP colour="FFE0403A" badge="1">
            <TILE caption="KICK" colour="FFE0403A" press="1" tooltip="kick"/>
            <TILE caption=" " colour="FFE0403A"/>
          </GROUP>
        </BLOCK>
      </ROWS>)");

    klom_test::EditorProbeSession session ({"--pads", pads.getFullPathName()});
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    EXPECT_EQ (ask ("open"), "VQ_OK 1216 704");
    EXPECT_TRUE (ask ("inspector").startsWith ("VQ_INSPECTOR notice 0 0 - -1 - -1 -1 "));

    const auto shown = ask ("rows " + tree.getFullPathName());
    // After the header, each tab starts a record of path, x, y, width, height, caption and
    // tooltip. The path is block, group, tile, item, with -1 for a level that is not used:
    // 0,0,1,-1 is the second tile and 0,-1,-1,0 the block's item. That item was given x 80 and is
    // reported at 86, because the card starts at 6.
    EXPECT_EQ (shown, "VQ_ROWS 88 k1 1"
                      "\t0,-1,-1,-1|0|0|592|88||first\\nblock"
                      "\t0,-1,-1,0|86|4|16|16||spin"
                      "\t0,0,-1,-1|123|0|123|79||"
                      "\t0,0,0,-1|150|26|72|53|KICK|kick"
                      "\t0,0,1,-1|222|0|24|79| |");
    // Without an argument the command reads the tree that is already shown, so the answer must be
    // identical.
    EXPECT_EQ (ask ("rows"), shown);
    EXPECT_EQ (ask ("rowgeom 0"), "VQ_RECT 0 0 592 88");
    EXPECT_EQ (ask ("rowgeom 0 card"), "VQ_RECT 6 0 99 74");
    EXPECT_EQ (ask ("rowgeom 0 level"), "VQ_RECT 110 0 5 79");
    EXPECT_EQ (ask ("rowgeom 0 0 1"), "VQ_RECT 222 0 24 79");
    // The tree has only block 0, so an index past the end answers VQ_NONE rather than an error.
    EXPECT_EQ (ask ("rowgeom 3"), "VQ_NONE");
    // The point lies in the KICK tile, which spans x 150 to 222 and y 26 to 79. The next one, 90
    // 8, lies in the item at 86 4, 16 pixels square.
    EXPECT_EQ (ask ("rowhit 160 40"), "VQ_PATH 0 0 0 -1");
    EXPECT_EQ (ask ("rowhit 90 8"), "VQ_PATH 0 -1 -1 0");

    EXPECT_EQ (ask ("rowmouse click 160 40"), "VQ_OK");
    // Calls are listed oldest first. The select names the group, with -1 for the tile, while
    // press, release and click name the tile itself. Reading empties the log, which the next line
    // checks.
    EXPECT_EQ (ask ("rowcalls"), "VQ_CALLS press 0 0 0;release 0 0 0;select 0 0 -1;click 0 0 0");
    EXPECT_EQ (ask ("rowcalls"), "VQ_CALLS -");
    EXPECT_EQ (ask ("rowmouse rclick 160 40"), "VQ_OK");
    EXPECT_EQ (ask ("rowcalls"), "VQ_CALLS menu 0 0 0");
    EXPECT_EQ (ask ("rowmouse click 90 8"), "VQ_OK");
    EXPECT_EQ (ask ("rowcalls"), "VQ_CALLS select 0 -1 -1;item 0 -1 -1 0");

    EXPECT_EQ (ask ("rowpixel 2 40"), "VQ_PIXEL FFE0403A");
    EXPECT_EQ (ask ("rowtip 160 40"), "VQ_TIP kick");
    EXPECT_EQ (ask ("rowtip 90 8"), "VQ_TIP spin");
    EXPECT_EQ (ask ("rows -"), "VQ_OK");

    // Back to the inspector's own rows, in the editor's pixels.
    EXPECT_TRUE (ask ("rows").startsWith ("VQ_ROWS 20 - ")) << "the pool builder has filled nothing yet";

    // The chokes view's hover marks (none) and the segment bars showing.
    EXPECT_EQ (ask ("marked"), "VQ_MARKED - -1 -");
    // The bars follow the header, separated by tabs, and each must start with a number. An answer
    // without a tab gives an empty list, and the loop then checks nothing.
    const auto segments = ask ("segments");
    EXPECT_TRUE (segments.startsWith ("VQ_SEGMENTS")) << segments;

    for (const auto& bar :
         juce::StringArray::fromTokens (segments.fromFirstOccurrenceOf ("\t", false, false), "\t", {}))
        EXPECT_TRUE (bar.upToFirstOccurrenceOf (" ", false, false).containsOnly ("0123456789")) << bar;

    EXPECT_EQ (ask ("close"), "VQ_OK");
    EXPECT_EQ (ask ("marked"), "VQ_ERROR the editor is not open");
}

TEST_F (InspectorProbe, MovesBlocksAndDropsDraggedTilesInTheRowWindow)
{
    const auto tree = roots.temp / "rows.xml";
    // The KICK tile carries a drag description and SNARE accepts descriptions that start with
    // sample-file:, so the drop below has one source and one matching target.
    tree.replaceWithText (R"(<ROWS width="600" height="300" moves="1">
        <BLOCK key="a" colour="FFE0403A">
          <GROUP colour="FFE0403A"><TILE caption="KICK" colour="FFE0403A" drag="sample-file:/kick.wav"/></GROUP>
        </BLOCK>
        <BLOCK key="b" colour="FF2885FF">
          <GROUP colour="FF2885FF"><TILE caption="SNARE" colour="FF2885FF" accepts="sample-file:"/></GROUP>
        </BLOCK>
      </ROWS>)");

    klom_test::EditorProbeSession session ({"--pads", pads.getFullPathName()});
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };
    // The row window needs no "open" first: this test never opens the editor.
    ASSERT_TRUE (ask ("rows " + tree.getFullPathName()).startsWith ("VQ_ROWS"));

    // Block 0 dragged below block 1 by its card.
    for (const auto* step :
         {"rowmouse down 50 40", "rowmouse drag 50 60", "rowmouse drag 50 200", "rowmouse up 50 200"})
        EXPECT_EQ (ask (step), "VQ_OK") << step;

    // Block 0 moved to index 1. Reading the log here also clears it, so the next check sees the
    // tile's drag alone.
    EXPECT_EQ (ask ("rowcalls"), "VQ_CALLS move 0 1");

    // The KICK tile dragged out and dropped on SNARE, which takes samples.
    for (const auto* step : {"rowmouse down 180 50", "rowmouse drag 185 60", "rowmouse drag 180 120",
                             "rowmouse drag 182 141", "rowmouse up 182 141"})
        EXPECT_EQ (ask (step), "VQ_OK") << step;

    // The target's path comes first, block 1, group 0, tile 0, and then the dragged description
    // unchanged.
    EXPECT_EQ (ask ("rowcalls"), "VQ_CALLS drop 1 0 0 sample-file:/kick.wav");
    EXPECT_EQ (ask ("rows -"), "VQ_OK");
}

TEST_F (InspectorProbe, FindsTheHeadersButtonsAndPressesItsSegments)
{
    klom_test::EditorProbeSession session ({"--pads", pads.getFullPathName()});
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };
    // Splits at single spaces, so fixed indexes hold only for the fields in front of a text that
    // has spaces itself.
    const auto fields = [] (const juce::String& answer) { return juce::StringArray::fromTokens (answer, " ", {}); };
    EXPECT_EQ (ask ("open"), "VQ_OK 1216 704");

    // Found by its text: greyed on an empty playground, with its tooltip.
    const auto answer = ask ("button 0 CLEAR PLAYGROUND");
    const auto clear = fields (answer);
    ASSERT_EQ (clear[0], "VQ_BUTTON");
    EXPECT_EQ (clear[1], "0") << "nothing to clear";
    auto tooltip = answer;

    // Cuts off the seven leading fields one by one. What is left is the tooltip with its own
    // spaces intact, which fields() would have split.
    for (int i = 0; i < 7; ++i)
        tooltip = tooltip.fromFirstOccurrenceOf (" ", false, false);

    EXPECT_EQ (tooltip, "Clear the playground: every instrument off it (one undo step brings them back)");
    EXPECT_EQ (ask ("button 1 CLEAR PLAYGROUND"), "VQ_NONE") << "there is one";
    EXPECT_EQ (ask ("button 0 no such control"), "VQ_NONE");

    // The view switch: GESTURE selected; a click at the centre of CHOKES selects it.
    const auto gesture = fields (ask ("segment GESTURE"));
    ASSERT_EQ (gesture[0], "VQ_SEGMENT");
    // Fields 1 to 4 are x, y, width and height, field 5 tells whether the segment is showing and
    // field 6 whether it is selected.
    EXPECT_EQ (gesture[6], "1");
    auto chokes = fields (ask ("segment CHOKES"));
    ASSERT_EQ (chokes[0], "VQ_SEGMENT");
    EXPECT_EQ (chokes[5], "1") << "the main page stands under the map";
    EXPECT_EQ (chokes[6], "0");
    EXPECT_EQ (ask ("segment NOT A SEGMENT"), "VQ_NONE");

    const auto x = chokes[1].getIntValue() + chokes[3].getIntValue() / 2;
    const auto y = chokes[2].getIntValue() + chokes[4].getIntValue() / 2;
    EXPECT_EQ (ask ("click " + juce::String (x) + " " + juce::String (y)), "VQ_OK");

    // The click's answer is not taken as proof that the switch has happened: the segment is asked
    // for up to 100 times, and the loop ends as soon as it reports itself selected.
    for (int i = 0; i < 100 && chokes[6] != "1"; ++i)
        chokes = fields (ask ("segment CHOKES"));

    EXPECT_EQ (chokes[6], "1");
    EXPECT_EQ (fields (ask ("segment GESTURE"))[6], "0");
}
