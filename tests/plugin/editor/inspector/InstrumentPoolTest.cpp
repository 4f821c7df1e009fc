/*
 * Builds small plugin maps as XML, lets the inspector make its instrument tree from them and
 * checks the result directly in the panel's fields. The fixture swaps the tree that the panel and
 * the edit overlay read for one the test owns and stops the panel's timer, so a test loads a map,
 * sets view state, rebuilds and then looks at the blocks. Other tests check ordering, drop
 * outlines and head wrapping with tables of cases and no editor. The play glow test feeds a MIDI
 * ring and a queue of played notes by hand and calls each tick itself.
 */
#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include "plugin/editor/InstanceEditorFixture.h"

/* The main page of the inspector: the instrument tree built from small maps
   (order, fingerprint, chokes grids, pad groups), the wrapping head and its
   controls, the play glow and the add buttons. */

namespace pool_test
{
/** The main layer's inspector over a map of the test's own. */
struct PoolFixture : klom_test::InstanceEditorFixture
{
    // The base SetUp must come first, since panel() and overlay() reach through the editor.
    // Stopping the timer keeps a tick from rebuilding the tree between a test's own steps.
    void SetUp() override
    {
        InstanceEditorFixture::SetUp();
        // The lambda reads the member at each call, so a later load() takes effect without setting
        // it again. Panel and overlay have to get the same tree, because a rebuild also writes the
        // overlay's instrument numbers.
        panel().ownPluginNode = [this] { return plugin; };
        overlay().ownPluginNode = [this] { return plugin; };
        panel().stopTimer();
    }

    // Callers pass toRawUTF8() of a temporary string. That works because the temporary lives until
    // the end of the call and the text is parsed inside it.
    void load (const char* xml)
    {
        plugin = juce::ValueTree::fromXml (xml);
        // A failed ASSERT in a helper leaves only the helper, not the test that called it.
        ASSERT_TRUE (plugin.isValid());
    }

    // Clearing the signature makes the next call build even when the fingerprint is the same.
    // Tests that change chokesView or foldedChokes need this, since neither is part of the
    // fingerprint.
    void rebuild()
    {
        panel().poolSignature.clear();
        panel().rebuildGlobalPool();
    }

    InspectorPanel& panel() { return editor->mainLayer.inspector; }
    EditOverlay& overlay() { return editor->mainLayer.editOverlay; }
    // The panel's live vector, not a copy. Take references into it afresh after a rebuild, which
    // replaces the blocks.
    std::vector<BlockNode>& blocks() { return panel().blockRows.blocks; }

    // A ValueTree is a handle to shared data, so a property set through this member is seen by the
    // panel without another load().
    juce::ValueTree plugin;
};

/** An instrument group with n plain pads (widget ids from firstPad). */
juce::String instrument (const juce::String& id, int zOrder, int firstPad, int n)
{
    juce::String pads;

    for (int i = 0; i < n; ++i)
        pads << "<PAD widgetId=\"" << (firstPad + i) << "\"/>";

    // The display name is the id with " name" added, which lets a test tell the two apart. Pad ids
    // run on from firstPad: instrument ("hat", 1, 4, 3) has pads 4, 5 and 6.
    return "<GROUP zOrder=\"" + juce::String (zOrder) + "\">" + pads + "<PIPELINE><SOUND_SOURCE id=\"" + id +
           "\" name=\"" + id + " name\"/></PIPELINE></GROUP>";
}

// Array order becomes document order, which need not be the stacking order given by zOrder.
juce::String map (const juce::StringArray& groups) { return "<PLUGIN>" + groups.joinIntoString ("") + "</PLUGIN>"; }

std::vector<juce::String> keysOf (const std::vector<BlockNode>& blocks)
{
    std::vector<juce::String> keys;

    for (const auto& b : blocks)
        keys.push_back (b.key);

    return keys;
}

// Looks through the node's own items and not those of its children. A tooltip may be a fixed text
// or a function, and the function is tested for being set before it is called. The result points
// into the node and is null when nothing matches.
const BlockItem* itemWithTip (const BlockNode& node, const juce::String& tip)
{
    for (const auto& item : node.items)
        if (item.tooltip == tip || (item.tooltipText && item.tooltipText() == tip))
            return &item;

    return nullptr;
}
} // namespace pool_test

using namespace pool_test;

// The second list runs from the bottom up, so the known ids come out reversed. With x, a, y, b in
// the document and a, b as the order, x and y are unknown and lead in document order, followed by
// b and then a.
TEST (InstrumentPoolOrder, FrontMostFirstAndUnknownIdsBeforeAll)
{
    struct Case
    {
        const char* name;
        juce::StringArray documentIds;
        juce::StringArray bottomFirst;
        std::vector<juce::String> blocks;
    };

    const Case cases[] = {
        {"the order reversed", {"a", "b", "c"}, {"a", "b", "c"}, {"c", "b", "a"}},
        {"document order differs", {"a", "b", "c"}, {"b", "c", "a"}, {"a", "c", "b"}},
        {"unknown ids first, in document order", {"x", "a", "y", "b"}, {"a", "b"}, {"x", "y", "b", "a"}},
        {"no order at all", {"p", "q"}, {}, {"p", "q"}},
    };

    for (const auto& c : cases)
    {
        std::vector<juce::ValueTree> groups;

        for (const auto& id : c.documentIds)
        {
            // The source sits directly under its group here, without a PIPELINE between them, and
            // has nothing but the id that the sort needs.
            juce::ValueTree group ("GROUP");
            juce::ValueTree source ("SOUND_SOURCE");
            source.setProperty ("id", id, nullptr);
            group.appendChild (source, nullptr);
            groups.push_back (group);
        }

        // Sorts the vector in place, so the ids are read back from the same groups.
        InspectorPanel::orderPool (groups, c.bottomFirst);
        std::vector<juce::String> ids;

        for (const auto& g : groups)
            ids.push_back (g.getChild (0).getProperty ("id").toString());

        EXPECT_EQ (ids, c.blocks) << c.name;
    }
}

