/*
 * Holds the icon shapes as small lists of drawing steps and paints them at the size asked for. A
 * name is looked up in a table built on first use, its steps are merged into one path on a 24 unit
 * grid, and that path is cached by name. Drawing then only scales and places the cached path, so
 * colour and size stay with the caller. The die face is built directly on each call and bypasses
 * both table and cache.
 */
#include "ui_toolkit/icons/Icons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
using P = IconPrimitive;

// These four helpers fill IconPrimitive by position, so they depend on the order of its fields.
P line (const char* svg) { return {P::path, svg}; }
P box (float x, float y, float w, float h, float r) { return {P::roundedRect, nullptr, x, y, w, h, r}; }
P dot (float x, float y, float r) { return {P::circle, nullptr, x, y, 0.0f, 0.0f, r}; }
// The angle travels in r, the field that holds a radius for the round shapes.
P glyph (const char* svg, float degrees) { return {P::glyph, svg, 0.0f, 0.0f, 0.0f, 0.0f, degrees}; }

const char* const speakerBody = "M11 5 6 9H3v6h3l5 4z";
const char* const magnifier = "m21 21-5-5";
const char* const linkEnds = "M9 17H7a5 5 0 0 1 0-10h2M15 7h2a5 5 0 0 1 0 10h-2";

