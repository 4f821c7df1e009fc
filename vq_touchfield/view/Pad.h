#pragma once

#include "vq_touchfield/view/WidgetComponent.h"

namespace vq_touchfield
{
/** A pad of the map. For now it shows its place and background and hands the
    renderer a record of where it is; what touches play and how it lights up
    come with the pad's gestures. */
class Pad : public WidgetComponent
{
public:
    using WidgetComponent::WidgetComponent;

    void handleTouchDown (int, float, juce::Point<float>, juce::Time) override {}
    void handleTouchEnter (int, float, juce::Point<float>, std::optional<Edge>, juce::Time) override {}
    void handleTouchMove (int, float, juce::Point<float>, juce::Time) override {}
    void handleTouchUp (int, juce::Point<float>, juce::Time) override {}
    void replayTouched() override {}
    void replayReleased() override {}
    void replayMoveX (int) override {}
    void replayMoveY (int) override {}

    void paint (juce::Graphics& g) override;
    void publishRenderState() override;
};
} // namespace vq_touchfield
