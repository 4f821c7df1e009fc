#pragma once

#include "vq_touchfield/view/WidgetComponent.h"

namespace vq_touchfield
{
/** A ring that shows "value" against "max": the track in "bgColour", the arc
    in "colour", clockwise from twelve o'clock. Touches and replays do nothing. */
class Progress : public WidgetComponent
{
public:
    using WidgetComponent::WidgetComponent;

    void handleTouchDown (int, float, juce::Point<float>, juce::Time) override {}
    void handleTouchEnter (int, float, juce::Point<float>, std::optional<Edge>, juce::Time) override {}
    void handleTouchMove (int, float, juce::Point<float>, juce::Time) override {}
    void handleTouchUp (int, juce::Point<float>, juce::Time) override {}
    void replayTouched() override {}
    void replayReleased() override {}
    void replayMoveX (int) override {}
    void replayMoveY (int) override {}

    void paint (juce::Graphics& g) override;

    /** The arc's end angle in radians for value / max: none when it is not a
        finite turn; at most two turns either way, where a wound ring looks the
        same as one more turn and painting stays bounded. */
    static std::optional<float> arcAngle (double value, double max);
};

/** "value" in "colour": one line as high as the widget where it fits the
    widget's width, else in the largest font at which it still fits, on one
    line or wrapped to the width. Never cut short. */
class Text : public WidgetComponent
{
public:
    using WidgetComponent::WidgetComponent;

    /** The text's glyphs laid out in area as painted: left-aligned and
        vertically centred, in the largest font no higher than the area (and
        no lower than a quarter of it) whose lines, wrapped to the width, fit. */
    static juce::GlyphArrangement arrange (const juce::String& text, juce::Rectangle<float> area);

    void handleTouchDown (int, float, juce::Point<float>, juce::Time) override {}
    void handleTouchEnter (int, float, juce::Point<float>, std::optional<Edge>, juce::Time) override {}
    void handleTouchMove (int, float, juce::Point<float>, juce::Time) override {}
    void handleTouchUp (int, juce::Point<float>, juce::Time) override {}
    void replayTouched() override {}
    void replayReleased() override {}
    void replayMoveX (int) override {}
    void replayMoveY (int) override {}

    void paint (juce::Graphics& g) override;
};

/** A picture from the element's "svg" child, stretched over the widget. */
class SVGWidget : public WidgetComponent
{
public:
    /** Parses the element's picture, cleaned as `sanitiseSvg` says. */
    SVGWidget (SystemicProcessor& processor, juce::ValueTree element, int pluginId, int widgetId);

    void handleTouchDown (int, float, juce::Point<float>, juce::Time) override {}
    void handleTouchEnter (int, float, juce::Point<float>, std::optional<Edge>, juce::Time) override {}
    void handleTouchMove (int, float, juce::Point<float>, juce::Time) override {}
    void handleTouchUp (int, juce::Point<float>, juce::Time) override {}
    void replayTouched() override {}
    void replayReleased() override {}
    void replayMoveX (int) override {}
    void replayMoveY (int) override {}

    void paint (juce::Graphics& g) override;

    const juce::Drawable* getDrawable() const noexcept { return drawable.get(); }

    /** Pictures longer than this, as XML text, are not drawn. */
    static constexpr size_t maxSvgTextBytes = 1024 * 1024;

    /** A picture comes from any peer of the room, and SVG can name other
        documents and images by file or address, which the parser would open.
        Drops `image` and `use` elements, and every link or `url(...)` that
        does not stay inside the document ("#...") or carry its data ("data:").
        Whatever else JUCE draws stays. */
    static void sanitiseSvg (juce::XmlElement& svg);

    /** The drawable of an "svg" element tree, or null when there is none, it is
        too long or it does not parse. */
    static std::unique_ptr<juce::Drawable> makeDrawable (const juce::ValueTree& svgTree);

private:
    std::unique_ptr<juce::Drawable> drawable;
};
} // namespace vq_touchfield
