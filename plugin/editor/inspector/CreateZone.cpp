/*
 * Draws the tile and turns clicks, drags from within the plugin and file drags into two callbacks.
 * Both kinds of drag switch the same highlight through setDragHover(), and paint() picks its look
 * from that flag. Both end in onDrop with a single description; dropped files are first filtered
 * and packed into one. The highlight is cleared before onDrop runs, so the callback finds the zone
 * already at rest.
 */
#include "plugin/editor/inspector/CreateZone.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/editor/drag/PadSectionTools.h"
#include "ui_toolkit/controls/PopupClick.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>

namespace
{
// Shared by paint() and getNaturalSize(), so the measured width fits the drawn text.
juce::Font createZoneFont() { return klomui::font (3, false).withExtraKerningFactor (0.08f); }
} // namespace

// paint() asks isMouseOver(), so the zone has to repaint when the pointer enters or leaves.
CreateZone::CreateZone() { setRepaintsOnMouseActivity (true); }

void CreateZone::setDragHover (bool hover)
{
    if (dragHover == hover)
        return;

    dragHover = hover;
    repaint();
}

void CreateZone::mouseUp (const juce::MouseEvent& e)
{
    if (klomui::isPopupClick (e) || e.mouseWasDraggedSinceMouseDown())
        return;

    if (onClick)
        onClick();
}

void CreateZone::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const auto w = b.getWidth(), h = b.getHeight();

    if (dragHover)
    {
        g.setColour (klomui::tone (9).withAlpha ((juce::uint8)0x40));
        g.fillRoundedRectangle (b, 6.0f);
        g.setColour (klomui::tone (9));
        // The inset of 1 keeps the 2 px line inside the bounds; jmax stops a tiny zone from giving
        // a negative size.
        g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 5.0f, 2.0f);
    }
    else
    {
        if (isMouseOver (false))
        {
            g.setColour (klomui::tone (2));
            g.fillRoundedRectangle (b, 6.0f);
        }

        juce::Path outline;
        outline.addRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 5.5f);
        juce::Path dashed;
        const float dashes[] = {3.0f, 3.0f};
        // createDashedStroke() returns the shapes of the dashes, 3 px on and 3 px off, which is
        // why the result is filled and not stroked.
        juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
            .createDashedStroke (dashed, outline, dashes, 2);
        g.setColour (klomui::tone (6));
        g.fillPath (dashed);
    }

    g.setColour (klomui::tone (6));
    g.setFont (createZoneFont());
    g.drawText (label, b, juce::Justification::centred, false);
}

juce::Point<int> CreateZone::getNaturalSize (klomui::SizeHint)
{
    // Rounded up so the text is not cut: a width of 41.2 becomes 42, and the zone asks for 124 by
    // 28.
    const auto textWidth = (int)std::ceil (createZoneFont().getStringWidthFloat (label));
    return {2 * textWidth + 40, 28};
}

bool CreateZone::isInterestedInDragSource (const SourceDetails& details)
{
    return klom::drag::acceptsCreateDrop (details.description);
}

void CreateZone::itemDragEnter (const SourceDetails&) { setDragHover (true); }

void CreateZone::itemDragExit (const SourceDetails&) { setDragHover (false); }

void CreateZone::itemDropped (const SourceDetails& details)
{
    // JUCE may send no drag exit after a drop, so the highlight has to be cleared here.
    setDragHover (false);

    if (onDrop)
        onDrop (details.description);
}

bool CreateZone::isInterestedInFileDrag (const juce::StringArray& paths)
{
    // One audio file among the dragged paths is enough; filesDropped() filters again and leaves
    // out the rest.
    return !klom::filterAudioFiles (paths).isEmpty();
}

void CreateZone::fileDragEnter (const juce::StringArray&, int, int) { setDragHover (true); }

void CreateZone::fileDragExit (const juce::StringArray&) { setDragHover (false); }

void CreateZone::filesDropped (const juce::StringArray& paths, int, int)
{
    setDragHover (false);
    const auto files = klom::filterAudioFiles (paths);

    if (!files.isEmpty() && onDrop)
        onDrop (klom::drag::sampleFileDescription (files.begin(), files.size()));
}
