/*
 * Draws the field's widgets, shapes, touches and overlay into one OpenGL picture and tells the
 * pacer what it cost and when the next change is due. renderOpenGL times drawFrame, which copies
 * the shared records under their locks, steps the trail, runs the light pass, draws the pads and
 * puts the components on top. The steps pass data on through members such as items, emitters,
 * samples and frameLookNow, so prepareFrameItems must come first. Settings arrive through small
 * locks and are read as copies. What newOpenGLContextCreated builds, and what is built later on
 * demand, is given up in openGLContextClosing.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"

#include "vq_touchfield/view/gl/AnalyticLightPass.h"
#include "vq_touchfield/view/gl/ShaderSources.h"
#include "vq_touchfield/view/pacing/GLHandOver.h"

#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/WallClock.h"

#include <cmath>
#include <ctime>

namespace vq_touchfield
{
using namespace juce::gl;

namespace
{
    /** Frames of the first seconds of a context build and bake: they do not
        speak for the rate. */
    constexpr double warmUpMs = 2000.0;

    /** Processor time of the whole process so far, every thread's. */
    double processCpuMs()
    {
        // The struct starts at zero, so a failing call reads as 0 ms. A reading of 1 s and
        // 500000000 ns gives 1500 ms.
        timespec t{};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1.0e6;
    }

    // Splits 0xAARRGGBB into red, green, blue and alpha from 0 to 1, for the program in use:
    // 0x80ff0000 becomes (1, 0, 0, 0.502). OpenGL ignores a location of -1.
    void setColour (GLint location, juce::uint32 argb)
    {
        glUniform4f (location, (float)((argb >> 16) & 0xff) / 255.0f, (float)((argb >> 8) & 0xff) / 255.0f,
                     (float)(argb & 0xff) / 255.0f, (float)((argb >> 24) & 0xff) / 255.0f);
    }
} // namespace

GLTouchFieldRenderer::GLTouchFieldRenderer (TouchField& fieldToDraw)
    : field (fieldToDraw)
{
}

GLTouchFieldRenderer::~GLTouchFieldRenderer() = default;

// Like prepareFrameItems, this takes the list lock first and each slot's lock inside it; code that
// needs both must keep this order, or two threads can wait for each other.
GLTouchFieldRenderer::Frame GLTouchFieldRenderer::takeFrame()
{
    Frame frame;

    {
        // Each record is copied while the list still holds its widget.
        const juce::SpinLock::ScopedLockType listLock (field.renderListLock);
        frame.widgets.reserve (field.renderWidgets.size());
        frame.widgetSeeds.reserve (field.renderWidgets.size());

        for (const auto& slot : field.renderWidgets)
        {
            const juce::SpinLock::ScopedLockType sl (slot->lock);
            frame.widgets.push_back (slot->record);
            frame.widgetSeeds.push_back (slot->neonSeed);
        }
    }

    frame.shapes = field.copyShapeRecords();
    frame.liveTouches = field.copyLiveTouches();
    frame.samples = field.takeTouchSamples();
    // Reading clears the request, and prepareFrameItems clears the same one: whichever runs first
    // sees it.
    frame.oneShot = field.oneShotRequest.exchange (false);
    frame.shapesShown = field.shapesShown.load();
    frame.stage = field.getGLStage();
    frame.visibleRect = getVisibleRect();

    {
        const juce::SpinLock::ScopedLockType sl (lookLock);
        frame.look = look;
        frame.pictograms = pictograms;
    }

    return frame;
}

//==============================================================================
gl::PadLightingSettings GLTouchFieldRenderer::lookForNow (std::int64_t wallMs) const
{
    // The same derivation that prepareFrameItems keeps in frameLookNow, made here from a fresh
    // copy and without touching the frame's state.
    return frameLook (getLook(), wallMs);
}

