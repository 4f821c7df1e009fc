/*
 * Shows a touch field on a plane that sways in perspective, and maps pointer positions on the
 * swaying picture back to the flat field. The stage draws the field's finished frame on a quad
 * posed by poseAt, and planeToField undoes that same pose, so drawing and input agree only while
 * they share the formula, the clock and the sizes. A layer on top of the field takes the mouse
 * events and forwards them as touches. The stage gets the sway settings through a spin lock and
 * the component size through atomics, so it reads no component bounds itself.
 */
#include "plugin/editor/presets/PresetScreen.h"

#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/look/Tokens.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>

using namespace juce::gl;

namespace
{
constexpr float screenPlaneAspect = 16.0f / 9.0f;
constexpr float screenPlaneReserve = 128.0f;

float swayRadians (float degrees) { return degrees * juce::MathConstants<float>::pi / 180.0f; }

float dotOf (const juce::Vector3D<float>& a, const juce::Vector3D<float>& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Zero or less counts as no reading and gives full pressure, so a plain mouse plays at 1. Readings
// above 1 are cut to 1.
float pressureOf (const juce::MouseEvent& event)
{
    return event.pressure > 0.0f ? std::min (event.pressure, 1.0f) : 1.0f;
}
} // namespace

//==============================================================================
PresetScreen::Pose PresetScreen::poseAt (const Sway& sway, juce::Point<float> fieldSize, double seconds)
{
    // The frequencies are in cycles per second: 0.1 gives one swing in ten seconds. The phase is
    // computed in double because a large clock value in float would make the motion jump.
    const auto g = juce::MathConstants<double>::twoPi * seconds;
    Pose pose;
    pose.turnDegrees = sway.turnBase + sway.turnAmplitude * (float)std::sin (sway.turnFrequency * g);
    // The phase shift keeps the two swings from running in step: at second 0 the turn is at its
    // base while the tilt is at about 0.96 of its amplitude.
    pose.tiltDegrees = sway.tiltAmplitude * (float)std::sin (sway.tiltFrequency * g + 1.3);
    const auto a = swayRadians (pose.turnDegrees);
    const auto b = swayRadians (pose.tiltDegrees);
    const auto sa = std::sin (a), ca = std::cos (a), sb = std::sin (b), cb = std::cos (b);
    // Stored row by row, this applies the tilt about the x axis first and then the turn about the
    // y axis. The first two columns are the plane's own axes and the third is its normal, which
    // planeToField relies on.
    pose.rotation = {{{ca, sa * sb, sa * cb}, {0.0f, cb, -sb}, {-sa, ca * sb, ca * cb}}};

    // Limits the half angle to between 2.5 and 75 degrees, so the tangent stays away from zero and
    // from its pole. A field 720 high at 90 degrees gives a focal length of 360.
    const auto half = sway.fieldOfView < 5.0f ? 2.5f : std::min (sway.fieldOfView, 150.0f) * 0.5f;
    pose.focal = fieldSize.y * 0.5f / std::tan (swayRadians (half));
    // The cap on z keeps the plane's centre in front of the eye, at least a tenth of the focal
    // length away.
    pose.offset = {sway.offsetX * fieldSize.x, sway.offsetY * fieldSize.y,
                   std::min (sway.offsetZ * fieldSize.y, 0.9f * pose.focal)};
    return pose;
}

// The largest 16:9 plane that fits the width and the height less 128. A size of 1600 by 848 gives
// 1280 by 720, one of 800 by 848 gives 800 by 450, and a height of 128 or less gives an empty
// plane.
juce::Point<float> PresetScreen::planeSize (float width, float height)
{
    const auto w = std::min (std::max (height - screenPlaneReserve, 0.0f) * screenPlaneAspect, std::max (width, 0.0f));
    return {w, w / screenPlaneAspect};
}

// Sends a ray from the eye through the screen point, finds where it meets the posed plane, and
// expresses that spot in the plane's unscaled coordinates. With no rotation or offset and a scale
// of 0.5, the point (500, 300) in a field of 800 by 600 lies 100 right of the centre, which
// becomes 200, so the result is (600, 300).
juce::Point<float> PresetScreen::planeToField (const Sway& sway, juce::Point<float> point, juce::Point<float> fieldSize,
                                               double seconds)
{
    const auto pose = poseAt (sway, fieldSize, seconds);
    const auto& r = pose.rotation;
    const auto centre = fieldSize * 0.5f;
    const auto e = point - centre;
    const juce::Vector3D<float> v (e.x, e.y, -pose.focal);
    const juce::Vector3D<float> eye (0.0f, 0.0f, pose.focal);
    const juce::Vector3D<float> normal (r[0][2], r[1][2], r[2][2]);
    const auto facing = dotOf (normal, v);

    // A ray parallel to the plane never meets it, and the division below would blow up, so the
    // point is returned unchanged.
    if (std::abs (facing) < 0.000001f)
        return point;

    const auto lambda = dotOf (normal, pose.offset - eye) / facing;
    const auto d = eye + v * lambda - pose.offset;
    // Multiplies by the transposed matrix, which is the inverse of a rotation.
    const auto x = r[0][0] * d.x + r[1][0] * d.y + r[2][0] * d.z;
    const auto y = r[0][1] * d.x + r[1][1] * d.y + r[2][1] * d.z;
    return centre + juce::Point<float> (x, y) / sway.scale;
}

juce::Point<float> PresetScreen::planeToField (juce::Point<float> point, juce::Point<float> fieldSize,
                                               double seconds) const
{
    return planeToField (getSway(), point, fieldSize, seconds);
}

double PresetScreen::stageSeconds() { return klomui::nowMs() * 0.001; }

// The plane shows just the middle of the field's frame, so the view has to be larger than the
// wanted area by the same ratio and share its centre. At 1600 by 848 the plane is 1280 by 720: an
// area of 640 by 360 at (100, 50) gives a view of 800 by 424 at (20, 18). An empty area or plane
// gives no view.
std::optional<juce::Rectangle<float>> PresetScreen::viewForPlane (juce::Rectangle<float> rect, float width,
                                                                  float height)
{
    const auto plane = planeSize (width, height);

    if (rect.getWidth() <= 0.0f || rect.getHeight() <= 0.0f || plane.x <= 0.0f || plane.y <= 0.0f)
        return std::nullopt;

    const auto size = juce::Point<float> (width * rect.getWidth() / plane.x, height * rect.getHeight() / plane.y);
    const auto origin = rect.getPosition() + (juce::Point<float> (rect.getWidth(), rect.getHeight()) - size) * 0.5f;
    return juce::Rectangle<float> (origin.x, origin.y, size.x, size.y);
}

//==============================================================================
PresetScreen::PresetScreen (PluginProcessor& processor)
    : stage (*this)
    , field (processor)
    , layer (*this)
{
    addAndMakeVisible (field);
    field.setWantsKeyboardFocus (false);
    field.setGLStage (&stage);
    // The layer is a child of the field and stays above its other children, so pointer events
    // reach the layer first.
    field.addAndMakeVisible (layer);
    layer.setAlwaysOnTop (true);
}

PresetScreen::~PresetScreen()
{
    // The renderer releases the stage's GL objects while its context closes.
    if (field.getRenderer() != nullptr)
        field.detachGLRendererAtOnce();

    // The field must not keep a pointer to the stage while the members are being destroyed.
    field.setGLStage (nullptr);
}

PresetScreen::Sway PresetScreen::getSway() const
{
    // Copying under the lock gives the caller settings from a single moment, not a mix of old and
    // new ones.
    const juce::SpinLock::ScopedLockType held (swayLock);
    return sway;
}

void PresetScreen::setPlaneRect (juce::Rectangle<float> mapArea)
{
    planeRect = mapArea;
    applyPlaneView();
}

void PresetScreen::applyPlaneView()
{
    const auto view = viewForPlane (planeRect, (float)getWidth(), (float)getHeight());

    // A view that is already set is not set again. Without a valid view the field keeps the one it
    // has.
    if (view && (*view != field.mapView || field.fitMode != 1))
        field.setMapView (1, *view);
}

void PresetScreen::resized()
{
    // The stage reads these copies when it draws. The field's bounds follow before the layer's,
    // which are taken from them.
    shownWidth = (float)getWidth();
    shownHeight = (float)getHeight();
    field.setBounds (getLocalBounds());
    applyPlaneView();
    layer.setBounds (field.getLocalBounds());
}

//==============================================================================
PresetScreen::Layer::Layer (PresetScreen& ownerToUse)
    : owner (ownerToUse)
{
}

juce::Point<float> PresetScreen::Layer::fieldPoint (const juce::MouseEvent& event) const
{
    // Without a renderer no stage is drawing, so the field lies flat and the point needs no
    // mapping.
    if (owner.field.getRenderer() == nullptr)
        return event.position;

    return owner.planeToField (event.position, {(float)getWidth(), (float)getHeight()}, stageSeconds());
}

void PresetScreen::Layer::mouseDown (const juce::MouseEvent& event)
{
    owner.field.touchDown (event.source.getIndex(), fieldPoint (event), pressureOf (event), event.eventTime);
}

void PresetScreen::Layer::mouseDrag (const juce::MouseEvent& event)
{
    owner.field.touchMove (event.source.getIndex(), fieldPoint (event), pressureOf (event), event.eventTime);
}

void PresetScreen::Layer::mouseUp (const juce::MouseEvent& event)
{
    owner.field.touchUp (event.source.getIndex(), fieldPoint (event), event.eventTime);
}

void PresetScreen::Layer::paint (juce::Graphics& g)
{
    if (owner.caption == nullptr)
        return;

    const auto h = getHeight();
    g.setColour (juce::Colour (klomui::tokens::tones[8]));
    g.setFont (klomui::font (3, false));
    // The caption takes the upper half of the lowest 48 pixels: in a layer 600 high it runs from
    // 552 to 576.
    g.drawText (owner.caption(), 0, h - std::min (h, 48), getWidth(), std::min (h, 24), juce::Justification::centred,
                true);
}

//==============================================================================
PresetScreen::SwayStage::SwayStage (PresetScreen& ownerToUse)
    : owner (ownerToUse)
{
}

PresetScreen::SwayStage::~SwayStage()
{
    // Without a context the program cannot be deleted: its context is gone.
    if (juce::OpenGLContext::getCurrentContext() == nullptr)
        (void)program.release();
}

const char* PresetScreen::SwayStage::vertexShaderText()
{
    // Does poseAt's projection for each quad corner. Handing d over as w makes the texture follow
    // the perspective instead of bending along the quad's diagonal. The y sign is flipped because
    // the pose counts downward and clip space upward, and vUv picks the plane-sized middle of the
    // frame, flipped likewise.
    return "#version 150\n"
           "in vec2 aCorner;\n"
           "uniform vec2 uSize;\n"
           "uniform vec2 uPlane;\n"
           "uniform mat3 uRot;\n"
           "uniform float uFocal;\n"
           "uniform float uScale;\n"
           "uniform vec3 uOffset;\n"
           "out vec2 vLocal;\n"
           "out vec2 vUv;\n"
           "void main()\n"
           "{\n"
           "    vLocal = aCorner * uPlane;\n"
           "    vec3 r = uRot * vec3 ((aCorner - 0.5) * uPlane * uScale, 0.0) + uOffset;\n"
           "    float d = uFocal - r.z;\n"
           "    vec2 n = (uSize * 0.5 + r.xy * uFocal / d) / uSize * 2.0 - 1.0;\n"
           "    gl_Position = vec4 (n.x * d, -n.y * d, 0.0, d);\n"
           "    vec2 q = uSize * 0.5 + (aCorner - 0.5) * uPlane;\n"
           "    vUv = vec2 (q.x / uSize.x, 1.0 - q.y / uSize.y);\n"
           "}\n";
}

const char* PresetScreen::SwayStage::fragmentShaderText()
{
    // Here d is the distance to a rounded rectangle's edge, negative inside. Dividing by fwidth
    // makes the edge about one screen pixel soft at any pose. The colour fades to black, which
    // matches the clear colour, so no blending is needed.
    return "#version 150\n"
           "in vec2 vLocal;\n"
           "in vec2 vUv;\n"
           "uniform vec2 uPlane;\n"
           "uniform float uRadius;\n"
           "uniform sampler2D uTex;\n"
           "out vec4 fragColour;\n"
           "void main()\n"
           "{\n"
           "    vec2 q = abs (vLocal - uPlane * 0.5) - (uPlane * 0.5 - uRadius);\n"
           "    float d = length (max (q, 0.0)) + min (max (q.x, q.y), 0.0) - uRadius;\n"
           "    float cover = clamp (0.5 - d / max (fwidth (d), 0.001), 0.0, 1.0);\n"
           "    fragColour = vec4 (texture (uTex, vUv).rgb * cover, 1.0);\n"
           "}\n";
}

void PresetScreen::SwayStage::compositeFrame (unsigned int frameTexture, unsigned int targetFramebuffer,
                                              int viewportWidth, int viewportHeight, std::array<float, 4> fieldSize,
                                              double timeSeconds)
{
    // Clearing comes before any early return, so a frame without a usable program is black instead
    // of holding leftovers.
    glBindFramebuffer (GL_FRAMEBUFFER, targetFramebuffer);
    glViewport (0, 0, viewportWidth, viewportHeight);
    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT);

