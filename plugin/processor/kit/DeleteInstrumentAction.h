#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

class PluginProcessor;

namespace klom
{
/** The undoable deletion of an instrument file of the library: performing it
    moves the file to the trash file (its folder created first), undoing it
    moves it back into the home folder under its name, or under "Name 2.ext"
    and so on when that name has been taken meanwhile. Both answer false when
    the file to move is missing or the move fails; an existing file is never
    replaced. Each success tells the processor's library listing and its
    library hook. Perform it through the processor's undo manager. */
std::unique_ptr<juce::UndoableAction> makeDeleteInstrumentAction (PluginProcessor& processor, const juce::File& file,
                                                                  const juce::String& fileName,
                                                                  const juce::File& trashFile,
                                                                  const juce::File& homeFolder);
} // namespace klom
