/*
 * Answers text commands about the open editor, each with one reply line. Instrument names are read
 * straight from the inspector, while popup commands look up the open call-out afresh each time and
 * read or drive its first child. Clicks and keys are followed by a short run of the message loop,
 * so that their effects have a chance to land before the reply. An empty reply leaves the command
 * to another handler.
 */
#pragma once

// The editor probe's view of the inspector's instrument rows (the names they
// draw) and of an open call-out (the gesture-slot chooser among them): its
// content, real clicks and keys through its window, and the chooser's cells.

#include "ProbeEditorDriver.h"
#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/editor/slots/SlotChooserPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <cxxabi.h>

namespace vq_probe
{
class InspectorRowsDriver
{
public:
    /** Answers one command, or an empty string when it is not one of these. */
    juce::String handle (PluginEditor* editor, EditorDriver& driver, const juce::StringArray& words,
                         const juce::String& rest)
    {
        const auto& command = words[0];

        if (command == "names")
        {
            if (editor == nullptr)
                return "VQ_ERROR the editor is not open";

            auto& panel = editor->mainLayer.inspector;
            juce::String answer ("VQ_NAMES");

            for (const auto& id : panel.poolIds)
                answer << "\t" << id << "=" << panel.instrumentRowName (id);

            return answer;
        }

        if (command != "popup")
            return {};

        auto* box = openCallOut();

        if (box == nullptr || box->getNumChildComponents() == 0)
            return "VQ_NONE";

        auto* content = box->getChildComponent (0);
        // StringArray gives an empty string for an index out of range, so a bare "popup" gets the
        // class and size, and missing coordinates further down read as 0.
        const auto& what = words[1];

        if (what.isEmpty())
            return "VQ_POPUP " + className (*content) + " " + juce::String (content->getWidth()) + " " +
                   juce::String (content->getHeight());

        if (what == "click")
        {
            // The coordinates are relative to the content, but the driver is handed the box: with
            // the content at 10,15 in the box, a click at 5,5 goes to 15,20.
            const juce::Point<float> at (words[2].getFloatValue(), words[3].getFloatValue());
            const auto answer = driver.pointer (*box, "click", box->getLocalPoint (content, at));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            return answer;
        }

        if (what == "type" || what == "key")
        {
            auto* peer = box->getPeer();

            if (peer == nullptr)
                return "VQ_ERROR no window";

            // Taken from the unsplit text so that spaces inside it survive; only the leading ones
            // are dropped.
            const auto text = rest.fromFirstOccurrenceOf (what, false, false).trimStart();

            if (what == "key")
            {
                const auto key = juce::KeyPress::createFromDescription (text);

                if (!key.isValid())
                    return "VQ_ERROR unknown key " + text;

                peer->handleKeyPress (key);
            }
            else
            {
                // Key code 0 with the character as text sends plain typing, one press per
                // character.
                for (auto c : text)
                    peer->handleKeyPress (juce::KeyPress (0, juce::ModifierKeys(), c));
            }

            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            return "VQ_OK";
        }

        if (what == "cell")
        {
            auto* chooser = dynamic_cast<klom::gesture_samples::SlotChooserPanel*> (content);

            if (chooser == nullptr)
                return "VQ_NONE";

            // Gesture and layer must both match; the reply gives x, y, width and height.
            for (const auto& cell : chooser->cells)
                if (cell.gesture == words[2].getIntValue() && cell.layer == words[3].getIntValue())
                    return "VQ_CELL " + juce::String (cell.area.getX()) + " " + juce::String (cell.area.getY()) + " " +
                           juce::String (cell.area.getWidth()) + " " + juce::String (cell.area.getHeight());

            return "VQ_NONE";
        }

        return "VQ_ERROR unknown popup command " + what;
    }

private:
    // Searches from the highest index down, so with several call-outs open the last in the
    // desktop's list wins.
    static juce::CallOutBox* openCallOut()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (desktop.getComponent (i)))
                return box;

        return nullptr;
    }

    // The demangled buffer is allocated with malloc and must go to free, after the String has
    // copied it; free accepts null. If demangling fails the raw name is used.
    // "klom::gesture_samples::SlotChooserPanel" becomes "SlotChooserPanel".
    static juce::String className (juce::Component& component)
    {
        int status = 0;
        const auto* raw = typeid (component).name();
        char* demangled = abi::__cxa_demangle (raw, nullptr, nullptr, &status);
        const juce::String name (status == 0 && demangled != nullptr ? demangled : raw);
        std::free (demangled);
        return name.fromLastOccurrenceOf ("::", false, false);
    }
};
} // namespace vq_probe
