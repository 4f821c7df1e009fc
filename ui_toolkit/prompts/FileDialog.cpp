/*
 * Shows file dialogs and returns the choice through a callback, either from an installed handler
 * or from a JUCE file chooser. The chooser path is asynchronous: each chooser is parked in a
 * static list while its dialog is open, and a message posted from its answer removes it. All of
 * this state is touched without locks, so it belongs to the message thread.
 */
#include "ui_toolkit/prompts/FileDialog.h"

#include "ui_toolkit/prompts/DesktopOpener.h"

#include <memory>
#include <vector>

namespace klomui
{
namespace
{
    FileDialogHandler& installedHandler()
    {
        static FileDialogHandler handler;
        return handler;
    }

    int flagsFor (FileDialogRequest::Kind kind)
    {
        using Flags = juce::FileBrowserComponent::FileChooserFlags;

        switch (kind)
        {
        case FileDialogRequest::Kind::openFiles:
            return Flags::openMode | Flags::canSelectFiles | Flags::canSelectMultipleItems;
        case FileDialogRequest::Kind::saveFile:
            return Flags::saveMode | Flags::canSelectFiles | Flags::warnAboutOverwriting;
        case FileDialogRequest::Kind::chooseFolder:
            return Flags::openMode | Flags::canSelectDirectories;
        case FileDialogRequest::Kind::openFile:
            // Leaves the switch for the plain single-file flags below, which also serve a kind
            // outside the enum.
            break;
        }

        return Flags::openMode | Flags::canSelectFiles;
    }

    /** A chooser must outlive its asynchronous dialog; the open ones are kept
        here and let go once they have answered. */
    std::vector<std::unique_ptr<juce::FileChooser>>& openChoosers()
    {
        static std::vector<std::unique_ptr<juce::FileChooser>> choosers;
        return choosers;
    }

    void showDesktopDialog (const FileDialogRequest& request, FileDialogResult onResult)
    {
        auto& choosers = openChoosers();
        choosers.push_back (
            std::make_unique<juce::FileChooser> (request.title, request.initial, request.patterns, true));
        // The raw pointer stays good when the list grows, because the list moves only the owning
        // pointers and not the choosers. It also serves as the key for finding this entry later.
        auto* chooser = choosers.back().get();

        chooser->launchAsync (flagsFor (request.kind),
                              [chooser, onResult = std::move (onResult)] (const juce::FileChooser& done)
                              {
                                  // A copy, so the filter below can change it and the answer does
                                  // not depend on the chooser's own list.
                                  auto results = done.getResults();
                                  // Blank entries are dropped, so a dialog that yields nothing but
                                  // those reports an empty array, the same as a cancel.
                                  results.removeIf ([] (const juce::File& file) { return file == juce::File(); });

                                  // Let go of the chooser after its callback has returned.
                                  juce::MessageManager::callAsync (
                                      [chooser]
                                      {
                                          // The pointer is only compared here, never followed, so
                                          // an entry that has already gone simply matches nothing.
                                          auto& open = openChoosers();
                                          open.erase (std::remove_if (open.begin(), open.end(),
                                                                      [chooser] (const auto& kept)
                                                                      { return kept.get() == chooser; }),
                                                      open.end());
                                      });

                                  // The callback may be empty, in which case the choice is dropped
                                  // but the chooser is still released.
                                  if (onResult)
                                      onResult (results);
                              });
    }
} // namespace

void showFileDialog (const FileDialogRequest& request, FileDialogResult onResult)
{
    // Only one branch runs, so onResult is moved once. An empty handler tests false and leads to
    // the desktop dialog.
    if (auto& handler = installedHandler())
        handler (request, std::move (onResult));
    else
        showDesktopDialog (request, std::move (onResult));
}

void setFileDialogHandler (FileDialogHandler handler) { installedHandler() = std::move (handler); }

void openInFileManager (const juce::File& folder)
{
    // Keeps a plain file from reaching the opener, which would start the file's default
    // application instead of a file manager.
    if (!folder.isDirectory())
        return;

    openWithDesktop (folder.getFullPathName());
}
} // namespace klomui
