#pragma once

#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"
#include "vq_touchfield/view/gl/LightPassMath.h"
#include "vq_touchfield/view/gl/ShaderSources.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <memory>
#include <vector>

namespace vq_touchfield
{
/** The lit look of a touch field: every pad lights the ground around it, is
    shadowed by the other pads and bounces between them, with touch lights, sun,
    sky, clouds, fog, haze, the trail's ink glow and grain, drawn over the
    caller's frame.

    It stays out of the way: its programs are built one a frame (cached ones in
    a row), the pads' light is baked over several frames within a budget that
    follows the frame time, and each part fades in. When it cannot work it
    writes one line to standard error and stays off; the renderer keeps its
    plain look. Everything runs on the renderer's GL thread. */
class AnalyticLightPass final : public GLTouchFieldRenderer::LightPass
{
public:
    static constexpr int maxBakeLevels = aldetail::maxBakeLevels;

    /** `grainTexture` is the renderer's grain texture name, made here on first
        use and deleted by the renderer. */
    AnalyticLightPass (juce::OpenGLContext& context, GLuint* grainTexture);
    ~AnalyticLightPass() override;

    void setMapWindow (juce::Rectangle<float> window) override;
    void setNoShadows (bool noShadows) override;
    void setStartupDeadline (double ms) override;
    void run (const gl::PadLightingSettings& look, const std::vector<LightEmitter>& emitters,
              const std::vector<TouchLight>& touchLights, unsigned int trailTexture, unsigned int targetFramebuffer,
              std::array<float, 4> fieldSize, int viewportWidth, int viewportHeight) override;
    float getOverallOpacity() const override { return overall; }
    void releaseGL() override;

    bool hasTargets() const override { return targetsReady; }
    float getExtrasOpacity() const override;
    juce::OpenGLShaderProgram* getTouchOrbsProgram() const override { return programs.touchOrbs.get(); }
    juce::OpenGLShaderProgram* getInkOverlayProgram() const override { return programs.inkOverlay.get(); }
    GLuint getQuadBuffer() const override { return quadBuffer; }
    GLuint getQuadArray() const override { return quadArray; }
    GLuint getEmitterTexture() const override { return emitterTexture; }
    int getEmitterCount() const override { return table.shapeCount; }
    GLuint getFogDensityTexture() const override { return fog.valid ? fog.target.texture : 0; }
    bool isFogLive() const override { return fog.valid && !fog.failed; }
    void setGrainUniforms (juce::OpenGLShaderProgram& program, double grainClockSeconds,
                           const gl::PadLightingSettings& look) override;
    void setTrailTintUniforms (juce::OpenGLShaderProgram& program, const gl::PadLightingSettings& look, float gain,
                               std::array<float, 4> fieldSize) override;
    double fogClockSeconds (const gl::PadLightingSettings& look, double nowMs) const override;
    bool isSettling() const override;

    bool hasFailed() const noexcept { return failed; }
    /** How many programs of the table exist. */
    int getProgramsBuilt() const noexcept { return buildCursor; }
    bool wasEverythingCachedInFirstFrame() const noexcept { return allFromCacheInFirstFrame; }
    bool isBakeRunning() const noexcept { return bake.running; }
    bool isFirstBakeShown() const noexcept { return bake.firstShown; }
    int getBakeBudget() const noexcept { return bake.budget; }

    /** Makes the program of that table name get a fragment stage that does not
        compile, in every pass of the process (empty: none); to see the
        fall-back from outside. */
    static void breakProgram (const juce::String& name);

private:
    struct Target
    {
        GLuint texture = 0, framebuffer = 0;
        int width = 0, height = 0;
    };

    struct BakeArray
    {
        GLuint texture = 0;
        int width = 0, height = 0, levels = 0, layers = 0;
    };

    /** The fog density or cloud map: its own program and target, redrawn when
        its inputs change or 50 ms have passed. */
    struct NoiseMap
    {
        std::unique_ptr<juce::OpenGLShaderProgram> program;
        Target target;
        bool failed = false, valid = false;
        std::vector<float> lastInputs;
        double lastDrawMs = -1.0e12;
    };

    struct EffectFade
    {
        double since = -1.0;
        bool withOverall = false;
        float factor = 0.0f;
    };

