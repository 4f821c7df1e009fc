/*
 * Supplies each surface with a field of its own on the one shared session, and hands out that
 * session's map for finding viewports.
 */
#include "bridge/erae/SessionSurfaces.h"

#include "bridge/erae/SessionSurfaceField.h"

namespace EraeConnect
{

SessionSurfaces::SessionSurfaces (vq_touchfield::SystemicProcessor& sessionToUse,
                                  vq_touchfield::TouchField::WidgetFactory factoryToUse)
    : session (sessionToUse)
    , factory (std::move (factoryToUse))
{
}

std::unique_ptr<SurfaceField> SessionSurfaces::makeField()
{
    // The factory is copied, not moved, so it remains usable for the next surface.
    return std::make_unique<SessionSurfaceField> (session, factory);
}

juce::ValueTree SessionSurfaces::getSessionMap() { return session.getSessionMap(); }

} // namespace EraeConnect
