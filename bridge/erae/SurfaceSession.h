#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace EraeConnect
{

/** What a surface plays into: a touch field of the room's session, driven by
    finger contacts and drawn back on the surface. */
class SurfaceField
{
public:
    virtual ~SurfaceField() = default;

    // Positions are in the field's own pixels; the two 16-bit values are passed
    // on as the mouse passes them.
    virtual void touchDown (int touchId, juce::Point<float> position, float pressure, juce::Time time,
                            juce::uint16 a = 0, juce::uint16 b = 0) = 0;
    virtual void touchMove (int touchId, juce::Point<float> position, float pressure, juce::Time time,
                            juce::uint16 a = 0, juce::uint16 b = 0) = 0;
    virtual void touchUp (int touchId, juce::Point<float> position, juce::Time time, juce::uint16 a = 0,
                          juce::uint16 b = 0) = 0;

    /** Shows this part of the map, in map units, stretched over the whole
        field, and builds only the widgets in or overlapping it; nothing shows
        the whole map as it is. Called only when the view changes, since it
        rebuilds the field's widgets. */
    virtual void showMapArea (std::optional<juce::Rectangle<float>> area) = 0;

    /** The field as a component: its bounds, and the picture sent to the surface. */
    virtual juce::Component& getComponent() = 0;
};

/** What the surfaces need of the bridge's session: a field on it for each
    surface (with square pads), and its map, whose viewports say which part of
    the map each surface shows. */
class SurfaceSession
{
public:
    virtual ~SurfaceSession() = default;

    virtual std::unique_ptr<SurfaceField> makeField() = 0;

    /** The session map (`MAP`); message thread. */
    virtual juce::ValueTree getSessionMap() = 0;
};

} // namespace EraeConnect