    struct BakeState
    {
        bool running = false;
        int cursor = 0, frames = 0, count = 0;
        double startMs = 0.0;
        int budget = 1;
        double previousFrameMs = -1.0;
        bool ranLastFrame = false;
        aldetail::BakeScene shownScene, oldScene, runningScene;
        double swapMs = -1.0;
        bool firstShown = false;
        bool edgeWeightsStale = true;
        int shown = 0; // index of the shown array; the other is in progress
        bool oldValid = false;
    };

    void fallBack (const juce::String& reason);
    bool makeFixedTargets();
    bool makeTarget (Target& target, int width, int height, bool linear, bool mipmapped);
    void deleteTarget (Target& target);
    bool makeBakeArray (BakeArray& array, int width, int height, int levels, int layers);
    void deleteBakeArray (BakeArray& array);
    void clearTarget (const Target& target);
    bool buildPrograms (bool firstCall);
    void resetBake();
    void restoreCallerState (GLuint target, int width, int height);

    // The parts of a frame, in their order.
    bool resizeTargets (const gl::PadLightingSettings& look);
    void updateLookValues (const gl::PadLightingSettings& look, double nowMs);
    void drawEdgeWeights();
    void drawSunAndSky (const gl::PadLightingSettings& look);
    void drawBounce (const gl::PadLightingSettings& look, float cloudsLive);
    float drawInkGlow (const gl::PadLightingSettings& look, GLuint trailTexture, std::array<float, 4> fieldSize);
    void drawLight (const gl::PadLightingSettings& look, double nowMs, float inkGain, float cloudsLive);
    float drawHaze (const gl::PadLightingSettings& look);
    void drawComposite (const gl::PadLightingSettings& look, GLuint target, int viewportWidth, int viewportHeight,
                        float hazeAmount);

    void drawNoiseMap (NoiseMap& map, bool fogMap, const gl::PadLightingSettings& look, int width, int height,
                       double nowMs);
    void manageBake (double nowMs, float fieldWidth, float fieldHeight);
    void bakeStep (double nowMs);
    void updateFades (double nowMs, const gl::PadLightingSettings& look, GLuint trailTexture);
    void setEmitterUniforms (juce::OpenGLShaderProgram& program, bool allEmitters, GLuint emitterUnit);
    void drawInto (const Target& target);
    void drawQuad();

    juce::OpenGLContext& context;
    GLuint* grainTexture;

    bool failed = false;
    bool targetsReady = false;
    double targetsMadeMs = 0.0;

    aldetail::LightPassPrograms programs;
    int buildCursor = 0;
    bool allFromCacheInFirstFrame = false;

    GLuint quadBuffer = 0, quadArray = 0;
    GLuint emitterTexture = 0, bakeEmitterTexture = 0;
    aldetail::EmitterTable table;
    aldetail::EmitterTable bakeTable;

    std::array<BakeArray, 2> bakeArrays;
    GLuint bakeFramebuffer = 0;
    BakeState bake;

    std::array<Target, 2> edgeLight;
    int edgeLightCurrent = 0;
    Target edgeWeights, sunEdges, inkSource, inkGlow;
    std::array<Target, 2> inkBlur;
    Target sun, light, haze, hazePartner;
    aldetail::LightPassSizes sizes;
    bool sizedOnce = false;
    int edgeWeightsEmitterCount = -1;
    std::vector<float> sunSceneKey;

    NoiseMap fog, clouds;
    double fogTime = 0.0, fogClockBefore = 0.0;
    bool fogClockStarted = false;
    std::array<double, 2> wind{};
    double windBeforeMs = -1.0;

    double firstShownMs = -1.0;
    bool shownLogged = false;
    float overall = 0.0f;
    EffectFade sunFade, inkFade, hazeFade, extrasFade;

    // Per frame.
    juce::Rectangle<float> mapWindow{0.0f, 0.0f, 1.0f, 1.0f};
    bool noShadows = false;
    double startupDeadlineMs = -1.0e12;
    float fieldWidth = 0.0f, fieldHeight = 0.0f;
    float falloffPx = 1.0f, falloffUniform = 0.0f;
    float sunAngle = 0.0f, sunWidth = 0.0f, skyGradient = 0.0f;
    std::array<float, 3> sunLight{}, skyLight{};
    float fogClock = 0.0f; // seconds, this frame's fogClockSeconds
};
} // namespace vq_touchfield

#endif