// Rebuilds the frame's working lists from the shared records and applies levels, bumps, neon and
// group dimming to the copies. The caller holds glStageLock while stage is in use. Without
// buildEmitters the emitters list is left empty.
void GLTouchFieldRenderer::prepareFrameItems (double nowMs, std::int64_t wallMs, TouchField::GLStage* stage,
                                              bool buildEmitters)
{
    const auto nowSeconds = clockSecondsOf (nowMs);
    // One copy serves the whole method, so a setLook from another thread cannot change the
    // settings half way.
    const auto lookCopy = getLook();

    items.clear();

    {
        const juce::SpinLock::ScopedLockType listLock (field.renderListLock);

        for (const auto& slot : field.renderWidgets)
        {
            PadRenderItem item;

            {
                const juce::SpinLock::ScopedLockType sl (slot->lock);

                if (!slot->record.visible)
                    continue;

                item.state = slot->record;
            }

            item.fromWidget = true;
            item.neonSeed = slot->neonSeed;
            items.push_back (std::move (item));
        }
    }

    // Levels and bumps on the copies, with no lock held.
    for (auto& item : items)
    {
        const auto level = levelOf (item.state, nowMs, lookCopy);
        item.level = level.level;
        item.pitch = level.pitch;
        // The resting bounds are saved before the bump replaces them, because emitterFor is handed
        // these while drawPads uses the bumped ones.
        item.state.shapeBounds = item.state.bounds;
        item.state.bounds = bumpedBounds (item.state, nowSeconds, item.level, lookCopy);
    }

    {
        const juce::SpinLock::ScopedLockType listLock (field.renderListLock);

        for (const auto& shape : field.shapeRecords)
        {
            // Shapes join after the level loop, so they get no level and no bump, and after the
            // widgets, so they are drawn over them.
            PadRenderItem item;
            item.state = shape;
            item.state.shapeBounds = shape.bounds;
            // The seed depends on the id alone, so a shape keeps the same one from frame to frame.
            item.neonSeed = splitMix64 ((std::uint64_t) (std::int64_t)shape.shapeId);
            items.push_back (std::move (item));
        }
    }

    frameLookNow = frameLook (lookCopy, wallMs);

    // Neon: the start-up when the field asked for one, and the tubes' flicker.
    if (field.oneShotRequest.exchange (false))
    {
        if (lightPass != nullptr)
            lightPass->setStartupDeadline (nowMs + 1000.0);

        if (frameLookNow.neonStartup != 0)
            neonStartSeconds = nowMs * 0.001;
    }

    const auto scale = field.renderScale;
    const auto dt = nowMs * 0.001 - neonStartSeconds;
    const auto starting = neonStartupRunning (dt, scale);
    const auto depth = juce::jlimit (0.0f, 1.0f, frameLookNow.neonDepth);

    if (starting || depth > 0.0f)
    {
        const auto rate = std::max (frameLookNow.neonRate, 0.0f);

        for (auto& item : items)
        {
            auto factor = neonFlicker (item.neonSeed, nowSeconds, depth, rate);

            // The two effects multiply: a flicker of 0.8 during a start-up of 0.5 leaves 0.4 of
            // the colour. A factor of 1 or more changes nothing, so neon only dims.
            if (starting)
                factor *= neonStartupFactor (item.neonSeed, dt, scale);

            if (factor < 1.0f)
                item.state.strokeColour = scaleRgb (item.state.strokeColour, factor);
        }
    }

    // The overlay dims its groups of pads and may add lights.
    extraLights.clear();

    if (stage != nullptr)
    {
        int largestGroup = -1;

        for (const auto& item : items)
            largestGroup = std::max (largestGroup, (int)item.state.shapeValue);

        // One level per group from 0 to the largest shapeValue, each starting at 1, which is
        // undimmed. Values -1, 0 and 3 give four levels, and with only negative values the list is
        // empty.
        groupLevels.assign ((size_t)(largestGroup + 1), 1.0f);
        stage->prepareFrame (groupLevels, extraLights, nowMs * 0.001,
                             {(float)field.getWidth(), (float)field.getHeight(), 0.0f, 0.0f});

        for (auto& item : items)
        {
            const auto group = item.state.shapeValue;

            if (group >= 0 && (size_t)group < groupLevels.size())
                item.state.strokeColour = scaleRgb (item.state.strokeColour, groupLevels[(size_t)group]);
        }
    }

    // Touches: the live ones, and the samples since the last frame in canvas units.
    {
        const juce::SpinLock::ScopedLockType sl (field.trailLock);
        liveTouches = field.liveTouches;
        samples.clear();
        // The swap is quick under the lock, takes each sample once and hands the field an emptied
        // vector whose memory can be used again.
        samples.swap (field.touchSamples);
    }

    // Both axes are divided by the longer side, which keeps the proportions: in an 800 by 400
    // field, (400, 200) becomes (0.5, 0.25). A field of no size leaves the positions alone.
    const auto canvas = (float)std::max (field.getWidth(), field.getHeight());

    for (auto& sample : samples)
        if (canvas > 0.0f)
            sample.position /= canvas;

    // Cleared even when none are built, so that no lights of an earlier frame remain. When built,
    // emitter i belongs to item i, after its stroke has been dimmed.
    emitters.clear();

    if (buildEmitters && lookCopy.mode != 0)
        for (const auto& item : items)
            emitters.push_back (emitterFor (item.state, item.state.shapeBounds, item.level, frameLookNow));
}

//==============================================================================
void GLTouchFieldRenderer::newOpenGLContextCreated()
{
    // Building the programs can take a software rasterizer long.
    const GLHandOver::FrameScope inFlight;
    noteNativeWindow();
    // Starts the warm-up during which renderOpenGL does not count frames as measured.
    contextCreatedMs = klomui::nowMs();
    noteRenderer();

    buildPadProgram();

    // Four corners in the order a triangle strip needs, two floats each. The attribute pointer is
    // set at each draw instead of here, since the programs may place it at different locations.
    const float corners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    glGenVertexArrays (1, &quadArray);
    glBindVertexArray (quadArray);
    glGenBuffers (1, &quadBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, quadBuffer);
    glBufferData (GL_ARRAY_BUFFER, sizeof (corners), corners, GL_STATIC_DRAW);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    glBindVertexArray (0);

    trail = std::make_unique<MouseTrailSim> (field.openGLContext);
    // The default pass is given the address of grainTexture, which this class creates room for and
    // deletes, so the texture must outlive the pass.
    lightPass = lightPassFactory != nullptr ? lightPassFactory()
                                            : std::make_unique<AnalyticLightPass> (field.openGLContext, &grainTexture);
}

