/*
 * Shows and changes which part of the map the touch field displays, through a small panel of
 * buttons and a drag knob. The touch field holds the view: clicks and drags compute a new
 * rectangle and hand it over through showView, and a timer reads the view back for the percentage,
 * so changes made elsewhere appear as well. A knob drag lasts from mouseDown to mouseUp; it hides
 * the pointer and sends it back to the press position near a display's edge, so that the edge does
 * not stop the drag.
 */
#include "plugin/editor/main/ZoomWidget.h"

#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/view/TouchField.h"

#include <cmath>

namespace
{
constexpr int zoomTickMs = 66;
/** How close to a display's edge the knob drag may come before the pointer is put back. */
constexpr int warpMargin = 60;

void paintPanel (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    g.setColour (juce::Colour (0xCC0B0B0Cu));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x10));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 5.5f, 1.0f);
}
} // namespace

ZoomWidget::ZoomWidget (vq_touchfield::TouchField& field)
    : touchField (field)
{
    warpPointer = [] (juce::Point<float> screenPoint) { juce::Desktop::setMousePosition (screenPoint.roundToInt()); };
    startTimer (zoomTickMs);
}

ZoomWidget::~ZoomWidget() { stopTimer(); }

int ZoomWidget::percentOf (float viewWidth)
{
    // The percentage is the inverse of the view's width: 0.5 gives 200 and 1 gives 100. An empty
    // view counts as 100, which avoids a division by zero.
    return viewWidth > 0.0f ? juce::roundToInt (100.0 / (double)viewWidth) : 100;
}

juce::String ZoomWidget::percentText (int percent)
{
    return percent == 100 ? juce::String ("FIT") : juce::String (percent) + "%";
}

//==============================================================================
void ZoomWidget::parentSizeChanged()
{
    // The panel is 164 by 32, so the offsets 176 and 44 leave 12 pixels to the parent's right and
    // bottom edges.
    if (auto* parent = getParentComponent())
        setBounds (parent->getWidth() - 176, parent->getHeight() - 44, 164, 32);
}

void ZoomWidget::resized()
{
    const int top = 3;
    const int height = juce::jmax (0, getHeight() - 6);
    const int right = getWidth() - 3;
    int x = 3;

    const auto next = [&] (int width)
    {
        // At the full width of 164 the areas start at 3, 33, 63, 105 and 135, and the last ends
        // exactly at `right`, 161. In a narrower panel an area shrinks to what is left, down to
        // zero.
        const juce::Rectangle<int> area (x, top, juce::jlimit (0, width, right - x), height);
        x += width + 4;
        return area;
    };

    knobArea = next (26);
    zoomOutArea = next (26);
    percentArea = next (38);
    zoomInArea = next (26);
    fitArea = next (26);
}

//==============================================================================
void ZoomWidget::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (knobArea.contains (e.getPosition()) ? juce::MouseCursor::DraggingHandCursor
                                                        : juce::MouseCursor::NormalCursor);
    repaint();
}

void ZoomWidget::mouseExit (const juce::MouseEvent&)
{
    if (!dragging)
        setMouseCursor (juce::MouseCursor::NormalCursor);

    repaint();
}

void ZoomWidget::mouseDown (const juce::MouseEvent& e)
{
    const auto at = e.getPosition();

    if (knobArea.contains (at))
    {
        dragging = true;
        dragStartView = touchField.mapView;

        const auto width = (float)touchField.getWidth();
        const auto height = (float)touchField.getHeight();
        const auto view = touchField.mapView;

        // Works out how many map units span the field's whole width, which mouseDrag needs to turn
        // pixels into map distance. For a field of 800 by 400 and a view of 1 by 1, kx is 800 and
        // ky is 400: mode 0 takes the larger scale and gives 1 unit, while mode 1 takes the
        // smaller and gives 2. Mode 2 and empty sizes use the view's own width.
        if (width < 1.0f || height < 1.0f || view.getWidth() <= 0.0f || view.getHeight() <= 0.0f ||
            touchField.fitMode == 2)
        {
            mapUnitsAcross = view.getWidth();
        }
        else
        {
            const auto kx = width / view.getWidth();
            const auto ky = height / view.getHeight();
            mapUnitsAcross = width / (touchField.fitMode != 0 ? juce::jmin (kx, ky) : juce::jmax (kx, ky));
        }

        pressScreenPos = localPointToGlobal (e.position);
        lastScreenPos = pressScreenPos;
        dragOffset = {};
        justWarped = false;
        warpEnabled = true;
        setMouseCursor (juce::MouseCursor::NoCursor);
        repaint (knobArea);
        return;
    }

    if (zoomOutArea.contains (at))
        zoomBy (zoomOutFactor);
    else if (zoomInArea.contains (at))
        zoomBy (zoomInFactor);
    else if (percentArea.contains (at) || fitArea.contains (at))
        showView ({0.0f, 0.0f, 1.0f, 1.0f});
}

