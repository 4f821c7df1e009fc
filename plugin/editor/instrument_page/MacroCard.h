#pragma once

#include "ui_toolkit/knob/Knob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class PluginProcessor;

/** What one macro of an instrument drives: a row per MAPPING naming the sound
    and the parameter, what the macro does to it ("200ms → 584ms"), an amount
    knob and an unmap button. It listens to the instrument's SOUND_SOURCE and
    coalesces the changes: rows are rebuilt when the listed mappings or the
    kit's names changed, and only refreshed in place otherwise, so a knob under
    the mouse keeps its identity during a drag. Message thread. */
class MacroCard : public juce::Component, private juce::ValueTree::Listener, private juce::AsyncUpdater
{
public:
    explicit MacroCard (PluginProcessor& processor);
    ~MacroCard() override;

    /** Listens to the instrument's SOUND_SOURCE instead of the one before. */
    void setSource (juce::ValueTree soundSource);
    const juce::ValueTree& getSource() const noexcept { return source; }

    void rebuildRows();
    /** The macro's mappings, only those of `soundFilter` when it is 0 or more. */
    std::vector<juce::ValueTree> filteredMappings() const;
    /** Every sound's id and listed name, one a line. */
    static juce::String kitSignatureOf (const juce::ValueTree& soundSource);

    /** The height the card wants for its rows. */
    int wantedHeight() const { return 4 + 60 * (int)rows.size(); }

    class Row : public juce::Component
    {
    public:
        Row (MacroCard& card, juce::ValueTree mapping);

        void refresh();
        void resized() override;
        void paint (juce::Graphics&) override;

        MacroCard& card;
        juce::ValueTree mapping;
        /** The amount's reach in semitones for a semitone parameter; 0 otherwise. */
        double span = 0.0;
        juce::String soundText, paramText, effectText;
        Knob amountKnob;
        juce::TextButton unmapButton{"x"};
        juce::Rectangle<int> textArea;
    };

    juce::Colour accent{0};
    int macro = 0;
    int soundFilter = -1;
    std::vector<juce::ValueTree> mappings;
    juce::String kitSignature;
    std::vector<std::unique_ptr<Row>> rows;

    std::function<void()> onRowsChanged;
    std::function<void()> onAmountChanged;

    void resized() override;
    void paint (juce::Graphics&) override;
    void handleAsyncUpdate() override;

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;

    PluginProcessor& processor;
    juce::ValueTree source;

    JUCE_DECLARE_NON_COPYABLE (MacroCard)
};

namespace klom::macro_text
{
/** "Amp Decay": the parameter's section and its label with a capital; the key itself for an unknown one. */
juce::String paramDisplayName (const juce::String& key);

/** The semitone reach of a semitone parameter with a linear range; 0 for any other. */
double semitoneSpan (const juce::String& key);

/** The parameter's value on the sound (its default when unset) and where the
    amount moves it, as "200ms → 584ms"; empty when the sound or the record is missing. */
juce::String effectText (const juce::ValueTree& sound, const juce::String& key, float amount);

/** "+25%" for a share, "+12st" for a semitone parameter's reach. */
juce::String amountText (const juce::String& key, float amount);
} // namespace klom::macro_text