// The program stays local until it has linked: on failure padProgram stays null, and drawFrame
// then skips light, trail and pads.
void GLTouchFieldRenderer::buildPadProgram()
{
    auto program = std::make_unique<juce::OpenGLShaderProgram> (field.openGLContext);

    if (!program->addVertexShader (padVertexSource()) || !program->addFragmentShader (padFragmentSource()) ||
        !program->link())
        return;

    padProgram = std::move (program);
    const auto id = padProgram->getProgramID();
    aPos = glGetAttribLocation (id, "aPos");

    const auto at = [id] (const char* name) { return (GLint)glGetUniformLocation (id, name); };
    uniforms.viewportSize = at ("uViewportSize");
    uniforms.centrePx = at ("uCentrePx");
    uniforms.halfSizePx = at ("uHalfSizePx");
    uniforms.cornerRadiusPx = at ("uCornerRadiusPx");
    uniforms.polygonCorners = at ("uPolygonCorners");
    uniforms.polygonPx = at ("uPolygonPx");
    uniforms.polygonOutline = at ("uPolygonOutline");
    uniforms.seamColour = at ("uSeamColour");
    uniforms.borderThicknessPx = at ("uBorderThicknessPx");
    uniforms.fillColour = at ("uFillColour");
    uniforms.borderColour = at ("uBorderColour");
    uniforms.active = at ("uActive");
    uniforms.level = at ("uLevel");
    uniforms.ripple = at ("uRipple");
    uniforms.rippleHz = at ("uRippleHz");
    uniforms.rippleBase = at ("uRippleBase");
    uniforms.rippleTreble = at ("uRippleTreble");
    uniforms.glowPaddingPx = at ("uGlowPaddingPx");
    uniforms.touchLocalPx = at ("uTouchLocalPx");
    uniforms.triggerTouchLocalPx = at ("uTriggerTouchLocalPx");
    uniforms.impactFx = at ("uImpactFx");
    uniforms.impactFx2 = at ("uImpactFx2");
    uniforms.triggerTimeSeconds = at ("uTriggerTimeSeconds");
    uniforms.time = at ("uTime");
}

bool GLTouchFieldRenderer::ensureOffscreen (int width, int height)
{
    if (offscreenFramebuffer != 0 && offscreenWidth == width && offscreenHeight == height)
        return true;

    // The old target goes first and its size is zeroed, so after a failure the next frame tries
    // again; drawFrame then draws without the offscreen step.
    deleteOffscreen();

    if (!makeColourTarget (width, height, GL_LINEAR, offscreenFramebuffer, offscreenTexture))
        return false;

    // The stage draws into it next.
    glBindFramebuffer (GL_FRAMEBUFFER, offscreenFramebuffer);
    offscreenWidth = width;
    offscreenHeight = height;
    return true;
}

void GLTouchFieldRenderer::deleteOffscreen()
{
    deleteColourTarget (offscreenFramebuffer, offscreenTexture);
    offscreenWidth = offscreenHeight = 0;
}

// Draws one frame and sorts it for the pacer: a copy of the kept picture, nothing, or a whole
// frame. Only whole frames may count as measured.
void GLTouchFieldRenderer::renderOpenGL()
{
    const GLHandOver::FrameScope inFlight;
    noteNativeWindow();
    const auto startedMs = juce::Time::getMillisecondCounterHiRes();
    const auto cpuBefore = processCpuMs();
    const auto drawn = drawFrame();
    auto& pacer = field.framePacer;

    if (drawn == Drawn::keptPicture)
    {
        // A copy: it says nothing about what whole frames cost.
        pacer.overlayFrameDone();
        return;
    }

    // A software rasterizer draws when the frame is flushed: the frame's cost
    // is known only once it is finished.
    if (drawn == Drawn::whole && pacer.isSoftwareRasterizer())
        glFinish();

    if (drawn == Drawn::whole)
        ++framesFinished;

    const auto nowMs = klomui::nowMs();
    const auto costMs = juce::Time::getMillisecondCounterHiRes() - startedMs;
    const auto settling = litFrame && lightPass != nullptr && lightPass->isSettling();
    // Left out of the measure are frames in which a lit pass is still settling, and those of the
    // warm-up: with a context created at 10000 ms, the first frame that counts ends after 12000
    // ms.
    const auto measured = drawn == Drawn::whole && !settling && nowMs - contextCreatedMs > warmUpMs;
    // A frame that drew nothing is reported as well, with no next change and not as measured.
    pacer.frameDone (nowMs, costMs, processCpuMs() - cpuBefore, drawn == Drawn::whole ? frameNextChange : std::nullopt,
                     measured);
}

void GLTouchFieldRenderer::noteNativeWindow()
{
    // Noted on the render thread at each frame, so that getNativeWindow can answer other threads
    // from the stored values without a GL context.
    const auto window = gl::currentNativeGLWindow();
    nativeDisplay = window.display;
    nativeWindow = window.window;
}

gl::NativeGLWindow GLTouchFieldRenderer::getNativeWindow() const noexcept
{
    return {nativeDisplay.load(), nativeWindow.load()};
}

// Shows a change of the components alone: the last scene is copied and the components are drawn
// fresh on it. Touch samples are not taken, so they wait for the next whole frame.
void GLTouchFieldRenderer::drawKeptPicture (GLuint target, int width, int height)
{
    keptScene.present (target);
    glViewport (0, 0, width, height);
    overlayTexture.draw (field.openGLContext, quadBuffer, quadArray);
    ++framesRendered;
    ++keptPicturesShown;

    if (afterFrame != nullptr)
        afterFrame();
}

