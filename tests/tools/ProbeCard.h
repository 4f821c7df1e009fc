#pragma once

// The editor probe's look at the open instrument card:
//
//   tagpanel    opens the open card's kit tag panel as the kit row's tag selector does, anchored
//               on the kit row's menu button -> VQ_OK | VQ_NONE (no open card)
//   tagrows     the rows of the open tag panel's list in order, then its "No tag" row
//               -> VQ_TAGROWS\t<t|-> <label>...\t<t|-> No tag | VQ_NONE
//   engines     -> VQ_ENGINES\t<instrument id> <audible 0|1>... per sampler engine, sorted by id

#include "plugin/editor/instrument_card/KitTagPanel.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>

namespace vq_probe
{
namespace card_detail
{
    inline KitTagPanel* openPanel()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            std::vector<juce::Component*> stack{desktop.getComponent (i)};

            while (!stack.empty())
            {
                auto* c = stack.back();
                stack.pop_back();

                if (auto* panel = dynamic_cast<KitTagPanel*> (c))
                    return panel;

                for (auto* child : c->getChildren())
                    stack.push_back (child);
            }
        }

        return nullptr;
    }
} // namespace card_detail

inline juce::String answerCard (PluginEditor* editor, PluginProcessor& processor, const juce::StringArray& words)
{
    const auto& command = words[0];

    if (command == "engines")
    {
        juce::StringArray lines;
        {
            const std::lock_guard lock (processor.enginesLock);

            for (const auto& [id, engine] : processor.engines)
                lines.add (id + " " + (engine->controls.audible.load() ? "1" : "0"));
        }
        lines.sort (false);
        return "VQ_ENGINES" + (lines.isEmpty() ? juce::String() : "\t" + lines.joinIntoString ("\t"));
    }

    if (command == "tagrows")
    {
        auto* panel = card_detail::openPanel();
        return panel == nullptr ? juce::String ("VQ_NONE")
                                : "VQ_TAGROWS\t" + panel->describeRows().joinIntoString ("\t");
    }

    if (command != "tagpanel")
        return {};

    if (editor == nullptr || editor->mainLayer.inspector.pageCard == nullptr)
        return "VQ_NONE";

    // The grid form hides the tag selector: the panel opens as the selector
    // opens it, pointing at the kit row's menu button, which stays shown.
    auto& row = editor->mainLayer.inspector.pageCard->kitRow;
    row.showTagPanel (row.menuButton);
    return "VQ_OK";
}
} // namespace vq_probe
