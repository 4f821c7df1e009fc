// One layout pass over a three-level tree of 300 components (a column of nine
// rows and columns and one wrapping row, 29 boxes in each) by the toolkit's
// frames, beside juce::FlexBox laying out the same boxes. Goal: the toolkit
// under 1 ms per pass (a sixteenth of a 16 ms frame) and at most twice FlexBox.
// FlexBox gets its tree built once, outside the timed loop: only its layout
// pass is timed, while the toolkit reads every setting from the properties on
// each pass, as it does in the editor.

#include "MessageThreadMain.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/layout/Layout.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
namespace id = klomui::detail::id;

// 10 groups of 29 boxes, plus the groups themselves, make 10 * 30 = 300 components. Both
// benchmarks report that 300 as a literal, so it has to follow any change here.
constexpr int groups = 10;
constexpr int boxesPerGroup = 29;
constexpr int width = 1200;
constexpr int height = 900;

enum class GroupKind
{
    row,
    column,
    wrappingRow
};

// The last group is tested first, since 9 is odd and would otherwise become a column. Groups 0 to
// 8 alternate: five rows and four columns.
GroupKind kindOf (int group)
{
    if (group == groups - 1)
        return GroupKind::wrappingRow;
    return group % 2 == 0 ? GroupKind::row : GroupKind::column;
}

/** Box i of a group: every third one fixed, the others fill, some clamped. */
struct BoxSpec
{
    bool fixed;
    // Counts only for a fixed box; the others carry 0.
    int pixels;
    int minimum;
    int maximum; // 0: none
};

// Box 9 is fixed at 20 + 9 % 7 = 22 pixels. Box 20 is not a multiple of 3, so it fills, with a
// minimum of 12 and a maximum of 60; box 5 has only the minimum, box 4 only the maximum. Both
// trees read their sizes from here, which keeps them comparable.
BoxSpec boxSpec (int i)
{
    if (i % 3 == 0)
        return {true, 20 + i % 7, 0, 0};
    return {false, 0, i % 5 == 0 ? 12 : 0, i % 4 == 0 ? 60 : 0};
}

// Owns the components. They sit behind unique_ptr so that the references given out by make() stay
// valid while the vector grows. The root is declared first and thus outlives its children.
struct Tree
{
    juce::Component root;
    std::vector<std::unique_ptr<juce::Component>> components;

    // The new component has no parent yet; the caller has to add it to one.
    juce::Component& make()
    {
        components.push_back (std::make_unique<juce::Component>());
        return *components.back();
    }
};

// Builds the nested tree: boxes belong to their group and groups to the root. The settings are
// stored as component properties, for klomui::layout to read.
std::unique_ptr<Tree> makeFrameTree()
{
    auto tree = std::make_unique<Tree>();
    auto& root = tree->root;
    klomui::column (root);
    root.getProperties().set (id::gapSlot, 1);

    for (int g = 0; g < groups; ++g)
    {
        auto& group = tree->make();
        klomui::place (root, group);
        const auto kind = kindOf (g);
        group.getProperties().set (id::frame, true);
        group.getProperties().set (id::isRow, kind != GroupKind::column);
        group.getProperties().set (id::wrap, kind == GroupKind::wrappingRow);
        group.getProperties().set (id::gapSlot, 0);
        group.getProperties().set (id::flush, true);

        for (int i = 0; i < boxesPerGroup; ++i)
        {
            auto& box = tree->make();
            const auto spec = boxSpec (i);
            const auto placed = klomui::place (group, box);

            // Boxes of the wrapping row ignore the sizes in spec: all fill from a minimum width of
            // 80 at height 18. makeFlexTree gives them the same numbers.
            if (kind == GroupKind::wrappingRow)
            {
                placed.width (klomui::Size::fill()).height (klomui::Size::fixed (18));
                box.getProperties().set (id::minWidth, 80);
                continue;
            }

            // Sets the size only along the group's direction: width in a row, height in a column.
            const auto along = spec.fixed ? klomui::Size::fixed (spec.pixels) : klomui::Size::fill();
            if (kind == GroupKind::row)
                placed.width (along);
            else
                placed.height (along);

            // The limits apply to the same direction as the size above. A limit of 0 means none
            // and is not written as a property.
            const auto& minKey = kind == GroupKind::row ? id::minWidth : id::minHeight;
            const auto& maxKey = kind == GroupKind::row ? id::maxWidth : id::maxHeight;
            if (spec.minimum > 0)
                box.getProperties().set (minKey, spec.minimum);
            if (spec.maximum > 0)
                box.getProperties().set (maxKey, spec.maximum);
        }
    }

    root.setSize (width, height);
    return tree;
}

