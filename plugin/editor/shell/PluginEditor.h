#pragma once

#include "vq_touchfield/view/gl/PadLightingSender.h"
#include "vq_touchfield/view/gl/PadLightingSettings.h"

#include <juce_audio_processors/juce_audio_processors.h>

class PluginProcessor;

/** The window content the host shows for one KLOM instance. For now it is an
    empty surface at the design size, which the host may resize up to six
    times that size; its screens come later. It already holds the look of the
    lit touch fields (the built-in one), keeps the connected peers on it, and
    points the process's shader cache at the user's "Shader Cache" folder.
    Message thread. */
class PluginEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int designWidth = 1216;
    static constexpr int designHeight = 704;
    static constexpr int maxWidth = 7296;
    static constexpr int maxHeight = 2112;

    explicit PluginEditor (PluginProcessor& processorToUse);
    ~PluginEditor() override;

    void paint (juce::Graphics& g) override;

    PluginProcessor& processor;

    /** The look the editor hands to its touch fields and sends to the peers. */
    vq_touchfield::gl::PadLightingParams look = vq_touchfield::gl::PadLightingParams::fromJson();

private:
    vq_touchfield::gl::PadLightingSender lookSender;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
