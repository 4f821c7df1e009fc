/*
 * Changes the selection and answers whether a pad is in it. selectionKind decides which id field
 * counts. Both select methods write the kind and all id fields before calling onSelectionChanged,
 * so a listener reads a consistent selection.
 */
#include "plugin/editor/playfield/PlayfieldSelection.h"

#include <algorithm>

void PlayfieldSelection::selectPad (int widgetId, const juce::String& soundSourceId)
{
    selectionKind = SelectionKind::Pad;
    padId = widgetId;
    instrumentId = soundSourceId;
    padIds.clear();

    if (onSelectionChanged)
        onSelectionChanged();
}

void PlayfieldSelection::selectInstrument (const juce::String& soundSourceId)
{
    selectionKind = SelectionKind::Instrument;
    instrumentId = soundSourceId;
    padId = -1;
    padIds.clear();

    if (onSelectionChanged)
        onSelectionChanged();
}

bool PlayfieldSelection::isSelected (int widgetId, const juce::String& soundSourceId) const
{
    switch (selectionKind)
    {
    case SelectionKind::Pad:
        return widgetId == padId;
    case SelectionKind::Instrument:
        // Without the empty check, a pad with no sound source would match an empty instrumentId.
        return soundSourceId.isNotEmpty() && soundSourceId == instrumentId;
    case SelectionKind::List:
        return std::find (padIds.begin(), padIds.end(), widgetId) != padIds.end();
    case SelectionKind::None:
    default:
        return false;
    }
}
