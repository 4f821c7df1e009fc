/*
 * Draws one frame of the lit look: checks that the pass can work, refreshes sizes and clocks,
 * packs the emitters, advances the bake, then renders a chain of offscreen targets that ends in
 * the caller's framebuffer. The chain runs from edge weights and sun through one bounce step and
 * the ink glow to the field's light, which haze and composite then read, so the order of the calls
 * matters. Costly inputs are redrawn when a stale flag or a changed key asks for it. Until the
 * programs it needs and a first bake exist, the caller's picture is left as it is.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/AnalyticLightPass.h"
#include "vq_touchfield/view/gl/LightPassCalls.h"

#include "ui_toolkit/TimeSource.h"

#include <algorithm>
#include <cmath>

/* One frame of the light pass, in the order its parts are drawn. */
namespace vq_touchfield
{
using namespace juce::gl;
using namespace aldetail::calls;

// Runs once a frame on the GL thread. Past the mode check, every way out goes through
// restoreCallerState, because the steps in between change framebuffer, viewport and other GL state
// that the caller relies on; a new early return has to do the same.
void AnalyticLightPass::run (const gl::PadLightingSettings& look, const std::vector<LightEmitter>& emitters,
                             const std::vector<TouchLight>& touchLights, unsigned int trailTexture,
                             unsigned int targetFramebuffer, std::array<float, 4> fieldSize, int viewportWidth,
                             int viewportHeight)
{
    const auto target = (GLuint)targetFramebuffer;

    // No GL call has been made yet, so there is nothing to restore. Forgetting the first shown
    // time makes the look fade in afresh when the mode comes back.
    if (look.mode != 3)
    {
        overall = 0.0f;
        firstShownMs = -1.0;
        return;
    }

    if (failed)
    {
        restoreCallerState (target, viewportWidth, viewportHeight);
        return;
    }

    const auto now = klomui::nowMs();
    auto firstCall = false;

    if (!targetsReady)
    {
        if (!makeFixedTargets())
        {
            fallBack ("could not create its targets");
            restoreCallerState (target, viewportWidth, viewportHeight);
            return;
        }

        targetsReady = true;
        targetsMadeMs = now;
        firstCall = true;
    }

    if (!buildPrograms (firstCall))
    {
        restoreCallerState (target, viewportWidth, viewportHeight);
        return;
    }

    // These three are the least the pass can draw with. The other programs are optional and are
    // tested where they are used, so the light can appear before they are built.
    if (programs.bake == nullptr || programs.light == nullptr || programs.composite == nullptr)
    {
        overall = 0.0f;
        restoreCallerState (target, viewportWidth, viewportHeight);
        return;
    }

    fieldWidth = fieldSize[0];
    fieldHeight = fieldSize[1];

    // The comparison is negated so that a NaN size, which fails every comparison, is turned away
    // together with zero and negative ones.
    if (!(fieldWidth > 0.0f && fieldHeight > 0.0f) || viewportWidth < 1 || viewportHeight < 1)
    {
        restoreCallerState (target, viewportWidth, viewportHeight);
        return;
    }

    // The passes into the offscreen targets are meant to replace their whole contents, which a
    // scissor box or blending left on by the caller would prevent.
    glDisable (GL_SCISSOR_TEST);
    glDisable (GL_BLEND);

    if (!resizeTargets (look))
    {
        restoreCallerState (target, viewportWidth, viewportHeight);
        return;
    }

    updateLookValues (look, now);

    // Emitters: the pads, then the touch lights.
    const auto diagonal = std::hypot (fieldWidth, fieldHeight);
    // The table has to be packed before manageBake, which derives the scene from it and copies it
    // when a bake starts.
    aldetail::packEmitters (emitters, touchLights, falloffPx, look.exposure, diagonal, table);

    manageBake (now, fieldWidth, fieldHeight);

    // Placements are written after manageBake because a bake that finishes in this frame changes
    // the shown and old scenes. The upload comes last so that the shaders see the table and the
    // arrays in step.
    aldetail::writePlacements (table, fieldWidth, fieldHeight, bake.shownScene, bake.oldScene);
    glBindTexture (GL_TEXTURE_2D, emitterTexture);
    glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, aldetail::emitterColumns, aldetail::emitterRows, GL_RGBA, GL_FLOAT,
                     table.texels.data());
    glBindTexture (GL_TEXTURE_2D, 0);

