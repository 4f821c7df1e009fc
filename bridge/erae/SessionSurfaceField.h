#pragma once

#include "bridge/erae/SurfaceSession.h"
#include "vq_touchfield/view/TouchField.h"

namespace EraeConnect
{

/** A surface's window onto the room: a touch field of the bridge's own
    session, in no window, with square pads (the surfaces light whole cells).
    Touched pads play as they do on any member of the room. Message thread. */
class SessionSurfaceField : public SurfaceField
{
public:
    explicit SessionSurfaceField (
        vq_touchfield::SystemicProcessor& session,
        vq_touchfield::TouchField::WidgetFactory factory = vq_touchfield::TouchField::makeWidgetComponent);

    void touchDown (int touchId, juce::Point<float> position, float pressure, juce::Time time, juce::uint16 a,
                    juce::uint16 b) override;
    void touchMove (int touchId, juce::Point<float> position, float pressure, juce::Time time, juce::uint16 a,
                    juce::uint16 b) override;
    void touchUp (int touchId, juce::Point<float> position, juce::Time time, juce::uint16 a, juce::uint16 b) override;

    void showMapArea (std::optional<juce::Rectangle<float>> area) override;

    juce::Component& getComponent() override { return field; }

    vq_touchfield::TouchField& getTouchField() noexcept { return field; }

private:
    vq_touchfield::TouchField field;
};

} // namespace EraeConnect
