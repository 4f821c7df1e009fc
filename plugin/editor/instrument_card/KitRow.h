#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;

/** The strip of an instrument card that shows the instrument's current kit and
    works on its kits. For now it only keeps its instrument and its layout
    flags; the controls come with the kit row itself. Message thread. */
class KitRow : public juce::Component
{
public:
    explicit KitRow (PluginProcessor& processor);

    /** Binds the row to an instrument's `SOUND_SOURCE`. */
    void setInstrument (const juce::ValueTree& soundSource);

    /** Brings every control up to date. */
    void refreshKitLabel (bool force);

    /** The two-line default layout. */
    void applyUx2Layout();

    /** The one-line layout under a grid header. */
    void applyGridLayout();

    /** "default kit", then "default kit 2", … the first name no kit of the
        instrument has. */
    static juce::String defaultKitName (const juce::ValueTree& soundSource);

    /** True while the instrument's sounds differ from its current kit. */
    static bool kitDrifted (const juce::ValueTree& soundSource);

    /** Stores the instrument's live sounds as the kit of that name (replacing
        one of the same name), makes it current and returns it. */
    static juce::ValueTree storeKitPreset (juce::ValueTree soundSource, const juce::String& name,
                                           juce::UndoManager* undoManager);

    std::function<void()> onLayoutChanged;
    std::function<void()> onBandClick;

    PluginProcessor& processor;
    juce::ValueTree instrument;
    bool bandClicks = false;
    bool gridForm = false;
    int positionWidth = 76;
    juce::Component positionBand;
};
