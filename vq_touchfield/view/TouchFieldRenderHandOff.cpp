#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"
#include "vq_touchfield/view/gl/NativeGLWindow.h"
#include "vq_touchfield/view/gl/PadAnimation.h"
#include "vq_touchfield/view/pacing/ComponentOverlay.h"
#include "vq_touchfield/view/pacing/ViewVisibility.h"

#include "vq_networking/diagnostics/Diagnostics.h"

#include "ui_toolkit/TimeSource.h"

namespace vq_touchfield
{
void TouchField::attachGLRenderer()
{
    if (releasePending)
    {
        // Still on the render thread: shown again as it was.
        releasePending = false;
        renderer->setShown (true);

        if (!hiddenUntilDrawn.isKnown())
            gl::showNativeGLWindow (renderer->getNativeWindow(), true);

        seenLastTick = false;
        startTimer (16);
        return;
    }

    if (renderer != nullptr || attachPending)
        return;

    if (handOver->isWaiting())
    {
        attachPending = true;
        handOver->run (
            [weak = juce::WeakReference<TouchField> (this)]
            {
                auto* field = weak.get();

                if (field != nullptr && field->attachPending)
                {
                    field->attachPending = false;
                    field->attachNow();
                }
            },
            false);
        return;
    }

    attachNow();
}

void TouchField::attachNow()
{
    if (renderer != nullptr)
        return;

    openGLContext.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);

    renderer = std::make_unique<GLTouchFieldRenderer> (*this);
    renderer->setLook (lookSettings, lookSettings.showGesturePictos != 0);

    openGLContext.setRenderer (renderer.get());
    renderer->setVisibleRect (getVisibleRect());

    // The components over the field are painted on the message thread when they
    // change and drawn as one picture: a frame never waits for the message
    // thread, nor holds it.
    openGLContext.setComponentPaintingEnabled (false);
    openGLContext.setContinuousRepainting (false);
    framePacer.reset();
    seenLastTick = false;
    componentOverlay = std::make_unique<ComponentOverlay> (*this, std::vector<juce::Component*>{&stage},
                                                           [] (juce::Component& child)
                                                           {
                                                               auto* widget = dynamic_cast<WidgetComponent*> (&child);
                                                               return widget != nullptr && widget->isDrawnByRenderer();
                                                           });

    startTimer (16);

    // A new window shows what lay under it (a closed card, a room's last
    // picture) until its first frame is drawn: it stays off the screen until then.
    hiddenUntilDrawn = gl::windowMadeBy (*this, [this] { openGLContext.attachTo (*this); });
    gl::showNativeGLWindow (hiddenUntilDrawn, false);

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
    attachPending = false;

    if (renderer == nullptr || releasePending)
        return;

    if (!handOver->isWaiting() && !GLHandOver::isFrameInFlight())
    {
        detachGLRendererAtOnce();
        return;
    }

    // Taking the context off now would wait for the frame in flight, of this
    // view or another: the field draws nothing more and its window leaves the
    // screen at once, and the context goes once that frame is done.
    releasePending = true;
    stopTimer();
    renderer->setShown (false);
    gl::showNativeGLWindow (renderer->getNativeWindow(), false);
    handOver->run (
        [weak = juce::WeakReference<TouchField> (this)]
        {
            if (auto* field = weak.get(); field != nullptr && field->releasePending)
                field->detachGLRendererAtOnce();
        },
        true);
}

void TouchField::afterGLHandOver (std::function<void()> step) { handOver->run (std::move (step), false); }

void TouchField::detachGLRendererAtOnce()
{
    releasePending = false;
    hiddenUntilDrawn = {};

    if (renderer == nullptr)
        return;

    stopTimer();
    openGLContext.detach();
    openGLContext.setRenderer (nullptr);
    renderer.reset();

    // The children paint themselves again, and the plain look shows at once.
    componentOverlay.reset();
    repaint();
}

