/*
 * Works in two steps: the kit is first reduced to plain note spans, then the pads are checked
 * against them. The playable test therefore runs at most once per sound, however many pads there
 * are. `refresh` descends to the pads, gathers the notes below each and compares them with the
 * spans passed in, so the spans must be rebuilt after a kit change.
 */
#include "plugin/model/kit/SilentPads.h"

#include "vq_touchfield/IDs.h"

namespace klom::silent_pads
{
namespace TF = vq_touchfield::IDs;
const juce::Identifier maxNote ("maxNote");

std::vector<Span> spansOf (const juce::ValueTree& kit, const SampleTest& playable)
{
    std::vector<Span> spans;

    for (const auto& sound : kit)
    {
        if (!sound.hasType (TF::SOUND))
            continue;

        const int lowest = sound.getProperty (TF::minNote, 0);
        // A missing or too small `maxNote` shrinks the span to one note: 40 with a `maxNote` of 36
        // becomes 40 to 40.
        const int highest = juce::jmax ((int)sound.getProperty (maxNote, lowest), lowest);
        const auto path = sound.getProperty (TF::samplePath).toString();
        spans.push_back ({lowest, highest, path.isNotEmpty() && playable != nullptr && playable (path)});
    }

    return spans;
}

namespace
{
    void collectNotes (const juce::ValueTree& tree, std::vector<int>& notes)
    {
        if (tree.hasType (TF::NOTE) && tree.hasProperty (TF::note))
            notes.push_back ((int)tree.getProperty (TF::note));

        for (const auto& child : tree)
            collectNotes (child, notes);
    }
} // namespace

std::vector<int> notesOf (const juce::ValueTree& tree)
{
    std::vector<int> notes;
    collectNotes (tree, notes);
    return notes;
}

void refresh (juce::ValueTree tree, const std::vector<Span>& spans)
{
    if (!tree.isValid())
        return;

    // The descent ends at a `PAD`; everything below it counts towards that pad's notes.
    if (!tree.hasType (TF::PAD))
    {
        for (auto child : tree)
            refresh (child, spans);

        return;
    }

    const auto notes = notesOf (tree);
    bool reached = false;

    for (const int n : notes)
        for (const auto& span : spans)
            reached = reached || (span.playable && span.lowest <= n && n <= span.highest);

    // A pad without notes is not silent, since there is nothing that could fail to sound.
    const bool silent = !notes.empty() && !reached;

    if (silent == (bool)tree.getProperty (TF::silent, false))
        return;

    if (silent)
        tree.setProperty (TF::silent, true, nullptr);
    else
        tree.removeProperty (TF::silent, nullptr);
}
} // namespace klom::silent_pads