GLTouchFieldRenderer::Drawn GLTouchFieldRenderer::drawFrame()
{
    // Asked before the early returns, so the kind is taken on each call, even one that draws
    // nothing.
    const auto kind = field.framePacer.takeFrameKind();

    if (!shown.load())
        return Drawn::nothing;

    // The overlay can be neither replaced nor destroyed while a frame uses it.
    const juce::SpinLock::ScopedLockType overlayLock (field.glStageLock);
    auto* const stage = field.glStage;

    // The bound framebuffer need not be 0, so it is asked for here and bound again at the end. The
    // viewport counts pixels and the field its own units: at a scale of 2 an 800 by 400 field has
    // a 1600 by 800 viewport.
    GLint target = 0;
    GLint viewport[4] = {};
    glGetIntegerv (GL_FRAMEBUFFER_BINDING, &target);
    glGetIntegerv (GL_VIEWPORT, viewport);
    const auto width = viewport[2];
    const auto height = viewport[3];
    const auto fieldWidth = (float)field.getWidth();
    const auto fieldHeight = (float)field.getHeight();

    if (width <= 0 || height <= 0 || fieldWidth <= 0.0f || fieldHeight <= 0.0f)
        return Drawn::nothing;

    // On a software rasterizer the whole picture is drawn into a kept one and
    // copied to the window, so that a change of the components over the field
    // alone shows without drawing it again.
    const auto keep = field.framePacer.isSoftwareRasterizer() && keptScene.prepare (width, height);

    if (!keep)
        keptScene.release();

    if (keep && kind == FramePacer::FrameKind::overlayOnly && keptScene.holdsPicture (width, height))
    {
        drawKeptPicture ((GLuint)target, width, height);
        return Drawn::keptPicture;
    }

    const auto windowTarget = (GLuint)target;
    const auto sceneTarget = keep ? keptScene.framebuffer() : windowTarget;
    // The picture moves through up to three targets: offscreen for the stage to compose, the kept
    // scene, then the window. One that is not in use is skipped, and a failed offscreen target
    // just sends the pads one step further.
    auto drawTarget = sceneTarget;
    const auto offscreen = stage != nullptr && stage->wantsOffscreen() && ensureOffscreen (width, height);

    if (offscreen)
        drawTarget = offscreenFramebuffer;

    const auto nowMs = klomui::nowMs();
    // Lighting runs only inside the pad block below, so without a pad program the frame counts as
    // unlit.
    const auto lit = padProgram != nullptr && lightPass != nullptr && getLook().mode != 0;
    litFrame = lit;
    ++framesBegun;
    prepareFrameItems (nowMs, klomui::wallClockMs(), stage, lit);

    // Needs the samples and the look just prepared. It runs before the target is bound, so
    // whatever framebuffer it leaves bound does not matter.
    stepTrail();

    glBindFramebuffer (GL_FRAMEBUFFER, drawTarget);
    glViewport (0, 0, width, height);
    glEnable (GL_SCISSOR_TEST);
    // glClear respects the scissor box, so the box is first opened to the whole picture.
    glScissor (0, 0, width, height);
    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);

    if (padProgram != nullptr)
    {
        glDisable (GL_DEPTH_TEST);
        glEnable (GL_BLEND);
        glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

        float lightOpacity = 0.0f;

        if (lit)
        {
            const auto trailTexture =
                trailStepped && trail != nullptr && trail->hasTargets() ? trail->currentTexture() : 0u;

            // The touches' glows become round lights, beside the overlay's own.
            touchLights.clear();
            updateTouchGlows (glows, liveTouches, frameLookNow, emitters, std::max (fieldWidth, fieldHeight),
                              touchLights);

            for (const auto& extra : extraLights)
                touchLights.push_back (
                    {{extra.x, extra.y}, extra.radius, extra.colour, extra.strength, extra.skip, 0.0f});

            lightPass->setMapWindow (getVisibleRect());
            lightPass->setNoShadows (field.noShadows);
            lightPass->run (frameLookNow, emitters, touchLights, trailTexture, drawTarget,
                            {fieldWidth, fieldHeight, 0.0f, 0.0f}, width, height);

            if (frameLookNow.mode == 3 && lightPass->hasTargets() && lightPass->getExtrasOpacity() > 0.0f)
                drawLitExtras (drawTarget, width, height, fieldWidth, fieldHeight, trailTexture, nowMs);

            lightOpacity = juce::jlimit (0.0f, 1.0f, lightPass->getOverallOpacity());
        }

        // The plain trail gives way once the light is at least half in. At an opacity of 0.3 it is
        // still drawn, and the pads keep 0.7 of their wide glow; at 0.5 it is gone.
        if (lightOpacity < 0.5f && trailStepped && trail != nullptr)
        {
            glBindFramebuffer (GL_FRAMEBUFFER, drawTarget);
            glViewport (0, 0, width, height);
            glEnable (GL_BLEND);
            glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            trail->display (fieldWidth, fieldHeight);
        }

        drawPads (fieldWidth, fieldHeight, clockSecondsOf (nowMs), lightOpacity);
    }

    glDisable (GL_SCISSOR_TEST);

    if (offscreen)
    {
        // The offscreen texture is read now, so another target must be bound first; drawing into a
        // texture while sampling it is undefined.
        glBindFramebuffer (GL_FRAMEBUFFER, sceneTarget);
        glViewport (0, 0, width, height);
        stage->compositeFrame (offscreenTexture, (unsigned int)sceneTarget, width, height,
                               {fieldWidth, fieldHeight, 0.0f, 0.0f}, nowMs * 0.001);
    }

    if (keep)
    {
        // Done before the components are drawn, so that the kept scene holds the picture without
        // them and drawKeptPicture can put newer ones on top.
        keptScene.markDrawn();
        keptScene.present (windowTarget);
    }

    glBindFramebuffer (GL_FRAMEBUFFER, windowTarget);
    glViewport (0, 0, width, height);
    overlayTexture.draw (field.openGLContext, quadBuffer, quadArray);

    // Worked out while the overlay, whose motion counts too, cannot go away.
    frameNextChange = nextChange (nowMs, stage);
    ++framesRendered;

    // The callback runs while overlayLock is held; juce::SpinLock is not re-entrant, so it must
    // not take glStageLock.
    if (afterFrame != nullptr)
        afterFrame();

    return Drawn::whole;
}

