#pragma once

#include "bridge/erae/SurfaceSession.h"
#include "vq_touchfield/view/TouchField.h"

namespace EraeConnect
{

/** The surfaces' way into the bridge's session: each surface gets a touch
    field of it, and reads its viewport from its map. */
class SessionSurfaces : public SurfaceSession
{
public:
    explicit SessionSurfaces (
        vq_touchfield::SystemicProcessor& session,
        vq_touchfield::TouchField::WidgetFactory factory = vq_touchfield::TouchField::makeWidgetComponent);

    std::unique_ptr<SurfaceField> makeField() override;
    juce::ValueTree getSessionMap() override;

private:
    vq_touchfield::SystemicProcessor& session;
    const vq_touchfield::TouchField::WidgetFactory factory;
};

} // namespace EraeConnect
