/*
 * Bakes the pads' light into an array texture a few pads a frame while the other array of the pair
 * stays on show. Once a frame manageBake compares the packed table's scene with the shown one,
 * freezes a copy of the table when they differ, and lets bakeStep draw pads until the last one is
 * done and the two arrays swap roles. The swap time left in the shared bake state drives the
 * cross-fade in drawLight, and a new bake waits until that is over. The remaining code times the
 * fade-in of the optional effects and reports whether anything is still building, baking or
 * fading.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/AnalyticLightPass.h"
#include "vq_touchfield/view/gl/LightPassCalls.h"
#include "vq_touchfield/view/gl/ShaderSources.h"

#include <algorithm>

/* The pads' light baked over frames, and the fades of the lit look. */
namespace vq_touchfield
{
using namespace juce::gl;
using namespace aldetail::calls;

void AnalyticLightPass::manageBake (double now, float fieldW, float fieldH)
{
    const auto scene = aldetail::sceneOf (
        table, fieldW, fieldH, {mapWindow.getX(), mapWindow.getY(), mapWindow.getWidth(), mapWindow.getHeight()});

    // While the field starts up, a scene that keeps changing restarts the bake
    // at once rather than finishing one that is already out of date.
    if (now < startupDeadlineMs && scene != bake.shownScene && scene != bake.runningScene)
    {
        // Dropping the running flag and the swap time lets the block below start over in this same
        // frame; a cross-fade still under way would otherwise hold the new bake back.
        bake.running = false;
        bake.swapMs = -1.0;
        bake.edgeWeightsStale = true;
        clearTarget (edgeLight[0]);
        clearTarget (edgeLight[1]);
        startupDeadlineMs = std::max (startupDeadlineMs, now + 250.0);
    }

    // Outside the start-up window a running bake is finished even if the scene has moved on, and
    // the next one follows after the fade. The wait is needed because the array to draw into is
    // the one still fading out.
    if (!bake.running && bake.swapMs < 0.0 && scene != bake.shownScene)
    {
        auto& array = bakeArrays[(size_t)(1 - bake.shown)];
        const auto layers = aldetail::bakeLayersFor (table.padCount);

        if (array.texture == 0 || array.width != sizes.bakeWidth || array.height != sizes.bakeHeight ||
            array.layers != layers)
        {
            if (!makeBakeArray (array, sizes.bakeWidth, sizes.bakeHeight, sizes.bakeLevels, layers))
                return;
        }

        // The copy and its own texture hold the pads still for the whole bake, so that pads moving
        // between frames cannot mix two scenes in one array.
        bakeTable = table;
        glBindTexture (GL_TEXTURE_2D, bakeEmitterTexture);
        glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, aldetail::emitterColumns, aldetail::emitterRows, GL_RGBA, GL_FLOAT,
                         bakeTable.texels.data());
        glBindTexture (GL_TEXTURE_2D, 0);
        bake.runningScene = scene;
        bake.running = true;
        bake.cursor = 0;
        bake.frames = 0;
        bake.count = table.padCount;
        bake.startMs = now;
    }

    // The time between two frames says something about the cost of baking only if the earlier
    // frame baked.
    if (bake.ranLastFrame && bake.previousFrameMs >= 0.0)
        bake.budget = aldetail::nextBakeBudget (bake.budget, now - bake.previousFrameMs);

    const auto ran = bake.running;

    if (bake.running)
        bakeStep (now);

    bake.ranLastFrame = ran;
    bake.previousFrameMs = now;
}