TEST_F (PoolFixture, BlocksFollowTheStackAndPublishTheirNumbers)
{
    // The zOrder values 0, 2 and 1 differ from the document order on purpose. The third group has
    // a pad but no sound source, so it must give no block, no number and no entry in the lists.
    load (map ({instrument ("kick", 0, 1, 2), instrument ("snare", 2, 3, 1), "<GROUP><PAD widgetId=\"9\"/></GROUP>",
                instrument ("hat", 1, 4, 3)})
              .toRawUTF8());
    auto& p = panel();
    rebuild();

    EXPECT_EQ (keysOf (blocks()), (std::vector<juce::String>{"snare", "hat", "kick"}));
    EXPECT_EQ (p.poolIds, (std::vector<juce::String>{"snare", "hat", "kick"}));
    // Runs parallel to poolIds: entry 1 holds the pads of "hat". An index into one list is valid
    // for the other.
    EXPECT_EQ (p.poolPadIds, (std::vector<std::vector<int>>{{3}, {4, 5, 6}, {1, 2}}));
    EXPECT_TRUE (p.hasInstruments);
    EXPECT_TRUE (p.clearButton.isEnabled());
    // Numbers start at 1 with the front-most instrument, so they equal the block index plus one.
    EXPECT_EQ (overlay().instrumentNumbers, (std::map<juce::String, int>{{"snare", 1}, {"hat", 2}, {"kick", 3}}));
    EXPECT_EQ (blocks()[0].tooltip, "snare name");
    EXPECT_EQ (blocks()[1].children.size(), 4u) << "three pads and the add-pad column";
    EXPECT_EQ (blocks()[1].children.back().tooltip, "Add a pad to this instrument");
    EXPECT_TRUE (blocks()[1].children.back().dashed);

    // A second call without a change only repaints; a change of order rebuilds.
    const auto built = p.poolTreeBuilds;
    p.rebuildGlobalPool();
    EXPECT_EQ (p.poolTreeBuilds, built);
    // Planted so that the rebuild has to replace the whole map: a merge would leave "stale"
    // behind.
    overlay().instrumentNumbers = {{"stale", 7}};
    // Lifts kick from the bottom to above snare, which has zOrder 2. The change alone must alter
    // the fingerprint, as the signature is not cleared here.
    plugin.getChild (0).setProperty ("zOrder", 5, nullptr);
    p.rebuildGlobalPool();
    EXPECT_EQ (p.poolTreeBuilds, built + 1);
    EXPECT_EQ (keysOf (blocks()), (std::vector<juce::String>{"kick", "snare", "hat"}));
    EXPECT_EQ (overlay().instrumentNumbers, (std::map<juce::String, int>{{"kick", 1}, {"snare", 2}, {"hat", 3}}));

    // No instrument: an empty tree and CLEAR greyed.
    load ("<PLUGIN><PAD widgetId=\"1\"/></PLUGIN>");
    p.rebuildGlobalPool();
    // The pad in this map belongs to no instrument, so it does not count as something to clear.
    EXPECT_TRUE (blocks().empty());
    EXPECT_FALSE (p.hasInstruments);
    EXPECT_FALSE (p.clearButton.isEnabled());
    EXPECT_TRUE (overlay().instrumentNumbers.empty());
}