// The nested boxes sit behind unique_ptr because the root's items keep pointers to them, which
// would dangle if the vector moved the boxes while growing.
struct FlexTree
{
    Tree components;
    juce::FlexBox root;
    std::vector<std::unique_ptr<juce::FlexBox>> groups;
};

// Mirrors makeFrameTree with the same kinds and box sizes, but all components become direct
// children of the root, groups and boxes alike.
std::unique_ptr<FlexTree> makeFlexTree()
{
    auto flex = std::make_unique<FlexTree>();
    flex->root.flexDirection = juce::FlexBox::Direction::column;
    flex->root.alignItems = juce::FlexBox::AlignItems::stretch;

    for (int g = 0; g < groups; ++g)
    {
        auto& group = flex->components.make();
        flex->components.root.addAndMakeVisible (group);

        const auto kind = kindOf (g);
        flex->groups.push_back (std::make_unique<juce::FlexBox>());
        auto& box = *flex->groups.back();
        box.flexDirection =
            kind == GroupKind::column ? juce::FlexBox::Direction::column : juce::FlexBox::Direction::row;
        box.flexWrap = kind == GroupKind::wrappingRow ? juce::FlexBox::Wrap::wrap : juce::FlexBox::Wrap::noWrap;
        box.alignItems = juce::FlexBox::AlignItems::stretch;
        box.alignContent = juce::FlexBox::AlignContent::flexStart;

        for (int i = 0; i < boxesPerGroup; ++i)
        {
            // Nested flex boxes place their items in the outer box's coordinates.
            auto& child = flex->components.make();
            flex->components.root.addAndMakeVisible (child);
            const auto spec = boxSpec (i);

            juce::FlexItem item (child);
            // With a basis of 80 in a width of 1200, 15 boxes fit on a line, so the 29 boxes wrap
            // into lines of 15 and 14.
            if (kind == GroupKind::wrappingRow)
                item = item.withFlex (1.0f, 1.0f, 80.0f).withMinWidth (80.0f).withHeight (18.0f);
            else if (spec.fixed)
                item =
                    kind == GroupKind::row ? item.withWidth ((float)spec.pixels) : item.withHeight ((float)spec.pixels);
            else
            {
                item = item.withFlex (1.0f);
                if (spec.minimum > 0)
                    item = kind == GroupKind::row ? item.withMinWidth ((float)spec.minimum)
                                                  : item.withMinHeight ((float)spec.minimum);
                if (spec.maximum > 0)
                    item = kind == GroupKind::row ? item.withMaxWidth ((float)spec.maximum)
                                                  : item.withMaxHeight ((float)spec.maximum);
            }

            box.items.add (item);
        }

        // The item carries both the nested box and the group's component, so one layout pass sets
        // the group's bounds and also places its boxes.
        juce::FlexItem groupItem (box);
        groupItem.associatedComponent = &group;
        // The margin leaves 4 pixels below each group. At height 900 the ten groups share 900 - 10
        // * 4 = 860 pixels, 86 each.
        flex->root.items.add (groupItem.withFlex (1.0f).withMargin ({0, 0, 4, 0}));
    }

    flex->components.root.setSize (width, height);
    return flex;
}

void BM_layout (benchmark::State& state)
{
    const auto tree = makeFrameTree();
    // Increased before use, so the first pass takes height 890, which already differs from the 900
    // set while building the tree.
    int pass = 0;
    for (auto _ : state)
    {
        // Alternate the size so every pass moves the boxes.
        tree->root.setSize (width, ++pass % 2 == 0 ? height : height - 10);
        klomui::layout (tree->root);
    }

    // The last component made is the last box of the wrapping row, so an empty size there shows
    // that the passes did not reach the end of the tree.
    if (tree->components.back()->getBounds().isEmpty())
        state.SkipWithError ("the frames left a box without size");
    state.SetItemsProcessed (state.iterations() * 300);
}

void BM_layout_FlexBox (benchmark::State& state)
{
    const auto flex = makeFlexTree();
    int pass = 0;
    for (auto _ : state)
    {
        // Same alternation as in BM_layout: 890, 900, 890 and so on.
        const auto h = ++pass % 2 == 0 ? height : height - 10;
        // FlexBox itself needs only the rectangle; resizing the root component as well gives both
        // benchmarks that cost.
        flex->components.root.setSize (width, h);
        flex->root.performLayout (juce::Rectangle<int> (0, 0, width, h));
    }

    if (flex->components.components.back()->getBounds().isEmpty())
        state.SkipWithError ("FlexBox left a box without size");
    state.SetItemsProcessed (state.iterations() * 300);
}
} // namespace

BENCHMARK (BM_layout)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_layout_FlexBox)->Unit (benchmark::kMicrosecond);

// Components are created and resized in the benchmark bodies, and JUCE wants that done on the
// message thread.
int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
