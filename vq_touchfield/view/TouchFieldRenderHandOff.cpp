#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"

#include "ui_toolkit/TimeSource.h"

namespace vq_touchfield
{
void TouchField::attachGLRenderer()
{
    if (renderer != nullptr)
        return;

    openGLContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);

    renderer = std::make_unique<GLTouchFieldRenderer> (*this);
    renderer->setLook (lookSettings, lookSettings.showGesturePictos != 0);

    openGLContext.setRenderer (renderer.get());
    renderer->setVisibleRect (getVisibleRect());
    openGLContext.setComponentPaintingEnabled (true);
    openGLContext.setContinuousRepainting (false);

    startTimer (16);
    openGLContext.attachTo (*this);

    // The context takes the size only after a change of it.
    juce::Timer::callAfterDelay (250,
                                 [weak = juce::WeakReference<TouchField> (this)]
                                 {
                                     auto* field = weak.get();

                                     if (field == nullptr || field->renderer == nullptr || field->getWidth() <= 0 ||
                                         field->getHeight() <= 0)
                                         return;

                                     const auto width = field->getWidth();
                                     field->setSize (width + 1, field->getHeight());
                                     field->setSize (width, field->getHeight());
                                 });
}

void TouchField::detachGLRenderer()
{
    if (renderer == nullptr)
        return;

    stopTimer();
    openGLContext.detach();
    openGLContext.setRenderer (nullptr);
    renderer.reset();
}

void TouchField::timerCallback()
{
    lastFrameRequestMs = klomui::nowMs();
    openGLContext.triggerRepaint();
}

void TouchField::requestFrame()
{
    if (renderer == nullptr)
        return;

    const auto now = klomui::nowMs();

    if (now - lastFrameRequestMs < 15.0)
        return;

    lastFrameRequestMs = now;
    openGLContext.triggerRepaint();
    startTimer (16);
}

void TouchField::handOverVisibleRect()
{
    if (renderer != nullptr)
        renderer->setVisibleRect (getVisibleRect());
}

void TouchField::readLightSettings (gl::PadLightingSettings& settings) const
{
    const auto& mapTree = processor.getSessionMap();
    settings.alSunClockShiftHours = (float)(double)mapTree.getProperty (IDs::sunClockShiftHours, 0.0);
    settings.alSunClockLockedMinute = (int)mapTree.getProperty (IDs::sunClockLockedMinute, 0);

    if (lightFalloffOverride.has_value())
        settings.alFalloff = *lightFalloffOverride;
    else if (mapTree.hasProperty (IDs::lightFalloff))
        settings.alFalloff = (float)(double)mapTree.getProperty (IDs::lightFalloff);
}

void TouchField::pushLightSettings (const gl::PadLightingSettings& settings)
{
    ++lightPushCount;
    const auto pictogramsBefore = lookSettings.showGesturePictos != 0;

    lookSettings = settings;
    readLightSettings (lookSettings);

    if (renderer != nullptr)
    {
        renderer->setLook (lookSettings, lookSettings.showGesturePictos != 0);
        openGLContext.triggerRepaint();
    }
    else if (pictogramsBefore != (lookSettings.showGesturePictos != 0))
    {
        repaint();
    }
}

void TouchField::lightPropertiesChanged()
{
    auto copy = lookSettings;
    readLightSettings (copy);

    if (copy.alSunClockShiftHours != lookSettings.alSunClockShiftHours ||
        copy.alSunClockLockedMinute != lookSettings.alSunClockLockedMinute || copy.alFalloff != lookSettings.alFalloff)
        pushLightSettings (copy);
}

TouchField::GLStage* TouchField::getGLStage() const
{
    const juce::SpinLock::ScopedLockType sl (glStageLock);
    return glStage;
}

void TouchField::setGLStage (GLStage* stageToUse)
{
    const juce::SpinLock::ScopedLockType sl (glStageLock);
    glStage = stageToUse;
}
} // namespace vq_touchfield

#endif
