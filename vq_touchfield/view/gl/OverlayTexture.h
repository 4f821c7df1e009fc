#pragma once

#if !VQ_BRIDGE_BUILD

#include <juce_opengl/juce_opengl.h>

#include <memory>

namespace vq_touchfield
{
/** The components a GL view shows over its picture, as one texture drawn over
    each frame. The picture of them is painted on the message thread when they
    change (ComponentOverlay); this takes it over on the render thread and
    uploads it only when it is a new one, so no frame paints components and no
    frame waits for the message thread.

    `setImage` any thread; the rest on the render thread with the context current. */
class OverlayTexture
{
public:
    OverlayTexture();
    ~OverlayTexture();

    /** The picture to show from the next frame on, premultiplied ARGB at the
        viewport's size; an invalid image shows nothing. */
    void setImage (const juce::Image& image);

    /** Draws the picture over what the target holds, uploading it first when it
        changed. The viewport must be set to the target. */
    void draw (juce::OpenGLContext& context, GLuint vertexBuffer, GLuint vertexArray);

    /** Frees the GL objects (the context closes). */
    void release();

    /** The picture waiting to be uploaded, or the one uploaded last. */
    juce::Image getImage() const;

private:
    bool build (juce::OpenGLContext& context);
    void upload();

    mutable juce::SpinLock imageLock;
    juce::Image pending;
    bool changed = false;

    // Render thread only.
    juce::Image shown;
    std::unique_ptr<juce::OpenGLShaderProgram> program;
    GLint aPos = -1;
    GLuint texture = 0;
    int textureWidth = 0, textureHeight = 0;
    bool buildFailed = false;
};
} // namespace vq_touchfield

#endif
