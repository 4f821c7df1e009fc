/*
 * Shows a finished picture as a plane turned in space with glowing letter tubes on it, and lets
 * the mouse light them. Setters store their values in inputs under a spin lock; prepareFrame
 * copies these into frame, advances level, tilt and hover light, and dims the pad groups.
 * compositeFrame then draws from that same copy, so it has to follow prepareFrame within a frame.
 * It renders into an offscreen target and copies the result to the caller's framebuffer, falling
 * back to the flat picture when GL setup fails or there is no mesh. The GL objects belong to one
 * context and are dropped by releaseGL.
 */
#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/TubeLogo.h"

#include "vq_touchfield/view/gl/TubeLogoMath.h"
#include "vq_touchfield/view/gl/TubeLogoMesh.h"

#include <cmath>

#include <cstdio>

namespace vq_touchfield
{
using namespace juce::gl;

namespace
{
    // Vertices with aShows above 2.5 are tubes, the rest is the plane. vFlat and vUv come from the
    // position before the turn, so the picture and the hover light stick to the surface. With d =
    // uFocalPx - r.z, a point at depth 0 has d equal to the focal length and lands on its flat
    // pixel, while a larger z comes nearer and looks bigger. The depth formula maps d = n to -1
    // and d = f to +1 after the divide; what is nearer than n is clipped. The y signs flip because
    // pixels count downwards and GL counts upwards.
    const char* const tubeVertexSource = R"(
in vec3 aPos;
in vec3 aNormal;
in float aShows;
in vec2 aTube;
uniform vec2 uViewportSize;
uniform vec2 uCentrePx;
uniform vec2 uModelCentre;
uniform float uScale;
uniform mat3 uRot;
uniform vec3 uOffsetPx;
uniform float uFocalPx;
uniform float uInflate;
out vec2 vFlat;
out vec2 vUv;
out vec3 vNormal;
out float vShows;
out vec2 vTube;

void main()
{
    // The glow's pass draws the tubes again as a wider shell round them.
    vec3 at = aShows > 2.5 ? aPos + aNormal * uInflate : aPos;
    vec3 p = vec3 ((at.xy - uModelCentre) * uScale, at.z * uScale);
    vec2 flatPx = uCentrePx + p.xy;
    vFlat = flatPx;
    vUv = vec2 (flatPx.x / uViewportSize.x, 1.0 - flatPx.y / uViewportSize.y);
    vec3 r = uRot * p + uOffsetPx;
    float d = uFocalPx - r.z;
    vec2 screen = uCentrePx + r.xy * uFocalPx / d;
    vec2 ndc = screen / uViewportSize * 2.0 - 1.0;
    float n = 0.02 * uFocalPx;
    float f = 20.0 * uFocalPx;
    // A true perspective w, so that the plane's picture is interpolated
    // perspective-correct.
    gl_Position = vec4 (ndc.x * d, -ndc.y * d, d * (f + n) / (f - n) - 2.0 * f * n / (f - n), d);
    vNormal = uRot * aNormal;
    vShows = aShows;
    vTube = aTube;
}
)";