void TouchField::timerCallback()
{
    if (hiddenUntilDrawn.isKnown() && renderer != nullptr && renderer->getFramesFinished() > 0)
    {
        gl::showNativeGLWindow (hiddenUntilDrawn, true);
        hiddenUntilDrawn = {};
    }

    const auto seen = isSeenOnScreen (*this);

    if (renderer != nullptr)
        renderer->setShown (seen);

    // A hidden, covered or minimised field draws nothing; shown again, it draws
    // what changed meanwhile.
    if (!seen)
    {
        seenLastTick = false;
        return;
    }

    if (!seenLastTick)
    {
        seenLastTick = true;

        if (componentOverlay != nullptr)
            componentOverlay->markDirty();

        framePacer.requestFrame();
    }

    if (oneShotRequest.load())
        framePacer.requestFrame();

    // A sound can start on a pad while nothing else moves.
    {
        const auto now = klomui::nowMs();
        const juce::SpinLock::ScopedLockType listLock (renderListLock);

        for (const auto& slot : renderWidgets)
        {
            const juce::SpinLock::ScopedLockType sl (slot->lock);

            if (slot->record.visible && levelOf (slot->record, now, lookSettings).level > 0.0f)
            {
                framePacer.requestFrame();
                break;
            }
        }
    }

    updateComponentOverlay();

    if (framePacer.isRateUnusable() && !rateUnusableReported)
    {
        rateUnusableReported = true;
        vq_networking::Diagnostics::log ("Touch field: frames on \"" +
                                         (renderer != nullptr ? renderer->getRendererName() : juce::String()) +
                                         "\" take " + juce::String (framePacer.getAverageCostMs(), 1) +
                                         " ms each, too slow for the lit look; the plain drawn look is chosen");

        if (onRateUnusable != nullptr)
        {
            // The owner may take the renderer away: not from inside its timer.
            juce::MessageManager::callAsync (
                [weak = juce::WeakReference<TouchField> (this)]
                {
                    if (auto* field = weak.get(); field != nullptr && field->onRateUnusable != nullptr)
                        field->onRateUnusable();
                });
        }
    }

    renderIfDue();
}

void TouchField::updateComponentOverlay()
{
    if (componentOverlay == nullptr || renderer == nullptr)
        return;

    // The picture has the size of the GL view: the field's size on its window,
    // times the display's scale.
    auto viewport = getLocalBounds();

    if (auto* peer = getPeer())
    {
        const auto* display =
            juce::Desktop::getInstance().getDisplays().getDisplayForRect (getTopLevelComponent()->getScreenBounds());
        const auto scale = display != nullptr ? display->scale : 1.0;
        viewport = (peer->getComponent().getLocalArea (this, getLocalBounds()).withZeroOrigin().toDouble() * scale)
                       .toNearestInt();
    }

    const auto shown = renderer->getOverlayImage();

    if (shown.isValid() && (shown.getWidth() != viewport.getWidth() || shown.getHeight() != viewport.getHeight()))
        componentOverlay->markDirty();

    if (auto image = componentOverlay->paintIfDirty (viewport))
    {
        renderer->setOverlayImage (*image);
        framePacer.requestOverlayFrame();
    }
}

void TouchField::renderIfDue()
{
    // While a view waits to be taken off the render thread, no frame starts:
    // the one in flight is the last it waits for.
    if (renderer != nullptr && !releasePending && !handOver->isWaiting() && seenLastTick && isSeenOnScreen (*this) &&
        framePacer.shouldRender (klomui::nowMs()))
        openGLContext.triggerRepaint();
}

void TouchField::requestPressFrame()
{
    if (renderer == nullptr)
        return;

    framePacer.requestPromptFrame();
    renderIfDue();
}

void TouchField::requestFrame()
{
    if (renderer == nullptr)
        return;

    // A touch is drawn at once when the pace allows it, not at the next tick.
    framePacer.requestFrame();
    renderIfDue();
}

void TouchField::handOverVisibleRect()
{
    if (renderer != nullptr)
    {
        renderer->setVisibleRect (getVisibleRect());
        requestFrame();
    }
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
        requestFrame();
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
    {
        const juce::SpinLock::ScopedLockType sl (glStageLock);
        glStage = stageToUse;
    }

    requestFrame();
}
} // namespace vq_touchfield

#endif
