#pragma once

#include "vq_touchfield/session/InstrumentLevels.h"
#include "vq_touchfield/view/WidgetComponent.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vq_touchfield
{
class TouchField;

/** The effect code of an impact effect's name: "squashBounce" 3,
    "shakyBorders" 7, anything else 0 (trimmed, case matters). */
int impactFxCode (const juce::var& name);

/** The playable widget: turns the touches the field routes to it into the
    notes and controllers of its gestures (a press, an entry across an edge, a
    slide, a shake), lights up and springs back, shows what others in the room
    replay to it, and paints itself when no renderer draws the field.

    Message thread only; the render record is handed over under its slot's lock. */
class Pad : public WidgetComponent, public juce::Timer
{
public:
    Pad (SystemicProcessor& processor, juce::ValueTree element, int pluginId, int widgetId);
    ~Pad() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void handleTouchDown (int touchId, float pressure, juce::Point<float> position, juce::Time time) override;
    void handleTouchEnter (int touchId, float pressure, juce::Point<float> position, std::optional<Edge> edge,
                           juce::Time time) override;
    void handleTouchMove (int touchId, float pressure, juce::Point<float> position, juce::Time time) override;
    void handleTouchUp (int touchId, juce::Point<float> position, juce::Time time) override;
    void replayTouched() override;
    void replayReleased() override;
    void replayMoveX (int value) override;
    void replayMoveY (int value) override;
    void publishRenderState() override;
    bool isDrawnByRenderer() const override { return true; }

    void timerCallback() override;

    juce::ValueTree gestureFor (std::optional<Edge> edge) const;
    void claimOwnership (int touchId, juce::ValueTree gesture, float pressure, juce::Point<float> position,
                         juce::Time time);
    void sendPositionCC (const juce::ValueTree& gesture, juce::Time time);
    void releaseRingingNote (juce::Time time);
    void stepShake (bool xAxis, int value);
    void disarmShakes();
    juce::Point<float> shakeFollowTarget() const;
    bool showsCrosshair (const juce::Identifier& axis) const;
    int paintExtension() const;

    struct ShakeAxis
    {
        bool armed = false;
        int last = -1;
        int direction = 0;
    };

    /** Sizes and colours of the moment, shared by painting and the render record. */
    struct Look
    {
        float scale = 0.0f;
        float outlineWidth = 1.0f;
        float corner = 0.0f;
        float cappedOutline = 0.0f;
        float fullCrosshair = 0.0f;
        float thinCrosshair = 0.0f;
        float crosshairWidth = 0.0f;
        juce::Rectangle<float> inner;
        float radius = 0.0f;
        juce::Point<float> crosshairPoint;
        juce::Colour fill;
        juce::Colour outline;
        float glow = 0.0f;
    };

    Look computeLook() const;

    std::set<int> touches;
    std::optional<int> ownerTouch;
    juce::ValueTree ownedGesture;
    std::optional<std::uint8_t> soundingGestureNote;
    std::optional<std::uint8_t> soundingTouchNote;
    juce::Point<float> touchPoint;
    bool touchPointKnownX = false;
    bool touchPointKnownY = false;
    int lastWidth = 0;
    int lastHeight = 0;
    int glowCountdown = 0;
    std::uint8_t edgeFlash = 0;
    double edgeFlashMs = -1e9;
    std::shared_ptr<InstrumentLevels::Cell> levelCell;
    std::shared_ptr<std::vector<std::shared_ptr<InstrumentLevels::Cell>>> noteLevelCells;
    juce::Point<float> impactDirection;
    float impactStrength = 0.0f;
    double impactMs = -1e9;
    ShakeAxis shakeAxisX;
    ShakeAxis shakeAxisY;
    juce::ValueTree shakeGesture;
    std::uint8_t shakeFlash = 0;
    double shakeFlashMs = -1e9;
    juce::Point<float> follow;
    juce::Point<float> followVelocity;
    double followStepMs = 0.0;
    double trailStartSec = -1000.0;
    juce::Point<float> trailAnchor;
    bool replayActive = false;

private:
    TouchField* findField() const;
    juce::Point<float> toPadPixels (juce::Point<float> fieldPosition) const;
    void publish();
    void pressImpact();
    void edgeImpact (Edge edge);
    void sendNoteOn (int note, float pressure, juce::Time time);
    void sendNoteOff (int note, juce::Time time);
    int channelNibble() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Pad)
};
} // namespace vq_touchfield
