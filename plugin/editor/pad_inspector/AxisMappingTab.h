#pragma once

#include "plugin/model/kit/AxisMacroMapping.h"
#include "ui_toolkit/knob/Knob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class PluginProcessor;

namespace klom::pad_mapping
{
/** A row's range as read back from its expression, whoever wrote it: the
    parts between the first "(" and the last ")" split at ","; 3 parts give
    (2, 3, 0), 4 give (2, 3, 4), 5 give (4, 5, 0), 6 give (4, 5, 6), anything
    else 0, 1, 0. Each part counts by the number it begins with; one that
    begins with none, or that is not finite, counts as 0. a and b are clamped
    to 0..1 and c to -1..1, so map text from a peer never moves a knob off
    its range. */
ScaleRange rowRangeOf (const juce::String& expression);

/** A row knob's text: value x 100 rounded to the nearest (halves to even) and "%". */
juce::String rowPercentText (float value);
} // namespace klom::pad_mapping

/** The axis mappings of one pad: under "X axis" and "Y axis" one row per
    macro the axis turns, each a macro tile (its menu chooses another macro,
    shows the macro's card or removes the mapping) and the knobs "min", "max"
    and "slope" that shape the macro's value along the axis. "+" under an axis
    with rows maps another macro. It listens to its pad and coalesces the
    changes: rows are rebuilt when the list of mappings changed and refreshed
    in place otherwise. Every edit runs through the processor's pad-gesture
    edit under its own undo name. Message thread. */
class AxisMappingTab : public juce::Component,
                       public juce::DragAndDropTarget,
                       public juce::ValueTree::Listener,
                       public juce::AsyncUpdater
{
public:
    explicit AxisMappingTab (PluginProcessor& processor);
    ~AxisMappingTab() override;

    using Axis = klom::pad_mapping::Axis;

    /** One mapping: the tile and its three knobs. A knob change is written 150
        ms after the last one (and at once when the row goes). */
    class Row : public juce::Component, public juce::Timer
    {
    public:
        Row (AxisMappingTab& tab, juce::ValueTree mapping);
        ~Row() override;

        void resized() override;
        void timerCallback() override;

        /** The knobs follow the expression, except one under the mouse; nothing while a write is pending. */
        void refresh();
        /** Writes the knobs' range into the expression; nothing once the mapping left the tree. */
        void write();
        void showMenu();

        class Tile : public juce::Component, public juce::SettableTooltipClient
        {
        public:
            explicit Tile (Row& row);
            void mouseEnter (const juce::MouseEvent&) override;
            void mouseExit (const juce::MouseEvent&) override;
            void mouseUp (const juce::MouseEvent&) override;
            void paint (juce::Graphics&) override;

            Row& row;
        };

        AxisMappingTab& tab;
        juce::ValueTree mapping;
        Tile tile;
        Knob minKnob, maxKnob, slopeKnob;

        static constexpr int writeDelayMs = 150;
    };

    std::function<void()> onRowsChanged;
    std::function<void (int)> onShowMacroCard;

    /** Shows the pad of that instrument: rebuilds the rows when either tree
        changed, only repaints otherwise. */
    void setPad (juce::ValueTree pad, juce::ValueTree instrument, juce::uint32 colour);

    /** Maps macro 1..8 onto the axis: nothing for another number or one the
        pad already maps; a full pool is told through the user message. */
    void addMapping (Axis axis, int macro);
    void showAddMenu (Axis axis);
    void rebuildRows();
    /** The pad's X mappings, then its Y mappings. */
    std::vector<juce::ValueTree> collectMappings() const;
    /** Runs the edit under the name as a pad-gesture edit of the instrument,
        then refreshes; nothing without a pad or an instrument id. */
    void runEdit (const juce::String& name, const std::function<void()>& edit);

    int rowCount (Axis axis) const { return (int)(axis == Axis::X ? xRows : yRows).size(); }
    /** Whether macro n is mapped on either axis of the pad. */
    bool padMapsMacro (int macro) const;

    PluginProcessor& processor;
    juce::ValueTree pad, instrument;
    juce::Colour accent;
    std::vector<std::unique_ptr<Row>> xRows, yRows;
    std::vector<juce::ValueTree> builtFrom;
    juce::TextButton xAddButton{"+"}, yAddButton{"+"};
    juce::Rectangle<int> emptyArea, xHeader, yHeader, dropZone;
    bool dropHover = false;
    Axis dropAxis = Axis::X;

    void paint (juce::Graphics&) override;
    void resized() override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}

    void handleAsyncUpdate() override;

private:
    /** The axis a point of the widened drop zone picks, or nothing outside it. */
    std::optional<Axis> dropAxisAt (juce::Point<int> point) const;
    int layoutAxis (std::vector<std::unique_ptr<Row>>& rows, juce::TextButton& button, juce::Rectangle<int>& header,
                    int top);

    JUCE_DECLARE_NON_COPYABLE (AxisMappingTab)
};
