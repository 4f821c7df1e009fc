// Painting the inspector's block rows: 40 blocks of 5 groups with 4
// captioned tiles each into a 700 x 3000 image, the layout already cached,
// beside a plain component that paints the same fills, outlines and texts
// from a list of rectangles made once. Then a drag over the same tree: 1000
// drag moves with a description no node takes, beside 1000 plain hit tests
// of the same points.

#include "MessageThreadMain.h"
#include "plugin/editor/inspector/BlockRows.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <benchmark/benchmark.h>

namespace
{
// The four benchmarks share one synthetic tree from fortyBlocks and one view size, so their times
// can be set side by side in pairs. The paint pair draws into an image in memory: BlockRows paints
// itself, while PlainRows replays rectangles copied from the geometry BlockRows computed. The drag
// pair feeds the points of dragPoints either to itemDragMove, after wireDrops has filled in the
// callbacks, or straight to hitPath. Trees, geometry, images and points are made before the timed
// loops, so that only painting or hit testing is measured.
constexpr int viewWidth = 700;
constexpr int viewHeight = 3000;

std::vector<BlockNode> fortyBlocks()
{
    std::vector<BlockNode> blocks;

    for (int b = 0; b < 40; ++b)
    {
        BlockNode block;
        block.key = "block" + juce::String (b);
        // The hue steps by 1/40 from 0 to 0.975, so no two blocks share a colour; groups and tiles
        // inherit their block's.
        block.colour = juce::Colour::fromHSV ((float)b / 40.0f, 0.7f, 0.9f, 1.0f);

        for (int g = 0; g < 5; ++g)
        {
            BlockNode group;
            group.colour = block.colour;
            group.badge = juce::String (g + 1);

            for (int t = 0; t < 4; ++t)
            {
                BlockNode tile;
                tile.caption = "LAYER " + juce::String (t + 1);
                tile.colour = block.colour;
                group.children.push_back (tile);
            }

            block.children.push_back (group);
        }

        blocks.push_back (block);
    }

    return blocks;
}

/** The same picture from plain rectangles: what juce::Graphics costs alone. */
class PlainRows : public juce::Component
{
public:
    struct Group
    {
        juce::Rectangle<int> bounds;
        std::vector<juce::Rectangle<int>> tiles;
        std::vector<std::pair<juce::Rectangle<int>, juce::String>> captions;
        juce::String badge;
    };

    // The order of the members matters: BM_plainComponentPaint fills this aggregate by position,
    // with the four rectangles in this order.
    struct Block
    {
        juce::Colour colour;
        juce::Rectangle<int> bounds, cardArea, levelBar, viewport;
        std::vector<Group> groups;
    };

    std::vector<Block> blocks;

