/*
 * Adapts a touch field of the session to what a surface needs: touches pass straight through, and
 * showMapArea chooses which part of the map the field builds and shows. The caller should call it
 * only when the area changes, since both of its branches load the map again.
 */
#include "bridge/erae/SessionSurfaceField.h"

namespace EraeConnect
{

SessionSurfaceField::SessionSurfaceField (vq_touchfield::SystemicProcessor& session,
                                          vq_touchfield::TouchField::WidgetFactory factory)
    : field (session, std::move (factory))
{
    field.squarePads = true;
}

void SessionSurfaceField::touchDown (int touchId, juce::Point<float> position, float pressure, juce::Time time,
                                     juce::uint16 a, juce::uint16 b)
{
    field.touchDown (touchId, position, pressure, time, a, b);
}

void SessionSurfaceField::touchMove (int touchId, juce::Point<float> position, float pressure, juce::Time time,
                                     juce::uint16 a, juce::uint16 b)
{
    field.touchMove (touchId, position, pressure, time, a, b);
}

void SessionSurfaceField::touchUp (int touchId, juce::Point<float> position, juce::Time time, juce::uint16 a,
                                   juce::uint16 b)
{
    field.touchUp (touchId, position, time, a, b);
}

void SessionSurfaceField::showMapArea (std::optional<juce::Rectangle<float>> area)
{
    if (area.has_value())
    {
        // Only the widgets in or across the frame are built, stretched over the surface.
        field.regionFilter = *area;
        // Filter and view get the same frame, so what is built and what is shown agree, and both
        // are set before the map loads.
        field.mapView = *area;
        field.fitMode = 2;
        field.loadMap();
        return;
    }

    // Cleared before loading, or the map would still be cut to the last frame.
    field.regionFilter.reset();
    field.loadMap();
    field.mapView = {0.0f, 0.0f, 1.0f, 1.0f};
    field.fitMode = 0;

    if (field.isLoaded())
    {
        // Positions of the old view would make the next move look like a jump.
        field.lastPositions.clear();
        // The view was changed after the load, so the widgets have to be placed again for it.
        field.layoutWidgets();
        field.repaint();
    }
}

} // namespace EraeConnect
