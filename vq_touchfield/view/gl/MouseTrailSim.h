#pragma once

#if !VQ_BRIDGE_BUILD

#include <juce_opengl/juce_opengl.h>

#include <map>
#include <memory>
#include <vector>

/* The touch trail: each touch's path painted into a 512 x 512 state texture
   that fades by the factor 0.4 every frame, on the GPU, in as many sub-steps
   as the longest stroke of the frame has segments. Positions are canvas units:
   field pixels over the larger field side, so the texture covers that square.

   One simulation per context, on its GL thread; made empty with the context.
   Programs and targets are made on first use; when either cannot be made the
   trail stays off for the context, without a word. */
namespace vq_touchfield
{
struct TrailSegment
{
    juce::Point<float> start, end;
    bool active = false;
};

/** The segments one touch produced in a frame. */
using TrailStroke = std::vector<TrailSegment>;

/** A touch's position sample of the frame, in canvas units. */
struct TrailSample
{
    int touchId = 0;
    juce::Point<float> position;
};

class MouseTrailSim
{
public:
    static constexpr int maxTrailStrokes = 8;
    static constexpr int stateSize = 512;
    static constexpr float frameDecay = 0.4f;

    explicit MouseTrailSim (juce::OpenGLContext& context);
    ~MouseTrailSim();

    /** clamp (trailRadiusPx / 40, 0.05, 5). */
    static float brushScaleFor (float trailRadiusPx) noexcept;

    /** Whether an idle trail has faded out of sight after that many idle
        frames (0.4 to that power below 1/512). */
    static bool fadedAfterIdleFrames (int idleFrames) noexcept;

    /** The frame's strokes from its samples: one per touch in order of first
        sample, then one closing stroke per remembered touch without samples;
        at most maxTrailStrokes. Updates the last positions. */
    std::vector<TrailStroke> buildStrokes (const std::vector<TrailSample>& samples);

    /** Appends one stroke for a touch: its positions of the frame, or none (the
        touch is forgotten). */
    void addStroke (std::vector<TrailStroke>& strokes, int touchId, const std::vector<juce::Point<float>>* positions);

    /** What a frame does with its strokes. */
    struct Plan
    {
        bool step = false;
        bool clear = false;
        int subSteps = 0;
        float decay = 1.0f;
    };

    /** Counts idle frames and decides: no step, clear, fade or paint. */
    Plan plan (const std::vector<TrailStroke>& strokes);

    /** The segments of sub-step k of n: one per stroke, the strokes advancing
        in step. */
    static std::vector<TrailSegment> segmentsForSubStep (const std::vector<TrailStroke>& strokes, int k, int n);

    /** One frame on the GL thread: makes what is missing, paints the strokes
        of the samples and fades. True when the trail stepped. */
    bool step (const std::vector<TrailSample>& samples, float trailRadiusPx);

    /** Draws the state as a white tint over the field (blending as it stands). */
    void display (float fieldWidth, float fieldHeight);

    /** The state texture of the last step (0 without targets). */
    GLuint currentTexture() const noexcept { return targetsMade ? textures[current] : 0; }
    bool hasTargets() const noexcept { return targetsMade; }
    bool isOff() const noexcept { return buildFailed || targetsFailed; }
    bool usesFloatState() const noexcept { return floatFormat; }
    bool isCleared() const noexcept { return cleared; }
    float getBrushScale() const noexcept { return brushScale; }
    const std::map<int, juce::Point<float>>& getLastPositions() const noexcept { return lastPositions; }

    /** Deletes the GL objects; GL thread, context current. */
    void release();

private:
    bool makePrograms();
    bool makeStateTargets (GLint internalFormat, GLenum pixelType);
    void deleteTargets();
    void clearTargets();
    void runSubStep (const std::vector<TrailSegment>& segments, float decay);

    std::map<int, juce::Point<float>> lastPositions;
    juce::OpenGLContext& context;
    bool buildFailed = false, targetsFailed = false;

    std::unique_ptr<juce::OpenGLShaderProgram> simulation;
    GLint simPos = -1, uPrevState = -1, uSegStart = -1, uSegEnd = -1, uSegActive = -1, uSegCount = -1, uStepDecay = -1,
          uBrushScale = -1;
    float brushScale = 1.0f;

    std::unique_ptr<juce::OpenGLShaderProgram> displayProgram;
    GLint displayPos = -1, uViewportSize = -1, uCentrePx = -1, uHalfSizePx = -1, uGlowPaddingPx = -1, uState = -1,
          uCentreTfPx = -1, uTouchFieldSizePx = -1;

    GLuint stripBuffer = 0, simArray = 0, displayArray = 0;
    GLuint textures[2] = {0, 0}, framebuffers[2] = {0, 0};
    int current = 0;
    bool targetsMade = false, cleared = false;
    int idleSteps = 0;
    bool floatFormat = false;
};
} // namespace vq_touchfield

#endif
