#pragma once

#include "plugin/editor/inspector/InstrumentPage.h"
#include "ui_toolkit/layout/Frame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

class PluginProcessor;
class EditOverlay;

namespace vq_touchfield
{
class TouchField;
}

/** The inspector on the right of the main layer. For now it keeps which device
    its hover last pointed at (cleared when the playfield leaves edit mode), its
    focus and selection state, and records the edits the editor's keys ask of it;
    it counts the instance's gesture notes and controllers in use on its 33 ms
    tick, and holds the page host and header row the main layer places. */
class InspectorPanel : public juce::Component, private juce::Timer
{
public:
    InspectorPanel (PluginProcessor& processor, vq_touchfield::TouchField& touchField, EditOverlay& overlay);
    ~InspectorPanel() override;

    /** Forgets the hovered device. */
    void clearHoveredDevice() { hoveredDevice = {}; }

    /** Counts the gesture notes and controllers of the instance's own element. */
    void countPools();

    /** The host of the instrument page, placed by the main layer under the map. */
    class PageHost : public juce::Component
    {
    };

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

    int notesInUse = 0;
    int controllersInUse = 0;

    PageHost pageHost;
    klomui::Frame headerRow;

    //==============================================================================
    // The instrument page: which instrument it shows (empty for none) and its
    // gesture slot (-1 for none).
    juce::String pageInstrumentId;
    int pageSlot = -1;

    /** The instance's `SOUND_SOURCE` with that id, or an invalid tree. */
    juce::ValueTree soundSourceById (const juce::String& id) const;

    /** Shows the page that the selection and page state ask for; recorded until the page lands. */
    void refreshContext() { calls.push_back ({"refreshContext", pageInstrumentId}); }

    static constexpr int tickMs = 33;

    //==============================================================================
    // What the main layer installs and reads to wire the inspector into the screen.

    std::function<void()> onLeaveForeign;
    std::function<void()> onOpenForeign;
    std::function<void()> enterEditMode;
    std::function<bool()> isEditToggleOn;
    std::function<void()> leaveEditMode;
    std::function<void()> onOpenLibrary;
    std::function<void()> onOpenSamples;
    /** A gesture slot was opened: its sample file. */
    std::function<void (const juce::File&)> onLocateSample;
    /** The inspector shows its current instrument anew (id, display name, colour). */
    std::function<void (const juce::String&, const juce::String&, juce::Colour)> onCurrentInstrument;
    std::function<bool()> isAutoSelectOn;
    /** A layer played a sample: the file, the instrument's colour, whether to reveal it. */
    std::function<void (const juce::File&, juce::Colour, bool)> onSamplePlayed;
    /** Called after applyFlushEdges. */
    std::function<void()> onFlushEdges;

    /** 0 shows this instance; n shows the instance on channel n. */
    int foreignChannel = 0;
    /** The own body and the view of a foreign instance; one of them is shown. */
    klomui::Frame bodyFrame;
    klomui::Frame foreignFrame;
    juce::Viewport scroller;
    klomui::Frame chipBlock;
    int instrumentTableRebuilds = 0;
    void rebuildInstrumentTable() { ++instrumentTableRebuilds; }
    /** Shows the own body (channel 0) or the foreign view, and refreshes what they hold. */
    void showForeignChannel (int channel);

    /** The instrument page: 1 while an instrument's page shows. */
    int pageMode = 0;
    int pagePad = -1;
    /** The page's instrument card; absent until a page shows one. */
    std::unique_ptr<juce::Component> pageCard;
    /** The page card's instrument, for its colour. */
    juce::ValueTree pageCardInstrument;

    /** The map's selection as the inspector took it: 0 none, 1 pad, 2 instrument. */
    int selectionKind = 0;
    juce::String selectionId;
    int selectionPad = -1;

    /** The selected gesture slot: none is an empty instrument id and pad -1. */
    juce::String slotInstrumentId;
    int slotPad = -1;
    void clearSlotSelection()
    {
        slotInstrumentId.clear();
        slotPad = -1;
    }

    /** The pad blocks the pool shows opened, and the pool's filter text. */
    std::set<int> openPadBlocks;
    juce::String blockFilter;
    int globalPoolRebuilds = 0;
    void rebuildGlobalPool() { ++globalPoolRebuilds; }
    /** Opens the block of a played pad (negative ids are ignored); a block
        already open rebuilds nothing. */
    void expandPadBlock (int widgetId);

    /** Marks the inspector's frames flush on the given edges and tells onFlushEdges. */
    void applyFlushEdges (int edges);

private:
    void timerCallback() override { countPools(); }

    PluginProcessor& processor;
};
