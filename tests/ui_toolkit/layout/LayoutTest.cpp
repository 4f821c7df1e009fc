/*
 * Checks a layout engine that keeps its settings as properties on ordinary JUCE components: a
 * frame describes its direction, gaps and alignment, and its children describe their sizes. A
 * table of cases writes those properties directly, calls layout() once and compares the bounds of
 * each child. Further tests go through place(), column() and align(), which write the same
 * properties, and through readFrameSpec() and naturalSize(), which read and measure them. The last
 * two cover Frame, which lays out its children when resized, and Clickable, which turns presses
 * into callbacks.
 */
#include "ui_toolkit/layout/Layout.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/layout/Frame.h"
#include "ui_toolkit/look/KlomLookAndFeel.h"

#include <gmock/gmock.h>

#include <memory>
#include <optional>

namespace
{
namespace id = klomui::detail::id;

using Properties = std::vector<std::pair<juce::Identifier, juce::var>>;
using Rect = juce::Rectangle<int>;

// One child of a table case. The expected bounds are relative to the frame, and a child that is
// hidden or not placed is expected to keep the bounds it had before the layout.
struct Child
{
    Properties properties;
    Rect expected;
    std::optional<juce::Point<int>> natural = std::nullopt; // measured size, whatever the hint
    bool visible = true;
    bool placed = true;
};

// One row of the table below. Edge sets in its properties are bit masks with 1 for left, 2 for
// top, 4 for right and 8 for bottom: flush edges 1 | 8 turn a padding of 16 in a 100 by 50 frame
// into the box 0, 16, 84, 34.
struct Case
{
    const char* name;
    juce::Point<int> frameSize;
    Properties frame;
    std::vector<Child> children;
};

// Writes the properties in list order, so a key that appears twice ends with its later value. The
// helpers below depend on this.
void setAll (juce::Component& c, const Properties& properties)
{
    for (const auto& [key, value] : properties)
        c.getProperties().set (key, value);
}

// Puts its own entries first, so those in more can override them.
Properties row (Properties more = {})
{
    more.insert (more.begin(), {{id::frame, true}, {id::isRow, true}});
    return more;
}

Properties column (Properties more = {})
{
    more.insert (more.begin(), {{id::frame, true}, {id::isRow, false}});
    return more;
}

// Appends its entries, so here the fixed size wins over the same keys in more. Size kind 0 is
// fixed, 1 natural and 2 fill.
Properties fixed (int width, int height, Properties more = {})
{
    more.insert (more.end(), {{id::widthKind, 0}, {id::widthPx, width}, {id::heightKind, 0}, {id::heightPx, height}});
    return more;
}

// Puts the fill kinds first, so more can replace one of them: adding height kind 0 and a height of
// 20 gives a child that fills the width but is 20 px high.
Properties fill (Properties more = {})
{
    more.insert (more.begin(), {{id::widthKind, 2}, {id::heightKind, 2}});
    return more;
}

// The gap of a slot also pads the frame unless it is flush. Fill children share what is left, with
// the remainder going to the first: 100 becomes 34, 33, 33. A child whose minimum exceeds its
// share gets that minimum and the others divide the rest: (100 - 50) / 2 = 25. In the wrapping
// case with 316 px, 300 remain inside the padding. The largest minimum, 90, plus the gap of 8 fits
// three times, so each column is (300 - 16) / 3 = 94 wide, and the fourth child starts a line at 8
// + 20 + 8 = 36.
const Case cases[] = {
    {"three fill children share with the remainder first",
     {100, 20},
     row(),
     {{fill(), {0, 0, 34, 20}}, {fill(), {34, 0, 33, 20}}, {fill(), {67, 0, 33, 20}}}},
    {"gap slot 0 and flush",
     {100, 20},
     row ({{id::gapSlot, 0}, {id::flush, true}}),
     {{fill(), {0, 0, 32, 20}}, {fill(), {34, 0, 32, 20}}, {fill(), {68, 0, 32, 20}}}},
    {"a minimum takes its share and the rest share again",
     {100, 20},
     row(),
     {{fill(), {0, 0, 25, 20}}, {fill ({{id::minWidth, 50}}), {25, 0, 50, 20}}, {fill(), {75, 0, 25, 20}}}},
    {"a maximum leaves space that is aligned",
     {100, 20},
     row ({{id::alignAlong, 1}}),
     {{fixed (30, 20), {15, 0, 30, 20}}, {fill ({{id::maxWidth, 40}}), {45, 0, 40, 20}}}},
    {"column with gap slot 3 pads all round",
     {50, 200},
     column ({{id::gapSlot, 3}}),
     {{{{id::heightKind, 0}, {id::heightPx, 24}}, {16, 16, 18, 24}},
      {{{id::heightKind, 0}, {id::heightPx, 40}}, {16, 56, 18, 40}}}},
    {"a minimum wins over a smaller maximum",
     {100, 20},
     row(),
     {{fill ({{id::minWidth, 50}, {id::maxWidth, 20}}), {0, 0, 50, 20}}}},
    {"minimums beyond the space overflow, the others get nothing",
     {100, 20},
     row(),
     {{fill ({{id::minWidth, 80}}), {0, 0, 80, 20}},
      {fill ({{id::minWidth, 80}}), {80, 0, 80, 20}},
      {fill(), {160, 0, 0, 20}}}},
    {"alignment across, end", {100, 50}, row ({{id::alignAcross, 2}}), {{fixed (10, 10), {0, 40, 10, 10}}}},
    {"alignment across, centre", {100, 50}, row ({{id::alignAcross, 1}}), {{fixed (10, 10), {0, 20, 10, 10}}}},
    {"an unknown alignment acts as start",
     {100, 50},
     row ({{id::alignAcross, 3}, {id::alignAlong, 7}}),
     {{fixed (10, 10), {0, 0, 10, 10}}}},
    {"a child taller than the row starts at the padding",
     {100, 50},
     row ({{id::alignAcross, 1}, {id::gapSlot, 1}}),
     {{fixed (10, 60), {4, 4, 10, 60}}}},
    {"natural sizes along and across",
     {100, 50},
     row ({{id::gapSlot, 0}, {id::flush, true}}),
     {{{{id::widthKind, 1}, {id::heightKind, 1}}, {0, 0, 30, 12}, juce::Point<int> (30, 12)},
      {fill(), {32, 0, 68, 50}}}},
    {"hidden and unplaced children take no space or gap",
     {100, 20},
     row ({{id::gapSlot, 2}, {id::flush, true}}),
     {{fill(), {0, 0, 46, 20}},
      {fill(), {1, 2, 3, 4}, std::nullopt, false},
      {fill(), {1, 2, 3, 4}, std::nullopt, true, false},
      {fill(), {54, 0, 46, 20}}}},
    {"order sorts, equal orders keep the child list order",
     {90, 20},
     row(),
     {{fill ({{id::order, 5}}), {60, 0, 30, 20}},
      {fill ({{id::order, 1}}), {0, 0, 30, 20}},
      {fill ({{id::order, 1}}), {30, 0, 30, 20}}}},
    {"flush overrides flush edges",
     {100, 20},
     row ({{id::gapSlot, 3}, {id::flush, true}, {id::flushEdges, 0}}),
     {{fill(), {0, 0, 100, 20}}}},
    {"flush edges leave one side without padding",
     {100, 50},
     row ({{id::gapSlot, 3}, {id::flushEdges, 1 | 8}}),
     {{fill(), {0, 16, 84, 34}}}},
    {"bleed left and right span the frame",
     {200, 100},
     row ({{id::gapSlot, 3}}),
     {{fill ({{id::bleedEdges, 1 | 4}}), {0, 16, 200, 68}}}},
    {"bleed top and bottom",
     {200, 100},
     column ({{id::gapSlot, 3}}),
     {{fill ({{id::bleedEdges, 2}}), {16, 0, 168, 42}}, {fill ({{id::bleedEdges, 8}}), {16, 58, 168, 42}}}},
    {"stack aligns each child in the inner box",
     {100, 80},
     column ({{id::stack, true}, {id::alignAlong, 1}, {id::alignAcross, 2}}),
     {{fixed (20, 10), {40, 70, 20, 10}},
      {fill(), {0, 0, 100, 80}},
      {{{id::widthKind, 1}, {id::heightKind, 1}}, {35, 68, 30, 12}, juce::Point<int> (30, 12)},
      {fixed (20, 10, {{id::bleedEdges, 15}}), {40, 70, 20, 10}}}},
    {"wrapping row: three fill columns, the fourth on a new line",
     {316, 100},
     row ({{id::wrap, true}, {id::gapSlot, 2}}),
     {{fill ({{id::minWidth, 90}, {id::heightKind, 0}, {id::heightPx, 20}}), {8, 8, 94, 20}},
      {fill ({{id::minWidth, 60}, {id::heightKind, 0}, {id::heightPx, 20}}), {110, 8, 94, 20}},
      {fill ({{id::heightKind, 0}, {id::heightPx, 20}}), {212, 8, 94, 20}},
      {fill ({{id::heightKind, 0}, {id::heightPx, 20}}), {8, 36, 94, 20}}}},
    {"wrapping row: a wide child takes its own line, lines aligned",
     {100, 100},
     row ({{id::wrap, true}, {id::alignAlong, 2}, {id::alignAcross, 1}}),
     {{fixed (30, 10), {70, 0, 30, 10}},
      {fixed (150, 20), {0, 10, 150, 20}},
      {fixed (40, 10), {20, 35, 40, 10}},
      {fixed (40, 20), {60, 30, 40, 20}}}},
    {"wrapping row fill children without minimums take the whole width",
     {100, 100},
     row ({{id::wrap, true}}),
     {{fill ({{id::heightKind, 0}, {id::heightPx, 10}}), {0, 0, 100, 10}},
      {fill ({{id::heightKind, 0}, {id::heightPx, 10}}), {0, 10, 100, 10}}}},
};

// Empty fixture that only carries the parameter, so each case runs and fails as a test of its own.
class LayoutTable : public testing::TestWithParam<Case>
{
};

// A child with a natural size becomes a Frame whose measurer ignores the hint. The lambda holds
// its own copy of the size and so does not depend on the spec staying alive.
std::unique_ptr<juce::Component> makeChild (const Child& spec)
{
    if (spec.natural)
    {
        auto measured = std::make_unique<klomui::Frame>();
        measured->measurer = [size = *spec.natural] (klomui::SizeHint) { return size; };
        return measured;
    }
    return std::make_unique<juce::Component>();
}
} // namespace

