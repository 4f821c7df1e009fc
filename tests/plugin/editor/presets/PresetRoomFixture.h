/*
 * Sets up a preset room on temporary folders and builds the preset files and instrument trees that
 * its tests load. Setup runs the base fixture first, then creates the preset folders and gives the
 * room ratings of its own.
 */
#pragma once

#include "plugin/editor/presets/PresetRoom.h"
#include "plugin/model/IDs.h"

#include "plugin/editor/InstanceEditorFixture.h"

/** An instance and its editor with the preset room, on fresh user roots, and
    helpers that write preset files with a tempo and instruments. */
struct PresetRoomFixture : public klom_test::InstanceEditorFixture
{
    void SetUp() override
    {
        InstanceEditorFixture::SetUp();

        /* A failed assertion in the base setup only leaves that function, so without this check
           the code below could use an instance that was never made. */
        if (HasFatalFailure())
            return;

        instance->userFolder.createDirectory();
        instance->factoryFolder.createDirectory();
        /* Ratings go to the temporary root and start from an empty tree, so a test neither reads
           nor changes a user's own. */
        room().ratingsFile = roots.temp / "presetRatings.xml";
        room().ratings = juce::ValueTree ("PRESET_RATINGS");
    }

    PresetRoom& room() { return editor->presetRoom; }

    /** An instrument tree with a name, a type, a colour (empty: none) and pads. */
    static juce::ValueTree instrument (const juce::String& name, const juce::String& type, const juce::String& colour,
                                       int pads)
    {
        juce::ValueTree tree ("KLOM_INSTRUMENT"), layout ("LAYOUT"), group ("GROUP"), source ("SOUND_SOURCE");
        tree.setProperty ("version", 1, nullptr);
        layout.setProperty ("origin", "center", nullptr);
        layout.setProperty ("anchor", "0.5 0.5", nullptr);
        tree.appendChild (layout, nullptr);
        source.setProperty ("id", "inst_1", nullptr);
        source.setProperty ("name", name, nullptr);
        source.setProperty ("type", type, nullptr);

        /* Left out rather than written empty, so that readers meet a missing colour. Name and type
           are written even when empty. */
        if (colour.isNotEmpty())
            source.setProperty ("color", colour, nullptr);

        group.appendChild (source, nullptr);

        for (int i = 0; i < pads; ++i)
        {
            juce::ValueTree pad ("PAD");
            pad.setProperty ("widgetId", i + 1, nullptr);
            /* Pads are 0.1 wide and stand edge to edge in one row: the third begins at 0.2, and
               ten fill the range from 0 to 1. */
            pad.setProperty ("x", 0.1 * i, nullptr);
            pad.setProperty ("y", 0.1, nullptr);
            pad.setProperty ("width", 0.1, nullptr);
            pad.setProperty ("height", 0.1, nullptr);
            group.appendChild (pad, nullptr);
        }

        tree.appendChild (group, nullptr);
        return tree;
    }

    /** A preset file: `KLOM` with a `SURFACE` of that tempo (none when 0). */
    static juce::File writePreset (const juce::File& file, double bpm, std::vector<juce::ValueTree> instruments = {})
    {
        juce::ValueTree preset (klom::IDs::KLOM), surface (klom::IDs::SURFACE);

        if (bpm != 0.0)
            surface.setProperty (klom::IDs::bpm, bpm, nullptr);

        for (auto& i : instruments)
            surface.appendChild (i, nullptr);

        preset.appendChild (surface, nullptr);
        file.getParentDirectory().createDirectory();
        file.replaceWithText (preset.toXmlString());
        return file;
    }

    juce::StringArray names()
    {
        juce::StringArray out;

        /* An unsaved entry gets a star, so "Kick" would be listed as "Kick*". The room's order is
           kept. */
        for (const auto& e : room().entries)
            out.add (e.name + (e.unsaved ? "*" : ""));

        return out;
    }
};
