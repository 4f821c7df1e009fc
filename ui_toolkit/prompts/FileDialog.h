#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace klomui
{
/** What a file dialog asks the user for. */
struct FileDialogRequest
{
    enum class Kind
    {
        openFile,
        openFiles,
        saveFile,
        chooseFolder
    };

    juce::String title;
    /** The file or folder the dialog starts at. */
    juce::File initial;
    /** Wildcards separated by ';' (as juce::FileChooser takes them); empty takes every file. */
    juce::String patterns;
    Kind kind = Kind::openFile;
};

/** The chosen files, folders or save target; empty when the user cancelled. */
using FileDialogResult = std::function<void (const juce::Array<juce::File>&)>;

/** Whatever shows dialogs: it must answer each request exactly once, on the
    message thread, possibly later. */
using FileDialogHandler = std::function<void (const FileDialogRequest&, FileDialogResult)>;

/** Every file dialog of the editor goes through here, so that tests and the
    editor probe can answer them instead of a user. The default shows the
    desktop's own dialog where there is one (zenity or kdialog), else JUCE's. */
void showFileDialog (const FileDialogRequest& request, FileDialogResult onResult);

/** Puts another handler in place of the desktop's dialogs; an empty one puts
    the default back. Message thread only. */
void setFileDialogHandler (FileDialogHandler handler);

/** Opens an existing folder in the desktop's file manager (nothing for
    anything else). The path is one argument of xdg-open, never part of a
    shell command. */
void openInFileManager (const juce::File& folder);
} // namespace klomui
