#pragma once

#if !VQ_BRIDGE_BUILD

#include <juce_opengl/juce_opengl.h>

namespace vq_touchfield
{
/** Makes a framebuffer drawing into a new RGBA texture of that size (edges
    clamped, sampled with the filter); false, with nothing left behind, when the
    framebuffer is not complete. The bindings in place are kept. */
bool makeColourTarget (int width, int height, GLint filter, GLuint& framebuffer, GLuint& texture);

/** Frees what makeColourTarget made (zeros are skipped) and zeros both. */
void deleteColourTarget (GLuint& framebuffer, GLuint& texture);

/** The last whole picture of a GL view, kept in a framebuffer of its own so
    that a frame in which only the components over the view changed can show it
    again instead of drawing it anew. On a software rasterizer a whole picture
    of the lit look costs a large share of a second while putting the kept one
    back costs a copy, so a click shows after at most the frame in flight.

    Render thread only, with the context current. */
class KeptScene
{
public:
    KeptScene() = default;
    ~KeptScene();

    /** Makes the framebuffer of that size ready (a new size forgets the picture);
        false when the framebuffer cannot be made. */
    bool prepare (int width, int height);

    /** What a whole frame draws into while a picture is kept. */
    GLuint framebuffer() const noexcept { return framebufferId; }

    /** A whole picture of the current size was drawn into the framebuffer. */
    void markDrawn() noexcept { drawn = true; }
    bool holdsPicture (int width, int height) const noexcept;

    /** Copies the kept picture into the target framebuffer (same size). */
    void present (GLuint target) const;

    /** Frees the GL objects (the context closes, or pictures are no longer kept). */
    void release();

private:
    GLuint framebufferId = 0, texture = 0;
    int keptWidth = 0, keptHeight = 0;
    bool drawn = false;
};
} // namespace vq_touchfield

#endif
