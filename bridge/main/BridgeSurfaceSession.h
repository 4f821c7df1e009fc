#pragma once

#include "bridge/erae/SurfaceSession.h"
#include "vq_touchfield/session/SystemicProcessor.h"

#include <functional>

/** The bridge's session as the Erae surfaces see it: its map, and a touch
    field on it for each surface, made by whatever the program plugs in. */
class BridgeSurfaceSession : public EraeConnect::SurfaceSession
{
public:
    using FieldMaker = std::function<std::unique_ptr<EraeConnect::SurfaceField> (vq_touchfield::SystemicProcessor&)>;

    /** Without a field maker the surfaces are still served and announced, but
        their fingers play nothing. */
    BridgeSurfaceSession (vq_touchfield::SystemicProcessor& session, FieldMaker makeField);

    std::unique_ptr<EraeConnect::SurfaceField> makeField() override;
    juce::ValueTree getSessionMap() override;

private:
    vq_touchfield::SystemicProcessor& session;
    FieldMaker fieldMaker;
};
