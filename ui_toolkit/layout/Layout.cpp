/*
 * Sizes and positions components from requests kept in their property sets, so a plain
 * juce::Component can act as a frame or a child. Calls such as place, column and align only record
 * requests; layout reads them back, picks the wrapped, stacked or linear arrangement, sets the
 * children's bounds and descends into each child. A parallel path through naturalSize answers how
 * large a component wants to be under a partial hint, and layout uses it for children that ask for
 * their natural size. Recording a request does not move anything by itself: it shows once layout
 * runs again.
 */
#include "ui_toolkit/layout/Layout.h"

#include "ui_toolkit/LayoutProperties.h"

#include <algorithm>
#include <climits>
#include <optional>

namespace klomui
{
namespace
{
    namespace id = detail::id;

    constexpr int unbounded = INT_MAX;

    // Bit values, so one integer property can name several edges at once. The same bits serve a
    // frame's flushed padding and a child's bleeding.
    enum Edge
    {
        leftEdge = 1,
        topEdge = 2,
        rightEdge = 4,
        bottomEdge = 8,
    };

    // The fallback applies only to a property that was never set; a stored 0 is returned as 0.
    int intOf (const juce::Component& c, const juce::Identifier& key, int fallback)
    {
        if (const auto* value = c.getProperties().getVarPointer (key))
            return (int)*value;
        return fallback;
    }

    bool boolOf (const juce::Component& c, const juce::Identifier& key)
    {
        if (const auto* value = c.getProperties().getVarPointer (key))
            return (bool)*value;
        return false;
    }

    bool isFrame (const juce::Component& c) { return boolOf (c, id::frame); }

    /** A child's limits in one dimension; a minimum always wins over a smaller maximum. */
    struct Range
    {
        int min = 0;
        int max = unbounded;

        int clamp (int v) const { return std::max (min, std::min (v, max)); }
    };

    Range readRange (const juce::Component& c, const juce::Identifier& minKey, const juce::Identifier& maxKey)
    {
        Range range;
        range.min = intOf (c, minKey, 0);
        // The maximum is raised to the minimum, so a minimum of 80 with a maximum of 50 becomes
        // 80..80. Without a stored maximum the range stays unbounded.
        if (const auto* max = c.getProperties().getVarPointer (maxKey))
            range.max = std::max ((int)*max, range.min);
        return range;
    }

    Range widthRange (const juce::Component& c) { return readRange (c, id::minWidth, id::maxWidth); }
    Range heightRange (const juce::Component& c) { return readRange (c, id::minHeight, id::maxHeight); }
    Size widthOf (const juce::Component& c) { return readSize (c, id::widthKind, id::widthPx); }
    Size heightOf (const juce::Component& c) { return readSize (c, id::heightKind, id::heightPx); }

    // 0 is the start, 1 the centre and 2 the end; other values act like 0. Centring in 9 free
    // pixels gives 4. Callers pass only positive free space, so content that overflows begins at
    // the leading edge.
    int alignOffset (int alignment, int free)
    {
        if (alignment == 2)
            return free;
        if (alignment == 1)
            return free / 2;
        return 0;
    }

    /** The hint a child is measured with when one dimension is not yet known:
        only a fixed request of the other dimension is offered. */
    int fixedOrUnbounded (Size size) { return size.kind == Size::fixedKind ? size.px : -1; }

    void layoutWrapped (juce::Component& frame, const FrameSpec& spec, int innerWidth)
    {
        const auto children = placedChildren (frame);
        const auto rows = wrapRows (frame, spec, innerWidth);

        for (size_t i = 0; i < children.size(); ++i)
        {
            // The indices match because wrapRows walks placedChildren in the same order. Its
            // bounds start at 0,0 inside the padding, hence the translation.
            children[i]->setBounds (rows.bounds[i].translated (spec.padding.getLeft(), spec.padding.getTop()));
            // setBounds calls resized only when the size changes, and only some components answer
            // it with a layout. The explicit call also reaches children of unchanged size and
            // plain components marked as frames.
            layout (*children[i]);
        }
    }

