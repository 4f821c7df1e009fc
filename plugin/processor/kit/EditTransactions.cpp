#include "plugin/processor/PluginProcessor.h"

void PluginProcessor::runEditTransaction (const juce::String& name, const std::function<void()>& edit)
{
    undoManager.beginNewTransaction (name);

    {
        // The session rebuilds once, when the outermost scope ends, even if the edit throws.
        const ScopedSessionEdit scope (*this);
        edit();
    }

    // Later changes that name no transaction of their own must not join this one.
    undoManager.beginNewTransaction();
}