TEST_P (LayoutTable, PlacesEachChild)
{
    const auto& c = GetParam();
    juce::Component frame;
    setAll (frame, c.frame);
    frame.setSize (c.frameSize.x, c.frameSize.y);

    std::vector<std::unique_ptr<juce::Component>> children;
    for (const auto& spec : c.children)
    {
        auto child = makeChild (spec);
        // Recognisable start bounds: hidden and unplaced children must still have exactly these
        // after the layout.
        child->setBounds (1, 2, 3, 4);
        frame.addAndMakeVisible (*child);
        // Sets the defaults before the case's own properties, so that a case can override the
        // order. The child's index is used otherwise, which keeps the list order.
        child->getProperties().set (id::placed, spec.placed);
        child->getProperties().set (id::order, (int)children.size());
        setAll (*child, spec.properties);
        // Has to come after addAndMakeVisible(), which would switch a hidden child on again.
        child->setVisible (spec.visible);
        // The frame only refers to its children. The vector owns them and keeps them alive through
        // the checks.
        children.push_back (std::move (child));
    }

    klomui::layout (frame);

    for (size_t i = 0; i < children.size(); ++i)
        EXPECT_EQ (children[i]->getBounds(), c.children[i].expected) << c.name << ", child " << i;
}

// Test names may not contain the spaces and commas of the case names, so the index is used. The
// readable name appears in the failure message instead.
INSTANTIATE_TEST_SUITE_P (Frames, LayoutTable, testing::ValuesIn (cases),
                          [] (const testing::TestParamInfo<Case>& info)
                          { return "case" + std::to_string (info.index); });