    // Children share one inner area and may overlap, so each is sized and aligned on its own. Here
    // alignAlong acts horizontally and alignAcross vertically.
    void layoutStack (juce::Component& frame, const FrameSpec& spec, int innerWidth, int innerHeight)
    {
        for (auto* child : placedChildren (frame))
        {
            const auto widthRequest = widthOf (*child);
            const auto heightRequest = heightOf (*child);

            auto width = widthRequest.kind == Size::fillKind ? innerWidth
                         : widthRequest.kind == Size::fixedKind
                             ? widthRequest.px
                             : naturalSize (*child, {-1, fixedOrUnbounded (heightRequest)}).x;
            width = widthRange (*child).clamp (width);

            // Width has to be settled and clamped first: a natural height is measured at that
            // width, which matters for content that grows taller when narrow.
            auto height = heightRequest.kind == Size::fixedKind  ? heightRequest.px
                          : heightRequest.kind == Size::fillKind ? innerHeight
                                                                 : naturalSize (*child, {width, -1}).y;
            height = heightRange (*child).clamp (height);

            const auto x =
                spec.padding.getLeft() + (width < innerWidth ? alignOffset (spec.alignAlong, innerWidth - width) : 0);
            const auto y = spec.padding.getTop() +
                           (height < innerHeight ? alignOffset (spec.alignAcross, innerHeight - height) : 0);

            child->setBounds (x, y, width, height);
            layout (*child);
        }
    }

    // One child's state while a line is being solved, in main and cross terms so that rows and
    // columns share one algorithm. Once `resolved` is set, mainSize is final.
    struct Item
    {
        juce::Component* child;
        Size main, cross;
        Range mainRange, crossRange;
        int mainSize = 0;
        int crossSize = 0;
        bool resolved = false;
    };

    // Works in passes: cross sizes, then fixed and natural main sizes, then the shares of the fill
    // children, then positions. The order matters, because natural main sizes are measured against
    // the cross size and the shares need to know what the other children left over.
    void layoutLine (juce::Component& frame, const FrameSpec& spec, int innerWidth, int innerHeight)
    {
        const auto row = spec.isRow;
        const auto mainInner = row ? innerWidth : innerHeight;
        const auto crossInner = row ? innerHeight : innerWidth;

        std::vector<Item> items;
        for (auto* child : placedChildren (frame))
        {
            const auto width = widthOf (*child), height = heightOf (*child);
            const auto wRange = widthRange (*child), hRange = heightRange (*child);
            items.push_back (
                {child, row ? width : height, row ? height : width, row ? wRange : hRange, row ? hRange : wRange});
        }

        if (items.empty())
            return;

        for (auto& item : items)
        {
            int cross = 0;
            if (item.cross.kind == Size::fixedKind)
                cross = item.cross.px;
            else if (item.cross.kind == Size::naturalKind)
            {
                // Measured without a hint, as the main size is still unknown. In a row this is
                // provisional and is replaced once the width is final.
                const auto natural = naturalSize (*item.child, {});
                cross = row ? natural.y : natural.x;
            }
            else if (item.cross.kind == Size::fillKind)
                cross = crossInner;

            item.crossSize = item.crossRange.clamp (cross);
        }

        // Gaps come off before any child does: three children with a gap of 8 in 300 px leave 284.
        // The value turns negative when the children do not fit.
        auto remaining = mainInner - spec.gap * ((int)items.size() - 1);

        for (auto& item : items)
        {
            if (item.main.kind == Size::fillKind)
                continue;

            int main = item.main.px;
            // The cross size goes in as the hint, so a column measures each natural height at the
            // width the child was just given.
            if (item.main.kind != Size::fixedKind)
                main = row ? naturalSize (*item.child, {-1, item.crossSize}).x
                           : naturalSize (*item.child, {item.crossSize, -1}).y;

            item.mainSize = item.mainRange.clamp (main);
            item.resolved = true;
            remaining -= item.mainSize;
        }

        // Fill children share what is left; one that its limits hold to another
        // size takes that size and the rest share again.
        int leftover = remaining;
        // With 300 px for three fill children, one of them with a minimum of 160, the first share
        // is 100; the limited child takes 160 and the others then get 70 each. Only one child is
        // settled per round because doing so changes the share for the rest. Each round settles a
        // child or leaves the loop, so it ends.
        for (;;)
        {
            const auto unresolved =
                (int)std::count_if (items.begin(), items.end(), [] (const Item& i) { return !i.resolved; });
            if (unresolved == 0)
            {
                // Reached when there are no fill children or when limits settled all of them. Only
                // here can free space remain for alignAlong to distribute.
                leftover = remaining;
                break;
            }

            // An overflowing line offers its fill children 0 px, not a negative size; their
            // minimums can still hold them open.
            const auto share = std::max (remaining, 0);
            const auto each = share / unresolved;

            auto clampedOne = false;
            for (auto& item : items)
            {
                if (item.resolved)
                    continue;

                if (const auto v = item.mainRange.clamp (each); v != each)
                {
                    item.mainSize = v;
                    item.resolved = true;
                    remaining -= v;
                    clampedOne = true;
                    break;
                }
            }

            if (clampedOne)
                continue;

            // The pixels that do not divide evenly go to the first fill children.
            auto extra = share % unresolved;
            // 200 px over three children is 66 each with 2 over, giving 67, 67 and 66.
            for (auto& item : items)
            {
                if (item.resolved)
                    continue;
                item.mainSize = each + (extra > 0 ? 1 : 0);
                extra = std::max (extra - 1, 0);
                item.resolved = true;
            }
            // The bracketed sum equals share, so this is 0, or negative when the line overflows.
            // Either way the line starts at the padding.
            leftover = remaining - (each * unresolved + share % unresolved);
            break;
        }

        const auto mainStart = row ? spec.padding.getLeft() : spec.padding.getTop();
        const auto crossStart = row ? spec.padding.getTop() : spec.padding.getLeft();
        // The line moves as one group: with 40 px left over, centring starts it 20 px past the
        // padding.
        auto pos = mainStart + (leftover > 0 ? alignOffset (spec.alignAlong, leftover) : 0);

        const auto frameWidth = frame.getWidth(), frameHeight = frame.getHeight();

        for (auto& item : items)
        {
            // Text that wraps grows taller once its final width is known.
            if (row && item.cross.kind == Size::naturalKind)
                item.crossSize = item.crossRange.clamp (naturalSize (*item.child, {item.mainSize, -1}).y);

            const auto crossPos =
                crossStart +
                (item.crossSize < crossInner ? alignOffset (spec.alignAcross, crossInner - item.crossSize) : 0);

            auto x = row ? pos : crossPos;
            auto y = row ? crossPos : pos;
            auto w = row ? item.mainSize : item.crossSize;
            auto h = row ? item.crossSize : item.mainSize;

            // Bleeding stretches a child through the padding to the frame's own edge while its
            // opposite edge stays put: x 8 and width 100 with a left bleed become x 0 and width
            // 108. Only the child's bounds change; pos still advances by mainSize, so its
            // neighbours do not move.
            const auto bleed = intOf (*item.child, id::bleedEdges, 0);
            if (bleed & leftEdge)
            {
                w = std::max (x + w, 0);
                x = 0;
            }
            if (bleed & topEdge)
            {
                h = std::max (y + h, 0);
                y = 0;
            }
            // Handled after the left edge, so a child that bleeds both ways starts at 0 and spans
            // the whole frame. Limiting x to the frame width keeps the resulting width from going
            // negative.
            if (bleed & rightEdge)
            {
                x = std::min (x, frameWidth);
                w = frameWidth - x;
            }
            if (bleed & bottomEdge)
            {
                y = std::min (y, frameHeight);
                h = frameHeight - y;
            }

            item.child->setBounds (x, y, w, h);
            layout (*item.child);
            pos += item.mainSize + spec.gap;
        }
    }

