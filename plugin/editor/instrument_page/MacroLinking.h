#pragma once

#include "plugin/model/macros/Macros.h"

#include <juce_data_structures/juce_data_structures.h>

class Knob;
class PluginProcessor;
class SoundsTab;

/** The instrument page's amount drag: while macro `linkingMacro` is linked,
    dragging a sound knob in its amount look sets how far that macro moves the
    knob's parameter. A whole drag is the one undo step "Set macro amount"; a
    fifth macro on one parameter is refused once per drag. Message thread. */
class MacroAmountDrag
{
public:
    explicit MacroAmountDrag (PluginProcessor& processor);

    /** The instrument's SOUND_SOURCE. */
    juce::ValueTree source;
    /** The macro being linked, 1..8; 0 for none. */
    int linkingMacro = 0;

    float startAmount = 0.0f;
    bool refusalShown = false;

    void started (const klom::macros::ParamRef& reference);
    /** `fine` snaps a semitone parameter to hundredths instead of whole steps. */
    void dragged (const klom::macros::ParamRef& reference, float delta, bool fine);
    void ended();
    /** The knob's reset gesture: the amount becomes 0, the mapping stays. */
    void reset (const klom::macros::ParamRef& reference);

    /** Connects the tab's amount hooks to this drag (Shift read from the keyboard). */
    void install (SoundsTab& tab);

private:
    PluginProcessor& processor;
};

/** Switches a sound knob's amount look and gestures on or off; an unchanged flag does nothing. */
void setKnobsAmountMode (Knob& knob, bool on);