// The fingerprint decides whether rebuildGlobalPool builds or only repaints. Something shown but
// left out of it would go stale on screen; something extra in it would cause needless builds.
TEST_F (PoolFixture, TheFingerprintChangesExactlyWithWhatTheTreeShows)
{
    // Pad 1 plays note 36, which is sound 1, and pad 2 plays note 38, which is sound 2. The choke
    // check at the end relies on that pairing.
    const auto base = R"(<PLUGIN><GROUP zOrder="0">
          <PAD widgetId="1" padName="Kick">
            <TOUCH note="36" ccx="20"><NOTE note="36"/>
              <ACTION><SEND on="ccx" message="set-sampler-macro"><ARG value="2"/></SEND></ACTION></TOUCH>
          </PAD>
          <PAD widgetId="2"><TOUCH note="37"><NOTE note="38"/></TOUCH></PAD>
          <PIPELINE><SOUND_SOURCE id="kick" name="Kick" volume="0.5">
            <MACROS><MACRO id="3"><MAPPING parameter="gain"/></MACRO></MACROS>
            <KIT><SOUND soundId="1" minNote="36" maxNote="36"/><SOUND soundId="2" minNote="38" maxNote="38"/></KIT>
          </SOUND_SOURCE></PIPELINE></GROUP>
        <GROUP zOrder="1"><PAD widgetId="5"/><PIPELINE><SOUND_SOURCE id="snare"/></PIPELINE></GROUP></PLUGIN>)";

    struct Case
    {
        const char* name;
        std::function<void (juce::ValueTree&, InspectorPanel&)> change;
        bool changes;
    };

    // Counts children by position, so the pads have to stay the first children of the group in the
    // base map. The returned handle edits the loaded tree itself.
    const auto pad = [] (juce::ValueTree& p, int i) { return p.getChild (0).getChild (i); };
    const auto source = [] (juce::ValueTree& p) { return p.getChild (0).getChildWithName ("PIPELINE").getChild (0); };

    // The last four rows must leave the fingerprint alone. Volume and pad position do not alter
    // the tree, while code that changes the folded chokes or the chokes view has to force the
    // rebuild itself.
    const Case cases[] = {
        {"an instrument id", [&] (auto& p, auto&) { source (p).setProperty ("id", "kick2", nullptr); }, true},
        {"its colour", [&] (auto& p, auto&) { source (p).setProperty ("color", "ff123456", nullptr); }, true},
        {"a macro mapping", [&] (auto& p, auto&) { source (p).getChild (0).getChild (0).removeAllChildren (nullptr); },
         true},
        {"a pad's widget id", [&] (auto& p, auto&) { pad (p, 1).setProperty ("widgetId", 7, nullptr); }, true},
        {"a gesture's layers",
         [&] (auto& p, auto&) { pad (p, 1).getChild (0).appendChild (juce::ValueTree ("NOTE"), nullptr); }, true},
        {"a new gesture", [&] (auto& p, auto&) { pad (p, 1).appendChild (juce::ValueTree ("LEFT"), nullptr); }, true},
        {"an axis mapping's macro",
         [&] (auto& p, auto&) {
             // Walks TOUCH, ACTION, SEND and ARG, and turns the mapped macro from 2 into 4.
             pad (p, 0).getChild (0).getChildWithName ("ACTION").getChild (0).getChild (0).setProperty ("value", 4,
                                                                                                        nullptr);
         },
         true},
        {"a pad name", [&] (auto& p, auto&) { pad (p, 0).setProperty ("padName", "Boom", nullptr); }, true},
        {"a choke block", [&] (auto& p, auto&) { pad (p, 0).setProperty ("cutBlock", true, nullptr); }, true},
        {"an unfolded pad", [] (auto&, auto& panel) { panel.unfoldedPads.insert (2); }, true},
        {"the stacking", [] (auto& p, auto&) { p.getChild (0).setProperty ("zOrder", 4, nullptr); }, true},
        {"folded chokes", [] (auto&, auto& panel) { panel.foldedChokes.insert ("kick"); }, false},
        {"the chokes view", [] (auto&, auto& panel) { panel.chokesView = true; }, false},
        {"a volume", [&] (auto& p, auto&) { source (p).setProperty ("volume", 0.9, nullptr); }, false},
        {"a pad's place", [&] (auto& p, auto&) { pad (p, 0).setProperty ("x", 0.4, nullptr); }, false},
    };

    for (const auto& c : cases)
    {
        // Each case starts from a fresh base, so that edits do not add up. The panel's folding and
        // view state lives outside the map and has to be reset by hand as well.
        load (base);
        auto& p = panel();
        p.unfoldedPads.clear();
        p.foldedChokes.clear();
        p.chokesView = false;
        // Taken after the resets and before the change, so that a difference can come only from
        // the case itself.
        const auto before = p.poolFingerprint();
        c.change (plugin, p);
        EXPECT_EQ (p.poolFingerprint() != before, c.changes) << c.name;
    }

    // The cut characters of a pad with its choke block on: itself 0, a choked pad 1.
    load (base);
    pad (plugin, 0).setProperty ("cutBlock", true, nullptr);
    const auto open = panel().poolFingerprint();
    EXPECT_TRUE (open.contains ("#KickC00;")) << open;
    // The cuts value names sound 2, the one pad 2 plays. The second digit after the C therefore
    // goes from 0 to 1, while the first, pad 1 against itself, stays 0.
    source (plugin).getChildWithName ("KIT").getChild (0).setProperty ("cuts", "2", nullptr);
    EXPECT_TRUE (panel().poolFingerprint().contains ("#KickC01;"));
    panel().chokesView = false;
}