    // gradient has four stops at 0, 1/3, 2/3 and 1: x = 0.5 gives c = 1.5, halfway between s1 and
    // s2. vTube.x picks the colour and vTube.y the letter, rounded after interpolation and clamped
    // to the array. The hover adds up to 0.6 to a letter's level, about 0.36 at 70 px, and the sum
    // stops at 1; level 0 leaves the dark tube colour. The plane is discarded in the glow pass,
    // since adding it again would brighten the picture. At uProjShade 0.35 a plane turned away
    // from the light keeps about 84% of its brightness.
    const char* const tubeFragmentSource = R"(
in vec2 vFlat;
in vec2 vUv;
in vec3 vNormal;
in float vShows;
in vec2 vTube;
uniform vec3 uLightDir;
uniform float uProjShade;
uniform float uTubeCore;
uniform float uTubeGain;
uniform vec4 uLetterLevel;
uniform vec3 uHover;
uniform sampler2D uTex;
uniform float uGlowPass;
uniform float uGlowGain;
uniform float uGlowFalloff;
uniform float uSheenPower;
uniform float uSheenGain;
uniform float uPlaneGain;
out vec4 fragColour;

vec3 gradient (float x)
{
    vec3 s0 = vec3 (1.0, 0.239, 0.431);
    vec3 s1 = vec3 (0.639, 0.298, 1.0);
    vec3 s2 = vec3 (0.224, 0.851, 0.910);
    vec3 s3 = vec3 (1.0, 0.824, 0.247);
    float c = clamp (x, 0.0, 1.0) * 3.0;

    if (c < 1.0)
        return mix (s0, s1, c);

    if (c < 2.0)
        return mix (s1, s2, c - 1.0);

    return mix (s2, s3, c - 2.0);
}

void main()
{
    if (vShows > 2.5)
    {
        int letter = int (clamp (floor (vTube.y + 0.5), 0.0, 3.0));
        float d = distance (vFlat, uHover.xy);
        float level = min (uLetterLevel[letter] + uHover.z * exp (-d * d / (2.0 * 70.0 * 70.0)) * 0.6, 1.0);
        vec3 n = normalize (vNormal);
        float facing = max (n.z, 0.0);
        vec3 base = gradient (vTube.x);

        if (uGlowPass > 0.5)
        {
            // Added to what lies behind: strongest where the shell faces the
            // viewer, gone at its rim.
            fragColour = vec4 (base * pow (facing, uGlowFalloff) * level * uGlowGain * 0.5, 1.0);
            return;
        }

        float sheen = pow (max (reflect (-uLightDir, n).z, 0.0), uSheenPower) * uSheenGain;
        vec3 lit = mix (base, vec3 (1.0), pow (facing, 4.0) * uTubeCore) * uTubeGain
                 + base * (1.0 - facing) * (1.0 - facing) * 0.35 + vec3 (sheen * 0.5);
        fragColour = vec4 (mix (vec3 (0.102, 0.086, 0.125), lit, level), 1.0);
    }
    else
    {
        if (uGlowPass > 0.5)
            discard;

        vec3 picture = texture (uTex, vUv).rgb * uPlaneGain;
        fragColour = vec4 (picture * mix (1.0, 0.55 + 0.45 * max (dot (vNormal, uLightDir), 0.0), uProjShade), 1.0);
    }
}
)";

    // Corners from -1 to 1 become texture coordinates from 0 to 1 without a flip, so a copy keeps
    // the orientation of its source.
    const char* const blitVertexSource = R"(
in vec2 aCorner;
out vec2 vUv;

void main()
{
    vUv = aCorner * 0.5 + 0.5;
    gl_Position = vec4 (aCorner, 0.0, 1.0);
}
)";

    // Alpha is forced to 1, whatever the source texture holds there.
    const char* const blitFragmentSource = R"(
in vec2 vUv;
uniform sampler2D uTex;
out vec4 fragColour;

