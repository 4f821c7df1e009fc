#pragma once

#include <juce_core/juce_core.h>

/** Authoring notes on map elements, the playfield's pad lighting look, and the
    layout keys of the instrument page's table. The table keys are toolkit
    component properties, so they carry the toolkit's "klomui." prefix. */
namespace klom::LayoutNoteIDs
{
inline const juce::Identifier authorDoes{"authorDoes"};
inline const juce::Identifier authorNotes{"authorNotes"};
inline const juce::Identifier padLightingPreset{"padLightingPreset"};

inline const juce::Identifier tableGroupStart{"klomui.tableGroupStart"};
inline const juce::Identifier tableSubTitle{"klomui.tableSubTitle"};
inline const juce::Identifier tableChipWidth{"klomui.tableChipWidth"};
} // namespace klom::LayoutNoteIDs