TEST_F (PoolFixture, ChokesGridsGrowByColumnsOfThree)
{
    auto& p = panel();

    // Tiles are 16 wide at a step of 19. Ten instruments need four columns, 73 pixels of tiles in
    // a width of 81; seven need three, 54 in 62. One and six both give 44, so the width does not
    // shrink below that of two columns.
    for (const auto& [count, width] : {std::pair<int, int> (1, 44), {6, 44}, {7, 62}, {10, 81}})
    {
        juce::StringArray groups;

        // The last one added is in front, so with ten instruments i9 is number 1 and i0 is number
        // 10. The step of ten keeps the pad ids distinct.
        for (int i = 0; i < count; ++i)
            groups.add (instrument ("i" + juce::String (i), i, 10 * i + 1, 1));

        load (map (groups).toRawUTF8());
        p.chokesView = true;
        rebuild();
        ASSERT_EQ ((int)blocks().size(), count);
        const auto& block = blocks()[0];
        ASSERT_FALSE (block.children.empty());
        // In the chokes view the first child of a block is the chokes group, marked by head, and
        // the pads follow it.
        const auto& head = block.children[0];
        EXPECT_TRUE (head.head);
        ASSERT_EQ (head.children.size(), 1u);
        const auto& grid = head.children[0];
        EXPECT_EQ (grid.width, width) << count;
        ASSERT_EQ ((int)grid.items.size(), count);
        EXPECT_EQ (block.children.size(), 2u) << "the chokes group and the pad; no add-pad column";
        EXPECT_NE (itemWithTip (block, "Fold this instrument's chokes"), nullptr);

        if (count == 10)
        {
            // The centre of this area is 140, 139. Four columns take 73 pixels and three rows 54,
            // so the grid starts 36 to the left and 27 above, at 104, 112.
            const juce::Rectangle<int> area (100, 100, 81, 79);
            const auto first = grid.items[0].bounds (area);
            const auto tenth = grid.items[9].bounds (area);
            // Tiles fill a column downwards before the next one starts: index 9 is column 3, row
            // 0, three steps of 19 to the right.
            EXPECT_EQ (tenth.getY(), first.getY()) << "the tenth tile tops the fourth column";
            EXPECT_EQ (tenth.getX(), first.getX() + 3 * 19);
            EXPECT_EQ (first, juce::Rectangle<int> (140 - 36, 139 - 27, 16, 16));
            EXPECT_EQ (grid.items[9].tooltipText(),
                       "Instrument 10 (i0 name): click to choke it from this instrument (again: stop)");
            EXPECT_EQ (grid.items[0].tooltipText(), "Instrument 1 (i9 name): this one.");
        }
    }

    // Folding one instrument's chokes removes only its group.
    p.foldedChokes.insert (p.poolIds[1]);
    // The signature would not change by folding alone, hence the forced rebuild. Block 1 then
    // starts with its pad, while block 0 keeps its chokes group.
    rebuild();
    EXPECT_TRUE (blocks()[0].children[0].head);
    EXPECT_FALSE (blocks()[1].children[0].head);
    p.chokesView = false;
    p.foldedChokes.clear();
}

TEST_F (PoolFixture, PadGroupsFoldOpenAndOfferWhatTheirGesturesAllow)
{
    // The sound on note 36 gets this file as its sample and the one on note 42 gets none, which
    // gives the drop checks below both situations.
    const auto sample = juce::File::createTempFile (".wav");
    sample.replaceWithText ("RIFF");
    load ((R"(<PLUGIN><GROUP>
          <PAD widgetId="1"/>
          <PAD widgetId="2" padName="Boom">
            <TOUCH note="36" ccx="21"><NOTE note="36"/>
              <SHAKE_X><DOWN><NOTE note="44"/></DOWN></SHAKE_X>
              <ACTION><SEND on="ccx" message="set-sampler-macro"><ARG value="1"/></SEND></ACTION></TOUCH>
            <LEFT><NOTE note="40"/><NOTE note="41" layer="1"/></LEFT>
            <TOP><NOTE note="42"/></TOP>
          </PAD>
          <PIPELINE><SOUND_SOURCE id="kick" name="Kick">
            <MACROS><MACRO id="1"/></MACROS>
            <KIT><SOUND minNote="36" maxNote="36" samplePath=")" +
           sample.getFullPathName() + R"("/>
                 <SOUND minNote="42" maxNote="42"/></KIT>
          </SOUND_SOURCE></PIPELINE></GROUP></PLUGIN>)")
              .toRawUTF8());
    auto& p = panel();
    rebuild();
    ASSERT_EQ (blocks().size(), 1u);

    // Folded: a narrow group, no children, its opener over the top half.
    const auto& folded = blocks()[0].children[0];
    EXPECT_TRUE (folded.narrow);
    EXPECT_TRUE (folded.children.empty());
    EXPECT_EQ (folded.tooltip, "Kick - pad 1");
    EXPECT_EQ (blocks()[0].children[1].tooltip, "Kick - pad 2 (Boom)");
    EXPECT_TRUE ((bool)folded.playsNote);
    ASSERT_EQ (folded.items.size(), 1u);
    EXPECT_EQ (folded.items[0].tooltip, "Open this pad");
    // The opener reaches 4 pixels past the 27-pixel group on each side, making 35, and covers the
    // upper 39 of its 79 pixels.
    EXPECT_EQ (folded.items[0].bounds ({50, 10, 27, 79}), juce::Rectangle<int> (46, 10, 35, 39));

    // Clicking adds the pad's widget id to unfoldedPads. This is also the last use of the folded
    // reference, because the rebuild below makes new groups.
    folded.items[0].onClick();
    ASSERT_EQ (p.unfoldedPads, std::set<int> ({1}));
    // Replaces the set rather than adding to it, so pad 1 is folded again and only pad 2 is open.
    p.unfoldedPads = {2};
    rebuild();

    // Open, gestures view: touch, left twice (two layers), top, shake left, "+", the X axis.
    const auto& open = blocks()[0].children[1];
    EXPECT_FALSE (open.narrow);
    EXPECT_FALSE ((bool)open.playsNote);
    EXPECT_EQ (open.items[0].tooltip, "Fold this pad");
    // An assertion, since the checks below index as far as child 6. The indexes count tiles, not
    // gestures: the left edge takes 1 and 2 because it has two layers.
    ASSERT_EQ (open.children.size(), 7u);
    EXPECT_TRUE ((bool)open.children[0].acceptsLayerDrop) << "one layer with a sample: a second layer is offered";
    EXPECT_FALSE ((bool)open.children[1].acceptsLayerDrop) << "two layers: no offer";
    EXPECT_FALSE ((bool)open.children[3].acceptsLayerDrop) << "one layer without sample: no offer";
    EXPECT_EQ (open.children[4].caption, "SHAKE");
    EXPECT_EQ (open.children[5].width, 21);
    EXPECT_EQ (open.children[5].tooltip, "Pad 2: drop samples here to choose their gesture, or click to add a gesture");
    EXPECT_EQ (open.children[6].caption, "X");

    // Gestures 0, 1, 3 and 5: three files over the left edge outline the top edge only; over touch nothing.
    juce::Array<juce::File> files;

    for (int i = 0; i < 3; ++i)
        files.add (sample);

    const auto three = juce::var (klom::drag::sampleFileDescription (files.data(), 3));
    // The values are tile indexes within the group. Three files start at the left edge, but top is
    // the only other edge this pad has, so tile 3 alone is outlined and the third file adds
    // nothing.
    EXPECT_EQ (open.children[1].dropAffects (three), (std::vector<int>{3}));
    EXPECT_TRUE (open.children[0].dropAffects (three).empty());
    EXPECT_FALSE ((bool)open.children[2].dropAffects) << "only layer-0 tiles outline";

    // The chokes view: the open pad holds its chokes grid alone.
    p.chokesView = true;
    rebuild();
    // Index 2 because the instrument's chokes group stands first in this view and the folded pad 1
    // second.
    const auto& chokes = blocks()[0].children[2];
    EXPECT_TRUE (chokes.blinks);
    ASSERT_EQ (chokes.children.size(), 1u);
    EXPECT_EQ (chokes.children[0].width, 44);
    ASSERT_EQ (chokes.children[0].items.size(), 2u);
    EXPECT_EQ (chokes.children[0].items[0].tooltip, "Pad 1: click to choke it from this pad (again: stop)");
    EXPECT_TRUE (chokes.children[0].items[1].tooltip.startsWith ("Pad 2 (Boom): this pad."));
    // The pad's own tile is there to mark its place, so it has neither a click nor a hover
    // function.
    EXPECT_FALSE ((bool)chokes.children[0].items[1].onClick);
    EXPECT_FALSE ((bool)chokes.children[0].items[1].onHover);
    p.chokesView = false;
    p.unfoldedPads.clear();
    sample.deleteFile();
}

