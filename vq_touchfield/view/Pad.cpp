/*
 * Paints a widget as a filled, outlined rectangle and publishes matching colours with its bounds
 * as a render record, reading the element afresh each time.
 */
#include "vq_touchfield/view/Pad.h"

#include "vq_touchfield/IDs.h"

namespace vq_touchfield
{
namespace
{
    juce::Colour colourOf (const juce::ValueTree& element, const juce::Identifier& name, juce::Colour fallback)
    {
        // Parsed as hex ARGB, so "202020" without alpha digits comes out fully transparent.
        return element.hasProperty (name) ? juce::Colour::fromString (element[name].toString()) : fallback;
    }
} // namespace

void Pad::paint (juce::Graphics& g)
{
    g.setColour (colourOf (element, IDs::bgColour, juce::Colour (0xff202020)));
    g.fillRect (getLocalBounds());
    g.setColour (colourOf (element, IDs::colour, juce::Colours::white));
    g.drawRect (getLocalBounds(), 1);
}

void Pad::publishRenderState()
{
    // Starts from the defaults, so fields not set below are reset on each publish.
    RenderRecord record;
    record.visible = isVisible();
    record.bounds = getBounds().toFloat();
    record.fillColour = colourOf (element, IDs::bgColour, juce::Colour (0xff202020)).getARGB();
    record.strokeColour = colourOf (element, IDs::colour, juce::Colours::white).getARGB();
    record.shapeBounds = record.bounds;
    setRenderRecord (record);
}
} // namespace vq_touchfield
