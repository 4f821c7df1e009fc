/*
 * Hands out fields on one borrowed session, which must outlive this object.
 */
#include "bridge/main/BridgeSurfaceSession.h"

BridgeSurfaceSession::BridgeSurfaceSession (vq_touchfield::SystemicProcessor& sessionToUse, FieldMaker makeField)
    : session (sessionToUse)
    , fieldMaker (std::move (makeField))
{
}

std::unique_ptr<EraeConnect::SurfaceField> BridgeSurfaceSession::makeField()
{
    // An empty std::function would throw when called, so with no maker plugged in the result is
    // null.
    return fieldMaker ? fieldMaker (session) : nullptr;
}

juce::ValueTree BridgeSurfaceSession::getSessionMap() { return session.getSessionMap(); }