TEST (Layout, NonFramesAreLeftUntouched)
{
    juce::Component parent, child;
    parent.setSize (100, 100);
    // The child is placed properly and the frame mark is then taken off the parent, so the missing
    // mark alone has to stop the layout.
    klomui::place (parent, child);
    parent.getProperties().remove (id::frame);
    child.setBounds (1, 2, 3, 4);

    klomui::layout (parent);
    EXPECT_EQ (child.getBounds(), Rect (1, 2, 3, 4));
}

TEST (Layout, RowMeasuresNaturalHeightsAgainAtTheirFinalWidth)
{
    juce::Component frame;
    setAll (frame, row());
    frame.setSize (100, 200);

    klomui::Frame wrapping;
    // The height depends on the width offered: 1000 / 50 = 20, but 10 at the full 100 px and 5
    // without a width. The expected 20 can only come from measuring at the width the child ends up
    // with.
    wrapping.measurer = [] (klomui::SizeHint hint)
    { return juce::Point<int> (400, hint.width > 0 ? 1000 / hint.width : 5); };
    juce::Component fixedChild;
    klomui::place (frame, fixedChild).width (klomui::Size::fixed (50));
    // The width is left at its default of fill, so the measured 400 is not used and the child gets
    // 100 - 50 = 50.
    klomui::place (frame, wrapping).height (klomui::Size::natural());

    klomui::layout (frame);
    EXPECT_EQ (wrapping.getBounds(), Rect (50, 0, 50, 20));
}

