/*
 * Keeps a view's last finished frame in an off-screen texture and puts it back with a blit. The
 * order is prepare, draw into framebuffer(), markDrawn; from then on holdsPicture accepts that
 * size and present has something to copy. A new size or a release clears the drawn flag, so a
 * picture is not reported for a size it was not drawn at.
 */
#include "vq_touchfield/view/gl/KeptScene.h"

#if !VQ_BRIDGE_BUILD

namespace vq_touchfield
{
using namespace juce::gl;

// The GL objects go with the context (release): here there is no context to free them in.
KeptScene::~KeptScene() = default;

bool makeColourTarget (int width, int height, GLint filter, GLuint& framebuffer, GLuint& texture)
{
    GLint textureBefore = 0, framebufferBefore = 0;
    glGetIntegerv (GL_TEXTURE_BINDING_2D, &textureBefore);
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &framebufferBefore);

    glGenTextures (1, &texture);
    glBindTexture (GL_TEXTURE_2D, texture);
    // The null pointer allocates storage without filling it, so the contents are undefined until
    // something is drawn.
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter expects mipmaps, and with this single level the texture would
    // not be complete for sampling.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture (GL_TEXTURE_2D, (GLuint)textureBefore);

    glGenFramebuffers (1, &framebuffer);
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    const auto complete = glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint)framebufferBefore);

    if (!complete)
        deleteColourTarget (framebuffer, texture);

    return complete;
}

void deleteColourTarget (GLuint& framebuffer, GLuint& texture)
{
    if (framebuffer != 0)
        glDeleteFramebuffers (1, &framebuffer);

    if (texture != 0)
        glDeleteTextures (1, &texture);

    framebuffer = texture = 0;
}

bool KeptScene::prepare (int width, int height)
{
    // An unchanged size keeps both the framebuffer and the picture in it.
    if (framebufferId != 0 && keptWidth == width && keptHeight == height)
        return true;

    release();

    // The release above has already zeroed the sizes and the flag, so after a failure the object
    // is empty and the next call tries again.
    if (!makeColourTarget (width, height, GL_NEAREST, framebufferId, texture))
        return false;

    keptWidth = width;
    keptHeight = height;
    return true;
}

bool KeptScene::holdsPicture (int width, int height) const noexcept
{
    return drawn && framebufferId != 0 && keptWidth == width && keptHeight == height;
}

void KeptScene::present (GLuint target) const
{
    glBindFramebuffer (GL_READ_FRAMEBUFFER, framebufferId);
    glBindFramebuffer (GL_DRAW_FRAMEBUFFER, target);
    // The scissor box would clip the blit. The test is left off afterwards, and the target stays
    // bound for both reading and drawing.
    glDisable (GL_SCISSOR_TEST);
    glBlitFramebuffer (0, 0, keptWidth, keptHeight, 0, 0, keptWidth, keptHeight, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer (GL_FRAMEBUFFER, target);
}

void KeptScene::release()
{
    deleteColourTarget (framebufferId, texture);
    keptWidth = keptHeight = 0;
    drawn = false;
}
} // namespace vq_touchfield

#endif