    // There is no complete array to light the field with yet, so the opacity stays at zero while
    // the first bake goes on.
    if (!bake.firstShown)
    {
        overall = 0.0f;
        restoreCallerState (target, viewportWidth, viewportHeight);
        return;
    }

    if (!shownLogged)
    {
        shownLogged = true;
        firstShownMs = now;
        logLine ("shown " + ms (now - targetsMadeMs) + " ms" + " after it started");
    }

    // This catches the return from another mode: the log line above is written once, but the fade
    // needs a new start time.
    if (firstShownMs < 0.0)
        firstShownMs = now;

    overall = aldetail::overallOpacity (allFromCacheInFirstFrame, now, firstShownMs);
    updateFades (now, look, trailTexture);

    const auto linearSun = aldetail::linearColour ((std::uint32_t)look.alSunColour);
    const auto linearSky = aldetail::linearColour ((std::uint32_t)look.alSkyColour);
    // The fade is folded into the colours here, so the sun and sky come in at the same pace in the
    // bounce and in the direct light. Negative intensities count as zero.
    sunLight = scaled (linearSun, std::max (look.alSunIntensity, 0.0f) * sunFade.factor);
    skyLight = scaled (linearSky, std::max (look.alSkyIntensity, 0.0f) * sunFade.factor);
    const auto cloudsLive = clouds.valid && !clouds.failed ? 1.0f : 0.0f;

    drawEdgeWeights();
    drawSunAndSky (look);
    drawBounce (look, cloudsLive);
    const auto inkGain = drawInkGlow (look, (GLuint)trailTexture, fieldSize);
    drawLight (look, now, inkGain, cloudsLive);
    const auto hazeAmount = drawHaze (look);
    drawComposite (look, target, viewportWidth, viewportHeight, hazeAmount);
    restoreCallerState (target, viewportWidth, viewportHeight);
}

// Resize: the field-sized targets follow the light size.
bool AnalyticLightPass::resizeTargets (const gl::PadLightingSettings& look)
{
    const auto newSizes = aldetail::lightPassSizes ((int)fieldWidth, (int)fieldHeight, look.alDownscale);

    if (!sizedOnce || newSizes.lightWidth != sizes.lightWidth || newSizes.lightHeight != sizes.lightHeight)
    {
        sizes = newSizes;
        sizedOnce = true;
        // The chain stops at the first target that cannot be made, but the bake state and arrays
        // below are dropped either way, since they belong to the old size. manageBake allocates
        // new arrays when it next starts a bake.
        const auto made = makeTarget (sun, sizes.lightWidth, sizes.lightHeight, true, false) &&
                          makeTarget (light, sizes.lightWidth, sizes.lightHeight, true, false) &&
                          makeTarget (haze, sizes.hazeWidth, sizes.hazeHeight, true, false) &&
                          makeTarget (hazePartner, sizes.hazeWidth, sizes.hazeHeight, true, false);
        resetBake();
        // A key built by drawSunAndSky holds at least one value, so an empty one never matches and
        // the new sun target is sure to be drawn.
        sunSceneKey.clear();

        for (auto& array : bakeArrays)
            deleteBakeArray (array);

        if (!made)
        {
            // Clearing the flag makes the next frame try again even if the size stays the same.
            sizedOnce = false;
            return false;
        }
    }

    // The other sizes are taken over even when the light size has not changed; manageBake compares
    // its array with the bake size on its own.
    sizes = newSizes;
    return true;
}