TEST (Layout, NestedFramesAreLaidOutInOneCall)
{
    juce::Component outer;
    klomui::Frame inner;
    juce::Component leaf;

    setAll (outer, row ({{id::gapSlot, 3}}));
    klomui::place (outer, inner);
    klomui::align (klomui::column (inner), 1, 1);
    klomui::place (inner, leaf).width (klomui::Size::fixed (10)).height (klomui::Size::fixed (10));

    outer.setSize (100, 100);
    klomui::layout (outer);
    EXPECT_EQ (inner.getBounds(), Rect (16, 16, 68, 68));
    // Relative to the inner frame, whose 68 px come from 100 minus 16 of padding on both sides.
    // Centred in both directions, the leaf starts at (68 - 10) / 2 = 29.
    EXPECT_EQ (leaf.getBounds(), Rect (29, 29, 10, 10));
}

TEST (Layout, PlaceSetsOrderAndKeepsEarlierSizes)
{
    juce::Component frame, a, b, c;
    // A size set before place() has to survive it, while the height left unset becomes fill. The
    // hidden child is also made visible by being placed.
    b.getProperties().set (id::widthKind, 0);
    b.getProperties().set (id::widthPx, 33);
    b.setVisible (false);

    klomui::place (frame, a);
    klomui::place (frame, b);
    // Placing a child again gives it a new number at the end and does not restore its old one. The
    // numbers go a 0, b 1, a 2, c 3, which leaves 4 as the next and b, a, c as the order.
    frame.removeChildComponent (&a);
    klomui::place (frame, a);
    klomui::place (frame, c).width (klomui::Size::natural()).height (klomui::Size::fixed (7));

    EXPECT_EQ ((int)frame.getProperties()[id::nextOrder], 4);
    EXPECT_EQ ((int)a.getProperties()[id::order], 2);
    EXPECT_EQ ((int)b.getProperties()[id::order], 1);
    EXPECT_TRUE (b.isVisible());
    EXPECT_TRUE ((bool)b.getProperties()[id::placed]);
    EXPECT_EQ ((int)b.getProperties()[id::widthPx], 33);
    EXPECT_EQ ((int)b.getProperties()[id::heightKind], 2);
    EXPECT_EQ ((int)c.getProperties()[id::widthKind], 1);
    EXPECT_EQ ((int)c.getProperties()[id::heightPx], 7);
    EXPECT_EQ (frame.getNumChildComponents(), 3);
    EXPECT_THAT (klomui::placedChildren (frame), testing::ElementsAre (&b, &a, &c));
}

TEST (Layout, ColumnMarksOnlyComponentsThatAreNotFramesYet)
{
    juce::Component plain, existingRow;
    setAll (existingRow, row());

    klomui::column (plain);
    // column() leaves the direction of an existing frame alone, so the row stays a row. Its result
    // can still be passed to align(), which takes the alignment along the frame first and the one
    // across it second.
    klomui::align (klomui::column (existingRow), 2, 1);

    EXPECT_TRUE ((bool)plain.getProperties()[id::frame]);
    EXPECT_FALSE ((bool)plain.getProperties()[id::isRow]);
    EXPECT_TRUE ((bool)existingRow.getProperties()[id::isRow]);
    EXPECT_EQ ((int)existingRow.getProperties()[id::alignAlong], 2);
    EXPECT_EQ ((int)existingRow.getProperties()[id::alignAcross], 1);
}

TEST (Layout, FrameSpecReadsGapsAndPadding)
{
    // The slots do not rise steadily, since 4 and 5 stand for 6 and 12, and a slot outside 0..5
    // gives no gap and does not fail.
    const std::pair<int, int> slots[] = {{-1, 0}, {0, 2}, {1, 4}, {2, 8}, {3, 16}, {4, 6}, {5, 12}, {6, 0}};
    for (const auto& [slot, gap] : slots)
    {
        juce::Component frame;
        setAll (frame, row ({{id::gapSlot, slot}, {id::flushEdges, 2}}));
        const auto spec = klomui::readFrameSpec (frame);
        EXPECT_EQ (spec.gap, gap) << slot;
        // BorderSize takes top, left, bottom, right, so flush edge 2 clears the first value and
        // the others equal the gap.
        EXPECT_EQ (spec.padding, juce::BorderSize<int> (0, gap, gap, gap)) << slot;
    }

    juce::Component column;
    // The direction is left unset, which counts as a column, so the wrap setting has to be
    // ignored.
    setAll (column, {{id::frame, true}, {id::wrap, true}});
    EXPECT_FALSE (klomui::readFrameSpec (column).wrap) << "only rows wrap";
}

