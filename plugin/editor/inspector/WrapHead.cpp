/*
 * Lays out two lists of controls in lines by one shared calculation. breakLines decides which
 * items share a line and how wide they are; resized turns that into bounds and getNaturalSize into
 * a height, so the two agree for the same width. The lines point at the entries of leftItems and
 * rightItems and are valid just while those lists stay unchanged.
 */
#include "plugin/editor/inspector/WrapHead.h"

// Reads the component without a check, so callers must first skip items that have none.
int InspectorWrapHead::widthOf (const Item& item) const
{
    if (item.width > 0)
        return item.width;

    return klomui::naturalSize (*item.component, {-1, item.height}).x;
}

std::vector<InspectorWrapHead::Line> InspectorWrapHead::breakLines (int width) const
{
    std::vector<Line> lines;

    for (const auto& item : leftItems)
    {
        if (item.component == nullptr || !item.component->isVisible())
            continue;

        const auto w = widthOf (item);

        // With a width of 200 and items of 90, 90 and 30, the first two take 188 and the third,
        // needing 226, opens a line. An item wider than the whole width still gets a line to
        // itself.
        if (lines.empty() || width < w + lines.back().leftWidth + gap)
            lines.emplace_back();

        auto& line = lines.back();
        line.leftWidth += w + (line.left.empty() ? 0 : gap);
        line.left.emplace_back (&item, w);
    }

    if (lines.empty())
        lines.emplace_back();

    // Lines made for the left items take right items at their right edge; a
    // line opened for right items fills from the left unless one keeps right.
    const auto leftLines = lines.size();

    for (const auto& item : rightItems)
    {
        if (item.component == nullptr || !item.component->isVisible())
            continue;

        const auto w = widthOf (item);
        const auto usedNow = lines.back().leftWidth + lines.back().rightWidth +
                             (!lines.back().left.empty() && !lines.back().right.empty() ? gap : 0);

        // A line with nothing on it takes the item whatever its width, which avoids leaving a
        // blank line above.
        if (usedNow != 0 && width < usedNow + w + gap)
            lines.emplace_back();

        auto& line = lines.back();
        // The blank line made when there are no left items counts as a left line, so right items
        // on it still go to the right edge.
        const bool toRight = lines.size() <= leftLines || item.keepRight;
        auto& part = toRight ? line.right : line.left;
        auto& partWidth = toRight ? line.rightWidth : line.leftWidth;
        partWidth += w + (part.empty() ? 0 : gap);
        part.emplace_back (&item, w);
    }

    return lines;
}

void InspectorWrapHead::resized()
{
    const auto lines = breakLines (getWidth());

    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto top = linePitch * (int)i;
        const auto placeRun = [&] (const std::vector<std::pair<const Item*, int>>& run, int x)
        {
            for (const auto& [item, w] : run)
            {
                // Items are centred in their line: one 22 px high sits 3 px down, at y = 35 on the
                // second line.
                item->component->setBounds (x, top + (lineHeight - item->height) / 2, w, item->height);
                x += w + gap;
            }
        };

        placeRun (lines[i].left, 0);
        placeRun (lines[i].right, getWidth() - lines[i].rightWidth);
    }
}

juce::Point<int> InspectorWrapHead::getNaturalSize (klomui::SizeHint hint)
{
    const auto width = hint.width > 0 ? hint.width : getWidth();
    // The space after the last line is taken off: two lines give 64 - 4 = 60. As breakLines
    // returns at least one line, the height is 28 or more.
    return {width, linePitch * (int)breakLines (width).size() - (linePitch - lineHeight)};
}
