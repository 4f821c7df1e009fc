#pragma once

#include "plugin/editor/drag/PadSectionTools.h"
#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include "plugin/editor/InstanceEditorFixture.h"
#include "plugin/processor/MapBuilder.h"

#include <algorithm>

namespace pad_sections_test
{
/** The tree as text with every node's properties sorted, so that two trees
    that differ only in property order read the same. The pads' `silent`
    marks are left out: the session sets them after each edit, outside undo. */
inline juce::String canonicalText (const juce::ValueTree& tree, int depth = 0)
{
    juce::StringArray properties;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (tree.getPropertyName (i) != juce::Identifier ("silent"))
            properties.add (tree.getPropertyName (i).toString() + "=" + tree[tree.getPropertyName (i)].toString());

    properties.sort (false);
    auto text = juce::String::repeatedString (" ", depth) + tree.getType().toString() + " " +
                properties.joinIntoString (" ") + "\n";

    for (const auto& child : tree)
        text << canonicalText (child, depth + 1);

    return text;
}

/** Runs the message loop until everything posted before this call has run. */
inline void drainMessages()
{
    auto done = std::make_shared<bool> (false);
    juce::MessageManager::callAsync ([done] { *done = true; });

    for (int i = 0; i < 500 && !*done; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

/** The editor's inspector over the instance's own element, emptied of
    instruments; each test puts its own there. */
struct PadSectionsFixture : klom_test::InstanceEditorFixture
{
    void SetUp() override
    {
        InstanceEditorFixture::SetUp();
        plugin = klom_test::ownPlugin (*instance);

        for (int i = plugin.getNumChildren(); --i >= 0;)
            if (plugin.getChild (i).hasType (vq_touchfield::IDs::GROUP))
                plugin.removeChild (i, nullptr);

        instance->userMessageHook = [this] (const juce::String& text) { notices.add (text); };
    }

    void TearDown() override
    {
        instance->userMessageHook = nullptr;
        InstanceEditorFixture::TearDown();
    }

    InspectorPanel& panel() { return editor->mainLayer.inspector; }
    juce::UndoManager& undo() { return instance->undoManager; }

    void add (const klom_test::GroupBuilder& builder) { plugin.appendChild (builder.build(), nullptr); }

    /** Call after the map is built: the steps that follow are the test's own. */
    void startRecording()
    {
        undo().clearUndoHistory();
        notices.clear();
        before = canonicalText (plugin);
    }

    juce::ValueTree kitOf (const juce::String& id)
    {
        return panel().soundSourceById (id).getChildWithName (klom::SoundIDs::KIT);
    }

    juce::ValueTree soundOn (const juce::String& id, int note) { return klom::kitSoundWithNote (kitOf (id), note); }

    juce::String pathOn (const juce::String& id, int note)
    {
        return soundOn (id, note)[klom::SoundIDs::samplePath].toString();
    }

    std::vector<int> notesOf (int padId, int gesture)
    {
        return klom::pad_gesture_edit::gestureNotes (panel().padNodeById (padId), gesture);
    }

    int soundCount (const juce::String& id) { return kitOf (id).getNumChildren(); }

    /** Undoes the given number of steps and checks that the map reads as before. */
    void expectUndoRestores (int steps, const juce::String& name)
    {
        for (int i = 0; i < steps; ++i)
            EXPECT_TRUE (undo().undo()) << name;

        EXPECT_EQ (canonicalText (plugin), before) << name;
    }

    juce::ValueTree plugin;
    juce::String before;
    juce::StringArray notices;
};
} // namespace pad_sections_test