std::map<juce::String, std::vector<IconPrimitive>> buildTable()
{
    std::map<juce::String, std::vector<IconPrimitive>> table;
    // emplace keeps the first entry, so adding a name a second time would leave the earlier icon
    // in place.
    const auto add = [&table] (const char* name, std::vector<IconPrimitive> primitives)
    { table.emplace (name, std::move (primitives)); };

    add ("undo", {line ("M9 14 4 9l5-5"), line ("M4 9h10.5a5.5 5.5 0 0 1 0 11H11")});
    add ("redo", {line ("m15 14 5-5-5-5"), line ("M20 9H9.5a5.5 5.5 0 0 0 0 11H13")});
    add ("save", {line ("M5 3h11l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z"), line ("M7 3v5h8V3"),
                  line ("M7 21v-7h10v7")});
    add ("folder", {line ("M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z")});
    add ("home", {line ("M3 11 12 3l9 8"), line ("M5 9.5V20h5v-6h4v6h5V9.5")});
    add ("chevL", {line ("m15 18-6-6 6-6")});
    add ("chevR", {line ("m9 18 6-6-6-6")});
    add ("chevD", {line ("m6 9 6 6 6-6")});
    add ("chevU", {line ("m6 15 6-6 6 6")});
    add ("up", {line ("M12 19V5"), line ("m5 12 7-7 7 7")});
    add ("gear",
         {dot (12.0f, 12.0f, 3.0f),
          line ("M9.93 2.73L14.07 2.73 14.47 5.45 14.89 5.62 17.09 3.98 20.02 6.91 18.38 9.11 18.55 9.53 21.27 9.93 "
                "21.27 14.07 18.55 14.47 18.38 14.89 20.02 17.09 17.09 20.02 14.89 18.38 14.47 18.55 14.07 21.27 "
                "9.93 21.27 9.53 18.55 9.11 18.38 6.91 20.02 3.98 17.09 5.62 14.89 5.45 14.47 2.73 14.07 2.73 9.93 "
                "5.45 9.53 5.62 9.11 3.98 6.91 6.91 3.98 9.11 5.62 9.53 5.45Z")});
    add ("expand", {line ("M15 3h6v6M9 21H3v-6M21 3l-7 7M3 21l7-7")});
    add ("shrink", {line ("M4 14h6v6M20 10h-6V4M14 10l7-7M3 21l7-7")});
    add ("speaker", {line (speakerBody), line ("M15.5 8.5a5 5 0 0 1 0 7"), line ("M18.5 5.5a9 9 0 0 1 0 13")});
    add ("mute", {line (speakerBody), line ("m16 9 6 6m0-6-6 6")});
    add ("grid", {box (4.0f, 4.0f, 7.0f, 7.0f, 1.0f), box (13.0f, 4.0f, 7.0f, 7.0f, 1.0f),
                  box (4.0f, 13.0f, 7.0f, 7.0f, 1.0f), box (13.0f, 13.0f, 7.0f, 7.0f, 1.0f)});
    add ("snapGrid", {line ("M3 9h18M3 15h18M9 3v18M15 3v18"), dot (15.0f, 15.0f, 2.0f)});
    add ("lines", {line ("M4 6h16M4 12h16M4 18h16")});
    // The strokes of length 0.01 show as round dots, because icons are stroked with rounded end
    // caps.
    add ("list", {line ("M8 6h13M8 12h13M8 18h13M3 6h.01M3 12h.01M3 18h.01")});
    add ("refresh", {line ("M21 12a9 9 0 1 1-2.64-6.36"), line ("M21 3v6h-6")});
    add ("close", {line ("M18 6 6 18M6 6l12 12")});
    add ("help", {dot (12.0f, 12.0f, 9.0f), line ("M9.2 9.2a2.9 2.9 0 0 1 5.6 1c0 1.9-2.8 2.6-2.8 3.8"),
                  line ("M12 17.2h.01")});
    add ("plus", {line ("M12 5v14M5 12h14")});
    add ("lock", {box (5.0f, 11.0f, 14.0f, 10.0f, 2.0f), line ("M8 11V7a4 4 0 0 1 8 0v4")});
    add ("unlock", {box (5.0f, 11.0f, 14.0f, 10.0f, 2.0f), line ("M8 11V7a4 4 0 0 1 7.8-1.2")});
    add ("sun",
         {dot (12.0f, 12.0f, 4.0f),
          line ("M12 2v2M12 20v2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M2 12h2M20 12h2M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4")});
    add ("zoomIn", {dot (11.0f, 11.0f, 7.0f), line (magnifier), line ("M11 8v6M8 11h6")});
    add ("zoomOut", {dot (11.0f, 11.0f, 7.0f), line (magnifier), line ("M8 11h6")});
    add ("fit",
         {line ("M3 8V5a2 2 0 0 1 2-2h3M16 3h3a2 2 0 0 1 2 2v3M21 16v3a2 2 0 0 1-2 2h-3M8 21H5a2 2 0 0 1-2-2v-3"),
          box (8.0f, 8.0f, 8.0f, 8.0f, 1.0f)});
    add ("wave", {line ("M2 12c1.7-5 3.3-5 5 0s3.3 5 5 0 3.3-5 5 0 3.3 5 5 0")});
    add ("flatWave", {line ("M2 12c1.7-2 3.3-2 5 0s3.3 2 5 0 3.3-2 5 0 3.3 2 5 0")});
    add ("box", {line ("M21 8 12 3 3 8v8l9 5 9-5z"), line ("M3 8l9 5 9-5M12 13v8")});
    add ("stack", {line ("M12 3 2 8l10 5 10-5z"), line ("M2 13l10 5 10-5"), line ("M2 17.5l10 5 10-5")});
    add ("gesture",
         {glyph (
             "M112 16c-13 0-24 11-24 24v104l-14-14c-10-10-26-10-36 0s-10 26 0 36l58 58c16 16 37 24 59 24h13c44 0 80-36 "
             "80-80v-48c0-13-11-24-24-24-4 0-8 1-11 3-3-10-12-17-23-17-5 0-10 2-14 5-4-8-12-13-21-13-4 0-7 1-10 "
             "2V40c0-13-11-24-24-24z",
             40.0f)});
    add ("browsers",
         {glyph ("M88 32h136a16 16 0 0 1 16 16v112a16 16 0 0 1-16 16H88a16 16 0 0 1-16-16V48a16 16 0 0 1 16-16z"
                 "M32 80h24v96a16 16 0 0 0 16 16h128v16a16 16 0 0 1-16 16H32a16 16 0 0 1-16-16V96a16 16 0 0 1 16-16z",
                 0.0f)});
    add ("eye", {line ("M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z"), dot (12.0f, 12.0f, 3.0f)});
    add ("eyeOff",
         {line ("M2 12s3.5-7 10-7c2 0 3.8.7 5.3 1.7M22 12s-3.5 7-10 7c-2 0-3.8-.7-5.3-1.7"), line ("M3 3l18 18")});
    add ("dice", {box (3.0f, 3.0f, 18.0f, 18.0f, 3.0f), dot (8.0f, 8.0f, 1.2f), dot (16.0f, 16.0f, 1.2f),
                  dot (12.0f, 12.0f, 1.2f)});
    add ("unlink", {line (linkEnds), line ("M4 4l16 16")});
    add ("link", {line (linkEnds), line ("M8 12h8")});
    add ("grip", {dot (9.0f, 6.0f, 1.0f), dot (15.0f, 6.0f, 1.0f), dot (9.0f, 12.0f, 1.0f), dot (15.0f, 12.0f, 1.0f),
                  dot (9.0f, 18.0f, 1.0f), dot (15.0f, 18.0f, 1.0f)});
    add ("dots", {dot (5.0f, 12.0f, 1.0f), dot (12.0f, 12.0f, 1.0f), dot (19.0f, 12.0f, 1.0f)});
    add ("usb", {line ("M12 3v14M9 6l3-3 3 3M12 14 7 11V8M12 12l5-3V6"), dot (12.0f, 19.0f, 2.0f)});
    add ("listDots",
         {line ("M9 6h11M9 12h11M9 18h11"), dot (4.0f, 6.0f, 1.0f), dot (4.0f, 12.0f, 1.0f), dot (4.0f, 18.0f, 1.0f)});
    add ("knob", {dot (12.0f, 12.0f, 8.0f), line ("M12 12V6")});
    add ("wifi", {line ("M2 8.8a15 15 0 0 1 20 0M5 12.5a10 10 0 0 1 14 0M8.5 16a5 5 0 0 1 7 0M12 20h.01")});

    return table;
}

