#pragma once

#include "plugin/editor/inspector/InstrumentPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The inspector on the right of the main layer. For now it keeps which device
    its hover last pointed at (cleared when the playfield leaves edit mode), its
    focus and selection state, and records the edits the editor's keys ask of it. */
class InspectorPanel : public juce::Component
{
public:
    /** Forgets the hovered device. */
    void clearHoveredDevice() { hoveredDevice = {}; }

    juce::String hoveredDevice;

    //==============================================================================
    /** Focus: 0 none, 1 a gesture slot (pad, gesture, layer), 2 a pad axis (pad, axis 0 X / 1 Y). */
    int focusKind = 0;
    int focusPadId = -1;
    int focusGesture = 0;
    int focusLayer = 0;
    int focusAxis = 0;
    juce::String focusText;

    /** Selection: 1 an instrument (by name), 2 a pad (by kind and index); 0 none. */
    int selectionLevel = 0;
    juce::String selectedInstrument;
    int padKind = 0;
    int padIndex = -1;

    /** Where the pads live; set by the editor. */
    std::function<juce::ValueTree()> ownPluginNode;

    /** The `PAD` with that widget id, or an invalid tree. */
    juce::ValueTree padNodeById (int widgetId) const
    {
        std::function<juce::ValueTree (const juce::ValueTree&)> find = [&] (const juce::ValueTree& tree)
        {
            for (const auto& child : tree)
            {
                if (child.hasType ("PAD") && child.hasProperty ("widgetId") && (int)child["widgetId"] == widgetId)
                    return child;

                if (auto found = find (child); found.isValid())
                    return found;
            }

            return juce::ValueTree();
        };

        return ownPluginNode ? find (ownPluginNode()) : juce::ValueTree();
    }

    //==============================================================================
    // The pad sections' edits, recorded until they land.

    struct Call
    {
        juce::String operation;
        juce::String name;
        int focus = 0, padId = -1, gesture = 0, layer = 0;

        bool operator== (const Call&) const = default;
    };

    std::vector<Call> calls;

    void deleteInstrument (const juce::String& name) { calls.push_back ({"deleteInstrument", name}); }
    void deletePad (int index) { calls.push_back ({"deletePad", {}, 0, index}); }
    void duplicateInstrument (const juce::String& name) { calls.push_back ({"duplicateInstrument", name}); }

    /** Words naming what else the pad carries for the gesture; empty when nothing. */
    juce::StringArray padSummaryWords (const juce::ValueTree&, int) const { return summaryWords; }
    juce::StringArray summaryWords;

    void removeCaseSample (int focus, int padId, int gesture, int layer)
    {
        calls.push_back ({"removeCaseSample", {}, focus, padId, gesture, layer});
    }

    void removeGestureSlot (int focus, int padId, int gesture, int layer)
    {
        calls.push_back ({"removeGestureSlot", {}, focus, padId, gesture, layer});
    }

    /** The kit sound the slot plays, or an invalid tree. */
    juce::ValueTree soundForSlot (int, int, int, int) const { return slotSound; }
    juce::ValueTree slotSound;

    InstrumentPage instrumentPage;
};