TEST (NaturalSize, OfFrames)
{
    struct Row
    {
        const char* name;
        Properties frame;
        std::vector<Properties> children;
        // A side of -1 leaves that direction open.
        klomui::SizeHint hint;
        juce::Point<int> expected;
    };

    // Along the frame, sizes, gaps and padding add up, and across it the largest child counts. The
    // column with slot 1 has a gap of 4: its height is 4 + 5 + 4 + 10 + 4 = 27 and its width 4 +
    // 30 + 4 = 38. In the wrapping row, two children of 60 do not fit into 100, so their lines of
    // 5 and 10 add up to 15.
    const Row rows[] = {
        {"empty column is its padding", column ({{id::gapSlot, 3}}), {}, {}, {32, 32}},
        {"empty wrapping row is its width and padding",
         row ({{id::gapSlot, 3}, {id::wrap, true}}),
         {},
         {120, -1},
         {120, 32}},
        {"row sums widths and gaps",
         row ({{id::gapSlot, 0}, {id::flush, true}}),
         {fixed (30, 5), fixed (20, 10)},
         {},
         {52, 10}},
        {"column sums heights", column ({{id::gapSlot, 1}}), {fixed (30, 5), fixed (20, 10)}, {}, {38, 27}},
        {"clamps apply", row(), {fixed (30, 5, {{id::maxWidth, 10}, {id::minHeight, 9}})}, {}, {10, 9}},
        {"stack takes the largest",
         column ({{id::stack, true}, {id::gapSlot, 0}}),
         {fixed (30, 5), fixed (20, 10)},
         {},
         {34, 14}},
        {"wrapping row measures its lines",
         row ({{id::wrap, true}}),
         {fixed (60, 5), fixed (60, 10)},
         {100, -1},
         {100, 15}},
    };

    for (const auto& r : rows)
    {
        juce::Component frame;
        // A size that no row expects, so a result taken from the frame's current bounds would be
        // noticed.
        frame.setSize (77, 66);
        setAll (frame, r.frame);
        std::vector<std::unique_ptr<juce::Component>> children;
        for (const auto& properties : r.children)
        {
            children.push_back (std::make_unique<juce::Component>());
            klomui::place (frame, *children.back());
            // Runs after place() and replaces the fill sizes that it gives a child by default.
            setAll (*children.back(), properties);
        }

        EXPECT_EQ (klomui::naturalSize (frame, r.hint), r.expected) << r.name;
    }
}

TEST (NaturalSize, FillChildrenAreMeasuredAtTheirShare)
{
    juce::Component frame;
    setAll (frame, row());
    juce::Component fixedChild;
    klomui::Frame fillChild;
    fillChild.measurer = [] (klomui::SizeHint hint) { return juce::Point<int> (hint.width, hint.width / 2); };
    klomui::place (frame, fixedChild).width (klomui::Size::fixed (30)).height (klomui::Size::fixed (5));
    klomui::place (frame, fillChild);

    // The fixed child leaves 100 - 30 = 70 for the fill child, which then measures 70 / 2 = 35
    // high, more than the 5 of its neighbour. Measured at the full width it would give 50.
    EXPECT_EQ (klomui::naturalSize (frame, {100, -1}), juce::Point<int> (100, 35));
}