void main()
{
    fragColour = vec4 (texture (uTex, vUv).rgb, 1.0);
}
)";

    void report (const juce::String& text)
    {
        std::fprintf (stderr, "TubeLogo: %s\n", text.toRawUTF8());
        std::fflush (stderr);
    }

    // The version line is put in front here, so the shader bodies must not carry their own.
    // Returns 0 after a failed compile, with the shader already deleted and the log reported.
    GLuint compileStage (GLenum type, const char* body)
    {
        const auto text = juce::String ("#version 150\n") + body;
        // This pointer looks into text, which has to stay alive until glShaderSource has copied
        // it.
        const auto* source = text.toRawUTF8();
        const auto shader = glCreateShader (type);
        glShaderSource (shader, 1, &source, nullptr);
        glCompileShader (shader);

        GLint ok = 0;
        glGetShaderiv (shader, GL_COMPILE_STATUS, &ok);

        if (ok == GL_FALSE)
        {
            char log[1024] = {};
            glGetShaderInfoLog (shader, (GLsizei)sizeof (log), nullptr, log);
            report ("a stage did not compile: " + juce::String (log));
            glDeleteShader (shader);
            return 0;
        }

        return shader;
    }

    /** The program with the attributes at the locations given, or 0. */
    GLuint buildProgram (const char* vertex, const char* fragment, std::initializer_list<const char*> attributes)
    {
        const auto vs = compileStage (GL_VERTEX_SHADER, vertex);
        const auto fs = vs != 0 ? compileStage (GL_FRAGMENT_SHADER, fragment) : 0;

        if (fs == 0)
        {
            // Reached with a valid vs when only the fragment stage failed; it would leak
            // otherwise.
            if (vs != 0)
                glDeleteShader (vs);

            return 0;
        }

        const auto program = glCreateProgram();
        glAttachShader (program, vs);
        glAttachShader (program, fs);
        GLuint location = 0;

        // Locations take effect at link time, so they are bound before it. They follow the order
        // of the list, 0 for the first name, and buildGL's attribute pointers rely on the same
        // numbers.
        for (const auto* name : attributes)
            glBindAttribLocation (program, location++, name);

        glLinkProgram (program);
        // A linked program no longer needs its stages; once detached, they are really freed by the
        // deletes below.
        glDetachShader (program, vs);
        glDetachShader (program, fs);
        glDeleteShader (vs);
        glDeleteShader (fs);

        GLint ok = 0;
        glGetProgramiv (program, GL_LINK_STATUS, &ok);

        if (ok == GL_FALSE)
        {
            report ("a program did not link");
            glDeleteProgram (program);
            return 0;
        }

        return program;
    }

    // Used by both the hover test in prepareFrame and the drawing in drawScene. A pose field
    // passed to only one of them would put the hover light beside the spot under the mouse.
    tubelogo::PoseInputs poseInputsOf (const TubeLogo::Params& p)
    {
        tubelogo::PoseInputs in;
        in.pitchDeg = p.pitchDeg;
        in.yawDeg = p.yawDeg;
        in.rollDeg = p.rollDeg;
        in.offsetX = p.offsetX;
        in.offsetY = p.offsetY;
        in.offsetZ = p.offsetZ;
        in.fovDeg = p.fovDeg;
        in.swayDeg = p.swayDeg;
        in.swayHz = p.swayHz;
        in.hoverTurnDeg = p.hoverTurnDeg;
        in.bobAmount = p.bobAmount;
        in.bobHz = p.bobHz;
        return in;
    }
} // namespace

/** Everything the logo made in one context; all names 0 until made. */
struct TubeLogo::GLObjects
{
    // Set once a build was tried, even if it failed; the program names tell whether it worked.
    bool built = false;
    GLuint tubeProgram = 0, blitProgram = 0;
    GLuint meshArray = 0, meshBuffer = 0, quadArray = 0, quadBuffer = 0;
    GLuint colour = 0, depth = 0, framebuffer = 0;
    // Size of the offscreen target in framebuffer pixels, 0 while there is none.
    int width = 0, height = 0;
    // Whether meshBuffer of this context has received vertices yet.
    bool uploaded = false;
    GLsizei vertexCount = 0;
};

TubeLogo::TubeLogo() = default;

TubeLogo::~TubeLogo()
{
    // The context normally closed first (releaseGL); without a current one the
    // names went with it.
    if (gl != nullptr && juce::OpenGLContext::getCurrentContext() != nullptr)
        deleteGL();
}

