#pragma once

// The editor probe's view of the library's sample browser: its scope, view,
// location text, picks, and the sections and items of its list in editor
// pixels as scrolled now.

#include "plugin/editor/shell/PluginEditor.h"
#include "ui_toolkit/look/Type.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vq_probe
{
/** samples -> VQ_SAMPLES <scope> <list view>, then tab-separated: the location
    as painted, the picked files' names joined by | (or -), and per section
    "#<title as painted>" followed by its items as "<kind> <x> <y> <w> <h>
    <count> <name>" (kind s sample, f folder, r root, m missing root, F and U
    the home tiles, a the add tile). */
inline juce::String describeSamples (PluginEditor& editor)
{
    auto& browser = editor.mainLayer.libraryPanel.sampleBrowser;
    const auto font = klomui::font (klomui::Text::caption, false);
    juce::StringArray names;

    for (const auto& file : browser.picked)
        names.add (file.fromLastOccurrenceOf ("/", false, false));

    juce::String line = "VQ_SAMPLES " + juce::String (browser.scope) + " " + juce::String (browser.listView ? 1 : 0);
    line << "\t"
         << SampleBrowser::shortenedLocation (browser.locationText(), font, browser.locationTextArea.getWidth());
    line << "\t" << (names.isEmpty() ? juce::String ("-") : names.joinIntoString ("|"));

    size_t at = 0;

    for (const auto& section : browser.sections)
    {
        line << "\t#" << section.title.toUpperCase();

        for (const auto& item : section.items)
        {
            const auto bounds = at < browser.itemBounds.size()
                                    ? editor.getLocalArea (&browser.content, browser.itemBounds[at])
                                    : juce::Rectangle<int>();
            ++at;
            const auto kind = item.isAddTile    ? "a"
                              : item.kind == 1  ? "F"
                              : item.kind == 2  ? "U"
                              : item.isSample() ? "s"
                              : item.missing    ? "m"
                              : item.isRoot     ? "r"
                                                : "f";
            line << "\t" << kind << " " << bounds.getX() << " " << bounds.getY() << " " << bounds.getWidth() << " "
                 << bounds.getHeight() << " " << item.count << " " << item.name;
        }
    }

    return line;
}

/** samples type TEXT -> VQ_OK: each character to the search field's own key
    handling, as the window hands it on while the field has the keys. The
    display's focus, which windows of other tests may take, plays no part. */
inline juce::String typeIntoSampleSearch (PluginEditor& editor, const juce::String& text)
{
    auto& field = editor.mainLayer.libraryPanel.sampleBrowser.searchField;

    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        field.keyPressed (juce::KeyPress ((int)c, juce::ModifierKeys(), c));
    }

    // The field tells of its change through the message loop.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    return "VQ_OK";
}
} // namespace vq_probe