juce::Path glyphPath (const IconPrimitive& primitive)
{
    // Brings a glyph from its 256 unit grid to the 24 unit grid of the other icons. It is turned
    // about its grid centre first, so its bounds can be measured in the final orientation.
    auto glyph = juce::Drawable::parseSVGPath (primitive.svg);
    glyph.applyTransform (
        juce::AffineTransform::rotation (juce::degreesToRadians (primitive.r), 128.0f, 128.0f).scaled (24.0f / 256.0f));

    // Glyphs fill at most 22 of the 24 units, centred.
    const auto bounds = glyph.getBounds();
    const auto largest = juce::jmax (bounds.getWidth(), bounds.getHeight());
    // Shrinks but does not enlarge: a glyph 24 units wide gets 22 / 24 = 0.917, one 21 units wide
    // keeps 1. An empty path has no extent, and the test avoids dividing by zero.
    const auto fit = largest > 0.0f ? juce::jmin (22.0f / largest, 1.0f) : 1.0f;
    glyph.applyTransform (juce::AffineTransform::scale (fit));

    // Scaling works about the origin and shifts the shape, so the centre is measured again before
    // moving it to 12, 12.
    const auto centre = glyph.getBounds().getCentre();
    glyph.applyTransform (juce::AffineTransform::translation (12.0f - centre.x, 12.0f - centre.y));
    return glyph;
}

juce::Path buildPath (const std::vector<IconPrimitive>& primitives)
{
    // The steps are joined into a single path so that an icon is stroked in one pass. The kind of
    // each step is lost here, which is why drawIcon goes back to the table to tell glyphs from
    // line art.
    juce::Path path;

    for (const auto& primitive : primitives)
    {
        switch (primitive.kind)
        {
        case P::path:
            path.addPath (juce::Drawable::parseSVGPath (primitive.svg));
            break;
        case P::roundedRect:
            path.addRoundedRectangle (primitive.x, primitive.y, primitive.w, primitive.h, primitive.r);
            break;
        case P::circle:
            // addEllipse wants the top left corner and the size: centre 12, 12 with radius 3
            // becomes 9, 9, 6, 6.
            path.addEllipse (primitive.x - primitive.r, primitive.y - primitive.r, 2.0f * primitive.r,
                             2.0f * primitive.r);
            break;
        case P::glyph:
            path.addPath (glyphPath (primitive));
            break;
        // kind is a plain int, so a value outside the enum can occur; such a step adds nothing.
        default:
            break;
        }
    }

    return path;
}
} // namespace