//==============================================================================
void TubeLogo::setMesh (std::shared_ptr<const Mesh> meshToUse, juce::Point<float> wordCentre, float wordWidth,
                        float wordHeight)
{
    // The mesh and its measures change under one lock, so prepareFrame can't copy a new mesh with
    // the old centre or size.
    const juce::SpinLock::ScopedLockType sl (lock);
    inputs.mesh = std::move (meshToUse);
    inputs.modelCentre = wordCentre;
    inputs.wordWidth = wordWidth;
    inputs.wordHeight = wordHeight;
}

void TubeLogo::setPlacement (juce::Point<float> centre, float scale)
{
    // A scale of 0 or less switches the 3D view off: prepareFrame then only steps the level, and
    // compositeFrame copies the picture flat.
    const juce::SpinLock::ScopedLockType sl (lock);
    inputs.centre = centre;
    inputs.scale = scale;
}

void TubeLogo::setMouse (juce::Point<float> position, bool hovering)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    inputs.mouse = position;
    inputs.hovering = hovering;
}

void TubeLogo::setParams (const Params& params)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    inputs.params = params;
}

void TubeLogo::setFinish (const Finish& finish)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    inputs.finish = finish;
}

TubeLogo::Inputs TubeLogo::getInputs() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return inputs;
}

void TubeLogo::setTargetLevel (float target, bool jump)
{
    // The level fields are atomic and stay outside the lock. The value shown moves only in
    // prepareFrame, one step per call.
    targetLevel = juce::jlimit (0.0f, 1.0f, target);

    // A call without jump doesn't cancel an earlier one; the request stands until prepareFrame
    // takes it.
    if (jump)
        jumpLevel = true;
}

//==============================================================================
std::optional<NextChange> TubeLogo::nextChange (double)
{
    // Judged by the last prepared frame, not by the newest inputs.
    if (frame.inputs.scale <= 0.0f)
        return std::nullopt;

    // Something still moves while the mouse hovers, the hover light fades, the tilt returns to
    // rest or the level is short of its target. The flag returned is the opposite of this.
    const auto settling = frame.inputs.hovering || frame.presence > 0.01f ||
                          frame.hoverOffset.getDistanceFromOrigin() > 0.001f ||
                          std::abs (level.load() - targetLevel.load()) > 0.001f || jumpLevel.load();
    return NextChange{0.0, !settling};
}

