#pragma once

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vq_test
{
/** An OpenGL 3.2 core context on a small window of the virtual display, and a
    way to run work on its GL thread while the test's message loop goes on. */
class GLTestContext
{
public:
    GLTestContext()
    {
        component.setSize (32, 32);
        component.setOpaque (true);
        component.addToDesktop (0);
        component.setVisible (true);
        context.setOpenGLVersionRequired (juce::OpenGLContext::openGL3_2);
        context.setComponentPaintingEnabled (false);
        context.setContinuousRepainting (false);
        context.attachTo (component);
    }

    ~GLTestContext()
    {
        context.detach();
        component.removeFromDesktop();
    }

    /** Runs the work on the GL thread with the context current and returns once
        it has finished; false when the context could not run it. The work may
        refer to the caller's locals, so this never returns while it still runs:
        a software renderer on a busy machine can take minutes for a long run of
        frames, and a hung driver ends in the test runner's time-out. */
    bool run (std::function<void (juce::OpenGLContext&)> work)
    {
        enum State
        {
            pending,
            running,
            finished,
            abandoned
        };
        auto state = std::make_shared<std::atomic<int>> (pending);
        context.executeOnGLThread (
            [work = std::move (work), state] (juce::OpenGLContext& c)
            {
                auto expected = (int)pending;

                if (!state->compare_exchange_strong (expected, running))
                    return;

                work (c);
                state->store (finished);
            },
            false);

        // Without a context the work is never started: it is given up after a
        // while, and the exchange makes sure it then never starts.
        const auto startDeadline = juce::Time::getMillisecondCounter() + 120000;

        while (state->load() != finished)
        {
            if (juce::Time::getMillisecondCounter() > startDeadline)
            {
                auto expected = (int)pending;

                if (state->compare_exchange_strong (expected, abandoned))
                    return false;
            }

            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        }

        return true;
    }

    struct Window : juce::Component
    {
        void paint (juce::Graphics&) override {}
    };

    Window component;
    juce::OpenGLContext context;
};

/** A float colour target of w x h pixels and a unit quad, for one-pixel draws
    read back with glReadPixels. GL thread only. */
class GLDrawTarget
{
public:
    GLDrawTarget (int w, int h)
        : width (w)
        , height (h)
    {
        using namespace juce::gl;
        GLint boundBefore = 0;
        glGetIntegerv (GL_TEXTURE_BINDING_2D, &boundBefore);
        glGenTextures (1, &texture);
        glBindTexture (GL_TEXTURE_2D, texture);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glGenFramebuffers (1, &framebuffer);
        glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        complete = glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

        const float corners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
        glGenVertexArrays (1, &vertexArray);
        glBindVertexArray (vertexArray);
        glGenBuffers (1, &vertexBuffer);
        glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData (GL_ARRAY_BUFFER, sizeof (corners), corners, GL_STATIC_DRAW);
        glEnableVertexAttribArray (0);
        glVertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

        // The target never reads itself: what was bound before stays bound.
        glBindTexture (GL_TEXTURE_2D, (GLuint)boundBefore);
    }

    ~GLDrawTarget()
    {
        using namespace juce::gl;
        glBindFramebuffer (GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers (1, &framebuffer);
        glDeleteTextures (1, &texture);
        glDeleteBuffers (1, &vertexBuffer);
        glDeleteVertexArrays (1, &vertexArray);
    }

    /** Draws the full-screen quad with the program and reads the pixels back (RGBA). */
    std::vector<float> draw (GLuint program)
    {
        using namespace juce::gl;
        glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
        glViewport (0, 0, width, height);
        glDisable (GL_BLEND);
        glClearColor (0.25f, 0.25f, 0.25f, 0.25f);
        glClear (GL_COLOR_BUFFER_BIT);
        glUseProgram (program);
        glBindVertexArray (vertexArray);
        glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
        std::vector<float> pixels ((size_t)(width * height * 4));
        glReadPixels (0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
        return pixels;
    }

    /** A float texture of w x h texels, RGBA, from the values given. */
    static GLuint floatTexture (int w, int h, const std::vector<float>& rgba)
    {
        using namespace juce::gl;
        GLuint id = 0;
        glGenTextures (1, &id);
        glBindTexture (GL_TEXTURE_2D, id);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, w, h, 0, GL_RGBA, GL_FLOAT, rgba.data());
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        return id;
    }

    bool complete = false;

private:
    int width, height;
    GLuint framebuffer = 0, texture = 0, vertexArray = 0, vertexBuffer = 0;
};
} // namespace vq_test
