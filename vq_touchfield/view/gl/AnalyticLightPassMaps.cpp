/*
 * Draws the fog and cloud textures and sets the grain and trail tint uniforms on a program the
 * caller already has in use. A map passes three gates in order before it is drawn: a built
 * program, a target of the asked size, and a comparison with the inputs of its last draw. What a
 * map has reached is kept in its own NoiseMap, so a failure or a finished picture carries over to
 * the next call.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/AnalyticLightPass.h"
#include "vq_touchfield/view/gl/LightPassCalls.h"
#include "vq_touchfield/view/gl/LightPassMaps.h"
#include "vq_touchfield/view/gl/ShaderCache.h"

#include <algorithm>
#include <cmath>

/* The fog and cloud maps, and the grain and trail tint uniforms the renderer
   shares with the pass. */
namespace vq_touchfield
{
using namespace juce::gl;
using namespace aldetail::calls;

void AnalyticLightPass::drawNoiseMap (NoiseMap& map, bool fogMap, const gl::PadLightingSettings& look, int width,
                                      int height, double now)
{
    // A failed build or target is remembered, so the shader is not compiled again on every frame.
    if (map.failed)
        return;

    if (map.program == nullptr)
    {
        bool fromCache = false;
        map.program = aldetail::buildProgram (
            context, aldetail::passThroughVertexSource(),
            fogMap ? aldetail::fogDensityFragmentSource() : aldetail::cloudMapFragmentSource(), fromCache);

        if (map.program == nullptr)
        {
            map.failed = true;
            return;
        }
    }

    if (map.target.texture == 0 || map.target.width != width || map.target.height != height)
    {
        if (!makeTarget (map.target, width, height, true, false))
        {
            map.failed = true;
            map.valid = false;
            map.program.reset();
            return;
        }

        // The new texture holds no picture yet, so the input check below must not accept it.
        map.valid = false;
    }

    // The raw settings are compared, not the clamped ones sent further down: raising alCloudSize
    // from 12 to 15 redraws the map although both reach the shader as 10.
    std::vector<float> inputs{(float)width,     (float)height,        mapWindow.getX(),
                              mapWindow.getY(), mapWindow.getWidth(), mapWindow.getHeight()};

    if (fogMap)
        inputs.insert (inputs.end(), {look.fogScale, look.fogWarp, look.fogContrast, (float)fogTime});
    else
        inputs.insert (inputs.end(),
                       {(float)wind[0], (float)wind[1], look.alCloudSize, look.alCloudCover, look.alCloudDarkness});

    // Skipping needs all three: with equal inputs a map 40 ms old is kept and one 60 ms old is
    // drawn again, while a changed input redraws at once.
    if (map.valid && inputs == map.lastInputs && now - map.lastDrawMs < 50.0)
        return;

    auto& p = *map.program;
    p.use();
    setVec2 (p, "uCanvasOrigin", mapWindow.getX(), mapWindow.getY());
    setVec2 (p, "uCanvasSpan", mapWindow.getWidth(), mapWindow.getHeight());

    if (fogMap)
    {
        setFloat (p, "uFogScale", look.fogScale);
        setFloat (p, "uFogWarp", look.fogWarp);
        setFloat (p, "uFogContrast", std::max (look.fogContrast, 0.0f));
        setFloat (p, "uTime", (float)fogTime);
    }
    else
    {
        setVec2 (p, "uWind", (float)wind[0], (float)wind[1]);
        setFloat (p, "uCloudSize", std::clamp (look.alCloudSize, 0.05f, 10.0f));
        setFloat (p, "uCover", std::clamp (look.alCloudCover, 0.0f, 1.0f));
        setFloat (p, "uDarkness", std::clamp (look.alCloudDarkness, 0.0f, 1.0f));
    }

    drawInto (map.target);
    drawQuad();
    map.lastInputs = std::move (inputs);
    map.lastDrawMs = now;
    map.valid = true;
}

//==============================================================================
double AnalyticLightPass::fogClockSeconds (const gl::PadLightingSettings& look, double nowMs) const
{
    // Seconds, moved 20 s per hour of the sun clock's shift, so that a shifted or
    // locked sun clock shows fog of its own hour.
    const auto wallMs = (double)juce::Time::currentTimeMillis();
    double offsetSeconds = 0.0;

    if (look.alSunFromClock != 0 && (look.alSunClockShiftHours != 0.0f || look.alSunClockLockedMinute != 0))
    {
        // A locked minute counts from the same epoch as wallMs, and 0 means not locked. With no
        // lock and a shift of 3 hours the difference is 10800000 ms, which gives an offset of 60
        // s.
        const auto clockMs =
            (look.alSunClockLockedMinute != 0 ? (double)look.alSunClockLockedMinute * 60000.0 : wallMs) +
            (double)look.alSunClockShiftHours * 3600000.0;
        offsetSeconds = 20.0 * (clockMs - wallMs) / 3600000.0;
    }

    // std::fmod keeps the sign of its first argument, so a backward shift can give -60, which
    // becomes 9940. Staying under 10000 leaves a float steps of about a millisecond.
    const auto clock = std::fmod (nowMs * 0.001 + offsetSeconds, 10000.0);
    return clock < 0.0 ? clock + 10000.0 : clock;
}

//==============================================================================
void AnalyticLightPass::setGrainUniforms (juce::OpenGLShaderProgram& program, double grainClockSeconds,
                                          const gl::PadLightingSettings& look)
{
    // The texture name belongs to the renderer, which passes its address and deletes the texture;
    // it is filled once, on first use, while the name is still 0.
    if (grainTexture != nullptr && *grainTexture == 0)
    {
        const auto texels = aldetail::grainTexels();
        glGenTextures (1, grainTexture);
        glActiveTexture (GL_TEXTURE6);
        glBindTexture (GL_TEXTURE_2D, *grainTexture);
        glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RG8, 512, 512, 0, GL_RG, GL_UNSIGNED_BYTE, texels.data());
        glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
        // The minifying filter reads the smaller levels; without them the texture would be
        // incomplete.
        glGenerateMipmap (GL_TEXTURE_2D);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }

    bindTexture (6, GL_TEXTURE_2D, grainTexture != nullptr ? *grainTexture : 0);
    setInt (program, "uGrainTex", 6);
    setFloat (program, "uGrainAmount", std::max (look.grainAmount, 0.0f));
    setFloat (program, "uGrainSize", std::clamp (look.grainSizePx, 0.5f, 128.0f));
    const auto offset = aldetail::grainOffset (grainClockSeconds, look.grainSpeed);
    setVec2 (program, "uGrainOffset", (float)offset[0], (float)offset[1]);
}

void AnalyticLightPass::setTrailTintUniforms (juce::OpenGLShaderProgram& program, const gl::PadLightingSettings& look,
                                              float gain, std::array<float, 4> fieldSize)
{
    // Only the first two entries of fieldSize are read; the renderer fills the other two with
    // zeros.
    const auto tint = aldetail::trailTint (look, gain, fieldSize[0], fieldSize[1]);
    setVec3 (program, "uColour", tint.colour);
    setInt (program, "uTintSun", tint.tintSun ? 1 : 0);
    setInt (program, "uTintPads", tint.tintPads ? 1 : 0);
    setVec3 (program, "uSunTint", tint.sunTint);
    setVec3 (program, "uSkyTint", tint.skyTint);
    setFloat (program, "uTintGain", tint.gain);
    setFloat (program, "uPadReachPx", tint.padReachPx);
}
} // namespace vq_touchfield

#endif
