#pragma once

#include "vq_touchfield/view/TouchField.h"

#include <juce_opengl/juce_opengl.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class PluginProcessor;

/** The preset room's playable stage: a second touch field on the session.
    Drawn with OpenGL, only its centre (the 16:9 plane) is shown, tilted in
    perspective and slowly swaying, with rounded corners on black; a layer
    over the field draws the caption and maps presses on the tilted picture
    back to the flat field, so the pads under the pointer are the ones played.
    Without a renderer the field draws itself flat and presses go straight
    through. Message thread, except the stage's GL calls (render thread). */
class PresetScreen : public juce::Component
{
public:
    /** Where the plane sits and how it is turned at one moment. */
    struct Sway
    {
        float turnBase = -28.0f, turnAmplitude = 3.6f, turnFrequency = 0.045f;
        float tiltAmplitude = 12.7f, tiltFrequency = 0.0f;
        float scale = 0.82f, fieldOfView = 50.0f;
        float offsetX = -0.04f, offsetY = -0.055f, offsetZ = 0.36f;
    };

    /** The sway's rotation (rows), focal length and plane offset at a time,
        for a field of that size in pixels. */
    struct Pose
    {
        std::array<std::array<float, 3>, 3> rotation{};
        float focal = 0.0f;
        juce::Vector3D<float> offset;
        float turnDegrees = 0.0f, tiltDegrees = 0.0f;
    };

    static Pose poseAt (const Sway& sway, juce::Point<float> fieldSize, double seconds);

    /** The plane's size on a screen of that size: 16:9, at most the width, and
        leaving 64 pixels above and below. */
    static juce::Point<float> planeSize (float width, float height);

    /** A point on the screen's picture back to the flat field's pixels. */
    juce::Point<float> planeToField (juce::Point<float> point, juce::Point<float> fieldSize, double seconds) const;
    static juce::Point<float> planeToField (const Sway& sway, juce::Point<float> point, juce::Point<float> fieldSize,
                                            double seconds);

    /** The clock the renderer hands the stage, in seconds. */
    static double stageSeconds();

    class SwayStage : public vq_touchfield::TouchField::GLStage
    {
    public:
        explicit SwayStage (PresetScreen& owner);
        ~SwayStage() override;

        void prepareFrame (std::vector<float>&, std::vector<ExtraLight>&, double, std::array<float, 4>) override {}
        bool wantsOffscreen() override { return true; }
        void compositeFrame (unsigned int frameTexture, unsigned int targetFramebuffer, int viewportWidth,
                             int viewportHeight, std::array<float, 4> fieldSize, double timeSeconds) override;
        void releaseGL() override;
        std::optional<vq_touchfield::NextChange> nextChange (double timeSeconds) override;

        /** The shaders' texts, each beginning "#version 150". */
        static const char* vertexShaderText();
        static const char* fragmentShaderText();

        /** Frames drawn with the program, and whether building it failed. */
        std::atomic<int> framesDrawn{0};
        std::atomic<bool> failed{false};

    private:
        PresetScreen& owner;
        std::unique_ptr<juce::OpenGLShaderProgram> program;
        unsigned int vertexArray = 0, vertexBuffer = 0;
    };

    class Layer : public juce::Component
    {
    public:
        explicit Layer (PresetScreen& owner);

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        juce::Point<float> fieldPoint (const juce::MouseEvent&) const;
        PresetScreen& owner;
    };

    explicit PresetScreen (PluginProcessor& processor);
    ~PresetScreen() override;

    /** The part of the preset's map that fills the plane; nothing happens
        while its width or height is not positive. */
    void setPlaneRect (juce::Rectangle<float> mapArea);
    juce::Rectangle<float> getPlaneRect() const { return planeRect; }

    /** The map view that shows the plane rectangle exactly in the plane of a
        screen of that size; nothing when either has no size. */
    static std::optional<juce::Rectangle<float>> viewForPlane (juce::Rectangle<float> planeRect, float width,
                                                               float height);

    void resized() override;

    Sway getSway() const;

    std::function<juce::String()> caption;

    SwayStage stage;
    vq_touchfield::TouchField field;
    Layer layer;

private:
    void applyPlaneView();

    juce::Rectangle<float> planeRect;
    mutable juce::SpinLock swayLock;
    Sway sway;
    /** The screen's size for the render thread. */
    std::atomic<float> shownWidth{0.0f}, shownHeight{0.0f};
};