void ZoomWidget::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging)
        return;

    const auto a = localPointToGlobal (e.position);

    if (justWarped)
    {
        justWarped = false;

        // Still nearer where the pointer was than where it was sent: the
        // system did not move it, so the drag goes on without warping.
        if (a.getDistanceFrom (warpScreenPos) < a.getDistanceFrom (pressScreenPos))
        {
            // The step is then measured from where the pointer really stayed, so the map does not
            // jump.
            lastScreenPos = warpScreenPos;
            warpEnabled = false;
        }
    }

    dragOffset += a - lastScreenPos;
    lastScreenPos = a;

    if (warpEnabled)
    {
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (a.roundToInt()))
        {
            if (!display->totalArea.reduced (warpMargin).toFloat().contains (a))
            {
                warpScreenPos = a;

                if (warpPointer)
                    warpPointer (pressScreenPos);

                // Moving the reference point along with the pointer keeps the warp itself out of
                // dragOffset, so only the hand's movement adds up.
                lastScreenPos = pressScreenPos;
                justWarped = true;
            }
        }
    }

    const auto width = (float)touchField.getWidth();
    const auto unitsPerPixel = width > 0.0f ? mapUnitsAcross / width : 0.0f;
    // The whole offset is applied to the view held at the press, not step by step to the current
    // one, so no error builds up in the view. The minus sign makes the map follow the hand: with 2
    // units across 800 pixels, 100 pixels to the right move the view 0.25 units to the left.
    showView (dragStartView.withPosition (dragStartView.getPosition() - dragOffset * unitsPerPixel));
}

void ZoomWidget::mouseUp (const juce::MouseEvent& e)
{
    if (!dragging)
        return;

    dragging = false;

    // The hidden pointer may have ended up far away, so it is sent back to where the drag began.
    if (warpPointer)
        warpPointer (pressScreenPos);

    setMouseCursor (knobArea.contains (e.getPosition()) ? juce::MouseCursor::DraggingHandCursor
                                                        : juce::MouseCursor::NormalCursor);
    repaint (knobArea);
}

void ZoomWidget::zoomBy (float factor)
{
    const auto view = touchField.mapView;
    const auto width = view.getWidth() > 0.0f ? view.getWidth() : 1.0f;
    // A factor of 2 takes a width of 1 to 0.5, which reads as 200%. The new view is square and
    // keeps its centre, and the limits stop repeated clicks from shrinking or growing it without
    // end.
    const auto side = juce::jlimit (smallestSide, largestSide, width / factor);
    showView (juce::Rectangle<float> (side, side).withCentre (view.getCentre()));
}

void ZoomWidget::showView (juce::Rectangle<float> view)
{
    // The field hands the fitted view to its renderer under the renderer's
    // lock, lays its widgets out again and repaints.
    touchField.setMapView (1, view);
    repaint();
}

void ZoomWidget::timerCallback()
{
    const auto percent = percentOf (touchField.mapView.getWidth());

    // showView leaves shownPercent alone, so the label follows at the next tick, and ticks without
    // a change cost no repaint.
    if (percent != shownPercent)
    {
        shownPercent = percent;
        repaint (percentArea);
    }
}

//==============================================================================
juce::Point<int> ZoomWidget::pointerPosition() const
{
    // The point (-1, -1) lies in none of the areas, which start at 3, so no button stays
    // highlighted once the pointer is gone.
    return isMouseOverOrDragging() ? getMouseXYRelative() : juce::Point<int> (-1, -1);
}

juce::String ZoomWidget::getTooltip()
{
    const auto at = getMouseXYRelative();

    if (knobArea.contains (at))
        return "Drag to move the map (or hold Space and drag on it)";

    if (zoomOutArea.contains (at))
        return "Zoom out";

    if (zoomInArea.contains (at))
        return "Zoom in";

    if (percentArea.contains (at))
        return "Zoom to fit";

    if (fitArea.contains (at))
        return "Frame every pad";

    return {};
}

void ZoomWidget::paintKnobGlyph (juce::Graphics& g, juce::Point<float> centre) const
{
    constexpr float tip = 7.0f;
    constexpr float head = 2.6f;
    juce::Path glyph;

    for (int side = 0; side < 4; ++side)
    {
        const auto angle = juce::MathConstants<float>::halfPi * (float)side;
        const juce::Point<float> along (std::cos (angle), std::sin (angle));
        const juce::Point<float> across (-along.y, along.x);
        const auto point = centre + along * tip;
        const auto base = point - along * head;
        glyph.addTriangle (point, base + across * head, base - across * head);
    }

    g.fillPath (glyph);
    // The shafts between the heads.
    g.drawLine (centre.x - tip + head, centre.y, centre.x + tip - head, centre.y, 1.2f);
    g.drawLine (centre.x, centre.y - tip + head, centre.x, centre.y + tip - head, 1.2f);
}

void ZoomWidget::paint (juce::Graphics& g)
{
    paintPanel (g, getLocalBounds().toFloat());
    const auto pointer = pointerPosition();

    const auto highlight = [&] (juce::Rectangle<int> area, bool on)
    {
        if (on)
        {
            g.setColour (klomui::tone (3));
            g.fillRoundedRectangle (area.toFloat(), 6.0f);
        }

        // The colour stays set on return and paintKnobGlyph relies on it, so this call has to come
        // right before the drawing it is meant for.
        g.setColour (klomui::tone (on ? 6 : 7));
    };

    highlight (knobArea, dragging || knobArea.contains (pointer));
    paintKnobGlyph (g, knobArea.toFloat().getCentre());

    const std::pair<const juce::Rectangle<int>*, const char*> buttons[] = {
        {&zoomOutArea, "zoomOut"}, {&zoomInArea, "zoomIn"}, {&fitArea, "fit"}};

    for (const auto& [area, icon] : buttons)
    {
        highlight (*area, area->contains (pointer));
        drawIcon (g, icon, area->toFloat().withSizeKeepingCentre (16.0f, 16.0f));
    }

    paintedPercentText = percentText (shownPercent);
    g.setColour (klomui::tone (percentArea.contains (pointer) ? 6 : 8));
    g.setFont (klomui::font (3, false));
    g.drawText (paintedPercentText, percentArea, juce::Justification::centred, true);
}
