#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** What the playfield has selected of this instance's pads: one pad, one
    instrument, a list of pads, or nothing. The edit overlay makes the
    selection as the user clicks and drags; the inspector, its pad sections
    and the library read it and select through it. Message thread. */
class PlayfieldSelection
{
public:
    virtual ~PlayfieldSelection() = default;

    enum class SelectionKind : int
    {
        None = 0,
        Pad = 1,
        Instrument = 2,
        List = 3,
    };

    SelectionKind selectionKind = SelectionKind::None;
    /** The instrument of a pad or instrument selection. */
    juce::String instrumentId;
    /** The pad of a pad selection, else -1. */
    int padId = -1;
    /** The pads of a list selection. */
    std::vector<int> padIds;

    /** Raised around selections the overlay makes after creating pads. */
    int programmaticSelectionDepth = 0;

    /** Told after a change of the selection; empty is skipped. */
    std::function<void()> onSelectionChanged;

    /** Selects one pad of the instrument, and tells. */
    void selectPad (int widgetId, const juce::String& soundSourceId);
    /** Selects the whole instrument, and tells. */
    void selectInstrument (const juce::String& soundSourceId);
    /** Whether the pad is selected: the pad itself, any pad of the selected
        instrument, or a pad of the list. */
    bool isSelected (int widgetId, const juce::String& soundSourceId) const;
};
