/*
 * Owns the GL objects of a lighting renderer and builds its shader programs step by step.
 * makeFixedTargets creates the quad, the emitter textures, the bake framebuffer and the fixed-size
 * targets; buildPrograms works through the shader table over several calls and keeps its place in
 * buildCursor. Small helpers bind a target, set the shared uniforms and draw the quad, and
 * restoreCallerState leaves a known GL state behind. A shader that fails to build leads to
 * fallBack, which marks the pass as failed and releases its GL objects. The GL work needs the
 * context to be current.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/AnalyticLightPass.h"

#include "vq_touchfield/view/gl/LightPassCalls.h"
#include "vq_touchfield/view/gl/ShaderCache.h"

#include "ui_toolkit/TimeSource.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace vq_touchfield
{
using namespace juce::gl;
using namespace aldetail::calls;

namespace
{
    // Guards brokenName, which is shared by every pass in the process; readers take a copy under
    // the lock.
    juce::SpinLock brokenLock;
    juce::String brokenName;

    juce::String brokenProgramName()
    {
        const juce::SpinLock::ScopedLockType sl (brokenLock);
        return brokenName;
    }
} // namespace

// Makes the named shader fail on purpose: buildPrograms swaps its fragment source for one that
// cannot compile, which exercises the fallback. It affects only rows still to be built.
void AnalyticLightPass::breakProgram (const juce::String& name)
{
    const juce::SpinLock::ScopedLockType sl (brokenLock);
    brokenName = name;
}

AnalyticLightPass::AnalyticLightPass (juce::OpenGLContext& contextToUse, GLuint* grainTextureToUse)
    : context (contextToUse)
    , grainTexture (grainTextureToUse)
{
}

AnalyticLightPass::~AnalyticLightPass() = default;

void AnalyticLightPass::setMapWindow (juce::Rectangle<float> window) { mapWindow = window; }
void AnalyticLightPass::setNoShadows (bool noShadowsToUse) { noShadows = noShadowsToUse; }
void AnalyticLightPass::setStartupDeadline (double msToUse) { startupDeadlineMs = msToUse; }

float AnalyticLightPass::getExtrasOpacity() const
{
    // The programs are built over several calls, so the extras count as invisible until both of
    // these exist.
    if (programs.touchOrbs == nullptr || programs.inkOverlay == nullptr)
        return 0.0f;

    return overall * extrasFade.factor;
}

//==============================================================================
void AnalyticLightPass::fallBack (const juce::String& reason)
{
    logLine (reason + " -- falling back to the shipping renderer");
    // releaseGL does not clear this flag, so the pass stays marked as failed after its objects are
    // gone.
    failed = true;
    releaseGL();
}

// Copes with a half-made set: names that are 0 are skipped, and each name is zeroed once deleted,
// so a second call finds nothing left to delete.
void AnalyticLightPass::releaseGL()
{
    // The table's member pointers serve as the list of programs, so a new row is released without
    // a change here. Fog and clouds hold their programs outside the table.
    for (const auto& row : aldetail::programs())
        (programs.*row.member).reset();

    fog.program.reset();
    clouds.program.reset();

    for (auto* target : {&edgeLight[0], &edgeLight[1], &edgeWeights, &sunEdges, &inkSource, &inkGlow, &inkBlur[0],
                         &inkBlur[1], &sun, &light, &haze, &hazePartner, &fog.target, &clouds.target})
        deleteTarget (*target);

    for (auto& array : bakeArrays)
        deleteBakeArray (array);

    for (auto* texture : {&emitterTexture, &bakeEmitterTexture})
        if (*texture != 0)
            glDeleteTextures (1, texture);

    if (bakeFramebuffer != 0)
        glDeleteFramebuffers (1, &bakeFramebuffer);

    if (quadBuffer != 0)
        glDeleteBuffers (1, &quadBuffer);

    if (quadArray != 0)
        glDeleteVertexArrays (1, &quadArray);

    emitterTexture = bakeEmitterTexture = bakeFramebuffer = quadBuffer = quadArray = 0;
    // These flags vouch for contents that have just been deleted; left set, they would let later
    // code use them.
    targetsReady = false;
    fog.valid = clouds.valid = false;
}

//==============================================================================
bool AnalyticLightPass::makeTarget (Target& target, int width, int height, bool linear, bool mipmapped)
{
    // Lets a live target be made again at another size without leaking its old texture and
    // framebuffer.
    deleteTarget (target);
    glGenTextures (1, &target.texture);
    glBindTexture (GL_TEXTURE_2D, target.texture);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);

    if (mipmapped)
    {
        // Allocates the lower levels, without which the mipmap filter would make the texture
        // incomplete. Drawing into level 0 does not refresh them: they have to be generated again
        // afterwards.
        glGenerateMipmap (GL_TEXTURE_2D);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    }
    else
    {
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    }

    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, linear ? GL_LINEAR : GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture (GL_TEXTURE_2D, 0);

    glGenFramebuffers (1, &target.framebuffer);
    glBindFramebuffer (GL_FRAMEBUFFER, target.framebuffer);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
    // drawInto takes its viewport from this size.
    target.width = width;
    target.height = height;

    if (glCheckFramebufferStatus (GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        // A failed target is left empty, with no texture that could be sampled by mistake.
        deleteTarget (target);
        return false;
    }

    // The texture was allocated without data, so its contents are undefined until this clear. The
    // target's framebuffer stays bound on return.
    clearTarget (target);
    return true;
}

void AnalyticLightPass::deleteTarget (Target& target)
{
    if (target.framebuffer != 0)
        glDeleteFramebuffers (1, &target.framebuffer);

    if (target.texture != 0)
        glDeleteTextures (1, &target.texture);

    target = {};
}

void AnalyticLightPass::clearTarget (const Target& target)
{
    if (target.framebuffer == 0)
        return;

    glBindFramebuffer (GL_FRAMEBUFFER, target.framebuffer);
    // The colour mask applies to glClear too: a channel masked off by earlier drawing would keep
    // its old values.
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
    glClear (GL_COLOR_BUFFER_BIT);
}

// Makes a mipmapped texture array and clears level 0 of each layer. It attaches the layers to
// bakeFramebuffer, so makeFixedTargets has to have created that first.
bool AnalyticLightPass::makeBakeArray (BakeArray& array, int width, int height, int levels, int layers)
{
    deleteBakeArray (array);
    glGenTextures (1, &array.texture);
    glBindTexture (GL_TEXTURE_2D_ARRAY, array.texture);

    // Each level halves the size but stays at least 1 texel: 128 x 32 becomes 2 x 1 at level 6.
    // The layer count is the same on every level.
    for (int level = 0; level < levels; ++level)
        glTexImage3D (GL_TEXTURE_2D_ARRAY, level, GL_RGBA16F, std::max (width >> level, 1),
                      std::max (height >> level, 1), layers, 0, GL_RGBA, GL_FLOAT, nullptr);

    glTexParameteri (GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BASE_LEVEL, 0);
    // Tells GL where the chain ends. A chain that stops before 1 x 1 would otherwise make the
    // texture incomplete.
    glTexParameteri (GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAX_LEVEL, levels - 1);
    glTexParameteri (GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri (GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri (GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture (GL_TEXTURE_2D_ARRAY, 0);

    array.width = width;
    array.height = height;
    array.levels = levels;
    array.layers = layers;

    glBindFramebuffer (GL_FRAMEBUFFER, bakeFramebuffer);
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor (0.0f, 0.0f, 0.0f, 0.0f);

    for (int layer = 0; layer < layers; ++layer)
    {
        // Attaches level 0 only; the lower levels stay undefined until something writes them.
        glFramebufferTextureLayer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, array.texture, 0, layer);

        if (glCheckFramebufferStatus (GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        {
            // One unusable layer gives up the whole array, so callers see either all layers or
            // none.
            deleteBakeArray (array);
            return false;
        }

        glClear (GL_COLOR_BUFFER_BIT);
    }

    return true;
}

void AnalyticLightPass::deleteBakeArray (BakeArray& array)
{
    if (array.texture != 0)
        glDeleteTextures (1, &array.texture);

    array = {};
}

bool AnalyticLightPass::makeFixedTargets()
{
    // Triangle strip order, covering clip space from -1 to 1 on both axes.
    const float corners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    glGenVertexArrays (1, &quadArray);
    glBindVertexArray (quadArray);
    glGenBuffers (1, &quadBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, quadBuffer);
    glBufferData (GL_ARRAY_BUFFER, sizeof (corners), corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray (0);
    // The null pointer is an offset into the bound quadBuffer. quadArray records that link, which
    // is why drawQuad binds the vertex array alone.
    glVertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);

    for (auto* texture : {&emitterTexture, &bakeEmitterTexture})
    {
        glGenTextures (1, texture);
        glBindTexture (GL_TEXTURE_2D, *texture);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, aldetail::emitterColumns, aldetail::emitterRows, 0, GL_RGBA,
                      GL_FLOAT, nullptr);
        // Nearest filtering returns each texel unmixed with its neighbours, and needs no mipmap
        // levels.
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    glBindTexture (GL_TEXTURE_2D, 0);
    glGenFramebuffers (1, &bakeFramebuffer);

    auto made =
        quadArray != 0 && quadBuffer != 0 && emitterTexture != 0 && bakeEmitterTexture != 0 && bakeFramebuffer != 0;

    // The && chain stops at the first failure, so no later target is tried. What was made until
    // then stays in the members, where releaseGL can find it.
    made = made && makeTarget (edgeLight[0], 4, 128, false, false) && makeTarget (edgeLight[1], 4, 128, false, false);
    made = made && makeTarget (edgeWeights, 128, 512, false, false) && makeTarget (sunEdges, 4, 128, false, false);
    made = made && makeTarget (inkSource, 512, 512, true, true);
    made = made && makeTarget (inkBlur[0], 128, 128, true, false) && makeTarget (inkBlur[1], 128, 128, true, false);
    made = made && makeTarget (inkGlow, 128, 128, true, false);
    return made;
}

//==============================================================================
bool AnalyticLightPass::buildPrograms (bool firstCall)
{
    // Picks up at buildCursor and returns false only when a program fails to build. Programs from
    // the cache load one after another within a call, while one built from source ends the call,
    // which spreads the slow builds over several calls.
    const auto& table = aldetail::programs();
    const auto broken = brokenProgramName();

    while (buildCursor < (int)table.size())
    {
        const auto& row = table[(size_t)buildCursor];
        const auto& vertex = row.vertexSource();
        auto fragment = row.fragmentSource();

        // Done before the cache lookup, so that the lookup uses the swapped text as well. fragment
        // is a copy: the table's own source is untouched.
        if (broken.isNotEmpty() && broken == row.name)
            fragment = "#version 150\nout vec4 fragColour;\nvoid main() { fragColour = undeclaredColour; }\n";

        if (firstCall)
        {
            // The first call takes on only rows with a cache file. Anything else is put off to a
            // later call, and true here means not failed, not finished.
            if (!aldetail::driverKeepsProgramBinaries())
                return true;

            const auto file = aldetail::shaderCacheFile (vertex, fragment);

            if (file == juce::File() || !file.existsAsFile())
                return true;
        }

        const auto started = juce::Time::getMillisecondCounterHiRes();
        bool fromCache = false;
        auto program = aldetail::buildProgram (context, vertex, fragment, fromCache);

        if (program == nullptr)
        {
            fallBack ("the " + juce::String (row.name) + " shader failed to build");
            return false;
        }

        programs.*row.member = std::move (program);
        // Moves on only after the program is stored, so the cursor counts finished rows.
        ++buildCursor;
        logLine (juce::String (row.name) + (fromCache ? " shader loaded from the cache in " : " shader built in ") +
                 ms (juce::Time::getMillisecondCounterHiRes() - started) + " ms");

        if (buildCursor == (int)table.size())
        {
            logLine ("all shaders built, " + ms (klomui::nowMs() - targetsMadeMs) + " ms" + " after it started");

            if (firstCall)
                allFromCacheInFirstFrame = true;
        }

        if (!fromCache)
            break;
    }

    return true;
}

void AnalyticLightPass::resetBake()
{
    // The budget outlives a restart of the bake; every other field returns to its default.
    const auto budget = bake.budget;
    bake = {};
    bake.budget = budget;
}

// Sets a fixed state instead of one saved on entry: alpha blending on, scissor over the full width
// and height, no vertex array or program bound. A caller that needs anything else has to set it
// afterwards.
void AnalyticLightPass::restoreCallerState (GLuint target, int width, int height)
{
    glBindFramebuffer (GL_FRAMEBUFFER, target);
    glViewport (0, 0, width, height);
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable (GL_SCISSOR_TEST);
    glScissor (0, 0, width, height);
    glBindVertexArray (0);
    glUseProgram (0);

    // Clears both texture kinds on units 0 to 7. A pass that binds unit 8 or above has to widen
    // this loop.
    for (GLuint unit = 0; unit < 8; ++unit)
    {
        glActiveTexture (GL_TEXTURE0 + unit);
        glBindTexture (GL_TEXTURE_2D, 0);
        glBindTexture (GL_TEXTURE_2D_ARRAY, 0);
    }

    // The loop leaves unit 7 active; later plain glBindTexture calls would land there.
    glActiveTexture (GL_TEXTURE0);
}

void AnalyticLightPass::drawInto (const Target& target)
{
    glBindFramebuffer (GL_FRAMEBUFFER, target.framebuffer);
    // The quad fills the viewport, so a viewport left over from a target of another size would
    // cover too little or too much.
    glViewport (0, 0, target.width, target.height);
}

// Draws with whatever program, framebuffer and viewport are current, so those have to be set
// beforehand.
void AnalyticLightPass::drawQuad()
{
    glBindVertexArray (quadArray);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray (0);
}

void AnalyticLightPass::setEmitterUniforms (juce::OpenGLShaderProgram& program, bool allEmitters, GLuint unit)
{
    // Passes only the unit's number; binding an emitter texture to that unit is left to the
    // caller.
    setInt (program, "uEmitters", (int)unit);
    setInt (program, "uPadCount", table.padCount);
    // Without allEmitters both counts are the pad count, leaving no shapes beyond the pads: with
    // padCount 12 and shapeCount 15, the shader gets 15 or 12 here.
    setInt (program, "uShapeCount", allEmitters ? table.shapeCount : table.padCount);
    setVec2 (program, "uFieldPx", fieldWidth, fieldHeight);
    setFloat (program, "uFalloff", falloffUniform);
    setInt (program, "uNoShadows", noShadows ? 1 : 0);
    setFloat (program, "uSunAngle", sunAngle);
    setFloat (program, "uSunWidth", sunWidth);
    setFloat (program, "uSkyGradient", skyGradient);
}

//==============================================================================
} // namespace vq_touchfield

#endif
