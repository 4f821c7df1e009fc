/*
 * Starts the drag of an instrument and draws the picture that follows the mouse.
 * startInstrumentDrag filters the stream of drag events down to one start per press, takes the
 * map's scale from mapScaleOf and passes it to dragImageFor. The dragged description carries the
 * file's full path behind a fixed prefix.
 */
#include "plugin/editor/library/LibraryPanel.h"

#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/view/TouchField.h"

#include <cmath>

namespace
{
/** The last mouse press that started an instrument drag: one drag per press,
    whichever card or grip it came from. */
juce::Time lastDragPress;
} // namespace

float LibraryPanel::mapScaleOf (int fieldWidth, int fieldHeight, juce::Rectangle<float> area, int fitMode)
{
    // For an 800 x 600 field showing 400 x 200 units the ratios are 2 and 3: mode 1 takes 2, so
    // the whole area fits, and mode 2 goes by width alone, also 2. Other modes take 3, so the area
    // fills the field. Degenerate sizes fall through to the width ratio, or to 0 for an area
    // without width.
    if (fieldWidth >= 1 && fieldHeight >= 1 && area.getWidth() > 0.0f && area.getHeight() > 0.0f && fitMode != 2)
    {
        const float sx = (float)fieldWidth / area.getWidth();
        const float sy = (float)fieldHeight / area.getHeight();
        return fitMode == 1 ? std::min (sx, sy) : std::max (sx, sy);
    }

    return area.getWidth() > 0.0f ? (float)fieldWidth / area.getWidth() : 0.0f;
}

juce::Image LibraryPanel::dragImageFor (const juce::File& file, float scale, juce::Point<int>& offset)
{
    const auto colour = colourOf (file);
    const auto& preview = previewFor (file);
    const auto bounds = preview.bounds;

    if (!preview.pads.empty() && bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f)
    {
        const int w = (int)std::lround (bounds.getWidth() * scale);
        const int h = (int)std::lround (bounds.getHeight() * scale);

        // A side under 4 or over 4000 pixels falls back to the card picture, which also covers a
        // scale of 0.
        if (w >= 4 && w <= 4000 && h >= 4 && h <= 4000)
        {
            juce::Image image (juce::Image::ARGB, w, h, true);
            juce::Graphics g (image);

            for (size_t i = 0; i < preview.pads.size(); ++i)
            {
                const auto pad = preview.pads[i];
                // Pads are placed relative to the preview's bounds and lose half a pixel on each
                // side: 10 units at scale 2 become 19 pixels wide, not 20, which leaves a gap
                // between touching pads.
                const auto r = juce::Rectangle<float> (
                    (pad.getX() - bounds.getX()) * scale + 0.5f, (pad.getY() - bounds.getY()) * scale + 0.5f,
                    std::max (0.0f, pad.getWidth() * scale - 1.0f), std::max (0.0f, pad.getHeight() * scale - 1.0f));
                g.setColour (colour.withAlpha ((juce::uint8)0x59));
                g.fillRoundedRectangle (r, 6.0f);
                g.setColour (colour);
                g.drawRoundedRectangle ({r.getX() + 0.75f, r.getY() + 0.75f, std::max (0.0f, r.getWidth() - 1.5f),
                                         std::max (0.0f, r.getHeight() - 1.5f)},
                                        5.25f, 1.5f);

                // The glyph list may be shorter than the pad list; pads beyond its end get no
                // glyph.
                if (i < preview.glyphs.size())
                    drawPadGlyph (g, colour, preview.glyphs[i], r, scale);
            }

            // Centres the picture on the mouse: 200 x 100 gives -100, -50.
            offset = {-w / 2, -h / 2};
            return image;
        }
    }

    juce::Image image (juce::Image::ARGB, 150, 40, true);
    juce::Graphics g (image);
    g.setColour (klomui::tone (2));
    g.fillRoundedRectangle (0.0f, 0.0f, 150.0f, 40.0f, 6.0f);
    drawInstrumentGlyph (g, preview, colour, {6.0f, 5.0f});

    const auto* entry = entryOf (file);
    const auto name = entry != nullptr && entry->name.isNotEmpty() ? entry->name : fileStem (file.getFullPathName());
    g.setColour (klomui::tone (6));
    g.setFont (klomui::font (2, false));
    g.drawText (name, 46, 0, 98, 40, juce::Justification::centredLeft, true);

    // Puts the mouse 20 pixels in from the card's left edge, at half its height.
    offset = {-20, -20};
    return image;
}

void LibraryPanel::startInstrumentDrag (const juce::File& file, const juce::MouseEvent& event)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    if (container == nullptr || container->isDragAndDropActive())
        return;

    // Movement under 7 pixels still counts as a click, so a slightly shaky press doesn't start a
    // drag.
    if (juce::roundToInt (event.getDistanceFromDragStart()) < 7)
        return;

    const auto press = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();

    if (press == lastDragPress)
        return;

    // Stored before the drag starts, so further move events of the same press are turned away even
    // once that drag has ended. The variable is shared by the panels in the process.
    lastDragPress = press;

    const auto scale =
        mapScaleOf (touchField.getWidth(), touchField.getHeight(), touchField.mapView, touchField.fitMode);
    juce::Point<int> offset;
    const auto image = dragImageFor (file, scale, offset);

    if (onInstrumentDragStart)
        onInstrumentDragStart();

    // The panel is the drag's source component, and false keeps the drag inside its own window.
    container->startDragging ("klom-instrument:" + file.getFullPathName(), this, juce::ScaledImage (image, 1.0), false,
                              &offset);
}
