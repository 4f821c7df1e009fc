#pragma once

#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/gl/PadLightingSettings.h"

#include <juce_opengl/juce_opengl.h>

#include <map>
#include <vector>

namespace vq_touchfield
{
/** Draws a touch field on the OpenGL thread from what the field hands over.
    For now it makes the frame's takes and clears the picture; the pads'
    drawing comes with the renderer's own shaders.

    Every take holds one lock at a time, and only to copy or swap. */
class GLTouchFieldRenderer : public juce::OpenGLRenderer
{
public:
    explicit GLTouchFieldRenderer (TouchField& field);

    /** Everything one frame takes from the field. */
    struct Frame
    {
        std::vector<RenderRecord> widgets;
        std::vector<RenderRecord> shapes;
        std::map<int, juce::Point<float>> liveTouches;
        std::vector<TouchField::TouchSample> samples;
        bool oneShot = false;
        bool shapesShown = false;
        TouchField::GLStage* stage = nullptr;
        juce::Rectangle<float> visibleRect;
        gl::PadLightingSettings look;
        bool pictograms = false;
    };

    /** The takes of one frame, in order. Any thread; the render thread in use. */
    Frame takeFrame();

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    void setVisibleRect (juce::Rectangle<float> rect);
    juce::Rectangle<float> getVisibleRect() const;

    /** The field's look, where "mode" 1 or 2 becomes 3. */
    void setLook (const gl::PadLightingSettings& settings, bool showPictograms);
    gl::PadLightingSettings getLook() const;
    bool getPictograms() const;

    int getFramesRendered() const noexcept { return framesRendered.load(); }

private:
    TouchField& field;

    mutable juce::SpinLock visibleRectLock;
    juce::Rectangle<float> visibleRect{0.0f, 0.0f, 1.0f, 1.0f};

    mutable juce::SpinLock lookLock;
    gl::PadLightingSettings look;
    bool pictograms = false;

    std::atomic<int> framesRendered{0};
};
} // namespace vq_touchfield

#endif
