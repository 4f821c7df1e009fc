#pragma once

#include "plugin/model/params/SamplerParams.h"
#include "ui_toolkit/knob/Knob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

class PluginProcessor;

/** The control of one sound parameter bound to one SOUND: a knob, a two-state
    switch or a choice list by the record's kind. It shows the property the
    record names and writes the user's changes to it at once through the
    processor's undo manager; its owner connects the hooks. Message thread. */
class ParamControl : public juce::Component
{
public:
    ParamControl (PluginProcessor& processor, const klom::sampler_params::ParamDef& record);

    std::function<void()> onWritten;
    std::function<void()> onMenu;
    std::function<void()> onAmountDragStarted;
    std::function<void()> onGestureEnded;
    std::function<void()> onAmountReset;
    std::function<void (float)> onAmountDragged;

    /** Binds the control and shows the stored value (the record's default when
        the property is absent), without writing or notifying. */
    void setSound (juce::ValueTree sound);

    /** Stores a value in the property by the record's kind (whole numbers for
        lists and integer knobs, a bool for switches), then onWritten. Nothing
        while unbound. */
    void write (float value);

    const klom::sampler_params::ParamDef& getRecord() const noexcept { return record; }
    const juce::ValueTree& getSound() const noexcept { return sound; }
    bool isSwitchOn() const noexcept { return switchOn; }
    /** The value as the control shows it: the knob's value line, the chosen
        entry, or the switch's state text. */
    juce::String shownText();

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Present for kinds 0, 3 and 4; the owner styles it. */
    Knob knob;
    /** Present for kind 2. */
    juce::ComboBox choiceList;
    /** The macro tint last given by the host's tint pass; none without one. */
    std::optional<juce::Colour> tint;

private:
    bool isKnob() const noexcept;
    float storedValue() const;
    juce::UndoManager& undo();
    /** The state texts of a switch: the first choice for on, the second for off. */
    juce::String choiceText (int index) const;
    /** The band under a switch or a list where its caption or state is written. */
    juce::Rectangle<int> captionBand() const;

    PluginProcessor& processor;
    const klom::sampler_params::ParamDef record;
    juce::ValueTree sound;
    bool switchOn = false;

    JUCE_DECLARE_NON_COPYABLE (ParamControl)
};
