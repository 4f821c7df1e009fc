// Painting the block rows from the cached layout: the header strip, each
// block's groups, thumb, head area, card, level bar and outline, then the
// highlight pulse. Painting changes nothing and calls only the painters and
// the predicates of the nodes.

#include "plugin/editor/inspector/BlockRows.h"

#include "plugin/editor/tracing/TimingTrace.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>

namespace
{
// Blended into a node's colour at 55 percent, for the frame of a group with something current
// inside and for a strip under the pointer.
const juce::Colour paleMix{0xFFF7F6FA};

// Picks the byte version of withAlpha. A plain integer literal would be ambiguous between that and
// the float version. 0x73, used for quiet outlines, is 115 of 255, about 45 percent.
juce::Colour withAlphaByte (juce::Colour c, juce::uint8 alpha) { return c.withAlpha (alpha); }

/** Each channel moved towards white: c becomes 255 - (255 - c) / (1 + amount). */
juce::Colour brightened (juce::Colour c, float amount)
{
    // A channel of 155 with amount 0.16 is 100 short of white; 100 / 1.16 is about 86.2, so it
    // becomes 168. An amount of 0 changes nothing, and alpha is passed on untouched.
    const auto lift = [amount] (juce::uint8 v)
    { return (juce::uint8) (255.0f - (255.0f - (float)v) / (1.0f + amount)); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}

// A node without the predicate counts as not current.
bool isCurrent (const BlockNode& node) { return node.isCurrent && node.isCurrent(); }

// Searches the whole subtree but not the node itself, so callers can tell "is current" from
// "contains the current one".
bool anyBelowCurrent (const BlockNode& node)
{
    return std::any_of (node.children.begin(), node.children.end(),
                        [] (const BlockNode& child) { return isCurrent (child) || anyBelowCurrent (child); });
}

void dashedOutline (juce::Graphics& g, juce::Rectangle<float> area, float corner)
{
    // createDashedStroke returns the dashes as closed shapes, so the result is filled and not
    // stroked. The pattern is 3 px on and 3 px off; the final 2 is the length of the array.
    juce::Path outline;
    outline.addRoundedRectangle (area, corner);
    juce::Path dashed;
    const float dashes[] = {3.0f, 3.0f};
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.fillPath (dashed);
}

/** The outline of a tile: rounded in a special group, else square and one pixel in from the left. */
void tileOutline (juce::Graphics& g, juce::Rectangle<int> r, bool special)
{
    // Half a pixel inwards puts the centre of the 1 px line on pixel centres, which keeps it sharp
    // and inside the tile.
    if (special)
        g.drawRoundedRectangle (r.toFloat().reduced (0.5f), 6.0f, 1.0f);
    else
        g.drawRect (r.getX() + 1, r.getY(), r.getWidth() - 1, r.getHeight() - 1, 1);
}

const juce::Font& captionFont()
{
    // A local static is built at the first call and then reused, so painting does not create a
    // font for each group.
    static const auto font = klomui::font (4, false).withExtraKerningFactor (0.16f);
    return font;
}

const juce::Font& badgeFont()
{
    static const auto font = klomui::font (4, true);
    return font;
}
} // namespace

void BlockRows::paint (juce::Graphics& g)
{
    const klom::ui::TimingScope scope ("paint.blockRows");
    const auto w = getWidth(), h = getHeight();
    const auto& rows = rowGeometry();

    if (w < 9 || h <= 0)
        return;

    const int u = usableWidth();

    if (onNewEmptyInstrument && u > 0)
    {
        // Pressed wins over hover; at 0 brightened returns the tone as it is.
        const auto amount = headerPressed ? 0.16f : (headerHover ? 0.08f : 0.0f);
        g.setColour (brightened (klomui::tone (9), amount));
        g.fillRoundedRectangle (juce::Rectangle<float> (0.0f, 0.0f, (float)u, (float)headerHeight), 6.0f);
        g.setColour (klomui::tone (0));
        g.setFont (klomui::font (2, false));
        g.drawText ("NEW EMPTY INSTRUMENT", juce::Rectangle<int> (4, 0, juce::jmax (0, w - 16), headerHeight),
                    juce::Justification::centred, false);
    }

    const juce::Graphics::ScopedSaveState state (g);
    // Keeps rows that are scrolled up from painting over the header. The saved state above
    // restores the old clip when paint returns.
    g.reduceClipRegion (0, top0(), u, juce::jmax (0, h - top0()));
    // Also narrowed to the area being redrawn, so a small repaint skips the blocks it does not
    // touch.
    const auto clip = g.getClipBounds();

    for (size_t b = 0; b < rows.size() && b < blocks.size(); ++b)
        if (rows[b].bounds.intersects (clip))
            paintBlock (g, (int)b, rows[b]);

    // The search result is used as it comes, so selectionBounds may be non-empty only while some
    // block carries highlightKey.
    if (const auto highlighted = selectionBounds(); !highlighted.isEmpty())
    {
        const auto block = std::find_if (blocks.begin(), blocks.end(),
                                         [this] (const BlockNode& node) { return node.key == highlightKey; });
        const bool whole = highlightGroup < 0;
        // The peak alpha is lower for a whole block than for a single group, as it covers more.
        const auto k = whole ? 0.16 : 0.3;
        const auto phase = 2.0 * juce::MathConstants<double>::pi * (klomui::nowMs() - highlightStart) / pulseMs;
        // The cosine makes the pulse start at 0, reach k half way through pulseMs and fall back to
        // 0 without a jump. A quarter of the way in, a whole block has alpha 0.5 * 0.16 = 0.08.
        g.setColour (block->colour.withAlpha ((float)(k * (0.5 - 0.5 * std::cos (phase)))));
        g.fillRoundedRectangle (highlighted.toFloat(), whole ? 10.0f : 9.0f);
    }

    // Drawn last so that the lines lie over blocks and highlight.
    paintDropMarks (g);
}

// Draws a horizontal line for a gap between blocks and a vertical one for a slot inside a block,
// both in white.
void BlockRows::paintDropMarks (juce::Graphics& g)
{
    const auto& rows = rowGeometry();
    const int u = usableWidth(), h = getHeight();
    g.setColour (juce::Colours::white);

    // A block being moved within the panel has its own gap, which takes precedence over the one
    // from setDropGap.
    const bool blockDragShows = blockDropGap >= 0 && !overExternal && !outsidePanel;
    const auto gap = blockDragShows ? blockDropGap : dropGap;

    if (gap >= 0 && !rows.empty())
    {
        const auto n = (int)rows.size();
        // The line sits 1 px above the first block, 1 px below the last, or midway between two:
        // with one block ending at 100 and the next starting at 106 it is drawn at 103.
        int y = gap == 0   ? rows.front().bounds.getY() - 1
                : gap >= n ? rows.back().bounds.getBottom() + 1
                           : (rows[(size_t)gap - 1].bounds.getBottom() + rows[(size_t)gap].bounds.getY()) / 2;
        // Keeps the line visible: 1 px above the first block can fall under the header, where it
        // would be clipped. The inner jmax keeps the upper limit from dropping below the lower one
        // in a very short view.
        y = juce::jlimit (top0(), juce::jmax (top0(), h - 1), y);
        g.fillRect (0, y, u, 1);
    }

    auto mark = insertMark;

    // When the target is a drop zone, the line behind the last slot shows where the drop would go.
    // groupFrameColour leaves out the frame in that case.
    if (mark.first < 0 && dropTarget.block >= 0 && dropTarget.group >= 0 && dropTarget.tile < 0)
        if (const auto* target = nodeAt (dropTarget); target != nullptr && target->dropZone)
            if (const auto slots = slotCount (dropTarget.block); slots > 0)
                mark = {dropTarget.block, slots};

    if (mark.first < 0 || mark.first >= (int)rows.size())
        return;

    const auto x = slotX (mark.first, mark.second);
    const auto& viewport = rows[(size_t)mark.first].viewport;

    // A slot line scrolled out of the viewport is skipped; otherwise it would run across the card
    // or past the usable width. The 10 px to the left match the reach of insertionInBlock.
    if (x && *x >= juce::jmax (0, viewport.getX() - 10) && *x <= juce::jmin (u, viewport.getRight()))
        g.fillRect (*x, viewport.getY(), 1, viewport.getHeight());
}

// The order of layers matters: scrolled groups first, clipped to the viewport, then thumb, card
// and head, then level bar and outline. What comes later covers what came before.
void BlockRows::paintBlock (juce::Graphics& g, int b, const BlockGeometry& geometry)
{
    const auto& block = blocks[(size_t)b];
    const auto colour = block.colour;
    const bool hasHead = !block.children.empty() && block.children.front().head;

    {
        const juce::Graphics::ScopedSaveState state (g);

        // reduceClipRegion returns false when nothing of the viewport needs painting, and then the
        // groups are skipped.
        if (g.reduceClipRegion (geometry.viewport.getX(), geometry.bounds.getY(), geometry.viewport.getWidth(),
                                geometry.bounds.getHeight()))
        {
            const auto clip = g.getClipBounds();

            // A head is skipped here and painted further down, because it belongs to the card area
            // and must not be clipped to the scrolling viewport.
            for (size_t gi = hasHead ? 1 : 0; gi < geometry.groups.size() && gi < block.children.size(); ++gi)
            {
                const auto& layout = geometry.groups[gi];

                // The strip is tested as well as the group's bounds, so a repaint that touches
                // just the strip still draws it.
                if (layout.bounds.intersects (clip) || layout.strip.intersects (clip))
                    paintGroup (g, b, (int)gi, block.children[gi], layout);
            }
        }
    }

    if (!geometry.hThumbTrack.isEmpty())
    {
        const auto [thumbX, thumbWidth] = thumbOf (geometry);
        g.setColour (juce::Colours::white);
        g.fillRect (
            juce::Rectangle<float> ((float)thumbX, (float)geometry.hThumbTrack.getY() + 4.5f, (float)thumbWidth, 2.0f));
    }

    const auto head = geometry.cardArea.toFloat();
    // The tint fades from 20 percent at the left edge to nothing at 60 percent of the width; on a
    // card area 200 px wide it ends after 120 px.
    g.setGradientFill (juce::ColourGradient (withAlphaByte (colour, 0x33), head.getX(), 0.0f,
                                             withAlphaByte (colour, 0x00), head.getX() + head.getWidth() * 0.6f, 0.0f,
                                             false));
    g.fillRect (geometry.cardArea);
    g.setColour (colour);
    g.fillRect (geometry.cardArea.getX(), geometry.cardArea.getY(), 6, geometry.cardArea.getHeight());

    // Painted after the tint so that it lies on top of it.
    if (hasHead && !geometry.groups.empty())
        paintGroup (g, b, 0, block.children.front(), geometry.groups.front());

    if (block.paint)
        block.paint (g, geometry.card);

    for (size_t i = 0; i < block.items.size(); ++i)
    {
        const auto& item = block.items[i];

        if (!item.paint || !item.bounds)
            continue;

        const auto area = item.bounds (geometry.card);
        // A group below 0 marks the hovered item as the block's own. Items of groups and tiles are
        // numbered from 0 too, so the item index alone would not tell them apart.
        const bool hovered = hoverPath.block == b && hoverPath.group < 0 && hoverPath.item == (int)i;
        const auto spin = spinTimes.find (b);

        if (item.spins && spin != spinTimes.end())
        {
            // One full turn that starts fast and slows down: half way through spinMs, 1 - 0.5^3 =
            // 0.875 of it is done, or 315 degrees. Once t is held at 1 the turn is complete and
            // the item looks as it does at rest, so an old entry in spinTimes does no harm.
            const auto t = juce::jlimit (0.0, 1.0, (klomui::nowMs() - spin->second) / spinMs);
            const auto angle = (float)((1.0 - std::pow (1.0 - t, 3.0)) * juce::MathConstants<double>::twoPi);
            // Limits the rotation to this item; without it the following items would be turned as
            // well.
            const juce::Graphics::ScopedSaveState state (g);
            g.addTransform (
                juce::AffineTransform::rotation (angle, area.toFloat().getCentreX(), area.toFloat().getCentreY()));
            item.paint (g, area, hovered);
        }
        else
        {
            item.paint (g, area, hovered);
        }
    }

    const auto bar = geometry.levelBar;
    g.setColour (withAlphaByte (colour, 0x54));
    g.fillRect (bar);

    if (const auto flash = flashTimes.find (b); flash != flashTimes.end())
    {
        const auto elapsed = klomui::nowMs() - flash->second;

        // An entry past flashMs, or one with a start time still ahead, draws nothing.
        if (elapsed >= 0.0 && elapsed < flashMs)
        {
            // The flash fills 78 percent of the bar at first and falls quickly: half way through
            // it is 0.78 * 0.125, just under 10 percent. The height is measured up from the
            // bottom.
            const auto f = 0.78 * std::pow (1.0 - elapsed / flashMs, 3.0);
            const auto height = (float)(f * bar.getHeight());
            g.setColour (colour);
            g.fillRect (juce::Rectangle<float> ((float)bar.getX(), (float)bar.getBottom() - height,
                                                (float)bar.getWidth(), height));
        }
    }

    g.setColour (colour);
    // A fixed mark 80.6 percent of the way up, a little above the highest point the flash reaches.
    // On a bar 100 px high its top edge is 80.6 px above the bottom.
    g.fillRect (juce::Rectangle<float> ((float)bar.getX(), (float)bar.getBottom() - 0.806f * (float)bar.getHeight(),
                                        (float)bar.getWidth(), 1.0f));

    // A current group, or a current tile inside one, takes the white outline away from the block,
    // so the mark sits on the innermost place.
    const bool groupCurrent =
        std::any_of (block.children.begin(), block.children.end(),
                     [] (const BlockNode& group) { return isCurrent (group) || anyBelowCurrent (group); });
    const bool isTarget = dropTarget == Path{b};
    // Being the drop target outranks being current, and current outranks the quiet colour.
    g.setColour (isTarget                             ? klomui::tone (9)
                 : isCurrent (block) && !groupCurrent ? juce::Colours::white
                                                      : withAlphaByte (colour, 0x73));
    g.drawRect (geometry.cardArea, 1);

    // The block being moved leaves a shade where it was.
    if (blockDropGap >= 0 && pressPath.block == b && !blockCopy && !overExternal && !outsidePanel)
    {
        // Skipped for a copy, since the original then stays, and while the drag is outside the
        // panel.
        g.setColour (withAlphaByte (klomui::tone (0), 0x8C));
        g.fillRoundedRectangle (geometry.bounds.toFloat(), 10.0f);
    }
}

// Used for groups and tiles; the owner path says whose items these are, so that the hover can be
// matched.
void BlockRows::paintItems (juce::Graphics& g, const BlockNode& node, juce::Rectangle<int> area, const Path& owner)
{
    for (size_t i = 0; i < node.items.size(); ++i)
    {
        const auto& item = node.items[i];

        if (!item.paint || !item.bounds)
            continue;

        // For a group the owner has no tile, and the tile of the hover path is then not compared.
        const bool hovered = hoverPath.block == owner.block && hoverPath.group == owner.group &&
                             (owner.tile < 0 || hoverPath.tile == owner.tile) && hoverPath.item == (int)i;
        item.paint (g, item.bounds (area), hovered);
    }
}

void BlockRows::paintGroup (juce::Graphics& g, int b, int gi, const BlockNode& group, const GroupLayout& layout)
{
    const auto colour = group.colour;
    // Special groups have rounded tiles and no caption bands or dividers.
    const bool special = group.head || group.narrow || group.dashed;
    const auto& bounds = layout.bounds;
    // Read once, so that the group and its tiles blink in step.
    const auto now = klomui::nowMs();

    // A group dragged out of the view leaves only its dashed outline behind.
    if (!dragCopy && dragSource == Path{b, gi, -1})
    {
        // Returns with nothing else drawn. This is for a move; with dragCopy set the group keeps
        // its full look.
        g.setColour (withAlphaByte (colour, 0x73));
        dashedOutline (g, bounds.toFloat().reduced (0.5f), 6.0f);
        return;
    }

    // Worked out once for the group, as it calls into the target node and each tile needs the
    // answer.
    const auto affected = tilesDropAffects (b, gi);
    const auto frame = groupFrameColour (b, gi, group);

    paintGroupGround (g, b, gi, group, layout, frame, now);

    if (!special)
        paintCaptionBands (g, group, layout);

    paintGroupCaptions (g, group, layout, special);

    const auto clip = g.getClipBounds();

    // The extra 2 px catch outlines that spill slightly over the tile, such as the dashed one,
    // which is centred on its edge.
    for (size_t t = 0; t < layout.tiles.size() && t < group.children.size(); ++t)
        if (const auto& r = layout.tiles[t]; r.expanded (2).intersects (clip))
            paintTile (g, {b, gi, (int)t}, group.children[t], r, special, affected, now);

    if (!layout.strip.isEmpty())
        paintLayerStrip (g, colour, layout.strip);

    // Drawn after the tiles so that the frame stays unbroken. Dashed groups already have their
    // outline from paintGroupGround, and a head has none.
    if (!group.head && !group.dashed)
    {
        g.setColour (colour);
        g.fillRect (bounds.getX(), bounds.getY(), 3, bounds.getHeight());
        g.setColour (frame);
        g.drawRect (bounds, 1);
    }
}

// Lets the tile under the drag name other tiles of its group that the drop would change; paintTile
// marks them like the target. hoverDescription is void during a file drag, so then the list is
// empty.
std::vector<int> BlockRows::tilesDropAffects (int b, int gi)
{
    if (dropTarget.block == b && dropTarget.group == gi && dropTarget.tile >= 0 && !hoverDescription.isVoid())
        if (const auto* target = nodeAt (dropTarget); target != nullptr && target->dropAffects)
            return target->dropAffects (hoverDescription);

    return {};
}

juce::Colour BlockRows::groupFrameColour (int b, int gi, const BlockNode& group) const
{
    const auto colour = group.colour;
    // A drop zone is framed just when the block has no slots. With slots, paintDropMarks draws a
    // line behind the last one instead.
    const bool groupIsTarget = dropTarget == Path{b, gi} && (!group.dropZone || slotCount (b) == 0);

    // The first match wins: drop target, current, something current inside, then the quiet
    // outline.
    return groupIsTarget             ? klomui::tone (9)
           : isCurrent (group)       ? juce::Colours::white
           : anyBelowCurrent (group) ? colour.interpolatedWith (paleMix, 0.55f)
                                     : withAlphaByte (colour, 0x73);
}

// Lays down what belongs under the tiles, so it has to run before them.
void BlockRows::paintGroupGround (juce::Graphics& g, int b, int gi, const BlockNode& group, const GroupLayout& layout,
                                  juce::Colour frame, double now)
{
    const auto& bounds = layout.bounds;

    if (group.dashed && !group.head)
    {
        g.setColour (frame);
        dashedOutline (g, bounds.toFloat().reduced (0.5f), 6.0f);
    }

    if (group.narrow || group.blinks)
    {
        // A tile index of -1 is the key for the group itself; paintTile looks up the same map with
        // the tile's real index.
        if (const auto blink = blinkTimes.find ({b, gi, -1}); blink != blinkTimes.end())
        {
            g.setColour (group.colour.withAlpha (0.5f * blinkIntensity (now - blink->second)));
            g.fillRect (bounds);
        }
    }

    // The group's painter and items are given the inner area, while blink and outline use the full
    // bounds.
    if (group.paint)
        group.paint (g, layout.inner);

    paintItems (g, group, layout.inner, {b, gi, -1, -1});
}

void BlockRows::paintCaptionBands (juce::Graphics& g, const BlockNode& group, const GroupLayout& layout)
{
    const auto colour = group.colour;
    const int x = layout.bounds.getX(), top = layout.bounds.getY();

    for (const auto& [band, text] : layout.captions)
    {
        if (text.isEmpty())
            continue;

        // Starts 1 px to the right of the band, which leaves the first column free for the
        // divider.
        const auto area = juce::Rectangle<float> ((float)band.getX() + 1.0f, (float)band.getY(),
                                                  (float)band.getWidth() - 1.0f, 26.0f);
        g.setGradientFill (juce::ColourGradient (withAlphaByte (colour, 0x29), area.getX(), 0.0f,
                                                 withAlphaByte (colour, 0x00), area.getRight(), 0.0f, false));
        g.fillRect (area);
    }

    g.setColour (withAlphaByte (colour, 0x73));
    // Closes off the left column in which paintGroupCaptions puts the badge: it starts at x + 3,
    // is 24 wide and so ends right at this line.
    g.fillRect (x + 27, top, 1, groupHeight);

    for (size_t t = 1; t < layout.tiles.size() && t < group.children.size(); ++t)
    {
        const auto& r = layout.tiles[t];

        // A stacked tile gets a line along its top instead of one on its left.
        if (group.children[t].stacked > 0)
        {
            g.fillRect (r.getX(), r.getY(), r.getWidth(), 1);
            continue;
        }

        // A divider runs the full height where a caption starts. Elsewhere it begins 26 px down,
        // below the caption band, so that it does not cut through the text of a caption spanning
        // several tiles: with top = 50 it starts at 76.
        const bool bandStarts = std::any_of (layout.captions.begin(), layout.captions.end(),
                                             [&r] (const auto& band) { return band.first.getX() == r.getX(); });
        const int from = bandStarts ? top : top + 26;
        g.fillRect (r.getX(), from, 1, top + groupHeight - from);
    }
}

void BlockRows::paintGroupCaptions (juce::Graphics& g, const BlockNode& group, const GroupLayout& layout, bool special)
{
    const int x = layout.bounds.getX(), top = layout.bounds.getY();

    g.setColour (klomui::tone (6));
    g.setFont (captionFont());

    for (size_t c = 0; c < layout.captions.size(); ++c)
    {
        const auto& [band, text] = layout.captions[c];

        if (text.isEmpty())
            continue;

        // Captions without an entry in centred are set from the left. They move in 8 px and lose 8
        // px of width, so the right edge stays at the end of the band; text that is too long is
        // cut with an ellipsis.
        if (c < layout.centred.size() && layout.centred[c])
            g.drawText (text, special ? band.translated (0, 3) : band, juce::Justification::centred, true);
        else
            g.drawText (text,
                        juce::Rectangle<int> (band.getX() + 8, band.getY() + 3, band.getWidth() - 8, band.getHeight()),
                        juce::Justification::centredLeft, true);
    }

    // A badge without a showsBadge predicate is shown whenever it has text.
    if (group.badge.isNotEmpty() && (!group.showsBadge || group.showsBadge()))
    {
        g.setFont (badgeFont());
        g.drawText (group.badge, juce::Rectangle<int> (x + 3, top + 25, 24, 15), juce::Justification::centred, false);
    }
}

void BlockRows::paintTile (juce::Graphics& g, const Path& path, const BlockNode& tile, juce::Rectangle<int> r,
                           bool special, const std::vector<int>& affected, double now)
{
    // True for the tile being moved, but not when it is copied. Its content is then left out
    // below, while paintOver still runs.
    const bool dragged = !dragCopy && dragSource == path;

    if (special)
    {
        if (tile.dashed || dragged)
        {
            g.setColour (withAlphaByte (tile.colour, 0x73));
            dashedOutline (g, r.toFloat(), 6.0f);
        }
        else
        {
            g.setColour (tile.colour);
            g.drawRoundedRectangle (r.toFloat().reduced (0.5f), 5.5f, 1.0f);
        }
    }
    else if (tile.dashed && tile.interactive && !tile.centredCaption && tile.caption != " ")
    {
        // A plus sign for an empty place. Each arm starts 4 px before the centre and is 9 px long,
        // so it reaches equally far on both sides.
        const auto centre = r.getCentre();
        g.setColour (withAlphaByte (tile.colour, 0x4C));
        g.fillRect (centre.x - 4, centre.y, 9, 1);
        g.fillRect (centre.x, centre.y - 4, 1, 9);
    }

    if (const auto blink = blinkTimes.find ({path.block, path.group, path.tile}); blink != blinkTimes.end() && !dragged)
    {
        g.setColour (tile.colour.withAlpha (0.5f * blinkIntensity (now - blink->second)));

        // Follows the tile's shape; square tiles keep 1 px free for the dividers.
        if (special)
            g.fillRoundedRectangle (r.toFloat(), 6.0f);
        else
            g.fillRect (r.reduced (1));
    }

    if (tile.paint && !dragged)
        tile.paint (g, r);

    if (tile.paintOver)
        tile.paintOver (g, r);

    if (!dragged)
        paintItems (g, tile, r, path);

    // The tile under the pointer and the ones it named through dropAffects look the same.
    const bool targeted =
        dropTarget == path || std::find (affected.begin(), affected.end(), path.tile) != affected.end();

    if (targeted)
    {
        g.setColour (klomui::tone (9));
        tileOutline (g, r, special);
    }
    else if (isCurrent (tile) || anyBelowCurrent (tile))
    {
        g.setColour (juce::Colours::white);
        tileOutline (g, r, special);
    }

    // Drawn over the white outline of a current tile as well, but not over a drop mark, which has
    // to stay readable during a drag.
    if (!targeted && tile.interactive && hoverPath.block == path.block && hoverPath.group == path.group &&
        hoverPath.tile == path.tile)
    {
        g.setColour (withAlphaByte (tile.colour, 0x80));
        tileOutline (g, r, special);
    }
}

// Draws the strip that updateStripTileAt opens. overStrip brightens it, and that is its sole
// target mark, since itemDragMove clears dropTarget meanwhile.
void BlockRows::paintLayerStrip (juce::Graphics& g, juce::Colour colour, juce::Rectangle<int> strip)
{
    const auto area = strip.toFloat();

    if (overStrip)
    {
        g.setColour (withAlphaByte (colour, 0x24));
        g.fillRoundedRectangle (area, 6.0f);
    }

    g.setColour (overStrip ? colour.interpolatedWith (paleMix, 0.55f) : withAlphaByte (colour, 0x73));
    dashedOutline (g, area, 6.0f);

    const auto plusFont = klomui::font (1, false);
    const auto wordFont = klomui::font (3, true);
    // The sign and the word use different fonts, so both are measured and centred as one. With
    // widths 8 and 40 and the 4 px between them the total is 52, and the text starts 26 px left of
    // the centre.
    const auto plusWidth = plusFont.getStringWidthFloat ("+");
    const auto wordWidth = wordFont.getStringWidthFloat ("LAYER");
    auto x = area.getCentreX() - (plusWidth + 4.0f + wordWidth) / 2.0f;
    g.setColour (klomui::tone (6));
    g.setFont (plusFont);
    g.drawText ("+", juce::Rectangle<float> (x, area.getY(), plusWidth, area.getHeight()), juce::Justification::centred,
                false);
    x += plusWidth + 4.0f;
    g.setFont (wordFont);
    g.drawText ("LAYER", juce::Rectangle<float> (x, area.getY(), wordWidth, area.getHeight()),
                juce::Justification::centred, false);

    if (overStrip)
    {
        g.setColour (klomui::tone (9));
        // Pulled in by 1 px, half the width of the 2 px line, so the ring stays inside the strip.
        g.drawRoundedRectangle (area.reduced (1.0f), 6.0f, 2.0f);
    }
}