TEST (AffectedTiles, RotateTheFamilyFromTheTileItself)
{
    // Each pair is a gesture and the index of its tile; self and the results are tile indexes.
    // Touch and shakes are not in this list.
    const std::vector<std::pair<int, int>> edges{{1, 3}, {2, 4}, {4, 6}};

    struct Case
    {
        // The first file goes to the tile itself, so one file outlines nothing else. From tile 4,
        // three files go on to 6 and wrap round to 3. Nine files from tile 6 stop after one round,
        // and tile 5 is not in the family and gives nothing.
        int self, files;
        std::vector<int> outlined;
    };

    for (const auto& c : {Case{3, 1, {}}, Case{3, 2, {4}}, Case{4, 3, {6, 3}}, Case{6, 9, {3, 4}}, Case{5, 3, {}}})
        EXPECT_EQ (InspectorPanel::affectedTiles (edges, c.self, c.files), c.outlined) << c.self << " " << c.files;
}

//==============================================================================
TEST (WrapHeadLines, BreakAsTheWidthAllows)
{
    struct Case
    {
        const char* name;
        int width;
        // Widths of the items on each side, in the order they are added.
        std::vector<int> left, right;
        // Sets keepRight on the last right item only.
        bool keepLast;
        // One entry per component, the left ones first and then the right ones. The places below
        // use the same order.
        std::vector<bool> visible;
        int height;
        /** Per component: line, x. */
        std::vector<std::pair<int, int>> places;
    };

    // A line is 28 high and the next starts 32 below, so two lines make 60. At width 200 the left
    // items end at 118; the 40 fits with its gap of 8, but the 60 would reach 234 and wraps. The
    // 40 is then alone on the right at 160. The wrapped item starts at 0, or at 200 - 60 = 140
    // when it keeps right. With nothing visible one line's height remains.
    const Case cases[] = {
        {"all invisible", 300, {50, 60}, {40}, false, {false, false, false}, 28, {}},
        {"one line",
         300,
         {50, 60},
         {40, 30},
         false,
         {true, true, true, true},
         28,
         {{0, 0}, {0, 58}, {0, 222}, {0, 270}}},
        {"the right items wrap",
         200,
         {50, 60},
         {40, 60},
         false,
         {true, true, true, true},
         60,
         {{0, 0}, {0, 58}, {0, 160}, {1, 0}}},
        {"keepRight on the new line",
         200,
         {50, 60},
         {40, 60},
         true,
         {true, true, true, true},
         60,
         {{0, 0}, {0, 58}, {0, 160}, {1, 140}}},
        {"the left items wrap", 100, {50, 60}, {}, false, {true, true}, 60, {{0, 0}, {1, 0}}},
    };

    for (const auto& c : cases)
    {
        InspectorWrapHead head;
        // Declared after head, so the components are destroyed first and take themselves out of
        // their parent.
        std::vector<std::unique_ptr<juce::Component>> parts;

        for (size_t i = 0; i < c.left.size() + c.right.size(); ++i)
        {
            parts.push_back (std::make_unique<juce::Component>());
            // Adds the component without showing it, so that visibility comes from the case alone.
            head.addChildComponent (*parts.back());
            parts.back()->setVisible (c.visible[i]);
        }

        for (size_t i = 0; i < c.left.size(); ++i)
            head.leftItems.push_back ({parts[i].get(), c.left[i], 22, false});

        for (size_t i = 0; i < c.right.size(); ++i)
            head.rightItems.push_back (
                {parts[c.left.size() + i].get(), c.right[i], 22, c.keepLast && i + 1 == c.right.size()});

        // Asks for the height at a given width; -1 leaves the height open.
        EXPECT_EQ (head.getNaturalSize ({c.width, -1}).y, c.height) << c.name;
        head.setSize (c.width, c.height);
        head.resized();

        for (size_t i = 0; i < c.places.size(); ++i)
        {
            // A 22-pixel control in a 28-pixel line has 3 pixels above it, and lines are 32 apart.
            // The case with nothing visible lists no places, so only its height is checked.
            EXPECT_EQ (parts[i]->getY(), 32 * c.places[i].first + 3) << c.name << " " << i;
            EXPECT_EQ (parts[i]->getX(), c.places[i].second) << c.name << " " << i;
        }
    }
}

