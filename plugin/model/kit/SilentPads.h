#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

/** The `silent` mark of a pad none of whose notes reaches a sound with a
    playable sample, so that the surface can show it. */
namespace klom::silent_pads
{
/** The notes one sound of a kit answers, and whether it can play. */
struct Span
{
    int lowest = 0;
    int highest = 0;
    bool playable = false;
};

using SampleTest = std::function<bool (const juce::String&)>;

/** One span per `SOUND` of the kit, in child order; a sound with an empty
    `samplePath` is not playable, the others as the test says. */
std::vector<Span> spansOf (const juce::ValueTree& kit, const SampleTest& playable);

/** The `note` of every `NOTE` in the tree (itself included), depth first. */
std::vector<int> notesOf (const juce::ValueTree& tree);

/** Marks every `PAD` below (or at) the tree: `silent` set when it has notes and
    none lies in a playable span, removed otherwise. Written without undo and
    only when the mark changes. */
void refresh (juce::ValueTree tree, const std::vector<Span>& spans);
} // namespace klom::silent_pads
