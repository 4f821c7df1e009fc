/*
 * Moves a library instrument file to a trash file and back as one undoable action. perform() and
 * undo() mirror each other: each checks that its source is there, moves it without replacing
 * anything, and only then announces the change through libraryChanged(). They share `file`, which
 * undo() updates so that a redo moves the file that was really restored.
 */
#include "plugin/processor/kit/DeleteInstrumentAction.h"

#include "plugin/processor/PluginProcessor.h"

#include <mutex>

namespace
{
/** A move that never replaces what is already at the target. */
bool moveWithoutReplacing (const juce::File& from, const juce::File& to)
{
    // juce::File::moveFileTo replaces an existing target, so the check has to come first. exists()
    // also catches a folder of that name.
    if (to.exists())
        return false;

    return from.moveFileTo (to);
}

class DeleteInstrumentAction : public juce::UndoableAction
{
public:
    DeleteInstrumentAction (PluginProcessor& processorToUse, const juce::File& fileToDelete,
                            const juce::String& nameInLibrary, const juce::File& trash, const juce::File& home)
        : processor (processorToUse)
        , file (fileToDelete)
        , fileName (nameInLibrary)
        , trashFile (trash)
        , homeFolder (home)
    {
    }

    ~DeleteInstrumentAction() override = default;

    bool perform() override
    {
        if (!isPlainFile (file))
            return false;

        trashFile.getParentDirectory().createDirectory();

        if (!moveWithoutReplacing (file, trashFile))
            return false;

        libraryChanged();
        return true;
    }

    bool undo() override
    {
        if (!isPlainFile (trashFile))
            return false;

        auto target = homeFolder.getChildFile (fileName);

        // With "Kick.instrument.xml" and "Kick 2.instrument.xml" both taken, the loop stops at n =
        // 3. Each try starts from the original name, so numbers never pile up as in "Kick 2 3".
        for (int n = 2; target.existsAsFile(); ++n)
            target = homeFolder.getChildFile (numberedName (n));

        if (!moveWithoutReplacing (trashFile, target))
            return false;

        file = target;
        libraryChanged();
        return true;
    }

private:
    /** "Kick 2.instrument.xml" for "Kick.instrument.xml"; a name without an
        extension just gains the number. */
    juce::String numberedName (int n) const
    {
        if (!fileName.containsChar ('.'))
            return fileName + " " + juce::String (n);

        // Splitting at the first dot keeps a double extension whole; the last dot would give
        // "Kick.instrument 2.xml".
        return fileName.upToFirstOccurrenceOf (".", false, false) + " " + juce::String (n) + "." +
               fileName.fromFirstOccurrenceOf (".", false, false);
    }

    static bool isPlainFile (const juce::File& f) { return f.getFullPathName().isNotEmpty() && f.existsAsFile(); }

    void libraryChanged()
    {
        {
            // The lock ends with this inner scope, before the hook runs: std::mutex is not
            // recursive, so a hook that takes the same lock on this thread would otherwise hang.
            const std::lock_guard<std::mutex> lock (processor.instrumentLibraryLock);
            processor.instrumentLibraryCacheValid = false;
        }

        if (processor.onInstrumentLibraryChanged)
            processor.onInstrumentLibraryChanged();
    }

    PluginProcessor& processor;
    juce::File file;
    juce::String fileName;
    juce::File trashFile;
    juce::File homeFolder;
};
} // namespace

namespace klom
{
std::unique_ptr<juce::UndoableAction> makeDeleteInstrumentAction (PluginProcessor& processor, const juce::File& file,
                                                                  const juce::String& fileName,
                                                                  const juce::File& trashFile,
                                                                  const juce::File& homeFolder)
{
    return std::make_unique<DeleteInstrumentAction> (processor, file, fileName, trashFile, homeFolder);
}
} // namespace klom