void TubeLogo::prepareFrame (std::vector<float>& groupLevels, std::vector<ExtraLight>& extraLights, double timeSeconds,
                             std::array<float, 4> fieldSize)
{
    {
        // The lock covers just this copy; everything after it works on frame, so setters are held
        // up only briefly.
        const juce::SpinLock::ScopedLockType sl (lock);
        frame.inputs = inputs;
    }

    // Meshes are compared by pointer. The flag stays set until compositeFrame has uploaded the
    // vertices, even if several frames are prepared in between.
    if (frame.inputs.mesh != frame.meshInUse)
    {
        frame.meshInUse = frame.inputs.mesh;
        frame.meshChanged = true;
    }

    // The exchange uses up the jump, so it acts on one frame only. This runs before the scale
    // check, so the level goes on moving while the logo is switched off.
    const auto levelNow = tubelogo::stepLevel (level.load(), targetLevel.load(), jumpLevel.exchange (false));
    level = levelNow;

    const auto& in = frame.inputs;

    if (in.scale <= 0.0f)
        return;

    const juce::Point<float> viewport (fieldSize[0], fieldSize[1]);
    const auto& params = in.params;
    // The tilt is eased first, because the pose for the hover test below and the one in drawScene
    // both use the new offset.
    frame.hoverOffset = tubelogo::followOffset (
        frame.hoverOffset, tubelogo::hoverOffsetTarget (in.hovering, in.mouse, in.centre, viewport),
        params.hoverFollow);

    std::optional<juce::Point<float>> hit;

    if (in.hovering)
    {
        const auto pose =
            tubelogo::poseAt (poseInputsOf (params), frame.hoverOffset, timeSeconds, in.scale, in.wordHeight);
        hit = tubelogo::castHover (pose, in.centre, in.mouse);
    }

    // Without a hit the point stays where it was, so the light fades out in place. The call gets
    // the presence of the previous frame, which is why stepPresence comes after it.
    if (hit.has_value())
        frame.hoverPoint = tubelogo::followHoverPoint (frame.hoverPoint, *hit, frame.presence, in.hoverLight.follow);

    frame.presence = tubelogo::stepPresence (frame.presence, hit.has_value());

    if (frame.presence > 0.01f)
    {
        ExtraLight light;
        light.x = frame.hoverPoint.x;
        light.y = frame.hoverPoint.y;
        light.radius = in.hoverLight.radius;
        light.colour = tubelogo::hoverLightColour (in.hoverLight.warmth);
        // The factors multiply, so a logo at level 0 casts no hover light. Presence 0.5, gain 2,
        // hoverLight 0.8 and level 1 give 0.8.
        light.strength = frame.presence * in.hoverLight.gain * params.hoverLight * levelNow;
        light.skip = true;
        extraLights.push_back (light);
    }

    if (frame.meshInUse != nullptr)
    {
        const auto& letters = frame.meshInUse->groupLetters;
        // The two lists may differ in length; groups without a letter keep their level.
        const auto groups = std::min (groupLevels.size(), letters.size());

        // Scales the levels passed in rather than replacing them. drawScene computes the tubes'
        // levels with the same formula, so a letter and the pads of its group flicker together
        // when both get the same time.
        for (size_t g = 0; g < groups; ++g)
            groupLevels[g] *= tubelogo::letterLevel (levelNow, params.flickerDepth,
                                                     tubelogo::flicker (letters[g], timeSeconds, params.flickerSpeed));
    }
}

