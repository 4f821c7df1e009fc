/*
 * Passes the processor's choke calls straight to the functions in instrument_chokes, so what a
 * choke looks like in the tree is decided there and nowhere here. The queries are const. Rewiring
 * and removal hand on the caller's undo manager, so the caller decides which history records the
 * edit; removeInstrument, for one, passes the processor's own.
 */
#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/kit/InstrumentChokes.h"

namespace chokes = klom::instrument_chokes;

void PluginProcessor::restoreInstrumentChokes (const juce::ValueTree& state) { chokes::restoreFromCuts (state); }

void PluginProcessor::rewireInstrumentChokes (const juce::ValueTree& root, const juce::String& a, const juce::String& b,
                                              bool on, juce::UndoManager* undo)
{
    chokes::rewire (root, a, b, on, undo);
}

juce::StringArray PluginProcessor::instrumentChokeTargets (const juce::ValueTree& soundSource) const
{
    return chokes::chokeTargets (soundSource);
}

std::vector<juce::ValueTree> PluginProcessor::instrumentChokeSends (const juce::ValueTree& soundSource) const
{
    return chokes::chokeSends (soundSource);
}

juce::String PluginProcessor::chokeSendTarget (const juce::ValueTree& send) const
{
    return chokes::chokeSendTarget (send);
}

void PluginProcessor::removeChokeSend (juce::ValueTree send, juce::UndoManager* undo)
{
    chokes::removeChokeSend (send, undo);
}

bool PluginProcessor::instrumentChokesOf (const juce::ValueTree& root, const juce::String& a,
                                          const juce::String& b) const
{
    return chokes::chokes (root, a, b);
}
