/*
 * Paints a progress ring, a fitted text and an SVG picture from the properties of each widget's
 * element. The ring and the text read theirs anew at each paint, while the picture is parsed once,
 * at construction, into a drawable that painting only rescales. Before the framework parses a
 * picture, it passes a size limit, then the removal of outside references, then a check of its
 * numbers; failing either test leaves no drawable, and nothing is painted.
 */
#include "vq_touchfield/view/SimpleWidgets.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/SvgCheck.h"
#include "vq_touchfield/view/TouchField.h"

#include <cmath>

namespace vq_touchfield
{
//==============================================================================
std::optional<float> Progress::arcAngle (double value, double max)
{
    // Written as a negation so that a NaN max is refused along with zero and negative ones.
    if (!(max > 0.0) || !std::isfinite (value) || !std::isfinite (max))
        return std::nullopt;

    // The quotient can still overflow to infinity when max is tiny; the limit brings that back to
    // two turns. A value of 5 against a max of 2 is 2.5 turns and gives 4 pi.
    const auto turns = juce::jlimit (-2.0, 2.0, value / max);
    return (float)(juce::MathConstants<double>::twoPi * turns);
}

void Progress::paint (juce::Graphics& g)
{
    float pixelsPerUnit = 0.0f;

    if (auto* parent = getParentComponent())
    {
        float visibleWidth = 1.0f;

        if (auto* field = findParentComponentOfClass<TouchField>())
            visibleWidth = field->getVisibleRect().getWidth();

        // Thickness is in units of the field's visible width, so the ring thickens as the view
        // zooms in. With a parent 800 wide showing 0.5 units, a unit is 1600 pixels and the
        // default 0.005 gives a stroke of 8.
        pixelsPerUnit = (float)parent->getWidth() / juce::jmax (visibleWidth, 0.01f);
    }

    const auto thickness = (float)(double)element.getProperty (IDs::thickness, 0.005);
    const auto stroke = juce::jmax (pixelsPerUnit * (std::isfinite (thickness) ? thickness : 0.005f), 1.0f);
    const auto colourOf = [this] (const juce::Identifier& name, juce::Colour fallback)
    { return element.hasProperty (name) ? juce::Colour::fromString (element[name].toString()) : fallback; };

    const auto arcColour = colourOf (IDs::colour, juce::Colours::white);
    const auto trackColour = colourOf (IDs::bgColour, juce::Colours::transparentBlack);
    const double max = element.getProperty (IDs::max, 1.0);
    const double value = element.getProperty (IDs::value, 0.0);

    // A stroke is centred on its outline, so half of it is kept free on each side: 100 pixels with
    // a stroke of 4 leave an ellipse from 2 to 98.
    const juce::Rectangle<float> area (stroke / 2.0f, stroke / 2.0f, juce::jmax ((float)getWidth() - stroke, 0.0f),
                                       juce::jmax ((float)getHeight() - stroke, 0.0f));

    g.setColour (trackColour);
    g.drawEllipse (area, stroke);

    if (const auto angle = arcAngle (value, max); angle.has_value() && *angle != 0.0f)
    {
        juce::Path arc;
        arc.addCentredArc (area.getCentreX(), area.getCentreY(), area.getWidth() / 2.0f, area.getHeight() / 2.0f, 0.0f,
                           0.0f, *angle, true);
        g.setColour (arcColour);
        g.strokePath (arc, juce::PathStrokeType (stroke, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

//==============================================================================
namespace
{
    juce::GlyphArrangement wrapped (const juce::String& text, float fontHeight, float width)
    {
        juce::GlyphArrangement glyphs;
        const juce::Font font (fontHeight);
        // The baseline sits one ascent down, which puts the first line's top at 0; fitsIn and
        // arrange rely on this when they take the box's bottom as the text's height.
        glyphs.addJustifiedText (font, text, 0.0f, font.getAscent(), width, juce::Justification::left);
        return glyphs;
    }

    /** Whether glyphs laid out from (0, 0) fit the area's size: the spaces a
        line was broken at may stick out to the right, the lines' full height
        may not. */
    bool fitsIn (const juce::GlyphArrangement& glyphs, juce::Rectangle<float> area)
    {
        return glyphs.getBoundingBox (0, -1, false).getRight() <= area.getWidth() + 0.5f &&
               glyphs.getBoundingBox (0, -1, true).getBottom() <= area.getHeight() + 0.5f;
    }
} // namespace

juce::GlyphArrangement Text::arrange (const juce::String& text, juce::Rectangle<float> area)
{
    if (text.isEmpty() || area.isEmpty())
        return {};

    // The largest height that fits, to a tenth of a pixel: a smaller font never
    // needs more room than a larger one.
    auto fontHeight = area.getHeight();
    auto glyphs = wrapped (text, fontHeight, area.getWidth());

    if (!fitsIn (glyphs, area))
    {
        // Bisects between a high that does not fit and a low that fits or is still the untested
        // floor of a quarter. A height of 40 starts at 10 to 40 and ends after nine halvings. If
        // no tried height fits, low stays at the floor and the text may overflow.
        auto low = area.getHeight() / 4.0f, high = area.getHeight();

        while (high - low > 0.1f)
        {
            const auto middle = (low + high) / 2.0f;
            (fitsIn (wrapped (text, middle, area.getWidth()), area) ? low : high) = middle;
        }

        // The last height tried may have been too large, so the layout is made again at low.
        fontHeight = low;
        glyphs = wrapped (text, fontHeight, area.getWidth());
    }

    const auto box = glyphs.getBoundingBox (0, -1, true);
    // Shares the spare height equally above and below: a text 30 high in an area of 40 moves down
    // by 5.
    glyphs.moveRangeOfGlyphs (0, -1, area.getX(), area.getY() + (area.getHeight() - box.getBottom()) / 2.0f);
    return glyphs;
}

void Text::paint (juce::Graphics& g)
{
    if (!element.hasProperty (IDs::value))
        return;

    g.setColour (element.hasProperty (IDs::colour) ? juce::Colour::fromString (element[IDs::colour].toString())
                                                   : juce::Colours::white);
    arrange (element[IDs::value].toString(), getLocalBounds().toFloat()).draw (g);
}

//==============================================================================
SVGWidget::SVGWidget (SystemicProcessor& processorToUse, juce::ValueTree elementToUse, int pluginIdToUse,
                      int widgetIdToUse)
    : WidgetComponent (processorToUse, elementToUse, pluginIdToUse, widgetIdToUse)
    , drawable (makeDrawable (elementToUse.getChildWithName (IDs::svg)))
{
}

namespace
{
    bool isLocalReference (const juce::String& target)
    {
        const auto t = target.trim().unquoted().trim();
        return t.startsWithChar ('#') || t.startsWithIgnoreCase ("data:");
    }

    /** Whether every url(...) in the text stays inside the document or carries its data. */
    bool urlsAreLocal (const juce::String& text)
    {
        // Looks at one url(...) per round and resumes after its bracket: "url(#a) url(x.png)"
        // passes the first target and fails on the second.
        for (int from = 0;;)
        {
            const auto start = text.indexOfIgnoreCase (from, "url(");

            if (start < 0)
                return true;

            const auto end = text.indexOfChar (start + 4, ')');
            const auto target = end < 0 ? text.substring (start + 4) : text.substring (start + 4, end);

            if (!isLocalReference (target))
                return false;

            // An unclosed url( took the whole rest of the text as its target, so nothing is left
            // to search.
            if (end < 0)
                return true;

            from = end + 1;
        }
    }

    juce::String localName (const juce::String& name)
    {
        return name.containsChar (':') ? name.fromLastOccurrenceOf (":", false, false) : name;
    }
} // namespace

void SVGWidget::sanitiseSvg (juce::XmlElement& svg)
{
    // Counts down because removing an attribute shifts the ones after it.
    for (int i = svg.getNumAttributes(); --i >= 0;)
    {
        const auto name = svg.getAttributeName (i);
        const auto value = svg.getAttributeValue (i);
        const auto isLink = localName (name).equalsIgnoreCase ("href");

        if ((isLink && !isLocalReference (value)) || !urlsAreLocal (value))
            svg.removeAttribute (name);
    }

    for (auto* child = svg.getFirstChildElement(); child != nullptr;)
    {
        // Fetched first, since removing the child also deletes it.
        auto* next = child->getNextElement();
        const auto tag = localName (child->getTagName());

        if (tag.equalsIgnoreCase ("image") || tag.equalsIgnoreCase ("use") ||
            (child->isTextElement() && !urlsAreLocal (child->getText())))
            svg.removeChildElement (child, true);
        else
            sanitiseSvg (*child);

        child = next;
    }
}

std::unique_ptr<juce::Drawable> SVGWidget::makeDrawable (const juce::ValueTree& svgTree)
{
    if (!svgTree.isValid())
        return nullptr;

    auto xml = svgTree.createXml();

    // Measured before cleaning, so parts that would be dropped count towards the limit too.
    if (xml == nullptr || (size_t)xml->toString().getNumBytesAsUTF8() > maxSvgTextBytes)
        return nullptr;

    // Must come before createFromSVG, which would otherwise follow the references.
    sanitiseSvg (*xml);

    // Path data and numbers the framework's parser cannot take safely.
    if (!SvgCheck::isDrawable (*xml))
        return nullptr;

    return juce::Drawable::createFromSVG (*xml);
}

void SVGWidget::paint (juce::Graphics& g)
{
    if (drawable == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;

    const auto b = drawable->getDrawableBounds();

    const auto scaleX = (float)getWidth() / b.getWidth();
    const auto scaleY = (float)getHeight() / b.getHeight();

    // Moves the picture's corner to the origin before scaling each axis on its own. Bounds of 50
    // by 50 at (10, 20) in a widget of 100 by 200 scale by 2 and 4, so (60, 70) lands on (100,
    // 200). Empty bounds give no usable scale and reset the transform.
    if (b.getWidth() > 0.0f && b.getHeight() > 0.0f && std::isfinite (scaleX) && std::isfinite (scaleY))
        drawable->setTransform (juce::AffineTransform::translation (-b.getX(), -b.getY()).scaled (scaleX, scaleY));
    else
        drawable->setTransform ({});

    drawable->draw (g, 1.0f);
}
} // namespace vq_touchfield