// Per-frame values from the look.
void AnalyticLightPass::updateLookValues (const gl::PadLightingSettings& look, double now)
{
    falloffPx = aldetail::falloffDistance (look.alFalloff, fieldWidth, fieldHeight);
    // The shaders get the reciprocal: a falloff of 200 pixels becomes 0.005.
    falloffUniform = 1.0f / falloffPx;
    sunAngle = aldetail::sunAngleUniform (look.alSunAngle);
    sunWidth = aldetail::sunWidthUniform (look.alSunSoftness);
    skyGradient = look.alSkyGradient;

    fogClock = (float)fogClockSeconds (look, now);

    if (look.fogAmount > 0.0f || (look.hazeAmount > 0.0f && look.hazeNoise > 0.0f))
    {
        // Fog time is accumulated from clock differences instead of being computed as clock times
        // speed, so that a new speed affects the time still to come and the pattern does not jump.
        // The first step takes the whole clock as its difference.
        if (!fogClockStarted)
        {
            fogTime = aldetail::advanceFogTime (0.0, fogClock, look.fogSpeed);
            fogClockStarted = true;
        }
        else
        {
            fogTime = aldetail::advanceFogTime (fogTime, fogClock - fogClockBefore, look.fogSpeed);
        }

        fogClockBefore = fogClock;
        drawNoiseMap (fog, true, look, sizes.fogWidth, sizes.fogHeight, now);
    }

    if (look.alCloudCover > 0.0f && look.alCloudDarkness > 0.0f && look.alSunIntensity > 0.0f)
    {
        if (windBeforeMs >= 0.0)
        {
            const auto d = (double)look.alCloudDirection * juce::MathConstants<double>::pi / 180.0;
            // Speed is per minute and the clock is in milliseconds: a speed of 6 over a 16 ms
            // frame gives 6 / 60 * 0.016 = 0.0016, all of it along the first axis when the
            // direction is 0 degrees. The wrap at 1000 keeps the offsets from growing until small
            // steps are lost.
            const auto step = (double)std::max (look.alCloudSpeed, 0.0f) / 60.0 * (now - windBeforeMs) * 0.001;
            wind[0] = std::fmod (wind[0] + std::cos (d) * step, 1000.0);
            wind[1] = std::fmod (wind[1] + std::sin (d) * step, 1000.0);
        }

        windBeforeMs = now;
        drawNoiseMap (clouds, false, look, sizes.cloudWidth, sizes.cloudHeight, now);
    }
    else
    {
        // With no previous time, the first cloudy frame moves nothing, so the clouds do not leap
        // ahead by the length of the pause.
        windBeforeMs = -1.0;
        clouds.valid = false;
    }
}

// Edge weights, when the bake changed.
void AnalyticLightPass::drawEdgeWeights()
{
    // The flag stays set until the program exists, and drawBounce waits for it, so no bounce is
    // computed from weights of an earlier scene.
    if (bake.edgeWeightsStale && programs.edgeWeights != nullptr)
    {
        auto& p = *programs.edgeWeights;
        p.use();
        setEmitterUniforms (p, false, emitterUnit);
        bindTexture (emitterUnit, GL_TEXTURE_2D, emitterTexture);
        drawInto (edgeWeights);
        drawQuad();
        bake.edgeWeightsStale = false;

        // With a different number of shapes the gathered edge light no longer belongs to the same
        // emitters, so the bounce starts again from dark.
        if (edgeWeightsEmitterCount != table.shapeCount)
        {
            clearTarget (edgeLight[0]);
            clearTarget (edgeLight[1]);
        }

        edgeWeightsEmitterCount = table.shapeCount;
    }
}

// Sun and sky of the field and of each pad edge, when the scene changed.
void AnalyticLightPass::drawSunAndSky (const gl::PadLightingSettings& look)
{
    if ((look.alSunIntensity > 0.0f || look.alSkyIntensity > 0.0f) && programs.sunBake != nullptr &&
        programs.sunEdges != nullptr)
    {
        std::vector<float> key;
        // Three table rows of four floats describe a pad, and the shadow switch adds one value: 10
        // pads give a key of 121 floats.
        key.reserve ((size_t)table.padCount * 12 + 1);

        // Only the pads stand between a point and the sky.
        for (int i = 0; i < table.padCount; ++i)
            for (int row : {0, 3, 4})
                key.insert (key.end(), table.at (i, row), table.at (i, row) + 4);

        key.push_back (noShadows ? 1.0f : 0.0f);

        if (key != sunSceneKey)
        {
            sunSceneKey = std::move (key);
            bindTexture (emitterUnit, GL_TEXTURE_2D, emitterTexture);

            for (auto* program : {programs.sunBake.get(), programs.sunEdges.get()})
            {
                program->use();
                setEmitterUniforms (*program, false, emitterUnit);
                drawInto (program == programs.sunBake.get() ? sun : sunEdges);
                drawQuad();
            }
        }
    }
}

