// Mouse play on the playfield mirrored as gesture flashes: the widget the
// mouse presses flashes its touch, entering one flashes the edge it came
// through, and moving back and forth beyond the pad's shake threshold
// flashes the shakes.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/WidgetComponent.h"

namespace
{
/** The point of the touch field in the component's own coordinates (through parents and transforms). */
juce::Point<float> inside (juce::Component& field, juce::Component& component, juce::Point<float> point)
{
    return component.getLocalPoint (&field, point);
}

// Searches depth first and overwrites found at each hit, so the last match wins. JUCE keeps
// children in back-to-front order, which makes that the frontmost of overlapping widgets. Without
// a hit, found keeps the value it came with.
void findWidgets (juce::Component& field, juce::Component& parent, juce::Point<float> point,
                  vq_touchfield::WidgetComponent*& found)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* widget = dynamic_cast<vq_touchfield::WidgetComponent*> (child))
        {
            if (!widget->isVisible())
                continue;

            const auto p = inside (field, *widget, point);

            // The right and bottom edges are outside: a widget 100 px wide takes x from 0 up to,
            // but not including, 100. Neighbours that touch therefore do not both claim the shared
            // edge.
            if (p.x >= 0.0f && p.y >= 0.0f && p.x < (float)widget->getWidth() && p.y < (float)widget->getHeight())
                found = widget;

            // A widget's own children are not searched; other components are passed through on the
            // way to the widgets inside them.
            continue;
        }

        findWidgets (field, *child, point, found);
    }
}
} // namespace

InspectorPanel::GestureWatcher::GestureWatcher (InspectorPanel& owner)
    : panel (owner)
{
}

vq_touchfield::WidgetComponent* InspectorPanel::GestureWatcher::widgetAt (juce::Point<float> point) const
{
    vq_touchfield::WidgetComponent* found = nullptr;
    findWidgets (panel.touchField, panel.touchField, point, found);
    return found;
}

// Both axes begin anew, so a position on one widget is not compared with one measured on another.
void InspectorPanel::GestureWatcher::restart()
{
    trackX = {true, -1, 0};
    trackY = {true, -1, 0};
}

// Sends the flash to both gesture tabs, the page's and the pad inspector's, under the widget's id.
// Without a current widget nothing is sent, so callers must set widget first.
void InspectorPanel::GestureWatcher::flash (int gesture)
{
    if (widget == nullptr)
        return;

    panel.instrumentPage.gesturesTab.flashGesture (widget->widgetId, gesture);
    panel.padInspector.gesturesTab.flashGesture (widget->widgetId, gesture);
}

void InspectorPanel::GestureWatcher::mouseDown (const juce::MouseEvent& event)
{
    // Events may come from any component under the mouse, so positions are converted to the touch
    // field before they are kept or compared.
    position = event.getEventRelativeTo (&panel.touchField).position;
    widget = widgetAt (position);
    restart();

    if (widget != nullptr)
        flash (0);
}

void InspectorPanel::GestureWatcher::mouseDrag (const juce::MouseEvent& event)
{
    const auto at = event.getEventRelativeTo (&panel.touchField).position;
    auto* now = widgetAt (at);

    if (now != widget.getComponent())
    {
        // Set before flash is called, which reads the id from it. Leaving all widgets stores null,
        // so coming back to the same one counts as entering again.
        widget = now;
        restart();

        if (now != nullptr)
        {
            // The edge the mouse came through: where it was before, beyond which side the most.
            const auto p = inside (panel.touchField, *now, position);
            const auto w = (float)now->getWidth(), h = (float)now->getHeight();
            // Left, right, top and bottom, matching gestures 1 to 4. For a 100 by 100 widget and
            // an earlier point at (-12, 40) the values are 12, -112, -40 and -60, so the left edge
            // wins and gesture 1 flashes. On a tie the earlier side stays.
            const float beyond[] = {-p.x, p.x - w, -p.y, p.y - h};
            int edge = 0;

            for (int i = 1; i < 4; ++i)
                if (beyond[i] > beyond[edge])
                    edge = i;

            flash (edge + 1);
        }
    }
    else if (now != nullptr)
    {
        const auto p = inside (panel.touchField, *now, at);
        // Positions are scaled to 0 to 127 with y growing upwards: on a widget 200 px wide and
        // high, the point (50, 50) becomes x 32 and y 95. A size of 0 counts as 1, which avoids a
        // division by zero.
        const auto x = juce::jlimit (0, 127, juce::roundToInt (p.x * 127.0f / (float)juce::jmax (1, now->getWidth())));
        const auto y =
            juce::jlimit (0, 127, 127 - juce::roundToInt (p.y * 127.0f / (float)juce::jmax (1, now->getHeight())));
        // The last two numbers are the gestures for a falling and a rising value. Since y is
        // turned over, a mouse moving up raises it and flashes 7.
        track (trackX, x, panel.shakeThreshold (now->widgetId, 0), 5, 6);
        track (trackY, y, panel.shakeThreshold (now->widgetId, 1), 8, 7);
    }

    position = at;
}

// Detects turns in the movement. While the value keeps its direction, last follows it, so it holds
// the furthest point reached; a turn counts once the value is more than threshold away from there.
// With direction 1, last 70 and threshold 4, the value 66 does nothing, while 65 flashes down and
// becomes the new last.
void InspectorPanel::GestureWatcher::track (Tracker& tracker, int value, int threshold, int down, int up)
{
    // The first value after a restart is only the starting point and flashes nothing.
    if (tracker.last < 0)
    {
        tracker.last = value;
        return;
    }

    const auto d = value - tracker.last;

    if (d < 0 && tracker.direction == -1)
        tracker.last = value;
    else if (d < 0 && d < -threshold)
    {
        tracker.last = value;
        tracker.direction = -1;
        flash (down);
    }
    else if (d > 0 && tracker.direction == 1)
        tracker.last = value;
    else if (d > 0 && d > threshold)
    {
        tracker.last = value;
        tracker.direction = 1;
        flash (up);
    }
}

void InspectorPanel::GestureWatcher::mouseUp (const juce::MouseEvent&)
{
    widget = nullptr;
    trackX = {};
    trackY = {};
}

int InspectorPanel::shakeThreshold (int widgetId, int axis) const
{
    const auto touch = padNodeById (widgetId).getChildWithName (vq_touchfield::IDs::TOUCH);
    const auto shake = touch.getChildWithName (axis == 0 ? vq_touchfield::IDs::SHAKE_X : vq_touchfield::IDs::SHAKE_Y);
    // Without a shake node, or without a pad at all, the threshold is 4. A node that lacks the
    // property gives 0, and then any change of direction counts.
    return shake.isValid() ? (int)shake.getProperty (vq_touchfield::IDs::threshold, 0) : 4;
}