//==============================================================================
bool TubeLogo::buildGL()
{
    if (gl == nullptr)
        gl = std::make_unique<GLObjects>();

    // Later calls only repeat the first result and compile nothing.
    if (gl->built)
        return gl->tubeProgram != 0 && gl->blitProgram != 0;

    // Set before the work, so a failed build isn't tried again until deleteGL drops the objects.
    gl->built = true;

    if (juce::OpenGLContext::getCurrentContext() == nullptr)
    {
        report ("no current OpenGL context");
        return false;
    }

    gl->tubeProgram = buildProgram (tubeVertexSource, tubeFragmentSource, {"aPos", "aNormal", "aShows", "aTube"});
    gl->blitProgram = buildProgram (blitVertexSource, blitFragmentSource, {"aCorner"});

    // One of the two may still have linked; compositeFrame can show the flat picture with the blit
    // program alone.
    if (gl->tubeProgram == 0 || gl->blitProgram == 0)
        return false;

    glGenVertexArrays (1, &gl->meshArray);
    // The vertex array records the buffer bound at each glVertexAttribPointer call, so both are
    // bound before the pointers are set.
    glBindVertexArray (gl->meshArray);
    glGenBuffers (1, &gl->meshBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, gl->meshBuffer);
    // Each vertex starts with position (floats 0 to 2), normal (3 to 5), aShows (6) and aTube (7
    // and 8). The mesh builder must write this same order.
    constexpr auto stride = (GLsizei)(Mesh::floatsPerVertex * sizeof (float));
    const auto at = [] (size_t floats) { return (const void*)(floats * sizeof (float)); };
    glEnableVertexAttribArray (0);
    glVertexAttribPointer (0, 3, GL_FLOAT, GL_FALSE, stride, at (0));
    glEnableVertexAttribArray (1);
    glVertexAttribPointer (1, 3, GL_FLOAT, GL_FALSE, stride, at (3));
    glEnableVertexAttribArray (2);
    glVertexAttribPointer (2, 1, GL_FLOAT, GL_FALSE, stride, at (6));
    glEnableVertexAttribArray (3);
    glVertexAttribPointer (3, 2, GL_FLOAT, GL_FALSE, stride, at (7));

    // Bottom left, bottom right, top left, top right: the order in which a strip of four forms two
    // triangles that fill the view.
    const float corners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    glGenVertexArrays (1, &gl->quadArray);
    glBindVertexArray (gl->quadArray);
    glGenBuffers (1, &gl->quadBuffer);
    glBindBuffer (GL_ARRAY_BUFFER, gl->quadBuffer);
    glBufferData (GL_ARRAY_BUFFER, sizeof (corners), corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray (0);
    glVertexAttribPointer (0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

    glBindVertexArray (0);
    glBindBuffer (GL_ARRAY_BUFFER, 0);
    return true;
}

void TubeLogo::deleteTarget()
{
    if (gl == nullptr)
        return;

    if (gl->framebuffer != 0)
        glDeleteFramebuffers (1, &gl->framebuffer);

    if (gl->depth != 0)
        glDeleteRenderbuffers (1, &gl->depth);

    if (gl->colour != 0)
        glDeleteTextures (1, &gl->colour);

    // Zeroed names make ensureTarget build a new target, and keep a second delete harmless.
    gl->framebuffer = gl->depth = gl->colour = 0;
    gl->width = gl->height = 0;
}

void TubeLogo::deleteGL()
{
    if (gl == nullptr)
        return;

    deleteTarget();

    for (auto* program : {&gl->tubeProgram, &gl->blitProgram})
        if (*program != 0)
            glDeleteProgram (*program);

    for (auto* array : {&gl->meshArray, &gl->quadArray})
        if (*array != 0)
            glDeleteVertexArrays (1, array);

    for (auto* buffer : {&gl->meshBuffer, &gl->quadBuffer})
        if (*buffer != 0)
            glDeleteBuffers (1, buffer);

    // Dropping the struct also clears built and uploaded, so the next buildGL starts afresh.
    gl.reset();
}

bool TubeLogo::ensureTarget (int width, int height)
{
    // Called for each composited frame; the textures are made anew only when the size changes.
    if (gl->framebuffer != 0 && gl->width == width && gl->height == height)
        return true;

    deleteTarget();

    glGenTextures (1, &gl->colour);
    glBindTexture (GL_TEXTURE_2D, gl->colour);
    glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The default minifying filter expects mipmaps, and this texture has none. The target is as
    // large as the viewport, so nearest copies pixel for pixel.
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri (GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture (GL_TEXTURE_2D, 0);

    glGenRenderbuffers (1, &gl->depth);
    glBindRenderbuffer (GL_RENDERBUFFER, gl->depth);
    glRenderbufferStorage (GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer (GL_RENDERBUFFER, 0);

    glGenFramebuffers (1, &gl->framebuffer);
    glBindFramebuffer (GL_FRAMEBUFFER, gl->framebuffer);
    glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, gl->colour, 0);
    glFramebufferRenderbuffer (GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gl->depth);

    if (glCheckFramebufferStatus (GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        report ("the offscreen target is incomplete");
        // Also resets the size to 0, so a half-made target is never taken for a usable one.
        deleteTarget();
        return false;
    }

    gl->width = width;
    gl->height = height;
    return true;
}

void TubeLogo::blit (unsigned int texture)
{
    // The quad has to cover whatever is there, so neither old depth values nor blending may have a
    // say.
    glDisable (GL_DEPTH_TEST);
    glDisable (GL_BLEND);
    glUseProgram (gl->blitProgram);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, texture);
    glUniform1i (glGetUniformLocation (gl->blitProgram, "uTex"), 0);
    glBindVertexArray (gl->quadArray);
    glDrawArrays (GL_TRIANGLE_STRIP, 0, 4);
    glBindVertexArray (0);
}

void TubeLogo::drawScene (unsigned int frameTexture, float viewportWidth, float viewportHeight, double t)
{
    const auto& in = frame.inputs;
    const auto& params = in.params;
    const auto pose = tubelogo::poseAt (poseInputsOf (params), frame.hoverOffset, t, in.scale, in.wordHeight);
    const auto levelNow = level.load();
    const auto program = gl->tubeProgram;
    const auto at = [program] (const char* name) { return glGetUniformLocation (program, name); };

    // The plane and the tubes are in one mesh and one draw call; the depth test sorts out which
    // hides which.
    glEnable (GL_DEPTH_TEST);
    glDepthFunc (GL_LESS);
    glDisable (GL_BLEND);
    glUseProgram (program);
    glUniform2f (at ("uViewportSize"), viewportWidth, viewportHeight);
    glUniform2f (at ("uCentrePx"), in.centre.x, in.centre.y);
    glUniform2f (at ("uModelCentre"), in.modelCentre.x, in.modelCentre.y);
    glUniform1f (at ("uScale"), in.scale);
    glUniformMatrix3fv (at ("uRot"), 1, GL_FALSE, pose.rotation.data());
    glUniform3f (at ("uOffsetPx"), pose.offsetPx[0], pose.offsetPx[1], pose.offsetPx[2]);
    glUniform1f (at ("uFocalPx"), pose.focalPx);
    // A direction of length 1 that doesn't turn with the logo. The shader turns the normals
    // instead, so the shading changes as the logo sways.
    glUniform3f (at ("uLightDir"), -0.45112923f, -0.5513802f, 0.7017566f);
    glUniform1f (at ("uProjShade"), 0.35f);
    glUniform1f (at ("uTubeCore"), juce::jlimit (0.0f, 1.0f, params.tubeCore));
    glUniform1f (at ("uTubeGain"), std::max (params.tubeGain, 0.0f));

    float letters[4] = {};

    // The index is the letter number the mesh carries in aTube.y, 0 to 3.
    for (int l = 0; l < 4; ++l)
        letters[l] =
            tubelogo::letterLevel (levelNow, params.flickerDepth, tubelogo::flicker (l, t, params.flickerSpeed));

    glUniform4fv (at ("uLetterLevel"), 1, letters);
    // Scaled by the level, so hovering can't light up a logo that is switched off.
    glUniform3f (at ("uHover"), frame.hoverPoint.x, frame.hoverPoint.y, frame.presence * levelNow);
    glActiveTexture (GL_TEXTURE0);
    glBindTexture (GL_TEXTURE_2D, frameTexture);
    glUniform1i (at ("uTex"), 0);

    const auto& finish = in.finish;
    // A program keeps its uniforms between frames, and the glow pass below leaves both of these
    // set. Without the reset the next frame would draw only the shell.
    glUniform1f (at ("uInflate"), 0.0f);
    glUniform1f (at ("uGlowPass"), 0.0f);
    glUniform1f (at ("uGlowGain"), std::max (finish.glowGain, 0.0f));
    glUniform1f (at ("uGlowFalloff"), std::max (finish.glowFalloff, 0.0f));
    glUniform1f (at ("uSheenPower"), std::max (params.sheenPower, 1.0f));
    glUniform1f (at ("uSheenGain"), std::max (finish.sheenGain, 0.0f));
    glUniform1f (at ("uPlaneGain"), std::max (finish.planeGain, 0.0f));

    glBindVertexArray (gl->meshArray);
    glDrawArrays (GL_TRIANGLES, 0, gl->vertexCount);

    // The glow: the tubes once more, widened by the spread and added onto
    // the picture without hiding anything behind them.
    if (params.glowSpread > 0.0f && finish.glowGain > 0.0f)
    {
        // The shader inflates in model units before uScale, so the spread is divided by the design
        // height and grows with the logo.
        glUniform1f (at ("uInflate"), params.glowSpread / tubelogo::designHeight);
        glUniform1f (at ("uGlowPass"), 1.0f);
        // The depth test stays on, so nearer parts still cover the glow, but the shell writes no
        // depth and overlapping glows add up.
        glDepthMask (GL_FALSE);
        glEnable (GL_BLEND);
        glBlendFunc (GL_ONE, GL_ONE);
        glDrawArrays (GL_TRIANGLES, 0, gl->vertexCount);
        glDisable (GL_BLEND);
        // Restored because a later depth clear would otherwise do nothing.
        glDepthMask (GL_TRUE);
    }

    glBindVertexArray (0);
    glDisable (GL_DEPTH_TEST);
}

void TubeLogo::compositeFrame (unsigned int frameTexture, unsigned int targetFramebuffer, int viewportWidth,
                               int viewportHeight, std::array<float, 4> fieldSize, double timeSeconds)
{
    // Programs first, so that a logo without a mesh still shows the picture.
    if (!broken.load() && !buildGL())
        broken = true;

    // The fallback draws straight onto the caller's framebuffer. It leaves the same blend mode and
    // no program in use, as the normal path does, so the caller finds one state either way.
    const auto showFlat = [&]
    {
        glBindFramebuffer (GL_FRAMEBUFFER, targetFramebuffer);
        glViewport (0, 0, viewportWidth, viewportHeight);

        if (gl != nullptr && gl->blitProgram != 0)
            blit (frameTexture);

        glEnable (GL_BLEND);
        glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram (0);
    };

    if (broken.load() || frame.meshInUse == nullptr)
        return showFlat();

    // A new mesh and a new context both need an upload: the first sets meshChanged, the second
    // starts with uploaded false.
    if (frame.meshChanged || !gl->uploaded)
    {
        const auto& vertices = frame.meshInUse->vertices;
        glBindBuffer (GL_ARRAY_BUFFER, gl->meshBuffer);
        glBufferData (GL_ARRAY_BUFFER, (GLsizeiptr)(vertices.size() * sizeof (float)), vertices.data(), GL_STATIC_DRAW);
        glBindBuffer (GL_ARRAY_BUFFER, 0);
        gl->vertexCount = (GLsizei)(vertices.size() / (size_t)Mesh::floatsPerVertex);
        gl->uploaded = true;
        frame.meshChanged = false;
    }

    if (!ensureTarget (viewportWidth, viewportHeight))
    {
        // Stays set until releaseGL, so later frames go to the flat picture without trying again.
        broken = true;
        return showFlat();
    }

    // The scene gets its own depth buffer here, so the caller's framebuffer needn't have one.
    glBindFramebuffer (GL_FRAMEBUFFER, gl->framebuffer);
    glViewport (0, 0, viewportWidth, viewportHeight);
    // glClear obeys the depth mask, so it has to be on first.
    glDepthMask (GL_TRUE);
    glClearColor (0.0f, 0.0f, 0.0f, 1.0f);
    glClear (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Placement and mouse are in field pixels, so the shader divides by the field size rather than
    // the viewport. A point at 400 of 800 lands in the middle whatever the framebuffer's
    // resolution.
    if (frame.inputs.scale > 0.0f)
        drawScene (frameTexture, fieldSize[0], fieldSize[1], timeSeconds);
    else
        blit (frameTexture);

    glBindFramebuffer (GL_FRAMEBUFFER, targetFramebuffer);
    glViewport (0, 0, viewportWidth, viewportHeight);
    blit (gl->colour);
    glEnable (GL_BLEND);
    glBlendFunc (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram (0);
}

void TubeLogo::releaseGL()
{
    // Needs the context that made the objects to be current, as it deletes them by name.
    deleteGL();
    // The next context gets a fresh try, even if this one had failed.
    broken = false;
    // The mesh itself outlives the context; only its copy in GL has to be uploaded again.
    frame.meshChanged = frame.meshInUse != nullptr;
}
} // namespace vq_touchfield

#endif