    // A failed build is not tried again on every frame; releaseGL clears the flag so that a new
    // context gets its own attempt.
    if (failed.load())
        return;

    if (program == nullptr)
    {
        auto* context = juce::OpenGLContext::getCurrentContext();

        if (context == nullptr)
            return;

        auto built = std::make_unique<juce::OpenGLShaderProgram> (*context);

        if (!built->addVertexShader (vertexShaderText()) || !built->addFragmentShader (fragmentShaderText()))
        {
            failed = true;
            return;
        }

        // The location takes effect at linking, so it must be bound before that. It has to match
        // attribute 0 set up below.
        glBindAttribLocation (built->getProgramID(), 0, "aCorner");

        if (!built->link())
        {
            failed = true;
            return;
        }

        program = std::move (built);
        const float corners[] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
        glGenVertexArrays (1, &vertexArray);
        glBindVertexArray (vertexArray);
        glGenBuffers (1, &vertexBuffer);
        glBindBuffer (GL_ARRAY_BUFFER, vertexBuffer);
        glBufferData (GL_ARRAY_BUFFER, sizeof (corners), corners, GL_STATIC_DRAW);
        glEnableVertexAttribArray (0);
        glVertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, 2 * sizeof (float), nullptr);
        glBindVertexArray (0);
        glBindBuffer (GL_ARRAY_BUFFER, 0);
    }

    const auto sway = owner.getSway();
    const juce::Point<float> size (fieldSize[0], fieldSize[1]);
    const auto pose = poseAt (sway, size, timeSeconds);
    const auto plane = planeSize (owner.shownWidth.load(), owner.shownHeight.load());
    const auto& r = pose.rotation;
    // The matrix is stored by rows but OpenGL reads it by columns, so it is reordered here instead
    // of asking for a transpose.
    const float columns[] = {r[0][0], r[1][0], r[2][0], r[0][1], r[1][1], r[2][1], r[0][2], r[1][2], r[2][2]};
    const auto id = program->getProgramID();
    const auto at = [id] (const char* name) { return glGetUniformLocation (id, name); };

    glDisable (GL_DEPTH_TEST);
    glDisable (GL_BLEND);
    program->use();
    glUniform2f (at ("uSize"), size.x, size.y);
    glUniform2f (at ("uPlane"), plane.x, plane.y);
    glUniformMatrix3fv (at ("uRot"), 1, GL_FALSE, columns);
    glUniform1f (at ("uFocal"), pose.focal);
    glUniform1f (at ("uScale"), sway.scale);
    glUniform3f (at ("uOffset"), pose.offset.x, pose.offset.y, pose.offset.z);
    // The shader measures the radius before scaling, so dividing keeps the corner at 20 after it:
    // a scale of 0.5 needs 40. The lower bound avoids a division by zero.
    glUniform1f (at ("uRadius"), 20.0f / std::max (sway.scale, 0.01f));
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, frameTexture);
    glUniform1i (at ("uTex"), 0);

    glBindVertexArray (vertexArray);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray (0);
    glBindTexture (GL_TEXTURE_2D, 0);
    glUseProgram (0);
    // Turns blending back on with the usual alpha function for whatever is drawn next in this
    // context.
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    ++framesDrawn;
}

// The context must be current here. Clearing the names and the program makes the next frame build
// everything anew, and a second call deletes nothing.
void PresetScreen::SwayStage::releaseGL()
{
    program.reset();

    if (vertexArray != 0)
        glDeleteVertexArrays (1, &vertexArray);

    if (vertexBuffer != 0)
        glDeleteBuffers (1, &vertexBuffer);

    vertexArray = vertexBuffer = 0;
    failed = false;
}

std::optional<vq_touchfield::NextChange> PresetScreen::SwayStage::nextChange (double)
{
    // The sway turns about a degree a second at most: a picture every 50 ms
    // is smooth, and the pacer slows idle motion further on a software
    // rasterizer. Without a plane there is nothing to move.
    const auto sway = owner.getSway();
    const auto moves = sway.turnAmplitude != 0.0f || sway.tiltFrequency != 0.0f;

    // No next change is announced for a still plane, nor for an empty one, as at a height of 128
    // or less.
    if (!moves || planeSize (owner.shownWidth.load(), owner.shownHeight.load()).x <= 0.0f)
        return std::nullopt;

    return vq_touchfield::NextChange{50.0, true};
}