void AnalyticLightPass::bakeStep (double now)
{
    auto& array = bakeArrays[(size_t)(1 - bake.shown)];
    auto& p = *programs.bake;
    p.use();
    bindTexture (emitterUnit, GL_TEXTURE_2D, bakeEmitterTexture);
    setInt (p, "uEmitters", (int)emitterUnit);
    setInt (p, "uPadCount", bakeTable.padCount);
    setInt (p, "uShapeCount", bakeTable.padCount);
    setVec2 (p, "uFieldPx", bake.runningScene.fieldWidth, bake.runningScene.fieldHeight);
    setFloat (p, "uFalloff", falloffUniform);
    setInt (p, "uNoShadows", noShadows ? 1 : 0);
    setFloat (p, "uBakeMargin", aldetail::bakeMargin);
    glBindFramebuffer (GL_FRAMEBUFFER, bakeFramebuffer);
    glViewport (0, 0, array.width, array.height);

    // The last layer holds no pad: it is drawn once per bake with emitter -1, and drawLight passes
    // its index on as the mask layer.
    if (bake.cursor == 0)
    {
        glFramebufferTextureLayer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, array.texture, 0, array.layers - 1);
        glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        setInt (p, "uEmitter", -1);
        drawQuad();
    }

    // With every program cached at the start, the first bake is done in one call. Otherwise 10
    // pads at a steady budget of 4 move the cursor to 4, 8 and 10, which takes three frames.
    const auto everything = allFromCacheInFirstFrame && !bake.firstShown;
    const auto last = everything ? bake.count : std::min (bake.count, bake.cursor + bake.budget);

    for (; bake.cursor < last; ++bake.cursor)
    {
        const auto i = bake.cursor;
        // Four pads share a layer: pad 6 goes to layer 1, channel 2. The colour mask limits the
        // clear as well as the draw, so the three neighbours in that layer survive.
        const auto channel = i % 4;
        glFramebufferTextureLayer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, array.texture, 0, i / 4);
        glColorMask (channel == 0, channel == 1, channel == 2, channel == 3);
        glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
        glClear (GL_COLOR_BUFFER_BIT);
        setInt (p, "uEmitter", i);
        drawQuad();
    }

    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    ++bake.frames;

    if (bake.cursor < bake.count)
        return;

    logLine (juce::String (bake.count) + " pads baked in " + ms (now - bake.startMs) + " ms" + " over " +
             juce::String (bake.frames) + " frames");

    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D_ARRAY, array.texture);
    glGenerateMipmap (GL_TEXTURE_2D_ARRAY);
    glBindTexture (GL_TEXTURE_2D_ARRAY, 0);

    const auto& shownBefore = bakeArrays[(size_t)bake.shown];
    // drawLight hands the shader one layer count for both arrays, so a fade needs arrays with
    // equally many layers.
    const auto canFade = bake.firstShown && shownBefore.layers == array.layers && shownBefore.texture != 0;
    bake.shown = 1 - bake.shown;
    bake.oldScene = bake.shownScene;
    bake.shownScene = bake.runningScene;
    bake.swapMs = canFade ? now : -1.0;

    if (!canFade)
        bake.oldScene = {};

    bake.firstShown = true;
    bake.edgeWeightsStale = true;
    bake.running = false;
}

void AnalyticLightPass::updateFades (double now, const gl::PadLightingSettings& look, GLuint trailTexture)
{
    const auto step = [&] (EffectFade& fade, bool available)
    {
        // An effect that becomes unavailable loses its start time, so it fades in from the
        // beginning when it returns.
        if (!available)
        {
            fade = {};
            return;
        }

        if (fade.since < 0.0)
        {
            fade.since = now;
            fade.withOverall = overall < 1.0f;
        }

        fade.factor = aldetail::effectFade (true, allFromCacheInFirstFrame, fade.withOverall, now, fade.since);
    };

    step (sunFade, (look.alSunIntensity > 0.0f || look.alSkyIntensity > 0.0f) && programs.sunBake != nullptr &&
                       programs.sunEdges != nullptr);
    step (inkFade, programs.inkGlow != nullptr && programs.blur != nullptr && trailTexture != 0 &&
                       look.trailSource != 0 && look.trailEmission > 0.0f && look.alInkGlow > 0.0f);
    step (hazeFade, programs.haze != nullptr && programs.blur != nullptr);
    step (extrasFade, programs.touchOrbs != nullptr && programs.inkOverlay != nullptr);
}

bool AnalyticLightPass::isSettling() const
{
    if (failed)
        return false;

    if (buildCursor < (int)aldetail::programs().size() || !targetsReady || bake.running || !bake.firstShown ||
        overall < 1.0f)
        return true;

    // A fade that has not started does not count, so an effect that is switched off cannot keep
    // the pass settling for ever.
    for (const auto* fade : {&sunFade, &inkFade, &hazeFade, &extrasFade})
        if (fade->since >= 0.0 && fade->factor < 1.0f)
            return true;

    return false;
}
} // namespace vq_touchfield

#endif
