#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"

namespace vq_touchfield
{
GLTouchFieldRenderer::GLTouchFieldRenderer (TouchField& fieldToDraw)
    : field (fieldToDraw)
{
}

GLTouchFieldRenderer::Frame GLTouchFieldRenderer::takeFrame()
{
    Frame frame;
    const auto slots = field.copyRenderWidgets();
    frame.widgets.reserve (slots.size());

    for (const auto& slot : slots)
    {
        const juce::SpinLock::ScopedLockType sl (slot->lock);
        frame.widgets.push_back (slot->record);
    }

    frame.shapes = field.copyShapeRecords();
    frame.liveTouches = field.copyLiveTouches();
    frame.samples = field.takeTouchSamples();
    frame.oneShot = field.oneShotRequest.exchange (false);
    frame.shapesShown = field.shapesShown.load();
    frame.stage = field.getGLStage();
    frame.visibleRect = getVisibleRect();

    {
        const juce::SpinLock::ScopedLockType sl (lookLock);
        frame.look = look;
        frame.pictograms = pictograms;
    }

    return frame;
}

void GLTouchFieldRenderer::newOpenGLContextCreated() {}

void GLTouchFieldRenderer::renderOpenGL()
{
    const auto frame = takeFrame();

    if (frame.stage != nullptr)
        frame.stage->glStageBeforeWidgets();

    juce::OpenGLHelpers::clear (juce::Colours::black);

    if (frame.stage != nullptr)
        frame.stage->glStageAfterWidgets();

    ++framesRendered;
}

void GLTouchFieldRenderer::openGLContextClosing() {}

void GLTouchFieldRenderer::setVisibleRect (juce::Rectangle<float> rect)
{
    const juce::SpinLock::ScopedLockType sl (visibleRectLock);
    visibleRect = rect;
}

juce::Rectangle<float> GLTouchFieldRenderer::getVisibleRect() const
{
    const juce::SpinLock::ScopedLockType sl (visibleRectLock);
    return visibleRect;
}

void GLTouchFieldRenderer::setLook (const gl::PadLightingSettings& settings, bool showPictograms)
{
    auto copy = settings;

    if (copy.mode == 1 || copy.mode == 2)
        copy.mode = 3;

    const juce::SpinLock::ScopedLockType sl (lookLock);
    look = copy;
    pictograms = showPictograms;
}

gl::PadLightingSettings GLTouchFieldRenderer::getLook() const
{
    const juce::SpinLock::ScopedLockType sl (lookLock);
    return look;
}

bool GLTouchFieldRenderer::getPictograms() const
{
    const juce::SpinLock::ScopedLockType sl (lookLock);
    return pictograms;
}
} // namespace vq_touchfield

#endif