const std::map<juce::String, std::vector<IconPrimitive>>& iconTable()
{
    // A function-local static is initialised once, even if several threads arrive together, and is
    // constant afterwards.
    static const auto table = buildTable();
    return table;
}

const juce::Path& iconPath (const juce::String& name)
{
    // Unlike the table, this cache grows during use and has no lock, so calls must stay on one
    // thread. References handed out earlier survive later insertions, because std::map does not
    // move its nodes.
    static std::map<juce::String, juce::Path> paths;

    if (const auto found = paths.find (name); found != paths.end())
        return found->second;

    const auto& table = iconTable();
    const auto entry = table.find (name);
    // An unknown name is cached as an empty path too, so the next request for it ends at the
    // lookup above.
    return paths.emplace (name, entry != table.end() ? buildPath (entry->second) : juce::Path()).first->second;
}

void drawIcon (juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area)
{
    const auto& path = iconPath (name);
    // The empty test also protects the code below: a path with content proves that the name is in
    // the table and has at least one step, which at() and front() rely on.
    if (path.isEmpty() || g.getClipBounds().isEmpty())
        return;

    const auto side = juce::jmin (area.getWidth(), area.getHeight());
    // In an area 20 wide and 30 high the side is 20 and the icon moves down by 5. Only the origin
    // is rounded; the side may stay fractional.
    const auto originX = std::round (area.getX() + (area.getWidth() - side) / 2.0f);
    const auto originY = std::round (area.getY() + (area.getHeight() - side) / 2.0f);
    // The transform moves the points before they are stroked and does not widen the line, so the
    // stroke widths below are multiplied by this scale themselves. For line art at side 24 that
    // gives 1.6; at side 16 it would give 1.07, and the minimum of 1.2 applies. The minimum takes
    // over below side 18.
    const auto scale = side / 24.0f;
    const auto transform = juce::AffineTransform::scale (scale).translated (originX, originY);

    const auto& primitives = iconTable().at (name);

    // The first step decides for the whole icon, so glyphs and line art should not be mixed in one
    // entry: a leading glyph would have the line art filled as well.
    if (primitives.front().kind == P::glyph)
    {
        g.fillPath (path, transform);
        g.strokePath (
            path, juce::PathStrokeType (0.475f * scale, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
            transform);
        return;
    }

    // Small icons keep a stroke that still reads.
    g.strokePath (path,
                  juce::PathStrokeType (juce::jmax (1.6f * scale, 1.2f), juce::PathStrokeType::curved,
                                        juce::PathStrokeType::rounded),
                  transform);
}

void drawDie (juce::Graphics& g, juce::Colour colour, juce::Rectangle<float> area)
{
    const auto side = juce::jmin (area.getWidth(), area.getHeight());
    // One grid unit in target units. At side 48, u is 2, so the face is 36 wide and starts 6 in
    // from the square's edge.
    const auto u = side / 24.0f;
    const auto origin = juce::Point<float> (area.getX() + (area.getWidth() - side) / 2.0f,
                                            area.getY() + (area.getHeight() - side) / 2.0f);

    juce::Path die;
    die.addRoundedRectangle (origin.x + 3.0f * u, origin.y + 3.0f * u, 18.0f * u, 18.0f * u, 3.0f * u);

    // This is a diameter, hence the halves subtracted below. The same centre serves for x and y,
    // which puts the three pips on the diagonal.
    const auto pip = 3.6f * u;
    for (const auto centre : {8.0f, 12.0f, 16.0f})
        die.addEllipse (origin.x + centre * u - pip / 2.0f, origin.y + centre * u - pip / 2.0f, pip, pip);

    // Even-odd: the pips cut through the face.
    die.setUsingNonZeroWinding (false);
    g.setColour (colour);
    g.fillPath (die);
}