TEST (NaturalSize, OfButtonsLabelsAndOtherComponents)
{
    klomui::KlomLookAndFeel look;

    juce::TextButton button ("Press");
    button.setLookAndFeel (&look);
    // Uses the font the look returns and rounds up as well, so the expectation holds with whatever
    // font the machine has.
    const auto textWidth = (int)std::ceil (look.getTextButtonFont (button, 1).getStringWidthFloat ("Press"));
    // A button is as wide as its text plus its height. The height comes from the hint if there is
    // one, else from the current bounds, and is at least 1.
    EXPECT_EQ (klomui::naturalSize (button, {}), juce::Point<int> (textWidth + 1, 1)) << "height 0 measures at 1";
    EXPECT_EQ (klomui::naturalSize (button, {-1, 24}), juce::Point<int> (textWidth + 24, 24));
    button.setSize (10, 30);
    EXPECT_EQ (klomui::naturalSize (button, {}), juce::Point<int> (textWidth + 30, 30));
    // The button only refers to the look, so it is detached once the button checks are done.
    button.setLookAndFeel (nullptr);

    juce::Label label ({}, "Hello");
    const auto font = label.getFont();
    const auto border = label.getBorderSize();
    // The hint of 3 by 3 is ignored: a label measures its text and border even if less room is
    // offered.
    EXPECT_EQ (klomui::naturalSize (label, {3, 3}),
               juce::Point<int> ((int)std::ceil (font.getStringWidthFloat ("Hello")) + border.getLeftAndRight(),
                                 juce::roundToInt (font.getHeight()) + border.getTopAndBottom()));

    juce::Component plain;
    plain.setSize (12, 34);
    EXPECT_EQ (klomui::naturalSize (plain, {100, 100}), juce::Point<int> (12, 34));

    klomui::Frame frame;
    frame.setSize (5, 6);
    // The answer changes in three stages: the current size while it is not a frame, then the sum
    // of its children and padding, which is 0 for an empty column without a gap, and at last the
    // measurer, which goes before both.
    EXPECT_EQ (frame.getNaturalSize ({}), juce::Point<int> (5, 6)) << "not a frame: its current size";
    klomui::column (frame);
    EXPECT_EQ (frame.getNaturalSize ({}), juce::Point<int> (0, 0));
    frame.measurer = [] (klomui::SizeHint) { return juce::Point<int> (9, 9); };
    EXPECT_EQ (klomui::naturalSize (frame, {}), juce::Point<int> (9, 9));
}

TEST (Frame, LaysOutWhenResizedAndPaintsThroughItsPainter)
{
    klomui::Frame frame;
    juce::Component child;
    klomui::column (frame);
    klomui::place (frame, child);

    // The child is placed before this call because the resize itself triggers the layout. There is
    // no explicit call to layout() here.
    frame.setSize (40, 30);
    EXPECT_EQ (child.getBounds(), Rect (0, 0, 40, 30));

    juce::Rectangle<int> painted;
    frame.painter = [&] (juce::Graphics&, juce::Rectangle<int> area) { painted = area; };
    // Painting needs a graphics context, and the image only provides one. What counts is the area
    // handed to the painter, the frame's whole bounds with the origin at 0, 0.
    juce::Image image (juce::Image::ARGB, 40, 30, true);
    juce::Graphics g (image);
    frame.paint (g);
    EXPECT_EQ (painted, Rect (0, 0, 40, 30));
}

TEST (Clickable, ForwardsClicksByButtonAndModifier)
{
    klomui::Clickable clickable;
    clickable.setSize (20, 20);
    std::vector<std::string> calls;

    // Sends only the press, without a release, so the callbacks have to fire on mouse down.
    const auto press = [&] (juce::ModifierKeys mods)
    {
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        const juce::MouseEvent event (source, {5.0f, 5.0f}, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &clickable, &clickable,
                                      juce::Time::getCurrentTime(), {5.0f, 5.0f}, juce::Time::getCurrentTime(), 1,
                                      false);
        clickable.mouseDown (event);
    };

    // No callback is set yet, so this press and the next must pass without calling an empty
    // function, and they leave nothing in the log.
    press (juce::ModifierKeys::leftButtonModifier);
    press (juce::ModifierKeys::rightButtonModifier); // no popup hook: an ordinary click
    clickable.onClick = [&] { calls.push_back ("click"); };
    clickable.onPopupClick = [&] { calls.push_back ("popup"); };
    clickable.onDoubleClick = [&] { calls.push_back ("double"); };
    press (juce::ModifierKeys::leftButtonModifier);
    press (juce::ModifierKeys::rightButtonModifier);
    press (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier));
    // Without a popup callback the right button falls back to onClick, which is the second "click"
    // in the expected list.
    clickable.onPopupClick = nullptr;
    press (juce::ModifierKeys::rightButtonModifier);

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    clickable.mouseDoubleClick (juce::MouseEvent (source, {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &clickable, &clickable,
                                                  juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2,
                                                  false));

    EXPECT_THAT (calls, testing::ElementsAre ("click", "popup", "popup", "click", "double"));
}
