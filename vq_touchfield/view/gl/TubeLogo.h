#pragma once

#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/TouchField.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace vq_touchfield
{
/** The product word as four neon tubes standing in front of a turned plane
    that carries the field's own picture: a stage of the touch-field renderer.
    The scene sways, turns a little towards the mouse, lights up where the
    mouse hovers, and lets each letter (and the pads of its dimming groups)
    flicker like a neon tube.

    The owner writes the inputs on the message thread under `lock`; the GL
    thread copies them at the start of each frame and works on its copy. */
class TubeLogo : public TouchField::GLStage
{
public:
    /** The look of the scene. */
    struct Params
    {
        float pitchDeg = 12.5f;
        float yawDeg = -28.0f;
        float rollDeg = 0.0f;
        float offsetX = -0.28f, offsetY = 0.14f; // word heights
        float offsetZ = 1.19f;                   // word heights towards the viewer
        float fovDeg = 79.0f;                    // used clamped to 1..170
        float swayDeg = 4.5f;
        float swayHz = 0.04f;
        float glowSpread = 12.0f; // how far the tubes' glow reaches round them, letter units (232 a word height)
        float hoverLight = 6.0f;
        float flickerDepth = 0.31f;
        float flickerSpeed = 0.12f;
        float hoverTurnDeg = 3.0f;
        float hoverFollow = 0.21f; // 0.005..1 per frame
        float bobAmount = 0.15f;   // word heights
        float bobHz = 0.06f;
        float sheenPower = 8.0f; // the sharpness of the light's sheen on the tubes (a power, at least 1)
        float tubeCore = 0.7f;
        float tubeGain = 1.55f;

        static constexpr size_t count = 20;
        /** The twenty values in the record's order. */
        std::array<float, count> values() const
        {
            return {pitchDeg,    yawDeg,    rollDeg,    offsetX,    offsetY,      offsetZ,      fovDeg,
                    swayDeg,     swayHz,    glowSpread, hoverLight, flickerDepth, flickerSpeed, hoverTurnDeg,
                    hoverFollow, bobAmount, bobHz,      sheenPower, tubeCore,     tubeGain};
        }
    };

    /** The light that follows the mouse over the plane. */
    struct HoverLight
    {
        float radius = 11.0f;
        float gain = 1.0f;
        float warmth = 0.5f;
        float follow = 0.27f;
    };

    /** The finish of the scene: how bright the tubes' glow and their sheen
        are, how bright the plane's picture, and how steeply the glow fades
        across its spread (a power of how squarely its shell faces the viewer). */
    struct Finish
    {
        float glowGain = 1.0f;
        float sheenGain = 1.0f;
        float planeGain = 1.0f;
        float glowFalloff = 2.8f;
    };

    /** A thin quad along a letter's simplified centre line, as the stage
        takes it among its extra shapes. */
    struct LetterShape
    {
        std::array<float, 8> corners{}; // x, y of corners 0..3, logo units
        juce::int32 count = 4;
        juce::uint32 fill = 0;
        std::array<juce::int32, 4> flags{1, 1, 1, 1};
        juce::uint32 second = 0x00000000;
        juce::uint32 third = 0xFFFFFFFF;
        float letter = 0.0f;
    };

    /** The scene's triangles, nine floats a vertex (position, normal, shows,
        gradient place, letter); the letter of each dimming group of the flat
        picture; the letter shapes and each shape's letter. */
    struct Mesh
    {
        static constexpr int floatsPerVertex = 9;

        std::vector<float> vertices;
        std::vector<int> groupLetters;
        std::vector<LetterShape> shapes;
        std::vector<float> shapeLetters;
    };

    /** What the owner hands over; copied whole by the GL thread each frame. */
    struct Inputs
    {
        juce::Point<float> centre; // field pixels
        float scale = 0.0f;        // pixels per unit of the letters' height; 0: not drawn
        juce::Point<float> mouse;  // field pixels
        bool hovering = false;
        HoverLight hoverLight;
        Params params;
        Finish finish;
        std::shared_ptr<const Mesh> mesh;
        juce::Point<float> modelCentre; // units of the letters' height
        float wordWidth = 0.0f, wordHeight = 0.0f;
    };

    TubeLogo();
    ~TubeLogo() override;

    /** Each takes the lock once. */
    void setMesh (std::shared_ptr<const Mesh> mesh, juce::Point<float> wordCentre, float wordWidth, float wordHeight);
    void setPlacement (juce::Point<float> centre, float scale);
    void setMouse (juce::Point<float> position, bool hovering);
    void setParams (const Params& params);
    void setFinish (const Finish& finish);
    Inputs getInputs() const;

    /** The level the logo heads for (0..1); `jump` applies it in the next frame. */
    void setTargetLevel (float target, bool jump);
    float getLevel() const noexcept { return level.load(); }

    /** Whether the logo gave up in this context and only shows the flat picture. */
    bool isBroken() const noexcept { return broken.load(); }

    //==============================================================================
    void prepareFrame (std::vector<float>& groupLevels, std::vector<ExtraLight>& extraLights, double timeSeconds,
                       std::array<float, 4> fieldSize) override;
    bool wantsOffscreen() override { return true; }
    void compositeFrame (unsigned int frameTexture, unsigned int targetFramebuffer, int viewportWidth,
                         int viewportHeight, std::array<float, 4> fieldSize, double timeSeconds) override;
    void releaseGL() override;

    /** Not drawn: none. Hover, its light or the level heading somewhere: at once.
        Otherwise the sway, bob and flicker that run by themselves. Render thread. */
    std::optional<NextChange> nextChange (double timeSeconds) override;

    /** The smoothed hover offset, presence and point of the last prepared frame
        (GL thread). */
    juce::Point<float> getHoverOffset() const noexcept { return frame.hoverOffset; }
    float getHoverPresence() const noexcept { return frame.presence; }
    juce::Point<float> getHoverPoint() const noexcept { return frame.hoverPoint; }

    mutable juce::SpinLock lock;

private:
    struct GLObjects;

    // The GL thread's own state.
    struct FrameState
    {
        Inputs inputs;
        juce::Point<float> hoverOffset;
        juce::Point<float> hoverPoint;
        float presence = 0.0f;
        std::shared_ptr<const Mesh> meshInUse;
        bool meshChanged = false;
    };

    bool buildGL();
    void deleteGL();
    bool ensureTarget (int width, int height);
    void deleteTarget();
    void blit (unsigned int texture);
    void drawScene (unsigned int frameTexture, float viewportWidth, float viewportHeight, double timeSeconds);

    Inputs inputs; // under lock
    std::atomic<float> targetLevel{1.0f};
    std::atomic<bool> jumpLevel{false};
    std::atomic<float> level{1.0f};
    std::atomic<bool> broken{false};

    FrameState frame;
    std::unique_ptr<GLObjects> gl;

    JUCE_DECLARE_NON_COPYABLE (TubeLogo)
};
} // namespace vq_touchfield

#endif
