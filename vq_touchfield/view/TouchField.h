#pragma once

#include "vq_networking/peer/TimerCallbackCaller.h"
#include "vq_touchfield/session/SystemicProcessor.h"
#include "vq_touchfield/view/RenderRecord.h"
#include "vq_touchfield/view/WidgetComponent.h"
#include "vq_touchfield/view/pacing/FramePacer.h"
#include "vq_touchfield/view/pacing/GLHandOver.h"

#if !VQ_BRIDGE_BUILD
#include "vq_touchfield/view/gl/NativeGLWindow.h"
#include "vq_touchfield/view/gl/PadLightingSettings.h"
#include <juce_opengl/juce_opengl.h>
#endif

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vq_touchfield
{
class ComponentOverlay;
class GLTouchFieldRenderer;

/** The playing surface: shows the widgets of the session map in a view of the
    map, and turns touches (mouse, or finger contacts handed in by device code)
    into calls on the widgets under them, with capture, and with leave and
    enter in the order the path crossed the widgets' sides.

    In the plug-in it can be drawn by an OpenGL renderer, to which it hands the
    widgets' records, its shapes, the touch trail and the look, each behind its
    own spin lock, one at a time. The bridge's build has no renderer, frame
    timer or look.

    Message thread only, except the hand-off data that the renderer copies. */
class TouchField : public juce::Component,
                   public vq_networking::TimerCallbackCaller,
                   public juce::ValueTree::Listener,
                   public SystemicProcessor::SessionEditListener
#if !VQ_BRIDGE_BUILD
    ,
                   public juce::Timer
#endif
{
public:
    /** Makes the component of one widget element, or null for types it does not
        show. */
    using WidgetFactory = std::function<std::unique_ptr<WidgetComponent> (
        SystemicProcessor&, const juce::ValueTree& element, int pluginId, int widgetId)>;

    /** PAD, SVG_WIDGET, PROGRESS and TEXT_WIDGET; nothing for other types. */
    static std::unique_ptr<WidgetComponent> makeWidgetComponent (SystemicProcessor&, const juce::ValueTree& element,
                                                                 int pluginId, int widgetId);

    /** A drawable shape the owner shows instead of the session's widgets. */
    struct Shape
    {
        std::array<juce::Point<float>, 4> points{};
        juce::int32 pointCount = 0;
        juce::uint32 strokeColour = 0;
        std::array<juce::int32, 4> sideStyles{};
        juce::uint32 fillColour = 0;
        juce::uint32 shapeColour = 0;
        juce::int32 value = 0;
    };

    /** A screen's GL scene over or around the field's picture, called by the
        renderer on its thread while set. The field holds the pointer only,
        under its overlay lock, which the renderer holds for a whole frame. */
    class GLStage
    {
    public:
        /** A light the stage adds to the frame. */
        struct ExtraLight
        {
            float x = 0.0f, y = 0.0f, radius = 0.0f;
            juce::uint32 colour = 0;
            float strength = 0.0f;
            bool skip = false;
        };

        virtual ~GLStage() = default;

        /** Dims groups of pads (one level per group, pre-filled with 1) and adds
            lights; `fieldSize` is width, height, 0, 0. */
        virtual void prepareFrame (std::vector<float>& groupLevels, std::vector<ExtraLight>& extraLights,
                                   double timeSeconds, std::array<float, 4> fieldSize) = 0;

        /** Whether the frame is to be drawn into the renderer's offscreen texture. */
        virtual bool wantsOffscreen() = 0;

        /** Draws the offscreen frame (and what the stage adds) into the target. */
        virtual void compositeFrame (unsigned int frameTexture, unsigned int targetFramebuffer, int viewportWidth,
                                     int viewportHeight, std::array<float, 4> fieldSize, double timeSeconds) = 0;

        /** Frees the stage's GL objects; called while the context closes. */
        virtual void releaseGL() = 0;

        /** When the stage's picture changes by itself after a frame at
            `timeSeconds` (the frame clock the stage is handed); by default at
            every frame. Render thread. */
        virtual std::optional<NextChange> nextChange (double /*timeSeconds*/) { return NextChange{}; }
    };

    struct TouchSample
    {
        int touchId = 0;
        juce::Point<float> position;
    };

    explicit TouchField (SystemicProcessor& processor, WidgetFactory factory = makeWidgetComponent);
    ~TouchField() override;

    //==============================================================================
    void touchDown (int touchId, juce::Point<float> position, float pressure, juce::Time time, juce::uint16 = 0,
                    juce::uint16 = 0);
    void touchMove (int touchId, juce::Point<float> position, float pressure, juce::Time time, juce::uint16 = 0,
                    juce::uint16 = 0);
    void touchUp (int touchId, juce::Point<float> position, juce::Time time, juce::uint16 = 0, juce::uint16 = 0);

    std::vector<WidgetComponent*> getWidgetsAtPosition (juce::Point<float> position) const;

    void loadMap();
    void layoutWidgets();
    void setMapView (int fitMode, juce::Rectangle<float> area);
    juce::Point<float> viewToMap (juce::Point<float> point) const;
    juce::Point<float> mapToView (juce::Point<float> point) const;

    /** The part of the map the field shows now. */
    juce::Rectangle<float> getVisibleRect() const;

    /** The stage's widget components, back to front. */
    std::vector<WidgetComponent*> getStageWidgets() const;

    const std::map<std::pair<int, int>, std::unique_ptr<WidgetComponent>>& getWidgets() const noexcept
    {
        return widgets;
    }
    bool isLoaded() const noexcept { return loaded; }
    int getLoadCount() const noexcept { return loadCount; }
    juce::Component& getStage() noexcept { return stage; }
    /** The session whose map the field shows; editor tools write the room's
        look properties through it. */
    SystemicProcessor& getSessionProcessor() const noexcept { return processor; }

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override;
    void valueTreeRedirected (juce::ValueTree&) override;
    void sessionEditFinished() override;

    /** Something the renderer shows changed: a frame is drawn at the next
        allowed tick (at once when the pace allows). */
    void requestFrame();

    /** A press: drawn at the next tick once no frame is in flight, however
        far the pace has been lowered. */
    void requestPressFrame();

    //==============================================================================
    // Render hand-off.
    void publishShapeRenderState();

    /** What the renderer copies per frame; each call takes one lock. */
    std::vector<std::shared_ptr<RenderSlot>> copyRenderWidgets() const;
    std::vector<RenderRecord> copyShapeRecords() const;
    std::map<int, juce::Point<float>> copyLiveTouches() const;
    std::vector<TouchSample> takeTouchSamples();
    size_t countTouchSamples() const;

    static constexpr int maxLiveTouches = 8;
    static constexpr size_t maxTouchSamples = 64;

#if !VQ_BRIDGE_BUILD
    /** Puts the field on the render thread, or keeps it there when it was
        waiting to be taken off. While another view waits to be taken off, the
        field is put on once that is done. */
    void attachGLRenderer();
    /** Takes the field off the render thread: at once when no frame is in
        flight, else its window leaves the screen at once and its context goes
        once the frame in flight is done; the message thread never waits. */
    void detachGLRenderer();
    /** Takes the field off the render thread now, waiting for a frame in
        flight: for the owners' destructors. */
    void detachGLRendererAtOnce();
    /** Whether the field draws with OpenGL or is to once the views before it
        are put on or taken off. */
    bool isGLChosen() const noexcept { return (renderer != nullptr && !releasePending) || attachPending; }
    /** Runs `step` once the GL views asked for before it are on or off. */
    void afterGLHandOver (std::function<void()> step);
    void pushLightSettings (const gl::PadLightingSettings& settings);
    void readLightSettings (gl::PadLightingSettings& settings) const;
    void timerCallback() override;

    GLTouchFieldRenderer* getRenderer() const noexcept { return renderer.get(); }
    int getLightPushCount() const noexcept { return lightPushCount; }

    GLStage* getGLStage() const;
    void setGLStage (GLStage* stageToUse);

    /** Decides when frames are drawn; the renderer reports each frame to it. */
    FramePacer& getFramePacer() noexcept { return framePacer; }
    /** The components shown over the GL picture, painted when they change; null
        without a renderer. */
    ComponentOverlay* getComponentOverlay() const noexcept { return componentOverlay.get(); }

    /** Called once, on the message thread, when frames on a software rasterizer
        showed that the look cannot be had at a usable rate. */
    std::function<void()> onRateUnusable;

    juce::OpenGLContext openGLContext;
    gl::PadLightingSettings lookSettings;
    std::optional<float> lightFalloffOverride;
    /** The neon start-up request (the renderer clears it) and its time scale. */
    std::atomic<bool> oneShotRequest{false};
    float renderScale = 1.0f;

    /** Folds the sun into the sky light in the lit look. */
    bool noShadows = false;

    /** A pair of shader sources that should go to the room; the editor sends it on. */
    std::function<void (const juce::String&, const juce::String&)> shaderSourceCallback;
#endif

    //==============================================================================
    std::optional<juce::Rectangle<float>> regionFilter;
    std::optional<std::vector<Shape>> shapes;
    juce::Rectangle<float> mapView{0.0f, 0.0f, 1.0f, 1.0f};
    int fitMode = 0;
    bool squarePads = false;
    bool debugMode = false;
    bool shapeFlag = false;
    float shapeGapPx = 0.0f;
    std::atomic<bool> shapesShown{false};

    std::map<int, juce::Point<float>> lastPositions;

private:
    struct Transition
    {
        float t = 0.0f;
        bool entering = false;
        WidgetComponent* widget = nullptr;
        std::optional<Edge> edge;
    };

    struct DebugTouch
    {
        juce::Point<float> position;
        float pressure = 0.0f;
        bool active = false;
    };

    void requestReload();
    void recordTrail (int touchId, juce::Point<float> position);
    void forgetPositions() { lastPositions.clear(); }
    void handOverVisibleRect();
#if !VQ_BRIDGE_BUILD
    void lightPropertiesChanged();
    void renderIfDue();
    void updateComponentOverlay();
    void attachNow();
#endif

    SystemicProcessor& processor;
    WidgetFactory factory;
    juce::ValueTree map;
    juce::Component stage;
    std::map<std::pair<int, int>, std::unique_ptr<WidgetComponent>> widgets;
    std::map<int, std::vector<WidgetComponent*>> capturedWidgets;
    std::array<DebugTouch, 10> debugTouches{};
    juce::Rectangle<int> labelArea;
    bool loaded = false;
    bool reloadPending = false;
    bool reloadQueued = false;
    int loadCount = 0;

    mutable juce::SpinLock renderListLock;
    std::vector<std::shared_ptr<RenderSlot>> renderWidgets;
    std::vector<RenderRecord> shapeRecords;

    mutable juce::SpinLock trailLock;
    std::map<int, juce::Point<float>> liveTouches;
    std::vector<TouchSample> touchSamples;

#if !VQ_BRIDGE_BUILD
    std::unique_ptr<GLTouchFieldRenderer> renderer;
    int lightPushCount = 0;
    mutable juce::SpinLock glStageLock;
    GLStage* glStage = nullptr;
    FramePacer framePacer;
    std::unique_ptr<ComponentOverlay> componentOverlay;
    bool seenLastTick = false;
    bool rateUnusableReported = false;
    juce::SharedResourcePointer<GLHandOver> handOver;
    bool attachPending = false;
    bool releasePending = false;
    /** The context's new window, off the screen until its first frame is drawn. */
    gl::NativeGLWindow hiddenUntilDrawn;
#endif

    friend class GLTouchFieldRenderer;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TouchField)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TouchField)
};
} // namespace vq_touchfield
