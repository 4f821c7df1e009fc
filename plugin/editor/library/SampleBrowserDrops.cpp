// Folders and sound files dropped on the sample browser from the desktop.

#include "plugin/editor/library/SampleBrowser.h"

#include "plugin/model/library/SampleIndex.h"
#include "plugin/processor/PluginProcessor.h"

#include <filesystem>

namespace
{
/** JUCE reads any mode with the folder bit as a folder, and a socket's mode has
    it: the file system's own answer is asked instead. */
bool isFolderOnDisk (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_directory (file.getFullPathName().toStdString(), error);
}

bool isSoundFile (const juce::File& file)
{
    return file.exists() && !isFolderOnDisk (file) && klom::SampleIndex::isSupportedFile (file);
}

/** A copy that fails when the source cannot be read: JUCE's own copy on this
    platform writes an empty file and reports success for a source it could
    not open (a socket, a file without read permission). */
bool copyReadable (const juce::File& source, const juce::File& target)
{
    juce::FileInputStream in (source);

    if (!in.openedOk())
        return false;

    bool copied = false;

    {
        juce::FileOutputStream out (target);

        if (out.failedToOpen())
            return false;

        copied = out.writeFromInputStream (in, -1) == source.getSize();
        out.flush();
        copied = copied && out.getStatus().wasOk();
    }

    if (!copied)
        target.deleteFile();

    return copied;
}
} // namespace

bool SampleBrowser::isInterestedInFileDrag (const juce::StringArray& files)
{
    return std::any_of (files.begin(), files.end(),
                        [] (const juce::String& path)
                        {
                            const auto file = fileOf (path);
                            return file != juce::File() && (isFolderOnDisk (file) || isSoundFile (file));
                        });
}

void SampleBrowser::fileDragEnter (const juce::StringArray&, int, int)
{
    if (fileDragOver)
        return;

    fileDragOver = true;
    floatingAddBar.repaint();
    repaint();
}

void SampleBrowser::fileDragExit (const juce::StringArray&)
{
    if (!fileDragOver)
        return;

    fileDragOver = false;
    floatingAddBar.repaint();
    repaint();
}

juce::File SampleBrowser::droppedSamplesFolder (const juce::File& importedSamples)
{
    const auto first = importedSamples.getChildFile ("Dropped samples");

    if (!first.exists())
        return first;

    for (int n = 2; n < 999; ++n)
        if (const auto next = importedSamples.getChildFile ("Dropped samples " + juce::String (n)); !next.exists())
            return next;

    return importedSamples.getChildFile ("Dropped samples 999");
}

juce::File SampleBrowser::freeCopyTarget (const juce::File& folder, const juce::String& fileName)
{
    const auto plain = folder.getChildFile (fileName);

    if (!plain.exists())
        return plain;

    const auto stem = plain.getFileNameWithoutExtension();
    const auto extension = plain.getFileExtension();

    for (int n = 2;; ++n)
        if (const auto next = folder.getChildFile (stem + " (" + juce::String (n) + ")" + extension); !next.exists())
            return next;
}

void SampleBrowser::filesDropped (const juce::StringArray& files, int x, int y)
{
    fileDragExit (files);

    bool folderDropped = false;
    juce::Array<juce::File> soundFiles;

    for (const auto& path : files)
    {
        const auto file = fileOf (path);

        if (file == juce::File())
            continue;

        if (isFolderOnDisk (file))
        {
            folderDropped = true;

            if (processor != nullptr && processor->sampleIndex.addFolder (file))
                pickNewFolderForDice (file);
        }
        else if (isSoundFile (file))
        {
            soundFiles.add (file);
        }
    }

    bool copy = false;

    if (!soundFiles.isEmpty() && searchText.isEmpty() && scope == folders && currentFolder.isEmpty())
    {
        const juce::Point<int> point (x, y);

        if (floatingAddBarShown && floatingAddBar.getBounds().contains (point))
            copy = true;
        else if (viewport.getBounds().contains (point))
        {
            const auto inList = content.getLocalPoint (this, point);
            const auto items = allItems();
            copy = true;

            for (size_t i = 0; i < itemBounds.size() && i < items.size(); ++i)
                if (itemBounds[i].contains (inList))
                {
                    copy = items[i]->isAddTile;
                    break;
                }
        }
    }

    if (copy)
        copyDroppedFiles (soundFiles);

    if (folderDropped || copy)
        setScope (folders);
}

void SampleBrowser::copyDroppedFiles (const juce::Array<juce::File>& soundFiles)
{
    if (onNotice)
        onNotice ({});

    const auto imported = userDataFolder.getChildFile ("Imported Samples");
    const auto target = droppedSamplesFolder (imported);
    const bool madeHere = !target.exists();

    if (!target.createDirectory())
    {
        if (onNotice)
            onNotice ("Could not make a folder for the sound files in " + imported.getFullPathName());

        return;
    }

    int copied = 0;

    for (const auto& file : soundFiles)
        if (copyReadable (file, freeCopyTarget (target, file.getFileName())))
            ++copied;

    if (copied > 0)
    {
        if (processor != nullptr && processor->sampleIndex.addFolder (target))
            pickNewFolderForDice (target);

        return;
    }

    // Only a folder this drop made goes again: a reused "Dropped samples 999"
    // may hold the files of earlier drops.
    if (madeHere)
        target.deleteRecursively();

    if (onNotice)
        onNotice ("Could not copy the sound files (are they readable?)");
}
