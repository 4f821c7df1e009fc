#pragma once

// The editor probe's look at the open instrument card:
//
//   tagpanel    opens the open card's kit tag panel as the kit row's tag selector does, anchored
//               on the kit row -> VQ_OK | VQ_NONE (no open card)
//   tagrows     the rows of the open tag panel's list in order, then its "No tag" row
//               -> VQ_TAGROWS\t<t|-> <label>...\t<t|-> No tag | VQ_NONE
//   engines     -> VQ_ENGINES\t<instrument id> <audible 0|1>... per sampler engine, sorted by id
//
// Until the kit row's own tag functions land, the panel opened here reads and toggles the
// current kit's `tag` itself (undo steps "Tag kit" / "Untag kit").

#include "plugin/editor/instrument_card/KitTagPanel.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/kit/KitPresets.h"
#include "plugin/processor/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <mutex>

namespace vq_probe
{
namespace card_detail
{
inline juce::StringArray tagsOf (const juce::ValueTree& kit)
{
    juce::StringArray tags;

    for (const auto& piece : juce::StringArray::fromTokens (kit.getProperty (klom::IDs::tag).toString(), ",", ""))
        if (const auto tag = KitTagPanel::normaliseTag (piece); tag.isNotEmpty())
            tags.add (tag);

    return tags;
}

inline void collectUsed (const juce::ValueTree& tree, juce::StringArray& tags)
{
    if (tree.hasType (klom::IDs::KIT_PRESET))
        tags = KitTagPanel::mergeTags (tags, tagsOf (tree));

    for (const auto& child : tree)
        collectUsed (child, tags);
}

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
        return panel == nullptr ? juce::String ("VQ_NONE") : "VQ_TAGROWS\t" + panel->describeRows().joinIntoString ("\t");
    }

    if (command != "tagpanel")
        return {};

    if (editor == nullptr || editor->mainLayer.inspector.pageCard == nullptr)
        return "VQ_NONE";

    auto& card = *editor->mainLayer.inspector.pageCard;
    auto instrument = card.instrument;
    const auto current = instrument.getChildWithName (klom::IDs::KITS).getProperty (klom::IDs::current).toString();
    const auto title = klom::kits::findKitPreset (instrument, current).isValid()
                           ? "Tags of \"" + current + "\""
                           : juce::String ("Tags for the kit you save next");

    juce::StringArray known;
    const auto file = klom::userDataFolder().getChildFile ("kitTags.txt");

    if (file.existsAsFile())
        known = KitTagPanel::mergeTags ({}, juce::StringArray::fromLines (file.loadFileAsString()));

    card_detail::collectUsed (processor.getSessionMap(), known);

    auto& undo = processor.undoManager;
    const auto kit = [instrument, current] { return klom::kits::findKitPreset (instrument, current); };
    KitTagPanel::show (
        card.kitRow, title, known, [kit] { return card_detail::tagsOf (kit()); },
        [kit, &undo] (const juce::String& tag)
        {
            auto preset = kit();

            if (!preset.isValid())
                return;

            auto tags = card_detail::tagsOf (preset);
            const bool had = tags.contains (tag, true);
            undo.beginNewTransaction (had ? "Untag kit" : "Tag kit");

            if (had)
                tags.removeString (tag, true);
            else
                tags.add (tag);

            if (tags.isEmpty())
                preset.removeProperty (klom::IDs::tag, &undo);
            else
                preset.setProperty (klom::IDs::tag, tags.joinIntoString (", "), &undo);

            undo.beginNewTransaction();
        },
        [kit, &undo]
        {
            auto preset = kit();

            if (!preset.isValid())
                return;

            undo.beginNewTransaction ("Tag kit");
            preset.removeProperty (klom::IDs::tag, &undo);
            undo.beginNewTransaction();
        });

    return "VQ_OK";
}
} // namespace vq_probe