TEST (WrapHeadLines, ANaturalWidthFollowsTheControl)
{
    InspectorWrapHead head;
    klomui::Frame part;
    int width = 50;
    // Captures width by reference, so the control can change its size between two measurements of
    // the same head.
    part.measurer = [&width] (klomui::SizeHint) { return juce::Point<int> (width, 22); };
    klomui::Frame other;
    other.measurer = [] (klomui::SizeHint) { return juce::Point<int> (60, 22); };
    head.addAndMakeVisible (part);
    head.addAndMakeVisible (other);
    // A width of 0 means that the component is measured. First 50 + 8 + 60 = 118 fits into 130;
    // after the change 138 does not. The same hint has to give a new answer, so an earlier
    // measurement must not be reused.
    head.leftItems = {{&part, 0, 22, false}, {&other, 0, 22, false}};
    EXPECT_EQ (head.getNaturalSize ({130, -1}).y, 28);
    width = 70;
    EXPECT_EQ (head.getNaturalSize ({130, -1}).y, 60);
}

TEST_F (PoolFixture, TheHeadCarriesItsTextsTooltipsAndProperties)
{
    auto& p = panel();
    EXPECT_EQ (p.viewSwitch.captions, juce::StringArray ({"GESTURE", "CHOKES"}));
    EXPECT_EQ (p.viewSwitch.selected, 0);
    EXPECT_EQ (p.viewSwitch.getTooltip(),
               "What the instruments show: their gestures, or only their chokes -- a view: the chokes keep working");
    EXPECT_EQ (p.foldAllButton.getButtonText(), "FOLD ALL");
    EXPECT_EQ ((int)p.foldAllButton.getProperties()["klomui.role"], 1);
    EXPECT_EQ ((int)p.foldAllButton.getProperties()["klomui.textSize"], 3);
    EXPECT_EQ (p.clearButton.getButtonText(), "CLEAR PLAYGROUND");
    EXPECT_EQ (p.clearButton.getTooltip(),
               "Clear the playground: every instrument off it (one undo step brings them back)");
    EXPECT_EQ (p.diceButton.getTitle(), "Roll the playground");
    EXPECT_EQ ((int)p.diceButton.getProperties()["klomui.role"], 2);
    EXPECT_EQ (p.rollMenuButton.getTooltip(),
               "What the dice changes: the instruments and their sounds, or only the sounds (the instruments stay)");
    EXPECT_EQ (p.quantizeSpeedBar.captions, juce::StringArray ({"/2", "x1", "x2"}));
    // Looked up by item id rather than by position, so the order of the entries can change without
    // touching these checks.
    EXPECT_EQ (p.quantizeCombo.getItemText (p.quantizeCombo.indexOfItemId (1000)), "Force off");
    EXPECT_EQ (p.quantizeCombo.getItemText (p.quantizeCombo.indexOfItemId (2)), "Off");
    EXPECT_EQ (p.quantizeCombo.getItemText (p.quantizeCombo.indexOfItemId (14)), "1/8T");
    EXPECT_EQ ((int)p.quantizeRow.getProperties()["klomui.flushEdges"], 14);
    EXPECT_EQ (p.wrapHead.gap, 8);
    ASSERT_EQ (p.wrapHead.rightItems.size(), 4u);
    EXPECT_EQ (p.wrapHead.rightItems[0].component, &p.headerRow);
    EXPECT_TRUE (p.wrapHead.rightItems[3].keepRight);
    EXPECT_TRUE (p.pageHost.isVisible()) << "the main page stands under the map";
    EXPECT_FALSE (p.devicesColumn.isVisible());
    EXPECT_FALSE (p.foreignFrame.isVisible());

    // The view switch rebuilds in the chokes view.
    load (map ({instrument ("kick", 0, 1, 1)}).toRawUTF8());
    // Calls the callback as a click on the bar would. Going back to 0 is the stricter half: the
    // map is unchanged by then, so the add-pad column returns only if the switch forces the
    // rebuild itself.
    p.viewSwitch.onSelect (1);
    EXPECT_TRUE (p.chokesView);
    EXPECT_TRUE (blocks()[0].children[0].head);
    p.viewSwitch.onSelect (0);
    EXPECT_EQ (blocks()[0].children.back().tooltip, "Add a pad to this instrument");
}

