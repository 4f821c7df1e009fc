/*
 * Hands a painted picture from one thread to the GL thread and blends it over the frame. A new
 * picture waits in `pending` with `changed` set; the next draw builds the shader program if
 * needed, moves the picture to `shown`, uploads it and draws a four-vertex strip. The spin lock
 * covers just that handover, while the GL state and `shown` are written on the render thread
 * alone. Releasing queues the last picture again so that a later context can show it.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/OverlayTexture.h"

namespace vq_touchfield
{
using namespace juce::gl;

namespace
{
    const char* overlayVertexSource = R"(#version 150
in vec2 aPos;
out vec2 vUv;
void main()
{
    // The picture's first row is the top of the view.
    vUv = vec2 ((aPos.x + 1.0) * 0.5, (1.0 - aPos.y) * 0.5);
    gl_Position = vec4 (aPos, 0.0, 1.0);
}
)";

    const char* overlayFragmentSource = R"(#version 150
in vec2 vUv;
out vec4 fragColour;
uniform sampler2D uOverlay;
void main()
{
    fragColour = texture (uOverlay, vUv);
}
)";
} // namespace

OverlayTexture::OverlayTexture() = default;

OverlayTexture::~OverlayTexture() = default;

void OverlayTexture::setImage (const juce::Image& image)
{
    const juce::SpinLock::ScopedLockType sl (imageLock);
    pending = image;
    changed = true;
}

juce::Image OverlayTexture::getImage() const
{
    const juce::SpinLock::ScopedLockType sl (imageLock);
    // `pending` is emptied by an upload, so it counts only while `changed` is set.
    return changed ? pending : shown;
}

bool OverlayTexture::build (juce::OpenGLContext& context)
{
    // A failed build is remembered, so a broken shader is not compiled again on each frame;
    // release() clears that.
    if (program != nullptr || buildFailed)
        return program != nullptr;

    auto made = std::make_unique<juce::OpenGLShaderProgram> (context);

    if (!made->addVertexShader (overlayVertexSource) || !made->addFragmentShader (overlayFragmentSource) ||
        !made->link())
    {
        buildFailed = true;
        return false;
    }

    program = std::move (made);
    aPos = glGetAttribLocation (program->getProgramID(), "aPos");
    glGenTextures (1, &texture);
    return true;
}

void OverlayTexture::upload()
{
    {
        const juce::SpinLock::ScopedLockType sl (imageLock);

        if (!changed)
            return;

        // Copying a juce::Image shares its pixels, so the lock is held briefly and the slow upload
        // happens after it is released.
        shown = pending;
        pending = {};
        changed = false;
    }

    // An invalid picture leaves the old texture in place; draw() stops on the same test, so the
    // old pixels are not shown.
    if (!shown.isValid())
        return;

    // The picture is ARGB in memory order B, G, R, A, already premultiplied.
    const juce::Image::BitmapData pixels (shown, juce::Image::BitmapData::readOnly);
    GLint textureBefore = 0;
    glGetIntegerv (GL_TEXTURE_BINDING_2D, &textureBefore);
    glBindTexture (GL_TEXTURE_2D, texture);
    glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
    // GL counts the row length in pixels, not bytes: a stride of 1600 bytes at 4 bytes per pixel
    // gives 400, even if the picture is only 398 wide.
    glPixelStorei (GL_UNPACK_ROW_LENGTH, pixels.lineStride / pixels.pixelStride);

    // Storage is allocated only when the size changes; a picture of the same size overwrites the
    // texels in place.
    if (textureWidth != pixels.width || textureHeight != pixels.height)
    {
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, pixels.width, pixels.height, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                      pixels.data);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        textureWidth = pixels.width;
        textureHeight = pixels.height;
    }
    else
    {
        glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, pixels.width, pixels.height, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data);
    }

    // Unpack state belongs to the context, so a leftover row length would skew later uploads of
    // other textures.
    glPixelStorei (GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture (GL_TEXTURE_2D, (GLuint)textureBefore);
}

void OverlayTexture::draw (juce::OpenGLContext& context, GLuint vertexBuffer, GLuint vertexArray)
{
    if (!build (context))
        return;

    upload();

    if (!shown.isValid() || textureWidth <= 0 || aPos < 0)
        return;

    glEnable (GL_BLEND);
    // The colours already carry their alpha, so the source factor is one; multiplying by alpha
    // again would darken translucent edges.
    glBlendFunc (GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    program->use();
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture);
    glUniform1i (glGetUniformLocation (program->getProgramID(), "uOverlay"), 0);
    glBindVertexArray (vertexArray);
    glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
    glEnableVertexAttribArray ((GLuint)aPos);
    glVertexAttribPointer ((GLuint)aPos, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    glBindTexture (GL_TEXTURE_2D, 0);
    // Leaves the blend function for straight alpha behind, with blending still enabled, for
    // whatever is drawn next.
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void OverlayTexture::release()
{
    if (texture != 0)
        glDeleteTextures (1, &texture);

    texture = 0;
    textureWidth = textureHeight = 0;
    program.reset();
    buildFailed = false;

    // The next context uploads the picture again.
    const juce::SpinLock::ScopedLockType sl (imageLock);

    // If `changed` is already set, `pending` holds a newer picture than `shown` and must not be
    // overwritten.
    if (!changed && shown.isValid())
    {
        pending = shown;
        changed = true;
    }

    shown = {};
}
} // namespace vq_touchfield

#endif
