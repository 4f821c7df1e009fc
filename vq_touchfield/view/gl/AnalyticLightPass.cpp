#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/AnalyticLightPass.h"

#include "vq_touchfield/view/gl/LightPassMaps.h"
#include "vq_touchfield/view/gl/ShaderCache.h"

#include "ui_toolkit/TimeSource.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace vq_touchfield
{
using namespace juce::gl;

namespace
{
    constexpr double crossFadeMs = 180.0;
    constexpr GLuint emitterUnit = 0;

    juce::SpinLock brokenLock;
    juce::String brokenName;

    juce::String brokenProgramName()
    {
        const juce::SpinLock::ScopedLockType sl (brokenLock);
        return brokenName;
    }

    void logLine (const juce::String& text) { std::cerr << "AnalyticLightPass: " << text << std::endl; }

    juce::String ms (double value) { return juce::String (value, 1); }

    GLint at (juce::OpenGLShaderProgram& program, const char* name)
    {
        return glGetUniformLocation (program.getProgramID(), name);
    }

    void setInt (juce::OpenGLShaderProgram& p, const char* name, int v) { glUniform1i (at (p, name), v); }
    void setFloat (juce::OpenGLShaderProgram& p, const char* name, float v) { glUniform1f (at (p, name), v); }
    void setVec2 (juce::OpenGLShaderProgram& p, const char* name, float x, float y)
    {
        glUniform2f (at (p, name), x, y);
    }
    void setVec3 (juce::OpenGLShaderProgram& p, const char* name, const std::array<float, 3>& v)
    {
        glUniform3f (at (p, name), v[0], v[1], v[2]);
    }
    void setVec4 (juce::OpenGLShaderProgram& p, const char* name, const std::array<float, 4>& v)
    {
        glUniform4f (at (p, name), v[0], v[1], v[2], v[3]);
    }

    void bindTexture (GLuint unit, GLenum kind, GLuint texture)
    {
        glActiveTexture (GL_TEXTURE0 + unit);
        glBindTexture (kind, texture);
    }

    std::array<float, 3> scaled (std::array<float, 3> c, float k) { return {c[0] * k, c[1] * k, c[2] * k}; }
} // namespace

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
    if (programs.touchOrbs == nullptr || programs.inkOverlay == nullptr)
        return 0.0f;

    return overall * extrasFade.factor;
}

//==============================================================================
void AnalyticLightPass::fallBack (const juce::String& reason)
{
    logLine (reason + " -- falling back to the shipping renderer");
    failed = true;
    releaseGL();
}

void AnalyticLightPass::releaseGL()
{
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
    targetsReady = false;
    fog.valid = clouds.valid = false;
}