    void paint (juce::Graphics& g) override
    {
        const auto clip = g.getClipBounds();

        for (const auto& block : blocks)
        {
            // Blocks wholly outside the clip are skipped before any drawing state is set.
            if (!block.bounds.intersects (clip))
                continue;

            const auto c = block.colour;
            // The groups go first, so the card drawn below lies over them where the two overlap.
            paintGroups (g, block);
            g.setColour (juce::Colours::white);
            // The half pixel in y makes the bar straddle pixel rows: 2 high from 4.5 to 6.5 covers
            // one row fully and the rows on either side by half, so its edges are blended.
            g.fillRect (juce::Rectangle<float> ((float)block.viewport.getX(), (float)block.viewport.getBottom() + 4.5f,
                                                240.0f, 2.0f));

            const auto head = block.cardArea.toFloat();
            // Both ends have y 0, so the fade runs purely sideways, from alpha 0x33 to nothing at
            // 60 % of the card's width; beyond that it stays transparent. The uint8 cast selects
            // the 0 to 255 overload of withAlpha, as the other one takes a float from 0 to 1.
            g.setGradientFill (juce::ColourGradient (c.withAlpha ((juce::uint8)0x33), head.getX(), 0.0f,
                                                     c.withAlpha ((juce::uint8)0), head.getX() + head.getWidth() * 0.6f,
                                                     0.0f, false));
            g.fillRect (block.cardArea);
            g.setColour (c);
            g.fillRect (block.cardArea.withWidth (6));
            g.setColour (c.withAlpha ((juce::uint8)0x54));
            g.fillRect (block.levelBar);
            g.setColour (c);
            g.fillRect (block.levelBar.getX(), block.levelBar.getBottom() - 64, 5, 1);
            g.setColour (c.withAlpha ((juce::uint8)0x73));
            g.drawRect (block.cardArea, 1);
        }
    }

private:
    void paintGroups (juce::Graphics& g, const Block& block) const
    {
        // Restores the clip on return; otherwise the card, which paint draws next, would be cut to
        // the viewport's columns.
        const juce::Graphics::ScopedSaveState state (g);
        // Keeps the viewport's left, top and width but takes the block's height, so the clip may
        // reach below the viewport itself. The clip bounds are read again afterwards, so that
        // groups are culled against this narrower area.
        g.reduceClipRegion (block.viewport.withHeight (block.bounds.getHeight()));
        const auto clip = g.getClipBounds();
        const auto c = block.colour;

        for (const auto& group : block.groups)
        {
            if (!group.bounds.intersects (clip))
                continue;

            for (const auto& [band, text] : group.captions)
            {
                g.setGradientFill (juce::ColourGradient (c.withAlpha ((juce::uint8)0x29), (float)band.getX() + 1.0f,
                                                         0.0f, c.withAlpha ((juce::uint8)0), (float)band.getRight(),
                                                         0.0f, false));
                g.fillRect (band.withTrimmedLeft (1));
            }

            g.setColour (c.withAlpha ((juce::uint8)0x73));
            // The left column adds up to 27 pixels: a 3 pixel colour strip, the 24 pixel badge,
            // then this line at x + 27.
            g.fillRect (group.bounds.getX() + 27, group.bounds.getY(), 1, 79);

            // Starts at 1 because the line above already closes off the first tile: four tiles get
            // three dividers. They run from y + 26 for 53 pixels and so end at y + 79, level with
            // that line.
            for (size_t t = 1; t < group.tiles.size(); ++t)
                g.fillRect (group.tiles[t].getX(), group.bounds.getY() + 26, 1, 53);

            g.setColour (klomui::tone (6));
            g.setFont (captionFont);

            // A second pass over the captions lets one colour and font serve them all, and puts
            // the text above the bands and dividers.
            for (const auto& [band, text] : group.captions)
                g.drawText (text, band.withTrimmedLeft (8).withTrimmedTop (3), juce::Justification::centredLeft, true);

            g.setFont (badgeFont);
            g.drawText (group.badge, group.bounds.getX() + 3, group.bounds.getY() + 25, 24, 15,
                        juce::Justification::centred, false);
            g.setColour (c);
            g.fillRect (group.bounds.getX(), group.bounds.getY(), 3, group.bounds.getHeight());
            g.setColour (c.withAlpha ((juce::uint8)0x73));
            g.drawRect (group.bounds, 1);
        }
    }

    // Both fonts are made once with the component, so their construction stays out of the timed
    // paint.
    const juce::Font captionFont = klomui::font (4, false).withExtraKerningFactor (0.16f);
    const juce::Font badgeFont = klomui::font (4, true);
};

void BM_blockRowsPaint (benchmark::State& state)
{
    BlockRows rows;
    rows.setSize (viewWidth, viewHeight);
    rows.setBlocks (fortyBlocks());
    // Called for its side effect: the layout is worked out here rather than in the first timed
    // paint.
    rows.rowGeometry();
    juce::Image image (juce::Image::ARGB, viewWidth, viewHeight, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        rows.paint (g);
        // Reading a pixel back makes the painted result count as used, so the compiler can't drop
        // the work.
        benchmark::DoNotOptimize (image.getPixelAt (300, 40));
    }
}
BENCHMARK (BM_blockRowsPaint)->Unit (benchmark::kMillisecond);

void BM_plainComponentPaint (benchmark::State& state)
{
    BlockRows rows;
    rows.setSize (viewWidth, viewHeight);
    rows.setBlocks (fortyBlocks());
    PlainRows plain;
    plain.setSize (viewWidth, viewHeight);

    // Blocks and their geometry are matched by index, as are groups and children. The badge comes
    // from the node because the geometry supplies only rectangles and captions.
    for (size_t b = 0; b < rows.blocks.size(); ++b)
    {
        const auto& geometry = rows.rowGeometry()[b];
        PlainRows::Block block{rows.blocks[b].colour, geometry.bounds,   geometry.cardArea,
                               geometry.levelBar,     geometry.viewport, {}};

        for (size_t gi = 0; gi < geometry.groups.size(); ++gi)
            block.groups.push_back ({geometry.groups[gi].bounds, geometry.groups[gi].tiles,
                                     geometry.groups[gi].captions, rows.blocks[b].children[gi].badge});

        plain.blocks.push_back (block);
    }

    juce::Image image (juce::Image::ARGB, viewWidth, viewHeight, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        // Leaves the rightmost 8 of the 700 columns unpainted; dragPoints keeps its x values
        // inside the same 692.
        g.reduceClipRegion (0, 0, viewWidth - 8, viewHeight);
        plain.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (300, 40));
    }
}
BENCHMARK (BM_plainComponentPaint)->Unit (benchmark::kMillisecond);