// One bounce step a frame between the edge light targets.
void AnalyticLightPass::drawBounce (const gl::PadLightingSettings& look, float cloudsLive)
{
    if (programs.bounce != nullptr && programs.edgeWeights != nullptr && !bake.edgeWeightsStale &&
        table.shapeCount > 0 && look.alBounce > 0.0f)
    {
        auto& p = *programs.bounce;
        p.use();
        setEmitterUniforms (p, true, emitterUnit);
        bindTexture (emitterUnit, GL_TEXTURE_2D, emitterTexture);
        // The step reads the target written last and draws into the other, because a texture must
        // not be sampled while it is being rendered to. The index is therefore flipped after this
        // binding and before drawInto, and drawLight then finds the newest result under it.
        bindTexture (2, GL_TEXTURE_2D, edgeLight[(size_t)edgeLightCurrent].texture);
        bindTexture (3, GL_TEXTURE_2D, edgeWeights.texture);
        bindTexture (5, GL_TEXTURE_2D, sunEdges.texture);
        bindTexture (7, GL_TEXTURE_2D, clouds.target.texture);
        setInt (p, "uEdges", 2);
        setInt (p, "uEdgeWeights", 3);
        // Each result feeds the next frame's step, so the factor is kept below one to stop the
        // light from building up without end.
        setFloat (p, "uBounce", std::clamp (look.alBounce, 0.0f, 0.99f));
        setInt (p, "uSunEdges", 5);
        setVec3 (p, "uSunLight", sunLight);
        setVec3 (p, "uSkyLight", skyLight);
        setInt (p, "uClouds", 7);
        setFloat (p, "uCloudsLive", cloudsLive);
        edgeLightCurrent = 1 - edgeLightCurrent;
        drawInto (edgeLight[(size_t)edgeLightCurrent]);
        drawQuad();
    }
}

// The trail's ink as a light source, blurred.
float AnalyticLightPass::drawInkGlow (const gl::PadLightingSettings& look, GLuint trailTexture,
                                      std::array<float, 4> fieldSize)
{
    auto inkGain = 0.0f;

    // A factor above zero implies that both programs and the trail texture exist, since
    // updateFades resets it as soon as one of them is missing. That is why they are used here
    // without a further test.
    if (inkFade.factor > 0.0f)
    {
        auto& p = *programs.inkGlow;
        p.use();
        bindTexture (0, GL_TEXTURE_2D, (GLuint)trailTexture);
        bindTexture (1, GL_TEXTURE_2D, emitterTexture);
        setInt (p, "uTrail", 0);
        setFloat (p, "uInkFloor", std::clamp (look.trailInkFloor, 0.0f, 0.9f));
        setTrailTintUniforms (p, look, 1.0f, fieldSize);
        setInt (p, "uEmitters", 1);
        setInt (p, "uPadCount", table.padCount);
        setVec2 (p, "uFieldPx", fieldWidth, fieldHeight);
        setVec2 (p, "uTargetPx", 512.0f, 512.0f);
        drawInto (inkSource);
        drawQuad();
        glBindTexture (GL_TEXTURE_2D, inkSource.texture);
        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_2D, inkSource.texture);
        // The blur reads a smaller mip level of the source, so the chain has to be rebuilt after
        // every draw into it.
        glGenerateMipmap (GL_TEXTURE_2D);

        auto& b = *programs.blur;
        b.use();
        setInt (b, "uSource", 0);
        setFloat (b, "uSigma", std::clamp (look.bloomSpread * 4.0f, 0.5f, 16.0f));
        // Level 2 of the 512 pixel source is 512 / 4 = 128 pixels wide, which matches the step of
        // 1 / 128. The second pass reads the first one's result at level 0 and steps vertically,
        // so two one-dimensional blurs make up the full one.
        setFloat (b, "uSourceLod", 2.0f);
        setVec2 (b, "uStep", 1.0f / 128.0f, 0.0f);
        drawInto (inkBlur[0]);
        drawQuad();
        glBindTexture (GL_TEXTURE_2D, inkBlur[0].texture);
        setFloat (b, "uSourceLod", 0.0f);
        setVec2 (b, "uStep", 0.0f, 1.0f / 128.0f);
        drawInto (inkGlow);
        drawQuad();
        inkGain = inkFade.factor * look.trailEmission * look.alInkGlow;
    }

    return inkGain;
}

