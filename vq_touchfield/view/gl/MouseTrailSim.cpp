/*
 * Paints touch trails into a pair of textures and draws the newest one over the field. Once per
 * frame step() makes any missing GL objects, turns samples into strokes, lets plan() choose
 * between nothing, a fade, a clear and painting, then runs the sub-steps. Each sub-step reads the
 * texture named by current, writes the other one and swaps them, so display() shows the last
 * result. The last position of each touch carries over between frames, which joins one frame's
 * stroke to the next. The stroke and plan logic makes no GL calls; the rest needs the context
 * current.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/MouseTrailSim.h"

#include "vq_touchfield/view/gl/ShaderSources.h"

#include <cmath>

namespace vq_touchfield
{
using namespace juce::gl;

namespace
{
    // The strip's corners are already clip coordinates, so the quad fills the whole state texture
    // and the fragment shader finds its place from gl_FragCoord alone.
    const char* passThroughVertex = R"(in vec2 aPos;

void main()
{
    gl_Position = vec4 (aPos, 0.0, 1.0);
}
)";

    // Each texel takes the strongest glow of the segments, then blends it with the previous state:
    // value = glow * (1 - decay) + previous * decay. The glow depends on the distance d to the
    // nearest point of the segment. With brush scale 1 and d = 0.05, the core gives 0.012 / 0.05 =
    // 0.24 and the halo 0.6 / 2 = 0.3, together 0.54. The floor of 1e-6 lets a segment of zero
    // length act as a dot instead of dividing by zero. The 512 and the array length 8 must match
    // stateSize and maxTrailStrokes.
    const char* simulationFragment = R"(out vec4 fragColour;
uniform sampler2D uPrevState;
uniform vec2 uSegStart[8];
uniform vec2 uSegEnd[8];
uniform float uSegActive[8];
uniform int uSegCount;
uniform float uStepDecay;
uniform float uBrushScale;

void main()
{
    const float gridSize = 512.0;
    const float coreRadius = 0.012;
    const float haloRadius = 0.05;
    const float haloIntensity = 0.6;
    vec2 uv = gl_FragCoord.xy / gridSize;
    float glow = 0.0;

    for (int i = 0; i < 8; ++i)
    {
        if (i >= uSegCount)
            break;

        vec2 a = uSegStart[i];
        vec2 ab = uSegEnd[i] - a;
        float t = clamp (dot (uv - a, ab) / max (dot (ab, ab), 1e-6), 0.0, 1.0);
        float d = length (uv - (a + ab * t));
        float core = coreRadius * uBrushScale / max (d, 1e-4);
        float h = d / (haloRadius * uBrushScale);
        float halo = haloIntensity / (1.0 + h * h);
        // Crossing fingers read as two strokes, not a hot spot.
        glow = max (glow, uSegActive[i] * (core + halo));
    }

    float value = clamp (mix (glow, texture (uPrevState, uv).r, uStepDecay), 0.0, 1.0);
    fragColour = vec4 (value, 0.0, 0.0, 1.0);
}
)";

    // Dividing both axes by the larger side keeps the trail undistorted: in an 800 by 400 field,
    // pixel (400, 200) reads the state at (0.5, 0.25). Writing v to all four channels gives white
    // with premultiplied alpha.
    const char* displayFragment = R"(in vec2 vLocalPx;
out vec4 fragColour;
uniform sampler2D uState;
uniform vec2 uCentreTfPx;
uniform vec2 uTouchFieldSizePx;

void main()
{
    vec2 uv = (vLocalPx + uCentreTfPx) / max (uTouchFieldSizePx.x, uTouchFieldSizePx.y);
    float v = clamp (texture (uState, uv).r, 0.0, 1.0);
    fragColour = vec4 (v, v, v, v);
}
)";

    // GLSL requires the version directive before any other statement, so it is put in front of the
    // body here.
    juce::String withVersion (const char* body) { return juce::String ("#version 150\n") + body; }
} // namespace

MouseTrailSim::MouseTrailSim (juce::OpenGLContext& contextToUse)
    : context (contextToUse)
{
}

// Does not delete the textures, framebuffers, buffer or vertex arrays; release() has to run before
// this while the context is current.
MouseTrailSim::~MouseTrailSim() = default;

float MouseTrailSim::brushScaleFor (float trailRadiusPx) noexcept
{
    // A radius of 40 leaves the shader's radii as written, 20 halves them, and 1 would give 0.025
    // but is held at 0.05. The lower limit also keeps the halo's divisor above zero.
    return juce::jlimit (0.05f, 5.0f, trailRadiusPx / 40.0f);
}

bool MouseTrailSim::fadedAfterIdleFrames (int idleFrames) noexcept
{
    // 0.4 to the power 6 is about 0.0041, still above 1/512 (about 0.00195); to the power 7 it is
    // about 0.0016, so the seventh idle frame is the first to count as faded.
    return std::pow ((double)frameDecay, (double)idleFrames) < 1.0 / 512.0;
}

void MouseTrailSim::addStroke (std::vector<TrailStroke>& strokes, int touchId,
                               const std::vector<juce::Point<float>>* positions)
{
    const auto known = lastPositions.find (touchId);
    // A remembered touch continues from where its last stroke ended. A new one starts at its own
    // first position, so its first segment has zero length and paints a dot.
    auto start = known != lastPositions.end()                  ? known->second
                 : positions != nullptr && !positions->empty() ? positions->front()
                                                               : juce::Point<float> (0.5f, 0.5f);
    TrailStroke stroke;

    if (positions != nullptr)
    {
        // Chains the positions: a touch remembered at A with samples B and C yields A to B and B
        // to C, and C becomes the start for the next frame.
        for (const auto& position : *positions)
        {
            stroke.push_back ({start, position, true});
            start = position;
        }

        if (!positions->empty())
            lastPositions[touchId] = positions->back();
    }
    else
    {
        // An inactive segment adds no glow, but it keeps the stroke list from being empty, so
        // plan() treats this frame as busy and idle counting begins with the next one.
        stroke.push_back ({start, start, false});
        lastPositions.erase (touchId);
    }

    strokes.push_back (std::move (stroke));
}

std::vector<TrailStroke> MouseTrailSim::buildStrokes (const std::vector<TrailSample>& samples)
{
    // The map sorts by touch id, so the order of first samples is kept separately.
    std::vector<int> order;
    std::map<int, std::vector<juce::Point<float>>> byTouch;

    for (const auto& sample : samples)
    {
        auto& positions = byTouch[sample.touchId];

        if (positions.empty())
            order.push_back (sample.touchId);

        positions.push_back (sample.position);
    }

    std::vector<TrailStroke> strokes;

    for (const auto id : order)
        addStroke (strokes, id, &byTouch[id]);

    // A touch that did not move this frame is forgotten.
    std::vector<int> still;

    // The ids are collected first because addStroke() erases from lastPositions, which would
    // invalidate the iterator of this loop.
    for (const auto& [id, position] : lastPositions)
        if (byTouch.count (id) == 0)
            still.push_back (id);

    for (const auto id : still)
        addStroke (strokes, id, nullptr);

    // The shader takes eight segments at most. Closing strokes were appended last, so they are
    // dropped first. The cut comes after lastPositions was updated, so a dropped touch still
    // continues from its newest position.
    if (strokes.size() > (size_t)maxTrailStrokes)
        strokes.resize ((size_t)maxTrailStrokes);

    return strokes;
}

MouseTrailSim::Plan MouseTrailSim::plan (const std::vector<TrailStroke>& strokes)
{
    Plan result;

    if (strokes.empty())
    {
        // The textures are already black, so the default plan, which neither steps nor clears,
        // saves the GPU work.
        if (cleared)
            return result;

        ++idleSteps;

        // Six idle frames fade and the seventh clears, which removes the faint remainder and lets
        // later idle frames do nothing.
        if (fadedAfterIdleFrames (idleSteps))
        {
            cleared = true;
            result.clear = true;
            return result;
        }

        result.step = true;
        result.subSteps = 1;
        result.decay = frameDecay;
        return result;
    }

    idleSteps = 0;
    cleared = false;
    // Starting at 1 keeps the exponent below finite even if every stroke is empty.
    size_t longest = 1;

    for (const auto& stroke : strokes)
        longest = std::max (longest, stroke.size());

    result.step = true;
    result.subSteps = (int)longest;
    // The root spreads one frame's fade over its sub-steps: with two, each uses about 0.632, and
    // 0.632 * 0.632 is again 0.4. The fade per frame thus does not depend on how many samples
    // arrived.
    result.decay = std::pow (frameDecay, 1.0f / (float)longest);
    return result;
}

std::vector<TrailSegment> MouseTrailSim::segmentsForSubStep (const std::vector<TrailStroke>& strokes, int k, int n)
{
    std::vector<TrailSegment> segments;

    for (const auto& stroke : strokes)
    {
        if (stroke.empty() || n <= 0)
            continue;

        // Stretches shorter strokes over all sub-steps: with n = 4, a stroke of two segments gives
        // indices 0, 0, 1, 1, and one of a single segment repeats it four times. For k below n the
        // index is already in range; the min guards other values.
        const auto index = (size_t)std::floor ((double)k * (double)stroke.size() / (double)n);
        segments.push_back (stroke[std::min (index, stroke.size() - 1)]);
    }

    return segments;
}

//==============================================================================
bool MouseTrailSim::makePrograms()
{
    // Programs are stored only after both have linked, so later calls return here without building
    // again.
    if (simulation != nullptr && displayProgram != nullptr)
        return true;

    auto sim = std::make_unique<juce::OpenGLShaderProgram> (context);
    auto show = std::make_unique<juce::OpenGLShaderProgram> (context);

    if (!sim->addVertexShader (withVersion (passThroughVertex)) ||
        !sim->addFragmentShader (withVersion (simulationFragment)) || !sim->link() ||
        !show->addVertexShader (padVertexSource()) || !show->addFragmentShader (withVersion (displayFragment)) ||
        !show->link())
    {
        // Remembered so that step() does not compile again every frame.
        buildFailed = true;
        return false;
    }

    simulation = std::move (sim);
    displayProgram = std::move (show);

    const auto simId = simulation->getProgramID();
    simPos = glGetAttribLocation (simId, "aPos");
    uPrevState = glGetUniformLocation (simId, "uPrevState");
    uSegStart = glGetUniformLocation (simId, "uSegStart");
    uSegEnd = glGetUniformLocation (simId, "uSegEnd");
    uSegActive = glGetUniformLocation (simId, "uSegActive");
    uSegCount = glGetUniformLocation (simId, "uSegCount");
    uStepDecay = glGetUniformLocation (simId, "uStepDecay");
    uBrushScale = glGetUniformLocation (simId, "uBrushScale");

    const auto showId = displayProgram->getProgramID();
    displayPos = glGetAttribLocation (showId, "aPos");
    uViewportSize = glGetUniformLocation (showId, "uViewportSize");
    uCentrePx = glGetUniformLocation (showId, "uCentrePx");
    uHalfSizePx = glGetUniformLocation (showId, "uHalfSizePx");
    uGlowPaddingPx = glGetUniformLocation (showId, "uGlowPaddingPx");
    uState = glGetUniformLocation (showId, "uState");
    uCentreTfPx = glGetUniformLocation (showId, "uCentreTfPx");
    uTouchFieldSizePx = glGetUniformLocation (showId, "uTouchFieldSizePx");

    // Four corners in triangle strip order, shared by both programs through a vertex array each.
    const float strip[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    glGenBuffers (1, &stripBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, stripBuffer);
    glBufferData (GL_ARRAY_BUFFER, sizeof (strip), strip, GL_STATIC_DRAW);

    // Each vertex array records the buffer bound when its pointer is set, so the buffer must still
    // be bound here and can be unbound afterwards. A location of -1 means the attribute was not
    // found and is skipped.
    for (auto [array, position] : {std::pair<GLuint*, GLint>{&simArray, simPos}, {&displayArray, displayPos}})
    {
        glGenVertexArrays (1, array);
        glBindVertexArray (*array);

        if (position >= 0)
        {
            glEnableVertexAttribArray ((GLuint)position);
            glVertexAttribPointer ((GLuint)position, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        }
    }

    glBindVertexArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    return true;
}

bool MouseTrailSim::makeStateTargets (GLint internalFormat, GLenum pixelType)
{
    GLint framebufferBefore = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &framebufferBefore);
    // Empties old error flags, so that the check after the loop reports only errors raised here.
    while (glGetError() != GL_NO_ERROR)
    {
    }

    // Two channels of up to four bytes each, enough for the float format; the byte format reads
    // only the first quarter. Zero bytes mean 0.0 in both, so the trail starts black.
    const std::vector<juce::uint8> zeros ((size_t)(stateSize * stateSize * 2 * 4), 0);
    bool complete = true;

    for (int i = 0; i < 2; ++i)
    {
        glGenTextures (1, &textures[i]);
        glBindTexture (GL_TEXTURE_2D, textures[i]);
        glTexImage2D (GL_TEXTURE_2D, 0, internalFormat, stateSize, stateSize, 0, GL_RG, pixelType, zeros.data());
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

        glGenFramebuffers (1, &framebuffers[i]);
        glBindFramebuffer (GL_FRAMEBUFFER, framebuffers[i]);
        glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
        complete = complete && glCheckFramebufferStatus (GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    complete = complete && glGetError() == GL_NO_ERROR;
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint)framebufferBefore);
    glBindTexture (GL_TEXTURE_2D, 0);

    // Resets the names to 0, so the caller can try another format from a clean start.
    if (!complete)
        deleteTargets();

    return complete;
}

void MouseTrailSim::deleteTargets()
{
    for (int i = 0; i < 2; ++i)
    {
        if (framebuffers[i] != 0)
            glDeleteFramebuffers (1, &framebuffers[i]);

        if (textures[i] != 0)
            glDeleteTextures (1, &textures[i]);

        framebuffers[i] = textures[i] = 0;
    }

    targetsMade = false;
}

void MouseTrailSim::clearTargets()
{
    GLint framebufferBefore = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &framebufferBefore);
    const auto scissor = glIsEnabled (GL_SCISSOR_TEST);
    // A scissor box would limit glClear to part of the texture. Both textures are cleared because
    // either may be the next one read.
    glDisable (GL_SCISSOR_TEST);
    glClearColor (0.0f, 0.0f, 0.0f, 0.0f);

    for (auto framebuffer : framebuffers)
    {
        glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
        glClear (GL_COLOR_BUFFER_BIT);
    }

    if (scissor)
        glEnable (GL_SCISSOR_TEST);

    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint)framebufferBefore);
}

void MouseTrailSim::runSubStep (const std::vector<TrailSegment>& segments, float decay)
{
    GLint framebufferBefore = 0;
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &framebufferBefore);

    GLfloat starts[16] = {}, ends[16] = {}, active[8] = {};
    const auto count = std::min ((int)segments.size(), maxTrailStrokes);

    for (int i = 0; i < count; ++i)
    {
        const auto& segment = segments[(size_t)i];
        starts[i * 2] = segment.start.x;
        starts[i * 2 + 1] = segment.start.y;
        ends[i * 2] = segment.end.x;
        ends[i * 2 + 1] = segment.end.y;
        active[i] = segment.active ? 1.0f : 0.0f;
    }

    // A texture must not be read while it is being drawn into, so the result goes to the other
    // one, and current moves only after the draw.
    const auto written = 1 - current;
    simulation->use();
    glBindVertexArray (simArray);
    glViewport (0, 0, stateSize, stateSize);
    glBindFramebuffer (GL_FRAMEBUFFER, framebuffers[written]);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, textures[current]);
    glUniform1i (uPrevState, 0);
    glUniform2fv (uSegStart, 8, starts);
    glUniform2fv (uSegEnd, 8, ends);
    glUniform1fv (uSegActive, 8, active);
    // With a count of 0 the glow stays 0, and the pass only multiplies the state by the decay.
    glUniform1i (uSegCount, count);
    glUniform1f (uStepDecay, decay);
    glUniform1f (uBrushScale, brushScale);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    current = written;

    glBindTexture (GL_TEXTURE_2D, 0);
    glBindVertexArray (0);
    glBindFramebuffer (GL_FRAMEBUFFER, (GLuint)framebufferBefore);
}

bool MouseTrailSim::step (const std::vector<TrailSample>& samples, float trailRadiusPx)
{
    brushScale = brushScaleFor (trailRadiusPx);

    if (buildFailed || targetsFailed || !makePrograms())
        return false;

    if (!targetsMade)
    {
        // Tries float storage first and falls back to eight bits per channel; if neither can be
        // rendered to, the flag below stops further attempts.
        if (makeStateTargets (GL_RG32F, GL_FLOAT))
            floatFormat = true;
        else if (makeStateTargets (GL_RG8, GL_UNSIGNED_BYTE))
            floatFormat = false;
        else
        {
            targetsFailed = true;
            return false;
        }

        targetsMade = true;
        // New textures hold zeros, so an idle trail needs no fade or clear until a touch paints.
        cleared = true;
        idleSteps = 0;
    }

    const auto strokes = buildStrokes (samples);
    const auto frame = plan (strokes);

    if (frame.clear)
    {
        clearTargets();
        return false;
    }

    if (!frame.step)
        return false;

    // The blending of the frame must not touch the state.
    const auto blending = glIsEnabled (GL_BLEND);
    // A scissor box left from the frame would cut off part of the state, so it is switched off as
    // well and both settings are put back after the sub-steps.
    const auto scissor = glIsEnabled (GL_SCISSOR_TEST);
    glDisable (GL_BLEND);
    glDisable (GL_SCISSOR_TEST);

    // Without strokes a single pass fades the state by the full frame factor.
    if (strokes.empty())
        runSubStep ({}, frame.decay);
    else
        for (int k = 0; k < frame.subSteps; ++k)
            runSubStep (segmentsForSubStep (strokes, k, frame.subSteps), frame.decay);

    if (blending)
        glEnable (GL_BLEND);

    if (scissor)
        glEnable (GL_SCISSOR_TEST);

    return true;
}

void MouseTrailSim::display (float fieldWidth, float fieldHeight)
{
    if (displayProgram == nullptr || !targetsMade)
        return;

    displayProgram->use();
    glUniform2f (uViewportSize, fieldWidth, fieldHeight);
    // Centre and half size are both half the field, so the quad covers it exactly: (400, 200) for
    // 800 by 400. The padding of 0 adds no margin.
    glUniform2f (uCentrePx, fieldWidth * 0.5f, fieldHeight * 0.5f);
    glUniform2f (uHalfSizePx, fieldWidth * 0.5f, fieldHeight * 0.5f);
    glUniform2f (uCentreTfPx, fieldWidth * 0.5f, fieldHeight * 0.5f);
    glUniform1f (uGlowPaddingPx, 0.0f);
    glUniform2f (uTouchFieldSizePx, fieldWidth, fieldHeight);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, textures[current]);
    glUniform1i (uState, 0);
    glBindVertexArray (displayArray);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray (0);
    glBindTexture (GL_TEXTURE_2D, 0);
}

void MouseTrailSim::release()
{
    deleteTargets();

    if (stripBuffer != 0)
        glDeleteBuffers (1, &stripBuffer);

    for (auto* array : {&simArray, &displayArray})
        if (*array != 0)
            glDeleteVertexArrays (1, array);

    // Zeroed names and empty program pointers make the next step() build everything again; the
    // failure flags are left as they are, so a trail that was off stays off.
    stripBuffer = simArray = displayArray = 0;
    simulation.reset();
    displayProgram.reset();
}
} // namespace vq_touchfield

#endif
