#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** Instrument chokes: instrument A silences instrument B whenever A starts a
    note. The wiring lives in A's `PIPELINE` (the holder of A's `SOUND_SOURCE`):
    an `ACTION` of `SEND`s {`on` "note-on", `message` "choke", `destination`
    "sound-source:<B>"} standing before the sound source. A stored `cuts` list
    on a sound source is the same choice in text form, turned into wiring when
    a state is loaded. Changes go through the caller's undo manager (which may
    be nullptr). Message thread. */
namespace klom::instrument_chokes
{
/** The address prefix of a sound source. */
inline constexpr const char* soundSourcePrefix = "sound-source:";

/** A `SEND` whose `message` is "choke". */
bool isChokeSend (const juce::ValueTree& send);

/** An `ACTION` with at least one child, every child a choke `SEND`. */
bool isChokeAction (const juce::ValueTree& action);

/** The instrument a choke send targets: the destination after the first ":"
    when it begins with "sound-source:", else empty. */
juce::String chokeSendTarget (const juce::ValueTree& send);

/** The choke `SEND`s in every `ACTION` of the sound source's holder, in
    holder child order and then action child order. */
std::vector<juce::ValueTree> chokeSends (const juce::ValueTree& soundSource);

/** The instruments the sound source chokes, in order, each once. */
juce::StringArray chokeTargets (const juce::ValueTree& soundSource);

/** Removes the send, then its `ACTION` when that is left empty. */
void removeChokeSend (juce::ValueTree send, juce::UndoManager* undoManager);

/** The `SOUND_SOURCE` of the root's instrument with that id (the first
    `GROUP` child whose first sound source has it), or invalid. */
juce::ValueTree findInstrument (const juce::ValueTree& root, const juce::String& id);

/** Makes instrument a choke (on) or stop choking (off) instrument b, then
    brings a's wiring in line with its targets: sends to nothing or to b (off)
    go, a missing send is added to a's first choke `ACTION` or to a new one
    just before the sound source. An instrument never chokes itself. */
void rewire (const juce::ValueTree& root, const juce::String& a, const juce::String& b, bool on,
             juce::UndoManager* undoManager);

/** True when instrument a of the root chokes b. */
bool chokes (const juce::ValueTree& root, const juce::String& a, const juce::String& b);

/** Turns the `cuts` lists of the instruments of every `PLUGIN` in the tree
    into wiring, without undo; ids of instruments that are not there go. */
void restoreFromCuts (const juce::ValueTree& tree);
} // namespace klom::instrument_chokes

namespace klom
{
/** Removes an instrument's links to the rest of the map from a tree, without
    undo: `outputBus`, `cuts` and `cutBlock` of its sound sources, choke sends
    and the actions they leave empty. */
void stripInstrumentLinks (juce::ValueTree tree);
} // namespace klom