// The field's light.
void AnalyticLightPass::drawLight (const gl::PadLightingSettings& look, double now, float inkGain, float cloudsLive)
{
    const auto& shownArray = bakeArrays[(size_t)bake.shown];
    const auto& oldArray = bakeArrays[(size_t)(1 - bake.shown)];
    const auto fading = bake.swapMs >= 0.0;
    // The fade runs from 0 at the swap to 1 after crossFadeMs. Without a swap it is fixed at 1,
    // which matters because the other array may then be half way through a new bake.
    const auto fade = fading ? aldetail::smoothstep01 ((float)((now - bake.swapMs) / crossFadeMs)) : 1.0f;
    // The bake counts as exact when no fade is running and the pads as they are now give the very
    // scene that was baked.
    const auto exact = !fading && aldetail::sceneOf (table, fieldWidth, fieldHeight,
                                                     {mapWindow.getX(), mapWindow.getY(), mapWindow.getWidth(),
                                                      mapWindow.getHeight()}) == bake.shownScene;
    // The arrays may have been baked for another field size, so each gets its own view, worked out
    // from the present size and the one in its scene.
    const auto shownView =
        aldetail::bakeView (fieldWidth, fieldHeight, bake.shownScene.fieldWidth, bake.shownScene.fieldHeight);
    const auto oldView =
        aldetail::bakeView (fieldWidth, fieldHeight, bake.oldScene.fieldWidth, bake.oldScene.fieldHeight);

    auto& p = *programs.light;
    p.use();
    setEmitterUniforms (p, true, emitterUnit);
    bindTexture (emitterUnit, GL_TEXTURE_2D, emitterTexture);
    bindTexture (1, GL_TEXTURE_2D_ARRAY, shownArray.texture);
    bindTexture (2, GL_TEXTURE_2D, edgeLight[(size_t)edgeLightCurrent].texture);
    bindTexture (3, GL_TEXTURE_2D_ARRAY, oldArray.texture);
    bindTexture (4, GL_TEXTURE_2D, sun.texture);
    bindTexture (6, GL_TEXTURE_2D, inkGlow.texture);
    bindTexture (7, GL_TEXTURE_2D, clouds.target.texture);
    setInt (p, "uBaked", 1);
    // The same number serves as the count of pad layers and as the index of the mask: of 3 layers,
    // 0 and 1 hold pads and 2 is the mask.
    setInt (p, "uLayers", std::max (shownArray.layers - 1, 0));
    setInt (p, "uDirectBelow", table.directBelow);
    setInt (p, "uBakedOld", 3);
    setVec2 (p, "uBakePx", (float)shownArray.width, (float)shownArray.height);
    setFloat (p, "uBakeMaxLod", (float)std::max (shownArray.levels - 1, 0));
    setInt (p, "uMaskLayer", std::max (shownArray.layers - 1, 0));
    setFloat (p, "uFade", fade);
    setInt (p, "uExact", exact ? 1 : 0);
    setVec4 (p, "uBakedView", shownView);
    setVec4 (p, "uOldView", oldView);
    setInt (p, "uEdges", 2);
    setFloat (p, "uBounce", programs.bounce != nullptr ? std::clamp (look.alBounce, 0.0f, 0.99f) : 0.0f);
    setInt (p, "uSun", 4);
    setVec3 (p, "uSunLight", sunLight);
    setVec3 (p, "uSkyLight", skyLight);
    setInt (p, "uInkGlow", 6);
    setFloat (p, "uInkGlowGain", inkGain);
    setInt (p, "uClouds", 7);
    setFloat (p, "uCloudsLive", cloudsLive);
    drawInto (light);
    drawQuad();

    // The swap ends after a frame has been drawn at full fade. From the next frame on manageBake
    // may overwrite the old array.
    if (fading && fade >= 1.0f)
        bake.swapMs = -1.0;
}