//==============================================================================
namespace pool_test
{
/** A ring of the test's own for the glow to read. */
struct Ring
{
    std::array<std::atomic<juce::uint32>, 1024> events{};
    // Counts all entries ever written; it is not a slot number. The slot is the count modulo 1024.
    std::atomic<juce::int32> count{0};

    // Packs one controller event into a word, with the channel from bit 20, the number from bit 8
    // and a fixed value of 64: controller (3, 20) stores 0x03301440. The entry is written before
    // the count goes up, so a reader that sees the new count finds the entry in place.
    void controller (int channel, int number)
    {
        const auto i = (juce::uint32)count.load();
        events[i % 1024] = (3u << 24) | ((juce::uint32)channel << 20) | ((juce::uint32)number << 8) | 64u;
        count = (juce::int32) (i + 1);
    }
};
} // namespace pool_test

TEST_F (PoolFixture, PlayGlowLightsMacrosAndReportsSamples)
{
    // The pluginId of 3 is the channel the glow listens to, and ccx 20 is the controller number
    // mapped to macro 2. Of the three sounds, two cover note 36 and the third starts at 38.
    load (R"(<PLUGIN pluginId="3"><GROUP>
          <PAD widgetId="1"><TOUCH note="36" ccx="20"><NOTE note="36"/>
            <ACTION><SEND on="ccx" message="set-sampler-macro"><ARG value="2"/></SEND>
                    <SEND on="ccx" message="set-sampler-macro"><ARG value="9"/></SEND></ACTION></TOUCH></PAD>
          <PIPELINE><SOUND_SOURCE id="kick" name="Kick"><KIT>
            <SOUND minNote="36" maxNote="36" samplePath="/a.wav"/><SOUND minNote="36" maxNote="37" samplePath="/b.wav"/>
            <SOUND minNote="38" maxNote="38" samplePath="/c.wav"/></KIT></SOUND_SOURCE></PIPELINE></GROUP></PLUGIN>)");
    auto& p = panel();
    Ring ring;
    p.midiRing = [&ring]
    {
        return std::make_pair<const std::atomic<juce::uint32>*, const std::atomic<juce::int32>*> (ring.events.data(),
                                                                                                  &ring.count);
    };
    std::map<juce::String, std::vector<int>> queued;
    // Hands over the queued notes and leaves the queue empty, so a note is reported by one tick
    // only.
    p.drainPlayedNotes = [&queued] (const juce::String& id) { return std::exchange (queued[id], {}); };
    juce::StringArray reported;
    p.onSamplePlayed = [&reported] (const juce::File& f, juce::Colour, bool) { reported.add (f.getFileName()); };

    // The macro lights belong to the instrument page, so the selection and the open instrument
    // must both name kick before the context is refreshed.
    overlay().selectionKind = EditOverlay::SelectionKind::Instrument;
    overlay().instrumentId = "kick";
    p.openInstrumentId = "kick";
    p.refreshContext();
    ASSERT_EQ (p.shownBody(), "instrument");
    // Makes the next tick count as the first one, which takes over the current count as already
    // read and lights nothing.
    p.midiReadPrimed = false;
    auto& macros = p.instrumentPage.macroActivity;

    // Controllers before the first tick are never shown.
    ring.controller (3, 20);
    p.playGlow();
    EXPECT_EQ (macros[2], 0.0);

    // Another channel lights nothing; this one lights macro 2 (9 is no macro).
    ring.controller (4, 20);
    // The right channel but an unmapped number; together with the line above it shows that both
    // have to match.
    ring.controller (3, 21);
    p.playGlow();
    EXPECT_EQ (macros[2], 0.0);
    ring.controller (3, 20);
    p.playGlow();
    EXPECT_GT (macros[2], 0.0);
    // The array is indexed by macro number, so nothing beyond slot 2 may be lit. The mapping to 9
    // must not reach another macro's slot.
    EXPECT_TRUE (std::all_of (macros.begin() + 3, macros.end(), [] (double t) { return t == 0.0; }));

    // More than a ring behind: skipped whole.
    macros = {};

    // One more than the ring holds, so the oldest unread entry has been overwritten and the
    // backlog cannot be read in full.
    for (int i = 0; i < 1025; ++i)
        ring.controller (3, 20);

    p.playGlow();
    EXPECT_EQ (macros[2], 0.0);
    // The read count still moves to the end, so the next tick starts from there and not from the
    // skipped entries.
    EXPECT_EQ (p.midiReadCount, (juce::uint32)ring.count.load());

    // A played note reports every sound on it, and flashes the block.
    queued["kick"] = {36};
    p.playGlow();
    // Note 36 lies in 36-36 and in 36-37, so both files are reported, in kit order.
    EXPECT_EQ (reported, juce::StringArray ({"a.wav", "b.wav"}));
    EXPECT_EQ (p.lastPlayed.count ("kick"), 1u);
    // The flash and blink maps are keyed by position in the tree, so the tree must exist before
    // the next note. The key 0, 0, -1 is block 0, group 0 and no tile.
    rebuild();
    queued["kick"] = {36};
    p.playGlow();
    EXPECT_EQ (p.blockRows.flashTimes.count (0), 1u);
    EXPECT_EQ (p.blockRows.blinkTimes.count ({0, 0, -1}), 1u) << "the folded pad that plays the note blinks";
}