//==============================================================================
bool AnalyticLightPass::makeTarget (Target& target, int width, int height, bool linear, bool mipmapped)
{
    deleteTarget (target);
    glGenTextures (1, &target.texture);
    glBindTexture (GL_TEXTURE_2D, target.texture);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);

    if (mipmapped)
    {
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
    target.width = width;
    target.height = height;

    if (glCheckFramebufferStatus (GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        deleteTarget (target);
        return false;
    }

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
    glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor (0.0f, 0.0f, 0.0f, 0.0f);
    glClear (GL_COLOR_BUFFER_BIT);
}

bool AnalyticLightPass::makeBakeArray (BakeArray& array, int width, int height, int levels, int layers)
{
    deleteBakeArray (array);
    glGenTextures (1, &array.texture);
    glBindTexture (GL_TEXTURE_2D_ARRAY, array.texture);

    for (int level = 0; level < levels; ++level)
        glTexImage3D (GL_TEXTURE_2D_ARRAY, level, GL_RGBA16F, std::max (width >> level, 1),
                      std::max (height >> level, 1), layers, 0, GL_RGBA, GL_FLOAT, nullptr);

    glTexParameteri (GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BASE_LEVEL, 0);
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
        glFramebufferTextureLayer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, array.texture, 0, layer);

        if (glCheckFramebufferStatus (GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        {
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
    const float corners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    glGenVertexArrays (1, &quadArray);
    glBindVertexArray (quadArray);
    glGenBuffers (1, &quadBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, quadBuffer);
    glBufferData (GL_ARRAY_BUFFER, sizeof (corners), corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray (0);
    glVertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glBindVertexArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);

    for (auto* texture : {&emitterTexture, &bakeEmitterTexture})
    {
        glGenTextures (1, texture);
        glBindTexture (GL_TEXTURE_2D, *texture);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA32F, aldetail::emitterColumns, aldetail::emitterRows, 0, GL_RGBA,
                      GL_FLOAT, nullptr);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    glBindTexture (GL_TEXTURE_2D, 0);
    glGenFramebuffers (1, &bakeFramebuffer);

    auto made =
        quadArray != 0 && quadBuffer != 0 && emitterTexture != 0 && bakeEmitterTexture != 0 && bakeFramebuffer != 0;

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
    const auto& table = aldetail::programs();
    const auto broken = brokenProgramName();

    while (buildCursor < (int)table.size())
    {
        const auto& row = table[(size_t)buildCursor];
        const auto& vertex = row.vertexSource();
        auto fragment = row.fragmentSource();

        if (broken.isNotEmpty() && broken == row.name)
            fragment = "#version 150\nout vec4 fragColour;\nvoid main() { fragColour = undeclaredColour; }\n";

        if (firstCall)
        {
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
    const auto budget = bake.budget;
    bake = {};
    bake.budget = budget;
}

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

    for (GLuint unit = 0; unit < 8; ++unit)
    {
        glActiveTexture (GL_TEXTURE0 + unit);
        glBindTexture (GL_TEXTURE_2D, 0);
        glBindTexture (GL_TEXTURE_2D_ARRAY, 0);
    }

    glActiveTexture (GL_TEXTURE0);
}

void AnalyticLightPass::drawInto (const Target& target)
{
    glBindFramebuffer (GL_FRAMEBUFFER, target.framebuffer);
    glViewport (0, 0, target.width, target.height);
}

void AnalyticLightPass::drawQuad()
{
    glBindVertexArray (quadArray);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray (0);
}

void AnalyticLightPass::setEmitterUniforms (juce::OpenGLShaderProgram& program, bool allEmitters, GLuint unit)
{
    setInt (program, "uEmitters", (int)unit);
    setInt (program, "uPadCount", table.padCount);
    setInt (program, "uShapeCount", allEmitters ? table.shapeCount : table.padCount);
    setVec2 (program, "uFieldPx", fieldWidth, fieldHeight);
    setFloat (program, "uFalloff", falloffUniform);
    setInt (program, "uNoShadows", noShadows ? 1 : 0);
    setFloat (program, "uSunAngle", sunAngle);
    setFloat (program, "uSunWidth", sunWidth);
    setFloat (program, "uSkyGradient", skyGradient);
}

//==============================================================================
void AnalyticLightPass::run (const gl::PadLightingParams& look, const std::vector<LightEmitter>& emitters,
                             const std::vector<TouchLight>& touchLights, unsigned int trailTexture,
                             unsigned int targetFramebuffer, std::array<float, 4> fieldSize, int viewportWidth,
                             int viewportHeight)
{
    const auto target = (GLuint)targetFramebuffer;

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

    if (programs.bake == nullptr || programs.light == nullptr || programs.composite == nullptr)
    {
        overall = 0.0f;
        restoreCallerState (target, viewportWidth, viewportHeight);
        return;
    }

    fieldWidth = fieldSize[0];
    fieldHeight = fieldSize[1];

    if (!(fieldWidth > 0.0f && fieldHeight > 0.0f) || viewportWidth < 1 || viewportHeight < 1)
    {
        restoreCallerState (target, viewportWidth, viewportHeight);
        return;
    }

    glDisable (GL_SCISSOR_TEST);
    glDisable (GL_BLEND);

    // Resize: the field-sized targets follow the light size.
    const auto newSizes = aldetail::lightPassSizes ((int)fieldWidth, (int)fieldHeight, look.alDownscale);

    if (!sizedOnce || newSizes.lightWidth != sizes.lightWidth || newSizes.lightHeight != sizes.lightHeight)
    {
        sizes = newSizes;
        sizedOnce = true;
        const auto made = makeTarget (sun, sizes.lightWidth, sizes.lightHeight, true, false) &&
                          makeTarget (light, sizes.lightWidth, sizes.lightHeight, true, false) &&
                          makeTarget (haze, sizes.hazeWidth, sizes.hazeHeight, true, false) &&
                          makeTarget (hazePartner, sizes.hazeWidth, sizes.hazeHeight, true, false);
        resetBake();
        sunSceneKey.clear();

        for (auto& array : bakeArrays)
            deleteBakeArray (array);

        if (!made)
        {
            sizedOnce = false;
            restoreCallerState (target, viewportWidth, viewportHeight);
            return;
        }
    }

    sizes = newSizes;

    // Per-frame values from the look.
    const auto falloffPx = aldetail::falloffDistance (look.alFalloff, fieldWidth, fieldHeight);
    falloffUniform = 1.0f / falloffPx;
    sunAngle = aldetail::sunAngleUniform (look.alSunAngle);
    sunWidth = aldetail::sunWidthUniform (look.alSunSoftness);
    skyGradient = look.alSkyGradient;

    // The fog clock: seconds, moved 20 s per hour of the sun clock's shift.
    {
        const auto wallMs = (double)juce::Time::currentTimeMillis();
        double offsetSeconds = 0.0;

        if (look.alSunFromClock != 0 && (look.alSunClockShiftHours != 0.0f || look.alSunClockLockedMinute != 0))
        {
            const auto clockMs =
                (look.alSunClockLockedMinute != 0 ? (double)look.alSunClockLockedMinute * 60000.0 : wallMs) +
                (double)look.alSunClockShiftHours * 3600000.0;
            offsetSeconds = 20.0 * (clockMs - wallMs) / 3600000.0;
        }

        const auto clock = std::fmod (now * 0.001 + offsetSeconds, 10000.0);
        fogClockSeconds = (float)(clock < 0.0 ? clock + 10000.0 : clock);
    }

    if (look.fogAmount > 0.0f || (look.hazeAmount > 0.0f && look.hazeNoise > 0.0f))
    {
        if (!fogClockStarted)
        {
            fogTime = aldetail::advanceFogTime (0.0, fogClockSeconds, look.fogSpeed);
            fogClockStarted = true;
        }
        else
        {
            fogTime = aldetail::advanceFogTime (fogTime, fogClockSeconds - fogClockBefore, look.fogSpeed);
        }

        fogClockBefore = fogClockSeconds;
        drawNoiseMap (fog, true, look, sizes.fogWidth, sizes.fogHeight, now);
    }

    if (look.alCloudCover > 0.0f && look.alCloudDarkness > 0.0f && look.alSunIntensity > 0.0f)
    {
        if (windBeforeMs >= 0.0)
        {
            const auto d = (double)look.alCloudDirection * juce::MathConstants<double>::pi / 180.0;
            const auto step = (double)std::max (look.alCloudSpeed, 0.0f) / 60.0 * (now - windBeforeMs) * 0.001;
            wind[0] = std::fmod (wind[0] + std::cos (d) * step, 1000.0);
            wind[1] = std::fmod (wind[1] + std::sin (d) * step, 1000.0);
        }

        windBeforeMs = now;
        drawNoiseMap (clouds, false, look, sizes.cloudWidth, sizes.cloudHeight, now);
    }
    else
    {
        windBeforeMs = -1.0;
        clouds.valid = false;
    }

    // Emitters: the pads, then the touch lights.
    const auto diagonal = std::hypot (fieldWidth, fieldHeight);
    aldetail::packEmitters (emitters, touchLights, falloffPx, look.exposure, diagonal, table);

    manageBake (now, fieldWidth, fieldHeight);

    aldetail::writePlacements (table, fieldWidth, fieldHeight, bake.shownScene, bake.oldScene);
    glBindTexture (GL_TEXTURE_2D, emitterTexture);
    glTexSubImage2D (GL_TEXTURE_2D, 0, 0, 0, aldetail::emitterColumns, aldetail::emitterRows, GL_RGBA, GL_FLOAT,
                     table.texels.data());
    glBindTexture (GL_TEXTURE_2D, 0);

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

    if (firstShownMs < 0.0)
        firstShownMs = now;

    overall = aldetail::overallOpacity (allFromCacheInFirstFrame, now, firstShownMs);
    updateFades (now, look, trailTexture);

    const auto linearSun = aldetail::linearColour ((std::uint32_t)look.alSunColour);
    const auto linearSky = aldetail::linearColour ((std::uint32_t)look.alSkyColour);
    sunLight = scaled (linearSun, std::max (look.alSunIntensity, 0.0f) * sunFade.factor);
    skyLight = scaled (linearSky, std::max (look.alSkyIntensity, 0.0f) * sunFade.factor);
    const auto cloudsLive = clouds.valid && !clouds.failed ? 1.0f : 0.0f;

    // Edge weights, when the bake changed.
    if (bake.edgeWeightsStale && programs.edgeWeights != nullptr)
    {
        auto& p = *programs.edgeWeights;
        p.use();
        setEmitterUniforms (p, false, emitterUnit);
        bindTexture (emitterUnit, GL_TEXTURE_2D, emitterTexture);
        drawInto (edgeWeights);
        drawQuad();
        bake.edgeWeightsStale = false;

        if (edgeWeightsEmitterCount != table.shapeCount)
        {
            clearTarget (edgeLight[0]);
            clearTarget (edgeLight[1]);
        }

        edgeWeightsEmitterCount = table.shapeCount;
    }

    // Sun and sky of the field and of each pad edge, when the scene changed.
    if ((look.alSunIntensity > 0.0f || look.alSkyIntensity > 0.0f) && programs.sunBake != nullptr &&
        programs.sunEdges != nullptr)
    {
        std::vector<float> key;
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

    // One bounce step a frame between the edge light targets.
    if (programs.bounce != nullptr && programs.edgeWeights != nullptr && !bake.edgeWeightsStale &&
        table.shapeCount > 0 && look.alBounce > 0.0f)
    {
        auto& p = *programs.bounce;
        p.use();
        setEmitterUniforms (p, true, emitterUnit);
        bindTexture (emitterUnit, GL_TEXTURE_2D, emitterTexture);
        bindTexture (2, GL_TEXTURE_2D, edgeLight[(size_t)edgeLightCurrent].texture);
        bindTexture (3, GL_TEXTURE_2D, edgeWeights.texture);
        bindTexture (5, GL_TEXTURE_2D, sunEdges.texture);
        bindTexture (7, GL_TEXTURE_2D, clouds.target.texture);
        setInt (p, "uEdges", 2);
        setInt (p, "uEdgeWeights", 3);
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

    // The trail's ink as a light source, blurred.
    auto inkGain = 0.0f;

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
        glGenerateMipmap (GL_TEXTURE_2D);

        auto& b = *programs.blur;
        b.use();
        setInt (b, "uSource", 0);
        setFloat (b, "uSigma", std::clamp (look.bloomSpread * 4.0f, 0.5f, 16.0f));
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

    // The field's light.
    {
        const auto& shownArray = bakeArrays[(size_t)bake.shown];
        const auto& oldArray = bakeArrays[(size_t)(1 - bake.shown)];
        const auto fading = bake.swapMs >= 0.0;
        const auto fade = fading ? aldetail::smoothstep01 ((float)((now - bake.swapMs) / crossFadeMs)) : 1.0f;
        const auto exact = !fading && aldetail::sceneOf (table, fieldWidth, fieldHeight,
                                                         {mapWindow.getX(), mapWindow.getY(), mapWindow.getWidth(),
                                                          mapWindow.getHeight()}) == bake.shownScene;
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

        if (fading && fade >= 1.0f)
            bake.swapMs = -1.0;
    }

    // Haze: the light, smaller and blurred.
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
        drawInto (hazePartner);
        drawQuad();
        glBindTexture (GL_TEXTURE_2D, hazePartner.texture);
        setVec2 (b, "uStep", 0.0f, 1.0f / (float)sizes.hazeHeight);
        drawInto (haze);
        drawQuad();
    }

    // Composite over the caller's frame.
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
        setVec2 (p, "uCanvasUvScale", fieldWidth / larger, fieldHeight / larger);
        setFloat (p, "uTime", fogClockSeconds * look.fogSpeed);
        setGrainUniforms (p, fogClockSeconds, look);
        setInt (p, "uFogDensity", 7);
        setVec2 (p, "uFogTargetPx", (float)viewportWidth, (float)viewportHeight);
        setFloat (p, "uFogLive", isFogLive() ? 1.0f : 0.0f);

        glBindFramebuffer (GL_FRAMEBUFFER, target);
        glViewport (0, 0, viewportWidth, viewportHeight);

        if (overall < 1.0f)
        {
            glEnable (GL_BLEND);
            glBlendColor (0.0f, 0.0f, 0.0f, overall);
            glBlendFunc (GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA);
        }

        drawQuad();
    }

    restoreCallerState (target, viewportWidth, viewportHeight);
}

//==============================================================================
void AnalyticLightPass::manageBake (double now, float fieldW, float fieldH)
{
    const auto scene = aldetail::sceneOf (
        table, fieldW, fieldH, {mapWindow.getX(), mapWindow.getY(), mapWindow.getWidth(), mapWindow.getHeight()});

    // While the field starts up, a scene that keeps changing restarts the bake
    // at once rather than finishing one that is already out of date.
    if (now < startupDeadlineMs && scene != bake.shownScene && scene != bake.runningScene)
    {
        bake.running = false;
        bake.swapMs = -1.0;
        bake.edgeWeightsStale = true;
        clearTarget (edgeLight[0]);
        clearTarget (edgeLight[1]);
        startupDeadlineMs = std::max (startupDeadlineMs, now + 250.0);
    }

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

    if (bake.cursor == 0)
    {
        glFramebufferTextureLayer (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, array.texture, 0, array.layers - 1);
        glColorMask (GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        setInt (p, "uEmitter", -1);
        drawQuad();
    }

    const auto everything = allFromCacheInFirstFrame && !bake.firstShown;
    const auto last = everything ? bake.count : std::min (bake.count, bake.cursor + bake.budget);

    for (; bake.cursor < last; ++bake.cursor)
    {
        const auto i = bake.cursor;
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

void AnalyticLightPass::updateFades (double now, const gl::PadLightingParams& look, GLuint trailTexture)
{
    const auto step = [&] (EffectFade& fade, bool available)
    {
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

//==============================================================================
void AnalyticLightPass::drawNoiseMap (NoiseMap& map, bool fogMap, const gl::PadLightingParams& look, int width,
                                      int height, double now)
{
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

        map.valid = false;
    }

    std::vector<float> inputs{(float)width,     (float)height,        mapWindow.getX(),
                              mapWindow.getY(), mapWindow.getWidth(), mapWindow.getHeight()};

    if (fogMap)
        inputs.insert (inputs.end(), {look.fogScale, look.fogWarp, look.fogContrast, (float)fogTime});
    else
        inputs.insert (inputs.end(),
                       {(float)wind[0], (float)wind[1], look.alCloudSize, look.alCloudCover, look.alCloudDarkness});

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
void AnalyticLightPass::setGrainUniforms (juce::OpenGLShaderProgram& program, double grainClockSeconds,
                                          const gl::PadLightingParams& look)
{
    if (grainTexture != nullptr && *grainTexture == 0)
    {
        const auto texels = aldetail::grainTexels();
        glGenTextures (1, grainTexture);
        glActiveTexture (GL_TEXTURE6);
        glBindTexture (GL_TEXTURE_2D, *grainTexture);
        glPixelStorei (GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D (GL_TEXTURE_2D, 0, GL_RG8, 512, 512, 0, GL_RG, GL_UNSIGNED_BYTE, texels.data());
        glPixelStorei (GL_UNPACK_ALIGNMENT, 4);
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

void AnalyticLightPass::setTrailTintUniforms (juce::OpenGLShaderProgram& program, const gl::PadLightingParams& look,
                                              float gain, std::array<float, 4> fieldSize)
{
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