// Haze: the light, smaller and blurred.
float AnalyticLightPass::drawHaze (const gl::PadLightingSettings& look)
{
    // hazeFade drops to zero when a program is missing, so an amount above zero also guarantees
    // both programs used below.
    const auto hazeAmount = std::max (look.hazeAmount, 0.0f) * hazeFade.factor;

    if (hazeAmount > 0.0f)
    {
        auto& h = *programs.haze;
        h.use();
        bindTexture (0, GL_TEXTURE_2D, light.texture);
        setInt (h, "uSource", 0);
        setVec2 (h, "uSourceTexel", 1.0f / (float)sizes.lightWidth, 1.0f / (float)sizes.lightHeight);
        drawInto (haze);
        drawQuad();

        // The spread is held between 1 and 8 percent of the longer side: 240 pixels at a spread of
        // 3 give a sigma of 7.2, and the result is then kept within 0.5 and 16.
        const auto spread = look.hazeSpread < 1.0f ? 0.01f : std::min (look.hazeSpread, 8.0f) * 0.01f;
        const auto sigma = std::clamp ((float)std::max (sizes.hazeWidth, sizes.hazeHeight) * spread, 0.5f, 16.0f);
        auto& b = *programs.blur;
        b.use();
        setInt (b, "uSource", 0);
        setFloat (b, "uSigma", sigma);
        setFloat (b, "uSourceLod", 0.0f);
        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_2D, haze.texture);
        setVec2 (b, "uStep", 1.0f / (float)sizes.hazeWidth, 0.0f);
        // The horizontal pass goes to the partner and the vertical one comes back, so the finished
        // blur ends up in haze, where drawComposite looks for it.
        drawInto (hazePartner);
        drawQuad();
        glBindTexture (GL_TEXTURE_2D, hazePartner.texture);
        setVec2 (b, "uStep", 0.0f, 1.0f / (float)sizes.hazeHeight);
        drawInto (haze);
        drawQuad();
    }

    return hazeAmount;
}

// Composite over the caller's frame.
void AnalyticLightPass::drawComposite (const gl::PadLightingSettings& look, GLuint target, int viewportWidth,
                                       int viewportHeight, float hazeAmount)
{
    auto& p = *programs.composite;
    p.use();
    bindTexture (0, GL_TEXTURE_2D, light.texture);
    bindTexture (1, GL_TEXTURE_2D, haze.texture);
    bindTexture (7, GL_TEXTURE_2D, isFogLive() ? fog.target.texture : 0);
    setInt (p, "uLight", 0);
    setInt (p, "uHaze", 1);
    setFloat (p, "uHazeAmount", hazeAmount);
    setFloat (p, "uHazeNoise", std::clamp (look.hazeNoise, 0.0f, 1.0f));
    setFloat (p, "uExposure", look.exposure);
    setInt (p, "uDebugView", look.debugView);
    setFloat (p, "uFogAmount", look.fogAmount);
    setFloat (p, "uFogScale", look.fogScale);
    setFloat (p, "uFogWarp", look.fogWarp);
    setInt (p, "uToneCurve", std::clamp (look.alToneCurve, 0, 2));
    const auto larger = std::max (fieldWidth, fieldHeight);
    // Dividing by the longer side keeps the pattern's proportions: a field of 1600 by 900 gets 1
    // and 0.5625.
    setVec2 (p, "uCanvasUvScale", fieldWidth / larger, fieldHeight / larger);
    setFloat (p, "uTime", fogClock * look.fogSpeed);
    setGrainUniforms (p, fogClock, look);
    setInt (p, "uFogDensity", 7);
    setVec2 (p, "uFogTargetPx", (float)viewportWidth, (float)viewportHeight);
    setFloat (p, "uFogLive", isFogLive() ? 1.0f : 0.0f);

    glBindFramebuffer (GL_FRAMEBUFFER, target);
    glViewport (0, 0, viewportWidth, viewportHeight);

    // The constant blend colour fades the whole picture evenly, whatever alpha the shader writes:
    // at 0.25 the result is a quarter lit look and three quarters the caller's frame. At full
    // opacity blending stays off and the composite replaces the frame.
    if (overall < 1.0f)
    {
        glEnable (GL_BLEND);
        glBlendColor (0.0f, 0.0f, 0.0f, overall);
        glBlendFunc (GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
    }

    drawQuad();
}
} // namespace vq_touchfield

#endif