// The count is stored signed but compared unsigned. From 0xFFFFFFF0 to 0x10 the difference wraps
// to 0x20, well under the ring's 1024 entries, so those events would still be read.
TEST (PlayGlowRing, AWrappedWriteCountIsReadAsUnsigned)
{
    const juce::uint32 read = 0xFFFFFFF0u;
    const juce::uint32 written = (juce::uint32) (juce::int32)0x10;
    EXPECT_EQ (written - read, 0x20u) << "a count that wrapped is 32 entries ahead, not skipped";
}

TEST_F (PoolFixture, AddButtonsFollowTheFreeNotesAndTheKit)
{
    auto& p = panel();

    for (const auto& [notes, enabled] : {std::pair<int, bool> (127, true), {128, false}})
    {
        juce::String pads;

        // Each pad takes one touch note from 0 up: 127 pads leave note 127 free, and 128 leave
        // none.
        for (int i = 0; i < notes; ++i)
            pads << "<PAD widgetId=\"" << (i + 1) << "\"><TOUCH note=\"" << i << "\"/></PAD>";

        load (("<PLUGIN>" + pads + "</PLUGIN>").toRawUTF8());
        p.refreshAddButtons();
        EXPECT_EQ (p.addPadButton.isEnabled(), enabled) << notes;
        EXPECT_EQ (p.addPadButton.getTooltip(), enabled ? juce::String ("Add an empty pad to this instrument")
                                                        : "No gesture note left: all 128 of this plugin's are taken");
    }

    struct Case
    {
        const char* kit;
        bool enabled;
        // The number of SOUND entries, or -1 when the source has no KIT at all, which still leaves
        // the button on.
        int count;
    };

    // The second kit has only two sounds, yet the button is off because one of them sits on 127,
    // the last note. The first reaches 126 and leaves room for one more.
    for (const auto& c : {Case{"<KIT><SOUND minNote=\"120\" maxNote=\"126\"/></KIT>", true, 1},
                          Case{"<KIT><SOUND minNote=\"0\" maxNote=\"10\"/><SOUND minNote=\"127\"/></KIT>", false, 2},
                          Case{"", true, -1}})
    {
        load (("<PLUGIN><GROUP><PIPELINE><SOUND_SOURCE id=\"kick\">" + juce::String (c.kit) +
               "</SOUND_SOURCE></PIPELINE></GROUP></PLUGIN>")
                  .toRawUTF8());
        p.openInstrumentId = "kick";
        p.refreshAddButtons();
        EXPECT_EQ (p.addSoundButton.isEnabled(), c.enabled) << c.kit;
        EXPECT_EQ (p.shownSoundCount, c.count) << c.kit;
        EXPECT_EQ (p.addSoundButton.getTooltip(),
                   c.enabled ? juce::String ("Add an empty sound to this instrument's sound pool")
                             : "This instrument's kit is full (128 sounds)");
    }
}

TEST_F (PoolFixture, ThePageCardIsCompactWhileAPadIsInFocus)
{
    load (map ({instrument ("kick", 0, 1, 2)}).toRawUTF8());
    auto& p = panel();
    overlay().selectionKind = EditOverlay::SelectionKind::Pad;
    overlay().instrumentId = "kick";
    overlay().padId = 1;
    p.refreshContext();
    // Runs the deferred update directly instead of waiting for the message loop, so that pageCard
    // exists before the layout is checked.
    p.handleAsyncUpdate();
    ASSERT_NE (p.pageCard, nullptr);
    // Level 0 gives the compact card, without the full header and in layout mode 1; level 1 below
    // brings the full header and mode 0 back. The selection stays the same, so the focus level
    // alone makes the difference.
    p.treeFocusLevel = 0;
    p.updatePageCardLayout (false);
    EXPECT_FALSE (p.pageCard->fullHeader);
    EXPECT_EQ (p.instrumentPage.layoutMode, 1);

    p.treeFocusLevel = 1;
    p.updatePageCardLayout (true);
    EXPECT_TRUE (p.pageCard->fullHeader);
    EXPECT_EQ (p.instrumentPage.layoutMode, 0);
    EXPECT_TRUE (p.pageCard->saveIconButton.isEnabled()) << "never saved: the save button stays on";
}