// Makes the pad program current with the values shared by all pads. It must be called again after
// a pictogram, which switches both the program and the vertex array.
void GLTouchFieldRenderer::bindPadProgram (float fieldWidth, float fieldHeight, float nowSeconds)
{
    const auto& look = frameLookNow;
    padProgram->use();
    glUniform2f (uniforms.viewportSize, fieldWidth, fieldHeight);
    glUniform1f (uniforms.time, nowSeconds);
    glUniform1f (uniforms.rippleBase, look.rippleFrequency);
    glUniform1f (uniforms.rippleTreble, look.rippleTreble);

    glBindVertexArray (quadArray);
    glBindBuffer (GL_ARRAY_BUFFER, quadBuffer);

    if (aPos >= 0)
    {
        glEnableVertexAttribArray ((GLuint)aPos);
        glVertexAttribPointer ((GLuint)aPos, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    }
}

// Draws the items in list order, each with its glow, body, pictogram, crosshair and edge markers,
// so later items cover earlier ones.
void GLTouchFieldRenderer::drawPads (float fieldWidth, float fieldHeight, float nowSeconds, float lightOpacity)
{
    const auto& look = frameLookNow;
    const auto showPictograms = getPictograms();
    shots.clear();
    bindPadProgram (fieldWidth, fieldHeight, nowSeconds);

    for (const auto& item : items)
    {
        const auto& state = item.state;
        auto fill = state.fillColour;
        auto border = state.strokeColour;
        auto seam = state.shapeColour;

        // The crosshair and the still pictogram use border too, so they also take the fill colour.
        if (state.shapeFlag)
            border = seam = fill;

        const auto centre = state.bounds.getCentre();
        // Half the border lies outside the bounds: a pad 100 wide with a border of 4 gets a half
        // width of 50 + 2 = 52.
        const juce::Point<float> half (state.bounds.getWidth() * 0.5f + state.borderWidth * 0.5f,
                                       state.bounds.getHeight() * 0.5f + state.borderWidth * 0.5f);
        const auto corners = juce::jlimit (0, 4, (int)state.pointCount);
        glUniform1i (uniforms.polygonCorners, (GLint)state.pointCount);

        if (uniforms.polygonPx >= 0)
        {
            GLfloat relative[8] = {};

            for (int i = 0; i < corners; ++i)
            {
                // Corners are sent relative to the centre: with the centre at (50, 50), a point at
                // (80, 40) becomes (30, -10). The slots of missing corners stay zero.
                relative[i * 2] = state.points[(size_t)i].x - centre.x;
                relative[i * 2 + 1] = state.points[(size_t)i].y - centre.y;
            }

            glUniform2fv (uniforms.polygonPx, 4, relative);
        }

        if (uniforms.polygonOutline >= 0)
            glUniform4f (uniforms.polygonOutline, state.sideStyles[0], state.sideStyles[1], state.sideStyles[2],
                         state.sideStyles[3]);

        if (uniforms.seamColour >= 0)
            setColour (uniforms.seamColour, seam);

        PadDraw pad;
        pad.fill = fill;
        pad.border = border;
        pad.impact1 = state.impactFx;
        pad.impact2 = state.impactFx2;
        pad.centre = centre;
        pad.halfSize = half;
        pad.cornerRadius = state.cornerRadius;
        pad.borderThickness = state.borderWidth;
        pad.touch = {state.touchOffset[0], state.touchOffset[1]};
        pad.impactTime = state.trailTime;
        pad.triggerTouch = {state.trailOffset[0], state.trailOffset[1]};
        pad.level = item.level;
        pad.ripple = item.level * look.soundRipple;
        pad.ripplePitch = item.pitch;

        const auto active = state.glow * look.triggerLight;

        // The wide glow fades out as the light pass takes over: an active value of 0.8 under a
        // light opacity of 0.75 leaves 0.25 * 0.8 = 0.2, and at an opacity of 1 the extra draw is
        // skipped.
        if (const auto glowActive = (1.0f - lightOpacity) * active; glowActive > 0.0f)
        {
            auto glowPad = pad;
            glowPad.active = glowActive;
            glowPad.glowPadding = 256.0f;
            drawPad (glowPad);
        }

        pad.active = active;
        pad.glowPadding = 0.0f;
        drawPad (pad);

        // drawPad does not send the corner count, so it is reset here; otherwise the crosshair
        // bars and edge markers would inherit this pad's polygon.
        glUniform1i (uniforms.polygonCorners, 0);

        if (showPictograms && !pictogramBuildFailed)
        {
            if (auto picto = pictogramFor (state, nowSeconds))
            {
                // The shot is set aside with its alpha, and the copy drawn now has it zeroed, so
                // that the shot is not drawn twice.
                if (picto->shotAlpha > 0.0f)
                    shots.push_back (*picto);

                auto still = *picto;
                still.shotAlpha = 0.0f;
                drawPictogram (still, border, false, fieldWidth, fieldHeight);
                bindPadProgram (fieldWidth, fieldHeight, nowSeconds);
            }
        }

        // Crosshair lines: plain bars in the border colour.
        const auto bar = [&] (juce::Point<float> barCentre, juce::Point<float> barHalf)
        {
            PadDraw line;
            line.fill = line.border = border;
            line.centre = barCentre;
            line.halfSize = barHalf;
            drawPad (line);
        };

        // crosshairX is a vertical line at that x over the full height, crosshairY a horizontal
        // one over the full width. std::abs keeps the half size positive if the bounds are
        // mirrored.
        if (state.crosshairX)
            bar ({state.crosshairPoint[0], centre.y},
                 {state.crosshairWidth * 0.5f, std::abs (state.bounds.getHeight()) * 0.5f});

        if (state.crosshairY)
            bar ({centre.x, state.crosshairPoint[1]},
                 {std::abs (state.bounds.getWidth()) * 0.5f, state.crosshairWidth * 0.5f});

        drawEdgeMarkers (state, nowSeconds);
    }

    if (aPos >= 0)
        glDisableVertexAttribArray ((GLuint)aPos);

    glBindVertexArray (0);

    // Shots fly over the neighbouring pads.
    for (const auto& shot : shots)
        drawPictogram (shot, shot.colour, true, fieldWidth, fieldHeight);
}

void GLTouchFieldRenderer::drawEdgeMarkers (const RenderRecord& state, float nowSeconds)
{
    for (const auto& marker : edgeMarkersFor (state, nowSeconds))
    {
        PadDraw capsule;
        capsule.fill = capsule.border = marker.colour;
        capsule.centre = marker.centre;
        capsule.halfSize = marker.halfSize;
        capsule.cornerRadius = marker.cornerRadius;
        drawPad (capsule);
    }
}

// Builds on the first pictogram drawn. A failure is remembered until the context closes, and
// drawPads then no longer asks for pictograms.
bool GLTouchFieldRenderer::buildPictogramProgram()
{
    if (pictogramProgram != nullptr)
        return true;

    if (pictogramBuildFailed)
        return false;

    auto program = std::make_unique<juce::OpenGLShaderProgram> (field.openGLContext);

    if (!program->addVertexShader (pictogramVertexSource()) || !program->addFragmentShader (pictogramFragmentSource()))
    {
        pictogramBuildFailed = true;
        return false;
    }

    // A location must be bound before linking to take effect; drawPictogram uses index 0 without
    // asking for it.
    glBindAttribLocation (program->getProgramID(), 0, "aPos");

    if (!program->link())
    {
        pictogramBuildFailed = true;
        return false;
    }

    pictogramProgram = std::move (program);

    const float strip[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    glGenVertexArrays (1, &pictogramArray);
    glGenBuffers (1, &pictogramBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, pictogramBuffer);
    glBufferData (GL_ARRAY_BUFFER, sizeof (strip), strip, GL_STATIC_DRAW);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    return true;
}

// drawPads calls this twice for a pictogram with a shot: in the pad loop with the shot's alpha at
// 0, and at the end with shotOnly. It leaves its own program current and no vertex array bound, so
// pad drawing must bind again.
void GLTouchFieldRenderer::drawPictogram (const PictoInstance& picto, juce::uint32 colour, bool shotOnly,
                                          float fieldWidth, float fieldHeight)
{
    if (shotOnly && picto.shotAlpha <= 0.0f)
        return;

    if (!buildPictogramProgram())
        return;

    auto& program = *pictogramProgram;
    program.use();
    const auto id = program.getProgramID();
    const auto at = [id] (const char* name) { return glGetUniformLocation (id, name); };
    glUniform2f (at ("uViewportSize"), fieldWidth, fieldHeight);
    glUniform2f (at ("uCentrePx"), picto.centre.x, picto.centre.y);
    glUniform1f (at ("uExtentPx"), picto.extent);
    glUniform1i (at ("uSides"), picto.sides);
    glUniform1f (at ("uDotRadiusPx"), picto.dotRadius);
    glUniform2f (at ("uDotShiftPx"), picto.dotShift.x, picto.dotShift.y);
    glUniform4fv (at ("uKickPx"), 1, picto.kick.data());
    glUniform4fv (at ("uStretch"), 1, picto.stretch.data());
    glUniform1i (at ("uShotSide"), picto.shotSide);
    glUniform1f (at ("uShotPx"), picto.shotDistance);
    glUniform1f (at ("uShotAlpha"), picto.shotAlpha);
    glUniform1i (at ("uShotOnly"), shotOnly ? 1 : 0);
    glUniform4fv (at ("uFlash"), 1, picto.flash.data());
    glUniform3fv (at ("uTriangle"), 1, picto.triangle.data());
    setColour (at ("uColour"), colour);

    glBindVertexArray (pictogramArray);
    glBindBuffer (GL_ARRAY_BUFFER, pictogramBuffer);
    glEnableVertexAttribArray (0);
    glVertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray (0);
    glBindVertexArray (0);
}

void GLTouchFieldRenderer::stepTrail()
{
    // Reset first, so that with no trail or a failed step the rest of the frame leaves the trail
    // out.
    trailStepped = false;

    if (trail == nullptr)
        return;

    std::vector<TrailSample> trailSamples;
    trailSamples.reserve (samples.size());

    for (const auto& sample : samples)
        trailSamples.push_back ({sample.touchId, sample.position});

    trailStepped = trail->step (trailSamples, frameLookNow.trailRadiusPx);
}

// Adds the glowing ink and the round touch lights with additive blending. It changes the blend
// mode, the bound quad and four texture units, and resets them at its end.
void GLTouchFieldRenderer::drawLitExtras (GLuint target, int width, int height, float fieldWidth, float fieldHeight,
                                          unsigned int trailTexture, double nowMs)
{
    const auto& look = frameLookNow;
    const auto extras = lightPass->getExtrasOpacity();
    const auto ink = look.trailSource != 0 && trailTexture != 0 && look.trailEmission > 0.0f;
    auto* const orbs = lightPass->getTouchOrbsProgram();
    auto* const overlay = lightPass->getInkOverlayProgram();

    if (!ink && touchLights.empty())
        return;

    glBindFramebuffer (GL_FRAMEBUFFER, target);
    glViewport (0, 0, width, height);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE);

    // The light pass's quad when it has one, else the renderer's own.
    const auto quad = lightPass->getQuadBuffer() != 0 ? (GLuint)lightPass->getQuadBuffer() : quadBuffer;
    glBindVertexArray (quadArray);
    glBindBuffer (GL_ARRAY_BUFFER, quad);
    glEnableVertexAttribArray (0);
    glVertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

    const auto fogSeconds = std::fmod (lightPass->fogClockSeconds (look, nowMs), 10000.0);
    const auto grainSeconds = std::fmod (nowMs * 0.001, 10000.0);
    const auto unbindUnits = []
    {
        // Unit 0 comes last so that it is the active one afterwards.
        for (const auto unit : {7, 6, 5, 0})
        {
            glActiveTexture ((GLenum)(GL_TEXTURE0 + unit));
            glBindTexture (GL_TEXTURE_2D, 0);
        }
    };

    // Sets what both programs share. The texture units are fixed: emitters on 5, grain on 6, fog
    // on 7, and 0 is left active for the trail.
    const auto shared = [&] (juce::OpenGLShaderProgram& program)
    {
        program.use();
        const auto id = program.getProgramID();
        const auto at = [id] (const char* name) { return glGetUniformLocation (id, name); };
        glUniform1f (at ("uExposure"), look.exposure);
        glUniform1f (at ("uFogAmount"), look.fogAmount);
        glUniform1f (at ("uFogScale"), look.fogScale);
        glUniform1f (at ("uFogWarp"), look.fogWarp);
        glUniform1f (at ("uTime"), (float)(look.fogSpeed * fogSeconds));
        lightPass->setGrainUniforms (program, grainSeconds, look);

        const auto fogLive = lightPass->isFogLive() && lightPass->getFogDensityTexture() != 0;
        glActiveTexture (GL_TEXTURE7);
        glBindTexture (GL_TEXTURE_2D, fogLive ? (GLuint)lightPass->getFogDensityTexture() : 0u);
        glUniform1i (at ("uFogDensity"), 7);
        glUniform2f (at ("uFogTargetPx"), width < 2 ? 1.0f : (float)width, height < 2 ? 1.0f : (float)height);
        glUniform1f (at ("uFogLive"), fogLive ? 1.0f : 0.0f);
        glUniform1i (at ("uToneCurve"), juce::jlimit (0, 2, look.alToneCurve));

        glActiveTexture (GL_TEXTURE5);
        glBindTexture (GL_TEXTURE_2D, (GLuint)lightPass->getEmitterTexture());
        glUniform1i (at ("uEmitters"), 5);
        glUniform1i (at ("uPadCount"), lightPass->getEmitterCount());
        glUniform2f (at ("uFieldPx"), fieldWidth, fieldHeight);
        glUniform2f (at ("uTargetPx"), (float)width, (float)height);
        glActiveTexture (GL_TEXTURE0);
    };

    if (ink && overlay != nullptr)
    {
        shared (*overlay);
        const auto id = overlay->getProgramID();
        glActiveTexture (GL_TEXTURE0);
        glBindTexture (GL_TEXTURE_2D, (GLuint)trailTexture);
        glUniform1i (glGetUniformLocation (id, "uTrail"), 0);
        lightPass->setTrailTintUniforms (*overlay, look, look.trailEmission * extras,
                                         {fieldWidth, fieldHeight, 0.0f, 0.0f});
        glUniform1f (glGetUniformLocation (id, "uKeepHue"), juce::jlimit (0.0f, 1.0f, look.trailKeepHue));
        glUniform1f (glGetUniformLocation (id, "uInkFloor"), juce::jlimit (0.0f, 0.9f, look.trailInkFloor));
        const auto canvas = std::max (fieldWidth, fieldHeight);
        // The trail's canvas is a square on the longer side, so an 800 by 400 field uses (1, 0.5)
        // of it.
        glUniform2f (glGetUniformLocation (id, "uCanvasUvScale"), fieldWidth / canvas, fieldHeight / canvas);
        glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
        unbindUnits();
    }

    if (orbs != nullptr && (ink || !touchLights.empty()))
    {
        shared (*orbs);
        const auto id = orbs->getProgramID();
        const auto at = [id] (const char* name) { return glGetUniformLocation (id, name); };
        glUniform2f (at ("uFieldSizePx"), fieldWidth, fieldHeight);
        glUniform1f (at ("uCanvasScale"), std::max (fieldWidth, fieldHeight));
        glUniform1f (at ("uKeepHue"), look.trailSource != 0 ? juce::jlimit (0.0f, 1.0f, look.trailKeepHue) : 0.0f);

        for (const auto& light : touchLights)
        {
            if (light.skip)
                continue;

            // With a trail source the orb follows the touch's release value, so a release of 0
            // draws no orb; otherwise it has full weight.
            const auto weight = look.trailSource != 0 ? light.release : 1.0f;

            // The negated form skips NaN too, since comparisons with it are false.
            if (!(light.strength > 0.0f && light.radius > 0.0f && weight > 0.0f))
                continue;

            // Slightly wider with a trail source: a radius of 40 with alDownscale 2 gives 40 *
            // 1.05 + 1.25 * 2 = 44.5.
            const auto radius = look.trailSource != 0
                                    ? light.radius * 1.05f + 1.25f * (float)juce::jlimit (1, 4, look.alDownscale)
                                    : light.radius;
            const auto colour = juce::Colour (light.colour);
            const auto gain = weight * light.strength * extras;
            glUniform2f (at ("uCentrePx"), light.position.x, light.position.y);
            glUniform1f (at ("uRadiusPx"), radius);
            // The gain is applied after the conversion to linear light: a channel of 0.5 becomes
            // about 0.214, and with a gain of 0.5 about 0.107.
            glUniform3f (at ("uRadiance"), aldetail::srgbToLinear (colour.getFloatRed()) * gain,
                         aldetail::srgbToLinear (colour.getFloatGreen()) * gain,
                         aldetail::srgbToLinear (colour.getFloatBlue()) * gain);
            glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
        }
    }

    unbindUnits();
    glDisableVertexAttribArray (0);
    glBindVertexArray (0);
    // The pads are drawn next and do not set a blend mode of their own.
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// Sends each field of PadDraw, so no value of the pad before remains; the polygon, outline and
// seam uniforms are set outside it. The pad program and quad must be bound.
void GLTouchFieldRenderer::drawPad (const PadDraw& pad)
{
    setColour (uniforms.fillColour, pad.fill);
    setColour (uniforms.borderColour, pad.border);
    glUniform1i (uniforms.impactFx, pad.impact1);
    glUniform1i (uniforms.impactFx2, pad.impact2);
    glUniform2f (uniforms.centrePx, pad.centre.x, pad.centre.y);
    glUniform2f (uniforms.halfSizePx, pad.halfSize.x, pad.halfSize.y);
    glUniform1f (uniforms.cornerRadiusPx, pad.cornerRadius);
    glUniform1f (uniforms.borderThicknessPx, pad.borderThickness);
    glUniform1f (uniforms.active, pad.active);
    glUniform1f (uniforms.glowPaddingPx, pad.glowPadding);
    glUniform2f (uniforms.touchLocalPx, pad.touch.x, pad.touch.y);
    glUniform1f (uniforms.triggerTimeSeconds, pad.impactTime);
    glUniform2f (uniforms.triggerTouchLocalPx, pad.triggerTouch.x, pad.triggerTouch.y);
    glUniform1f (uniforms.level, pad.level);
    glUniform1f (uniforms.ripple, pad.ripple);
    glUniform1f (uniforms.rippleHz, pad.ripplePitch);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
}

// Gives up the GL objects while the context still exists, and sets names and pointers back to
// empty so that newOpenGLContextCreated can start again.
void GLTouchFieldRenderer::openGLContextClosing()
{
    {
        const juce::SpinLock::ScopedLockType overlayLock (field.glStageLock);

        if (field.glStage != nullptr)
            field.glStage->releaseGL();
    }

    deleteOffscreen();
    overlayTexture.release();
    keptScene.release();

    if (quadBuffer != 0)
        glDeleteBuffers (1, &quadBuffer);

    if (quadArray != 0)
        glDeleteVertexArrays (1, &quadArray);

    quadBuffer = quadArray = 0;

    if (pictogramBuffer != 0)
        glDeleteBuffers (1, &pictogramBuffer);

    if (pictogramArray != 0)
        glDeleteVertexArrays (1, &pictogramArray);

    pictogramBuffer = pictogramArray = 0;
    pictogramProgram.reset();
    pictogramBuildFailed = false;

    if (trail != nullptr)
        trail->release();

    trail.reset();
    padProgram.reset();
    aPos = -1;
    uniforms = {};

    // The pass goes before grainTexture, whose address it holds.
    if (lightPass != nullptr)
        lightPass->releaseGL();

    lightPass.reset();

    if (grainTexture != 0)
        glDeleteTextures (1, &grainTexture);

    // 0 makes setGrainUniforms upload the grain again in the next context.
    grainTexture = 0;
}

//==============================================================================
void GLTouchFieldRenderer::setVisibleRect (juce::Rectangle<float> rect)
{
    // Four floats cannot be replaced in one step; the lock keeps a reader from seeing a half-new
    // rectangle.
    const juce::SpinLock::ScopedLockType sl (visibleRectLock);
    visibleRect = rect;
}

juce::Rectangle<float> GLTouchFieldRenderer::getVisibleRect() const
{
    const juce::SpinLock::ScopedLockType sl (visibleRectLock);
    return visibleRect;
}

void GLTouchFieldRenderer::setLook (const gl::PadLightingSettings& settings, bool showPictograms)
{
    auto copy = settings;

    // Modes 1 and 2 are stored as 3, the one mode for which drawFrame adds the ink and touch
    // glows.
    if (copy.mode == 1 || copy.mode == 2)
        copy.mode = 3;

    copy.showGesturePictos = showPictograms ? 1 : 0;

    const juce::SpinLock::ScopedLockType sl (lookLock);
    look = copy;
    pictograms = showPictograms;
}

gl::PadLightingSettings GLTouchFieldRenderer::getLook() const
{
    const juce::SpinLock::ScopedLockType sl (lookLock);
    return look;
}

bool GLTouchFieldRenderer::getPictograms() const
{
    const juce::SpinLock::ScopedLockType sl (lookLock);
    return pictograms;
}
} // namespace vq_touchfield

#endif
