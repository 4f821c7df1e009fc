/*
 * Gives the tests a small instrument and a tab on it, in two steps: build makes the tree and
 * makeTab puts a new tab on it. The tree can be changed in between, for example to give a sound a
 * wider range of notes. Messages to the user and reported changes are collected over the whole
 * test, across several tabs.
 */
#pragma once

#include "plugin/editor/sound_editing/SoundsTab.h"

#include "SoundEditingWorld.h"

namespace sound_editing_test
{
/** A detached instrument (GROUP > SOUND_SOURCE > KIT) of `count` sounds on
    notes 0.., sound ids 1.., with one pad whose Touch plays note 0 and whose
    Left edge plays note 1, and a sounds tab of the given presentation. */
struct SoundsTabWorld : public SoundEditingWorld
{
    // The base class sets up first, then the hook is placed on its instance.
    void SetUp() override
    {
        SoundEditingWorld::SetUp();
        messages.clear();
        instance->userMessageHook = [this] (const juce::String& text) { messages.add (text); };
    }

    void TearDown() override
    {
        // The tab was made with a reference to the instance, so it goes before the base class
        // tears down.
        tab.reset();
        SoundEditingWorld::TearDown();
    }

    // Builds without an undo manager, so nothing here becomes an undo step. Without a kit, count
    // has no effect. A tab that already exists keeps its old tree until makeTab is called.
    juce::ValueTree build (int count, bool withKit = true)
    {
        group = juce::ValueTree::fromXml ("<GROUP groupId=\"0\"><PAD widgetId=\"5\"><TOUCH><NOTE note=\"0\"/></TOUCH>"
                                          "<LEFT><NOTE note=\"1\"/></LEFT></PAD>"
                                          "<SOUND_SOURCE id=\"inst_1\"/></GROUP>");
        // A child does not keep its parent alive, so group is held as a member too; otherwise
        // source would lose its pad and its parent.
        source = group.getChildWithName ("SOUND_SOURCE");

        if (withKit)
        {
            juce::ValueTree kit ("KIT");

            for (int i = 0; i < count; ++i)
            {
                juce::ValueTree sound ("SOUND");
                sound.setProperty ("soundId", i + 1, nullptr);
                sound.setProperty ("name", "S" + juce::String (i + 1), nullptr);
                sound.setProperty ("minNote", i, nullptr);
                sound.setProperty ("maxNote", i, nullptr);
                sound.setProperty ("playbackRootNote", i, nullptr);
                kit.appendChild (sound, nullptr);
            }

            source.appendChild (kit, nullptr);
        }

        return source;
    }

    void makeTab (bool asTiles, int width = 400)
    {
        // Replaces the former tab along with any callbacks a test had set on it.
        tab = std::make_unique<SoundsTab> (*instance);
        tab->tiles = asTiles;
        tab->editorOnly = !asTiles;
        tab->onChanged = [this] { ++changes; };
        tab->refresh();
        tab->setSoundSource (source, juce::Colours::orange);
        // The height depends on the sounds, so it is asked for after the source is set. An empty
        // kit of tiles measures 0, which is raised to 1.
        tab->setSize (width, std::max (1, tab->heightForWidth (width)));
    }

    // Looked up at each call, so a KIT that the tab adds later is found; without one the tree is
    // invalid.
    juce::ValueTree kit() { return source.getChildWithName ("KIT"); }
    juce::ValueTree soundAt (int i) { return kit().getChild (i); }

    juce::StringArray names()
    {
        juce::StringArray list;

        for (const auto& sound : kit())
            list.add (sound["name"].toString() + "@" + sound["minNote"].toString());

        return list;
    }

    juce::ValueTree group, source;
    std::unique_ptr<SoundsTab> tab;
    juce::StringArray messages;
    int changes = 0;
};
} // namespace sound_editing_test
