#pragma once

#include "plugin/model/library/PeakCache.h"
#include "plugin/processor/kit/GestureSamplePlacement.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class PluginProcessor;

namespace klom::gesture_samples
{
/** The call-out that asks which gesture slot (a gesture and one of its two
    layers) of a pad should take dropped files: the pad's nine gestures in
    three rows with two layer lines each, their samples as waveforms, and
    under the pointer the cells a click would fill. At most one is open in the
    whole process. Message thread. */
class SlotChooserPanel : public juce::Component
{
public:
    using ChoiceCallback = std::function<void (Gesture, int)>;

    struct Label
    {
        juce::Rectangle<int> area;
        juce::String text;
    };

    struct Cell
    {
        Gesture gesture = 0;
        int layer = 0;
        juce::Rectangle<int> area;
    };

    SlotChooserPanel (PluginProcessor& processor, const juce::String& instrumentId, int widgetId,
                      ChoiceCallback onChoose, std::function<void()> onClosed, int fileCount);
    ~SlotChooserPanel() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** Delivers the choice later on the message thread, then closes the call-out. */
    void choose (Gesture gesture, int layer);

    /** Layer 0 always; layer 1 once the gesture's first layer plays a note. */
    bool isChoosable (const Cell& cell) const;

    /** The cell holding the point (left and top edges inside), or nullptr. */
    const Cell* cellAt (juce::Point<int> point, bool choosableOnly) const;

    /** The (gesture, layer) cells a click at the point would fill. */
    std::vector<std::pair<Gesture, int>> hoverSetAt (juce::Point<int> point) const;

    /** True while a chooser is open anywhere in the process. */
    static bool isOpen();

    static constexpr int panelWidth = 368;

    PluginProcessor& processor;
    const juce::String instrumentId;
    const int widgetId;
    juce::ValueTree soundSource, pad;
    juce::Colour accent;
    ChoiceCallback onChoose;
    std::function<void()> onClosed;
    PeakCache::Handle peaks;
    std::vector<Label> titles, layerLabels;
    std::vector<Cell> cells;
    int fileCount = 0;
    bool chosen = false;

private:
    void layOut();
    int noteOf (Gesture gesture, int layer) const;
    void paintCell (juce::Graphics& g, const Cell& cell, bool hovered);

    JUCE_DECLARE_WEAK_REFERENCEABLE (SlotChooserPanel)
    JUCE_DECLARE_NON_COPYABLE (SlotChooserPanel)
};

/** Where the chooser's call-out box goes: its top-left 20 px above and left
    of the point, moved as little as needed into the user area of the display
    that holds the point (else the nearest one) and cut to that area's size;
    without any display, at the point at its own size. */
juce::Rectangle<int> chooserBoxBounds (juce::Point<int> point, juce::Rectangle<int> box,
                                       const juce::Array<juce::Displays::Display>& displays);

/** Opens the chooser for the files next to the screen point; the chosen slot
    gets them (placeOnSlot) and onPlaced hears the result and the gesture.
    onClosed runs once, when the chooser is gone or could not open. */
void chooseSlot (PluginProcessor& processor, juce::LookAndFeel& lookAndFeel, juce::Point<int> point,
                 const juce::String& instrumentId, int widgetId, const juce::Array<juce::File>& files,
                 std::function<void (int, Gesture)> onPlaced, std::function<void()> onClosed);

/** Opens the chooser with the caller's own choice callback; calls onClosed at
    once when it cannot open (another chooser is open, or no such pad). */
void openSlotChooser (PluginProcessor& processor, juce::LookAndFeel& lookAndFeel, juce::Point<int> point,
                      const juce::String& instrumentId, int widgetId, SlotChooserPanel::ChoiceCallback onChoose,
                      std::function<void()> onClosed, int fileCount);
} // namespace klom::gesture_samples
