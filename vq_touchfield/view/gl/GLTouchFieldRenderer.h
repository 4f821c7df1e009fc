#pragma once

#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/gl/GesturePictograms.h"
#include "vq_touchfield/view/gl/KeptScene.h"
#include "vq_touchfield/view/gl/MouseTrailSim.h"
#include "vq_touchfield/view/gl/NativeGLWindow.h"
#include "vq_touchfield/view/gl/OverlayTexture.h"
#include "vq_touchfield/view/gl/PadAnimation.h"
#include "vq_touchfield/view/gl/PadLightingSettings.h"
#include "vq_touchfield/view/gl/TouchLights.h"
#include "vq_touchfield/view/pacing/FramePacer.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vq_touchfield
{
/** One pad or shape of a frame: the state copied from the field, with what the
    renderer works out for it. Holds the state's level sources until the next
    frame clears the list. */
struct PadRenderItem
{
    bool fromWidget = false;
    std::uint64_t neonSeed = 0;
    PadRenderState state;
    float level = 0.0f;
    float pitch = 0.0f;
};

/** The complete text of the pad program's fragment stage. */
juce::String padFragmentSource();

/** Draws a touch field on the OpenGL thread from what the field hands over:
    an opaque black ground, then every pad and shape with one program (rounded
    rectangle or convex polygon, border, seams, fill, glow, level light, ripple,
    impacts, crosshairs), each animated on the CPU first (level, bump, neon).

    Every take holds one lock at a time, and only to copy or swap; the field's
    overlay lock is held for the whole frame. */
class GLTouchFieldRenderer : public juce::OpenGLRenderer
{
public:
    explicit GLTouchFieldRenderer (TouchField& field);
    ~GLTouchFieldRenderer() override;

    /** Everything one frame takes from the field. */
    struct Frame
    {
        std::vector<RenderRecord> widgets;
        std::vector<std::uint64_t> widgetSeeds;
        std::vector<RenderRecord> shapes;
        std::map<int, juce::Point<float>> liveTouches;
        std::vector<TouchField::TouchSample> samples;
        bool oneShot = false;
        bool shapesShown = false;
        TouchField::GLStage* stage = nullptr;
        juce::Rectangle<float> visibleRect;
        gl::PadLightingSettings look;
        bool pictograms = false;
    };

    /** The takes of one frame, in order. Any thread; the render thread in use. */
    Frame takeFrame();

    /** The lit pass the frame hands its emitters to; none until one is set up. */
    class LightPass
    {
    public:
        virtual ~LightPass() = default;
        virtual void setMapWindow (juce::Rectangle<float> window) = 0;
        virtual void setNoShadows (bool noShadows) = 0;
        virtual void setStartupDeadline (double ms) = 0;
        virtual void run (const gl::PadLightingSettings& look, const std::vector<LightEmitter>& emitters,
                          const std::vector<TouchLight>& touchLights, unsigned int trailTexture,
                          unsigned int targetFramebuffer, std::array<float, 4> fieldSize, int viewportWidth,
                          int viewportHeight) = 0;
        virtual float getOverallOpacity() const = 0;
        virtual void releaseGL() = 0;

        // What the renderer draws itself with the pass's means (touch lights
        // and the ink overlay), read after the call.
        virtual bool hasTargets() const { return false; }
        /** The overall opacity times the fade of the touch orbs and ink overlay. */
        virtual float getExtrasOpacity() const { return 0.0f; }
        virtual juce::OpenGLShaderProgram* getTouchOrbsProgram() const { return nullptr; }
        virtual juce::OpenGLShaderProgram* getInkOverlayProgram() const { return nullptr; }
        virtual GLuint getQuadBuffer() const { return 0; }
        virtual GLuint getQuadArray() const { return 0; }
        virtual GLuint getEmitterTexture() const { return 0; }
        virtual int getEmitterCount() const { return 0; }
        virtual GLuint getFogDensityTexture() const { return 0; }
        virtual bool isFogLive() const { return false; }
        /** Binds the grain texture to unit 6 and sets the grain uniforms. */
        virtual void setGrainUniforms (juce::OpenGLShaderProgram&, double /*grainClockSeconds*/,
                                       const gl::PadLightingSettings&)
        {
        }
        /** Sets the trail tint uniforms for a tint gain. */
        virtual void setTrailTintUniforms (juce::OpenGLShaderProgram&, const gl::PadLightingSettings&, float /*gain*/,
                                           std::array<float, 4> /*fieldSize*/)
        {
        }
        /** Whether the pass is still changing the picture by itself (shaders
            building, a bake running, a part fading in): the view then draws
            the next frame without waiting for a change. */
        virtual bool isSettling() const { return false; }
        /** The fog clock in seconds for the frame look at `nowMs`, before fogSpeed. */
        virtual double fogClockSeconds (const gl::PadLightingSettings&, double nowMs) const { return nowMs * 0.001; }
    };

    /** Makes the light pass when a context is created; the analytic light
        pass when none is set. */
    std::function<std::unique_ptr<LightPass>()> lightPassFactory;

    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    /** The CPU side of one frame, without GL: takes the field's states and
        touches, fills in levels and bumps, works out the frame look and the
        neon, the overlay's dimming, and (when `buildEmitters`) the emitters.
        `nowMs` is the frame clock, `wallMs` milliseconds since 1970. */
    void prepareFrameItems (double nowMs, std::int64_t wallMs, TouchField::GLStage* stage, bool buildEmitters);

    const std::vector<PadRenderItem>& getItems() const noexcept { return items; }
    const std::vector<LightEmitter>& getEmitters() const noexcept { return emitters; }
    const gl::PadLightingSettings& getFrameLook() const noexcept { return frameLookNow; }
    bool hasPadProgram() const noexcept { return padProgram != nullptr; }
    const std::vector<TouchLight>& getTouchLights() const noexcept { return touchLights; }
    const std::map<int, TouchGlow>& getTouchGlows() const noexcept { return glows; }
    const MouseTrailSim* getTrail() const noexcept { return trail.get(); }
    bool didTrailStep() const noexcept { return trailStepped; }
    bool hasPictogramProgram() const noexcept { return pictogramProgram != nullptr; }

    /** The map window: the visible part of the map in map units. */
    void setVisibleRect (juce::Rectangle<float> rect);
    juce::Rectangle<float> getVisibleRect() const;

    /** The field's look, where "mode" 1 or 2 becomes 3; handed over whole. */
    void setLook (const gl::PadLightingSettings& settings, bool showPictograms);
    gl::PadLightingSettings getLook() const;
    bool getPictograms() const;

    int getFramesRendered() const noexcept { return framesRendered.load(); }
    /** Of those, the frames that showed the kept whole picture again under a
        new picture of the components over the field. */
    int getKeptPicturesShown() const noexcept { return keptPicturesShown.load(); }
    /** Whole frames begun (their state copied) and finished (drawn to the end,
        the rasterizer's work included): a change made before a frame began
        shows once that frame is finished. */
    int getFramesBegun() const noexcept { return framesBegun.load(); }
    int getFramesFinished() const noexcept { return framesFinished.load(); }

    /** The window the context draws into, as its last frame found it. */
    gl::NativeGLWindow getNativeWindow() const noexcept;

    /** The picture of the components shown over the field, painted on the
        message thread; drawn over every frame from the next one on. */
    void setOverlayImage (const juce::Image& image) { overlayTexture.setImage (image); }

    /** Whether the field shows on screen, as its timer last found it. While it
        does not, frames the framework asks for on its own (a repaint of the
        field's children, an expose) draw nothing, as the field's own do not. */
    void setShown (bool isShown) noexcept { shown.store (isShown); }
    juce::Image getOverlayImage() const { return overlayTexture.getImage(); }

    /** The context's GL_RENDERER; empty before the context was made. */
    juce::String getRendererName() const;

    /** When the picture of the frame last prepared changes by itself: touches,
        the trail, glows, impacts, levels, the light pass settling and the
        overlay's motion at once; neon flicker, grain, clouds and the sky's
        clock as their motion needs. Render thread. */
    std::optional<NextChange> nextChange (double nowMs, TouchField::GLStage* stage) const;

    /** Runs after each drawn frame, on the render thread, with the target still
        bound: for tests and probes that read the picture back. */
    std::function<void()> afterFrame;

private:
    enum class Drawn
    {
        nothing,
        whole,
        keptPicture
    };

    /** Draws one frame: the whole picture, or (when only the components over the
        field changed) the kept one again under their picture. */
    Drawn drawFrame();
    /** Shows the kept whole picture again under the components' picture. */
    void drawKeptPicture (GLuint target, int width, int height);
    void noteRenderer();
    void noteNativeWindow();

    struct PadUniforms
    {
        GLint viewportSize = -1, centrePx = -1, halfSizePx = -1, cornerRadiusPx = -1, polygonCorners = -1,
              polygonPx = -1, polygonOutline = -1, seamColour = -1, borderThicknessPx = -1, fillColour = -1,
              borderColour = -1, active = -1, level = -1, ripple = -1, rippleHz = -1, rippleBase = -1,
              rippleTreble = -1, glowPaddingPx = -1, touchLocalPx = -1, triggerTouchLocalPx = -1, impactFx = -1,
              impactFx2 = -1, triggerTimeSeconds = -1, time = -1;
    };

    struct PadDraw
    {
        juce::uint32 fill = 0, border = 0;
        int impact1 = 0, impact2 = 0;
        juce::Point<float> centre, halfSize;
        float cornerRadius = 0.0f, borderThickness = 0.0f, active = 0.0f, glowPadding = 0.0f;
        juce::Point<float> touch;
        float impactTime = -1000.0f;
        juce::Point<float> triggerTouch;
        float level = 0.0f, ripple = 0.0f, ripplePitch = 0.0f;
    };

    void buildPadProgram();
    void bindPadProgram (float fieldWidth, float fieldHeight, float nowSeconds);
    void drawPad (const PadDraw& pad);
    void drawPads (float fieldWidth, float fieldHeight, float nowSeconds, float lightOpacity);
    void drawEdgeMarkers (const RenderRecord& state, float nowSeconds);
    bool buildPictogramProgram();
    void drawPictogram (const PictoInstance& picto, juce::uint32 colour, bool shotOnly, float fieldWidth,
                        float fieldHeight);
    void stepTrail();
    void drawLitExtras (GLuint target, int width, int height, float fieldWidth, float fieldHeight,
                        unsigned int trailTexture, double nowMs);
    bool ensureOffscreen (int width, int height);
    void deleteOffscreen();
    gl::PadLightingSettings lookForNow (std::int64_t wallMs) const;

    TouchField& field;

    // The pictogram unit.
    std::unique_ptr<juce::OpenGLShaderProgram> pictogramProgram;
    GLuint pictogramArray = 0, pictogramBuffer = 0;
    bool pictogramBuildFailed = false;
    std::vector<PictoInstance> shots;

    std::unique_ptr<MouseTrailSim> trail;
    bool trailStepped = false;
    std::map<int, TouchGlow> glows;
    std::vector<TouchLight> touchLights;

    mutable juce::SpinLock visibleRectLock;
    juce::Rectangle<float> visibleRect{0.0f, 0.0f, 1.0f, 1.0f};

    mutable juce::SpinLock lookLock;
    gl::PadLightingSettings look;
    bool pictograms = false;

    double neonStartSeconds = -1.0e9;
    GLuint grainTexture = 0;
    std::unique_ptr<LightPass> lightPass;
    std::vector<LightEmitter> emitters;
    std::vector<TouchField::GLStage::ExtraLight> extraLights;
    std::vector<float> groupLevels;

    GLuint offscreenFramebuffer = 0, offscreenTexture = 0;
    int offscreenWidth = 0, offscreenHeight = 0;
    /** The last whole picture, kept on a software rasterizer only. */
    KeptScene keptScene;

    std::unique_ptr<juce::OpenGLShaderProgram> padProgram;
    GLint aPos = -1;
    PadUniforms uniforms;

    GLuint quadBuffer = 0, quadArray = 0;

    std::vector<PadRenderItem> items;
    gl::PadLightingSettings frameLookNow;
    std::map<int, juce::Point<float>> liveTouches;
    std::vector<TouchField::TouchSample> samples;

    std::atomic<int> framesRendered{0};
    std::atomic<int> keptPicturesShown{0};
    std::atomic<int> framesBegun{0};
    std::atomic<int> framesFinished{0};
    std::atomic<void*> nativeDisplay{nullptr};
    std::atomic<std::uintptr_t> nativeWindow{0};
    std::atomic<bool> shown{true};

    OverlayTexture overlayTexture;
    mutable juce::SpinLock rendererNameLock;
    juce::String rendererName;
    double contextCreatedMs = 0.0;
    std::optional<NextChange> frameNextChange;
    /** Whether the last frame ran the light pass. */
    bool litFrame = false;
};
} // namespace vq_touchfield

#endif
