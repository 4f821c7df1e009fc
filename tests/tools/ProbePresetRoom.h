#pragma once

// The editor probe's view of the preset room (its rows, parts and caption)
// and, when started with --dialogs, its own answers to file dialogs:
//
//   room        -> VQ_ROOM <shown 0|1> <list source> <sort mode> <selected row> <current index> <tempo override>,
//                  then a tab and each row's name (the unsaved row's followed by "*")
//   roomparts   -> VQ_PARTS, then a tab and "<name> <x> <y> <w> <h>" for factory, user, az, newest, liked,
//                  search and list (editor pixels)
//   caption     -> VQ_CAPTION <the stage's caption>
//   chooser     -> VQ_CHOOSER <title>|<initial file or folder>|<patterns> of the dialog waiting, else VQ_NONE
//   choose PATH -> answers it with that file ("-" cancels) -> VQ_OK

#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/prompts/FileDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

namespace vq_probe
{
class PresetRoomDriver
{
public:
    /** Puts the probe's own dialog into the file-dialog seam. */
    void answerDialogs()
    {
        klomui::setFileDialogHandler (
            [this] (const klomui::FileDialogRequest& request, klomui::FileDialogResult result)
            {
                // A new dialog replaces one still waiting, which counts as cancelled.
                if (auto previous = std::exchange (pending, nullptr))
                    previous ({});

                waiting = request;
                pending = std::move (result);
            });
    }

    /** Answers one command, or an empty string when it is not one of these. */
    juce::String handle (PluginEditor* editor, const juce::StringArray& words, const juce::String& rest)
    {
        const auto& command = words[0];

        if (command == "chooser")
            return pending == nullptr ? juce::String ("VQ_NONE")
                                      : "VQ_CHOOSER " + waiting.title + "|" + waiting.initial.getFullPathName() + "|" +
                                            waiting.patterns;

        if (command == "choose")
        {
            if (pending == nullptr)
                return "VQ_ERROR no dialog waits";

            auto result = std::exchange (pending, nullptr);
            result (rest == "-" ? juce::Array<juce::File>() : juce::Array<juce::File> ({juce::File (rest)}));
            return "VQ_OK";
        }

        if (command != "room" && command != "roomparts" && command != "caption")
            return {};

        if (editor == nullptr)
            return "VQ_ERROR the editor is not open";

        auto& room = editor->presetRoom;

        if (command == "caption")
            return "VQ_CAPTION " + room.captionText();

        if (command == "room")
        {
            auto tempo =
                juce::String (editor->getAudioProcessor() != nullptr
                                  ? dynamic_cast<PluginProcessor&> (*editor->getAudioProcessor()).tempoOverride.load()
                                  : 0.0,
                              3);

            if (tempo.containsChar ('.'))
                tempo = tempo.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

            juce::String text ("VQ_ROOM");
            text << " " << (room.isVisible() ? 1 : 0) << " " << room.listSource << " " << room.sortMode << " "
                 << room.selectedRow << " " << room.currentIndex() << " " << tempo;

            for (const auto& entry : room.entries)
                text << "\t" << entry.name << (entry.unsaved ? "*" : "");

            return text;
        }

        juce::String text ("VQ_PARTS");
        const auto part = [&] (const char* name, juce::Component& component, juce::Rectangle<int> area)
        {
            const auto r = editor->getLocalArea (&component, area);
            text << "\t" << name << " " << r.getX() << " " << r.getY() << " " << r.getWidth() << " " << r.getHeight();
        };
        part ("factory", room.sourceSwitch, room.sourceSegment (0));
        part ("user", room.sourceSwitch, room.sourceSegment (1));
        part ("az", room.sortTabs, room.sortTab (0));
        part ("newest", room.sortTabs, room.sortTab (1));
        part ("liked", room.sortTabs, room.sortTab (2));
        part ("search", room.searchField, room.searchField.getLocalBounds());
        part ("list", room.list, room.list.getLocalBounds());
        return text;
    }

private:
    klomui::FileDialogRequest waiting;
    klomui::FileDialogResult pending;
};
} // namespace vq_probe