    // Overlapping children need room for the widest and the tallest, not for a sum; the two may
    // come from different children. No frame size is known here, so fill children count with their
    // natural size.
    juce::Point<int> stackNaturalSize (const juce::Component& frame, const FrameSpec& spec)
    {
        int widest = 0, tallest = 0;

        for (auto* child : placedChildren (frame))
        {
            const auto widthRequest = widthOf (*child), heightRequest = heightOf (*child);
            const SizeHint hint{fixedOrUnbounded (widthRequest), fixedOrUnbounded (heightRequest)};

            // Measured only when a dimension is not fixed.
            juce::Point<int> natural;
            if (widthRequest.kind != Size::fixedKind || heightRequest.kind != Size::fixedKind)
                natural = naturalSize (*child, hint);

            const auto width = widthRequest.kind != Size::fixedKind ? natural.x : widthRequest.px;
            const auto height = heightRequest.kind != Size::fixedKind ? natural.y : heightRequest.px;

            widest = std::max (widest, widthRange (*child).clamp (width));
            tallest = std::max (tallest, heightRange (*child).clamp (height));
        }

        return {widest + spec.padding.getLeftAndRight(), tallest + spec.padding.getTopAndBottom()};
    }

    // Only the hint's width is used. A row of known width takes two passes: the first finds what
    // is left for fill children, the second measures every child, so that heights can reflect
    // those widths.
    juce::Point<int> lineNaturalSize (const juce::Component& frame, const FrameSpec& spec, SizeHint hint)
    {
        const auto children = placedChildren (frame);
        const auto n = (int)children.size();
        // -1 marks an unknown width and is passed on to children as such. A hint narrower than the
        // padding gives 0, which still counts as known.
        const auto innerWidth = hint.width >= 1 ? std::max (hint.width - spec.padding.getLeftAndRight(), 0) : -1;

        // Stays -1 for a column, an unknown width or a row without fill children.
        int fillShare = -1;
        if (spec.isRow && innerWidth >= 0 && n > 0)
        {
            int used = spec.gap * (n - 1);
            int fills = 0;

            for (auto* child : children)
            {
                const auto widthRequest = widthOf (*child);
                if (widthRequest.kind == Size::fillKind)
                {
                    ++fills;
                    continue;
                }

                const auto width = widthRequest.kind == Size::fixedKind
                                       ? widthRequest.px
                                       : naturalSize (*child, {-1, fixedOrUnbounded (heightOf (*child))}).x;
                used += widthRange (*child).clamp (width);
            }

            // With 300 px inside, a gap of 10, one fixed child of 100 and two fill children, 120
            // px are used and each fill child is measured at 90.
            if (fills > 0)
                fillShare = std::max (innerWidth - used, 0) / fills;
        }

        int mainSum = 0, crossMax = 0;

        for (auto* child : children)
        {
            const auto widthRequest = widthOf (*child), heightRequest = heightOf (*child);

            SizeHint childHint{-1, fixedOrUnbounded (heightRequest)};
            if (widthRequest.kind == Size::fixedKind)
                childHint.width = widthRequest.px;
            else if (widthRequest.kind == Size::fillKind)
                childHint.width = spec.isRow ? fillShare : innerWidth;

            const auto natural = naturalSize (*child, childHint);
            const auto width =
                widthRange (*child).clamp (widthRequest.kind != Size::fixedKind ? natural.x : widthRequest.px);
            const auto height =
                heightRange (*child).clamp (heightRequest.kind != Size::fixedKind ? natural.y : heightRequest.px);

            mainSum += spec.isRow ? width : height;
            crossMax = std::max (crossMax, spec.isRow ? height : width);
        }

        const auto main = mainSum + (n > 0 ? spec.gap * (n - 1) : 0);

        if (spec.isRow)
            return {main + spec.padding.getLeftAndRight(), crossMax + spec.padding.getTopAndBottom()};

        return {crossMax + spec.padding.getLeftAndRight(), main + spec.padding.getTopAndBottom()};
    }
} // namespace

// Kind and pixels are stored as a pair that readSize reads back. The method can be const because
// it changes the child's properties, not the handle, and returning the handle lets calls be
// chained.
Placed Placed::width (Size size) const
{
    child->getProperties().set (id::widthKind, size.kind);
    child->getProperties().set (id::widthPx, size.px);
    return *this;
}

Placed Placed::height (Size size) const
{
    child->getProperties().set (id::heightKind, size.kind);
    child->getProperties().set (id::heightPx, size.px);
    return *this;
}

// Placing a child again moves it to the end of the order and keeps its size requests. The frame
// does not take ownership, so the caller must keep the child alive.
Placed place (juce::Component& frame, juce::Component& child)
{
    // addChildComponent does not make a child visible, and placedChildren skips hidden ones.
    child.setVisible (true);

    if (child.getParentComponent() != &frame)
        frame.addChildComponent (child, -1);

    // The counter is kept on the frame and only grows here, so layout order follows the order of
    // place calls and is unaffected by changes to the z-order.
    const auto order = intOf (frame, id::nextOrder, 0);
    frame.getProperties().set (id::nextOrder, order + 1);

    auto& properties = child.getProperties();
    properties.set (id::placed, true);
    properties.set (id::order, order);

    // The fill default is written only when no request exists, so a size set earlier survives.
    if (!properties.contains (id::widthKind))
    {
        properties.set (id::widthKind, (int)Size::fillKind);
        properties.set (id::widthPx, 0);
    }

    if (!properties.contains (id::heightKind))
    {
        properties.set (id::heightKind, (int)Size::fillKind);
        properties.set (id::heightPx, 0);
    }

    return {&child};
}

// A component that is already a frame is returned unchanged, so calling this on a row leaves it a
// row.
FrameRef column (juce::Component& component)
{
    if (!isFrame (component))
    {
        component.getProperties().set (id::frame, true);
        component.getProperties().set (id::isRow, false);
    }

    return {&component};
}

// Both values use alignOffset's scale: 0 start, 1 centre, 2 end.
FrameRef align (FrameRef frame, int along, int across)
{
    frame.frame->getProperties().set (id::alignAlong, along);
    frame.frame->getProperties().set (id::alignAcross, across);
    return frame;
}

// Read afresh for each layout and each measurement, so a property change needs no cache to be
// cleared.
FrameSpec readFrameSpec (const juce::Component& frame)
{
    FrameSpec spec;
    spec.isRow = boolOf (frame, id::isRow);
    // Wrapping counts only for rows; on a column the property has no effect.
    spec.wrap = spec.isRow && boolOf (frame, id::wrap);
    spec.stack = boolOf (frame, id::stack);

    // Slots past the scale have no size of their own: they space like no slot.
    const auto slot = intOf (frame, id::gapSlot, -1);
    spec.gap = slot >= 0 && slot < (int)tokens::gaps.size() ? tokens::gaps[(size_t)slot] : 0;

    // Padding equals the gap except on flushed edges, and 15 sets all four Edge bits. Flush edges
    // of 5, left and right, with a gap of 8 leave 8 px at the top and bottom and none at the
    // sides.
    const auto flushEdges = boolOf (frame, id::flush) ? 15 : intOf (frame, id::flushEdges, 0);
    const auto edge = [&] (int bit) { return (flushEdges & bit) != 0 ? 0 : spec.gap; };
    // The order is top, left, bottom, right, which differs from the order of the Edge bits.
    spec.padding = {edge (topEdge), edge (leftEdge), edge (bottomEdge), edge (rightEdge)};

    spec.alignAlong = intOf (frame, id::alignAlong, 0);
    spec.alignAcross = intOf (frame, id::alignAcross, 0);
    return spec;
}

// Hidden children take neither space nor a gap, and children that never went through place are
// left where they are. The stored order decides the sequence; the stable sort keeps equal orders
// in child-list order.
std::vector<juce::Component*> placedChildren (const juce::Component& frame)
{
    std::vector<std::pair<int, juce::Component*>> placed;
    for (auto* child : frame.getChildren())
        if (child->isVisible() && boolOf (*child, id::placed))
            placed.emplace_back (intOf (*child, id::order, 0), child);

    std::stable_sort (placed.begin(), placed.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<juce::Component*> children;
    children.reserve (placed.size());
    for (const auto& entry : placed)
        children.push_back (entry.second);
    return children;
}

// Without a stored kind a child fills, the same default that place writes.
Size readSize (const juce::Component& component, const juce::Identifier& kindKey, const juce::Identifier& pxKey)
{
    return {intOf (component, kindKey, Size::fillKind), intOf (component, pxKey, 0)};
}

// Used both to place rows and to measure a wrapped frame, so at the same width the measured height
// and the actual line breaks agree. The bounds are relative to the padded area and follow
// placedChildren's order.
WrappedRows wrapRows (const juce::Component& frame, const FrameSpec& spec, int innerWidth)
{
    const auto children = placedChildren (frame);
    const auto gap = spec.gap;

    // Fill children share equal columns, as many as fit at the largest minimum.
    std::optional<int> largestFillMinimum;
    for (auto* child : children)
        if (widthOf (*child).kind == Size::fillKind)
            largestFillMinimum = std::max (largestFillMinimum.value_or (INT_MIN), intOf (*child, id::minWidth, 0));

    int fillWidth = 0;
    if (largestFillMinimum)
    {
        const auto minimum = *largestFillMinimum;
        // The gap is added to the width because n columns have only n - 1 gaps: 320 px with a gap
        // of 10 and a minimum of 100 gives 330 / 110 = 3 columns of 100 px. A minimum below 1
        // means one full-width column, which also avoids dividing by zero when the gap is 0.
        const auto columns = minimum < 1 ? 1 : std::max (1, (innerWidth + gap) / (minimum + gap));
        fillWidth = (innerWidth - gap * (columns - 1)) / columns;
        if (fillWidth < 1)
            fillWidth = 0;
    }

    std::vector<juce::Point<int>> sizes;
    for (auto* child : children)
    {
        const auto widthRequest = widthOf (*child), heightRequest = heightOf (*child);

        auto width = widthRequest.kind == Size::fixedKind ? widthRequest.px
                     : widthRequest.kind == Size::fillKind
                         ? fillWidth
                         : naturalSize (*child, {-1, fixedOrUnbounded (heightRequest)}).x;
        width = widthRange (*child).clamp (width);

        // A fill height is measured like a natural one, because a line's height is only known from
        // the children in it.
        auto height = heightRequest.kind == Size::fixedKind ? heightRequest.px : naturalSize (*child, {width, -1}).y;
        height = heightRange (*child).clamp (height);

        sizes.emplace_back (width, height);
    }

    WrappedRows result;
    result.bounds.resize (children.size());

    int y = 0;
    size_t first = 0;
    while (first < sizes.size())
    {
        // A line always takes its first child, however wide.
        auto lineWidth = sizes[first].x;
        auto lineHeight = sizes[first].y;
        auto end = first + 1;
        // Widths of 100, 100 and 150 with a gap of 10 in 300 px: the first two take 210, the third
        // would bring it to 370 and so opens the next line.
        while (end < sizes.size() && lineWidth + gap + sizes[end].x <= innerWidth)
        {
            lineWidth += gap + sizes[end].x;
            lineHeight = std::max (lineHeight, sizes[end].y);
            ++end;
        }

        const auto free = innerWidth - lineWidth;
        auto x = free > 0 ? alignOffset (spec.alignAlong, free) : 0;

        for (auto i = first; i < end; ++i)
        {
            const auto [width, height] = sizes[i];
            // Alignment across works within the line's own height, set by its tallest child, not
            // within the frame.
            const auto offset = height < lineHeight ? alignOffset (spec.alignAcross, lineHeight - height) : 0;
            result.bounds[i] = {x, y + offset, width, height};
            x += width + gap;
        }

        // Taken before the gap is added, so the last line leaves no trailing gap: lines of 20 and
        // 30 with a gap of 10 total 60.
        result.totalHeight = y + lineHeight;
        y += lineHeight + gap;
        first = end;
    }

    return result;
}

void layout (juce::Component& component)
{
    // Components that are not frames end the recursion here.
    if (!isFrame (component))
        return;

    const auto spec = readFrameSpec (component);
    const auto innerWidth = component.getWidth() - spec.padding.getLeftAndRight();
    const auto innerHeight = component.getHeight() - spec.padding.getTopAndBottom();

    // Wrap wins over stack when both are set. frameNaturalSize tests them in the same order, so a
    // frame is measured by the arrangement it will be laid out with.
    if (spec.wrap)
        layoutWrapped (component, spec, innerWidth);
    else if (spec.stack)
        layoutStack (component, spec, innerWidth, innerHeight);
    else
        layoutLine (component, spec, innerWidth, innerHeight);
}

// Measurable is asked first, so a component's own measurement takes precedence over its frame
// property. The hint is advisory: a label, for example, ignores it.
juce::Point<int> naturalSize (juce::Component& component, SizeHint hint)
{
    if (auto* measurable = dynamic_cast<Measurable*> (&component))
        return measurable->getNaturalSize (hint);

    if (isFrame (component))
        return frameNaturalSize (component, hint);

    if (auto* button = dynamic_cast<juce::TextButton*> (&component))
    {
        const auto height = hint.height > 0 ? hint.height : std::max (button->getHeight(), 1);
        return {button->getBestWidthForHeight (height), height};
    }

    if (auto* label = dynamic_cast<juce::Label*> (&component))
    {
        const auto font = label->getFont();
        const auto border = label->getBorderSize();
        // Rounded up so that a fractional text width does not leave the label a pixel short.
        return {(int)std::ceil (font.getStringWidthFloat (label->getText())) + border.getLeftAndRight(),
                juce::roundToInt (font.getHeight()) + border.getTopAndBottom()};
    }

    // Other components count with their current size, so one that was never given a size measures
    // 0 by 0.
    return {component.getWidth(), component.getHeight()};
}

juce::Point<int> frameNaturalSize (juce::Component& frame, SizeHint hint)
{
    const auto spec = readFrameSpec (frame);

    if (spec.wrap)
    {
        // A wrapped frame's height depends on its width, so without a hint the current width
        // stands in. The width itself is returned unchanged, not shrunk to the rows.
        const auto width = hint.width >= 1 ? hint.width : frame.getWidth();
        const auto innerWidth = std::max (width - spec.padding.getLeftAndRight(), 0);
        return {width,
                spec.padding.getTop() + wrapRows (frame, spec, innerWidth).totalHeight + spec.padding.getBottom()};
    }

    if (spec.stack)
        return stackNaturalSize (frame, spec);

    return lineNaturalSize (frame, spec, hint);
}
} // namespace klomui