/** 1000 points spread over the tree: cards, groups, tiles and the gaps. */
std::vector<juce::Point<int>> dragPoints()
{
    std::vector<juce::Point<int>> points;
    // The fixed seed gives the same points on every call, so the drag and hit test benchmarks
    // cover identical positions.
    juce::Random random (7);

    for (int i = 0; i < 1000; ++i)
        points.push_back ({random.nextInt (viewWidth - 8), random.nextInt (viewHeight)});

    return points;
}

/** The tree with the drop questions the inspector asks: every node and the
    view answer, none takes the description. */
void wireDrops (BlockRows& rows)
{
    // A plain string is not an object, so the benchmark's description is refused at the first test
    // and the property is never looked up.
    const auto refuse = [] (const juce::var& d)
    { return d.isObject() && (bool)d.getProperty ("klomGestureSlot", false); };

    for (auto& block : rows.blocks)
    {
        block.acceptsDrop = refuse;

        for (auto& group : block.children)
        {
            group.acceptsDrop = refuse;

            for (auto& tile : group.children)
            {
                tile.acceptsDrop = refuse;
                tile.acceptsLayerDrop = refuse;
            }
        }
    }

    rows.acceptsDrop = refuse;
    rows.onDropBetween = [] (const juce::var&, int) {};
    rows.acceptsInsert = [] (int, const juce::var&) { return false; };
    rows.onInsert = [] (int, int, const juce::var&) {};
    rows.onDragOverBlock = [] (const juce::var&, std::optional<juce::Colour>, bool) {};
}

void BM_itemDragMove (benchmark::State& state)
{
    BlockRows rows;
    rows.setSize (viewWidth, viewHeight);
    rows.setBlocks (fortyBlocks());
    // Must follow setBlocks, since it writes the callbacks into the nodes already held in
    // rows.blocks.
    wireDrops (rows);
    rows.rowGeometry();
    // The framework keeps one description for a drag and hands the same
    // details to every move; only the position changes.
    const juce::var description ("sample-file:/nowhere/kick.wav");
    std::vector<juce::DragAndDropTarget::SourceDetails> moves;

    for (const auto& p : dragPoints())
        moves.emplace_back (description, nullptr, p);

    for (auto _ : state)
    {
        // One iteration covers all 1000 moves, so a reading of 500 us means 500 ns a move.
        for (const auto& move : moves)
            rows.itemDragMove (move);

        benchmark::DoNotOptimize (rows.dropTarget);
    }
}
BENCHMARK (BM_itemDragMove)->Unit (benchmark::kMicrosecond);

// The floor for the drag figure: the same tree and points without callbacks. An iteration is again
// 1000 points, so the two times compare directly.
void BM_hitTests (benchmark::State& state)
{
    BlockRows rows;
    rows.setSize (viewWidth, viewHeight);
    rows.setBlocks (fortyBlocks());
    rows.rowGeometry();
    const auto points = dragPoints();

    for (auto _ : state)
        for (const auto& p : points)
            benchmark::DoNotOptimize (rows.hitPath (p));
}
BENCHMARK (BM_hitTests)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
