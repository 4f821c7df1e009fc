/*
 * Groups the nine gesture numbers of a pad into families and chooser rows, and draws an icon for
 * eight of them. rowFrom and familyOf search their tables and rotate the hit to the front;
 * drawGestureGlyph sets the colour and hands 1 to 4 to drawEdge and 5 to 8 to drawShake. The
 * tables are function-local statics, built on first use and not written afterwards, so references
 * to them stay valid.
 */
#include "plugin/model/kit/GestureSamples.h"

#include <algorithm>

namespace klom::gesture_samples
{
namespace
{
    const std::vector<std::vector<int>>& families()
    {
        static const std::vector<std::vector<int>> table{{0}, {1, 2, 3, 4}, {5, 6, 7, 8}};
        return table;
    }

    /** Inset of an edge line's ends from the area's sides, for side length s. */
    float endInset (float s, float border)
    {
        // With s = 100 and border 6 the first term is 10 and the second 12, so the inset is 12.
        // Neither term exceeds 0.3 of s.
        return std::max (std::min (std::max (0.1f * s, 4.8f), 0.2f * s), std::min (0.3f * s, 2.0f * border));
    }

    void drawEdge (juce::Graphics& g, float x, float y, float w, float h, int gesture)
    {
        const float border = std::min (0.25f * std::min (w, h), 6.0f);
        const float ly = endInset (h, border);
        juce::Line<float> line;

        if (gesture == 1 || gesture == 2)
        {
            const float lineX = gesture == 1 ? x + border : x + w - border;
            line = {lineX, y + ly, lineX, y + h - ly};
        }
        else
        {
            const float lineY = gesture == 3 ? y + border : y + h - border;
            // Top and bottom lines take their length from the height, so they match the side
            // lines: an area of 200 by 100 gives 76, centred from x + 62 to x + 138. As the inset
            // is at most 0.3 of the height, length is 0 only when the height is, and then the
            // width decides.
            const float length = h - 2.0f * ly;

            if (length != 0.0f)
                line = {x + w / 2.0f - length / 2.0f, lineY, x + w / 2.0f + length / 2.0f, lineY};
            else
            {
                const float lx = endInset (w, border);
                line = {x + lx, lineY, x + w - lx, lineY};
            }
        }

        juce::Path path;
        path.startNewSubPath (line.getStart());
        path.lineTo (line.getEnd());
        g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    void drawShake (juce::Graphics& g, float x, float y, float w, float h, int gesture)
    {
        const float innerW = std::max (w - 3.0f, 0.0f);
        const float innerH = std::max (h - 3.0f, 0.0f);
        const juce::Point<float> centre (x + 1.5f + innerW / 2.0f, y + 1.5f + innerH / 2.0f);
        // Scaled so that the arrow tip, 16.5 units out, lies about 0.32 of the shorter inner side
        // from the centre; with 33 pixels inside, a unit is 0.6375.
        const float unit = std::min (innerW, innerH) * 0.5f * 0.85f * 0.75f / 16.5f;

        // Direction of the shake; up is towards smaller y.
        juce::Point<float> dir;
        switch (gesture)
        {
        case 5:
            dir = {-1.0f, 0.0f};
            break;
        case 6:
            dir = {1.0f, 0.0f};
            break;
        case 7:
            dir = {0.0f, -1.0f};
            break;
        default:
            dir = {0.0f, 1.0f};
            break;
        }
        // A quarter turn of dir, along which the triangle's base spreads: for up, (0, -1), it is
        // (1, 0).
        const juce::Point<float> side (-dir.y, dir.x);

        const auto tip = centre + dir * (16.5f * unit);
        const auto base = centre + dir * (8.5f * unit);

        juce::Path path;
        path.addTriangle (tip, base + side * (4.6f * unit), base - side * (4.6f * unit));

        const float radius = std::max (2.9f * unit, 1.0f);
        path.addEllipse (centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
        g.fillPath (path);
    }
} // namespace

const std::vector<GestureRow>& gestureRows()
{
    static const std::vector<GestureRow> rows{{"TOUCH", {0}}, {"SLIDE", {3, 4, 1, 2}}, {"SHAKE", {7, 8, 5, 6}}};
    return rows;
}

std::vector<int> rowFrom (int gesture)
{
    for (const auto& row : gestureRows())
    {
        const auto found = std::find (row.gestures.begin(), row.gestures.end(), gesture);

        if (found == row.gestures.end())
            continue;

        // For gesture 1 the row 3, 4, 1, 2 becomes 1, 2, 3, 4. Each row is itself a rotation of
        // its family, so the result equals that of familyOf until one of the tables is reordered.
        std::vector<int> rotated (found, row.gestures.end());
        rotated.insert (rotated.end(), row.gestures.begin(), found);
        return rotated;
    }

    return {gesture};
}

std::vector<int> familyOf (int gesture)
{
    for (const auto& family : families())
    {
        const auto found = std::find (family.begin(), family.end(), gesture);

        if (found == family.end())
            continue;

        std::vector<int> rotated (found, family.end());
        rotated.insert (rotated.end(), family.begin(), found);
        return rotated;
    }

    return {gesture};
}

void drawGestureGlyph (juce::Graphics& g, juce::Rectangle<int> area, int gesture, juce::Colour colour)
{
    if (gesture <= 0 || gesture > 8 || g.isClipEmpty())
        return;

    const auto r = area.toFloat();
    g.setColour (colour.interpolatedWith (juce::Colour (247, 246, 250), 0.55f));

    if (gesture <= 4)
        drawEdge (g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), gesture);
    else
        drawShake (g, r.getX(), r.getY(), r.getWidth(), r.getHeight(), gesture);
}
} // namespace klom::gesture_samples
