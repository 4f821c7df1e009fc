/*
 * Describes the open section of the settings room as text, finds a switch in the room by its
 * label, and writes the logo's mesh and look to a JSON file. settingsSections picks one of the
 * three by the first word. For a section, the component tree is walked and each known control adds
 * one tab-separated item, while containers only pass the walk on. The component tree is read and
 * never changed; the one thing written is the logo file.
 */
#pragma once

// The editor probe's view of the settings room's sections and of its tube
// logo: `section`, `switch LABEL` and `logo FILE`.

#include "plugin/editor/settings/SettingsRoom.h"
#include "plugin/editor/shell/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vq_probe
{
// Tabs separate the items of an answer and a line break would end it, so neither may stay in a
// text. "a", carriage return, line feed, "b" becomes a, backslash, n, b.
inline juce::String oneLine (const juce::String& text)
{
    return text.replace ("\r", "").replace ("\n", "\\n").replace ("\t", " ");
}

/** One item per showing component of a section body; frames that only hold
    others (rows, tracks, strips) are walked, a row's children left to right. */
inline void describeBody (juce::Component& c, juce::StringArray& out)
{
    // A component counts as showing only if its parents do too, so a hidden one ends the walk for
    // everything inside it.
    if (!c.isShowing())
        return;

    const auto on = [] (bool b) { return b ? juce::String ("1") : juce::String ("0"); };

    // Each match returns without looking at the component's children. A step therefore gives one
    // item with its text, and its prose is not listed again on its own.
    if (auto* step = dynamic_cast<SettingsRoom::HelpStep*> (&c))
        return out.add ("step " + juce::String (step->number) + " " + oneLine (step->prose.text));

    if (dynamic_cast<SettingsRoom::AppCodes*> (&c) != nullptr)
        return out.add ("codes");

    if (auto* prose = dynamic_cast<SettingsRoom::Prose*> (&c))
        return out.add ("text " + juce::String (prose->tone) + " " + oneLine (prose->text));

    if (auto* control = dynamic_cast<klomui::Switch*> (&c))
        return out.add ("switch " + on (control->on) + " " + control->label);

    if (auto* button = dynamic_cast<juce::TextButton*> (&c))
        return out.add ("button " + on (button->getToggleState()) + " " + button->getButtonText());

    if (auto* knob = dynamic_cast<Knob*> (&c))
        return out.add ("knob " + juce::String (knob->dial.getValue(), 2));

    if (auto* bar = dynamic_cast<klom::ux::SegmentBar*> (&c))
        return out.add ("segments " + juce::String (bar->selected) + " " + bar->captions.joinIntoString ("|"));

    if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
        return out.add ("notes " + oneLine (editor->getText()));

    // A copy of the child list, so the sort below changes the order of the answer and not the
    // z-order of the components.
    auto children = c.getChildren();

    // Child order need not be the order on screen. The sort is stable, so children with the same x
    // keep their child order.
    if ((bool)c.getProperties().getWithDefault ("klomui.isRow", false))
        std::stable_sort (children.begin(), children.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });

    for (auto* child : children)
        describeBody (*child, out);
}

// The answer is the section's title followed by a tab and an item for each control, or "VQ_SECTION
// -" when no section of the shown group is open.
inline juce::String sectionLine (PluginEditor& editor)
{
    auto& room = editor.settingsRoom;
    auto& group = room.helpShown ? room.helpGroup : room.settingsGroup;
    juce::String line ("VQ_SECTION ");

    for (auto& [body, header] : group.entries)
    {
        if (body != group.open)
            continue;

        line << header->getTitle();
        juce::StringArray items;

        // Starts at the body's children, so the body itself is never taken for an item.
        for (auto* child : body->getChildren())
            describeBody (*child, items);

        for (const auto& item : items)
            line << "\t" << item;

        return line;
    }

    return line + "-";
}

// Answers with the switch's rectangle in editor coordinates and its state, or VQ_NONE. The label
// must match exactly, including case.
inline juce::String switchLine (PluginEditor& editor, const juce::String& label)
{
    klomui::Switch* found = nullptr;

    // A std::function, because a lambda held in auto could not call itself by name. It goes depth
    // first and keeps the first match; the check of found ends the remaining branches.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (found != nullptr)
            return;

        // Switches that are not showing are passed over, so one with the same label in a hidden
        // part cannot hide the visible one.
        if (auto* control = dynamic_cast<klomui::Switch*> (&c);
            control != nullptr && control->isShowing() && control->label == label)
        {
            found = control;
            return;
        }

        for (auto* child : c.getChildren())
            walk (*child);
    };

    walk (editor.settingsRoom);

    if (found == nullptr)
        return "VQ_NONE";

    // A component's bounds are relative to its parent, so the conversion starts from the parent
    // and not from the switch.
    const auto r = editor.getLocalArea (found->getParentComponent(), found->getBounds());
    return "VQ_SWITCH " + juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) +
           " " + juce::String (r.getHeight()) + " " + (found->on ? "1" : "0");
}

// Writes a JSON array with seven decimals per value; a count of 0 gives "[]" and reads nothing
// from the pointer.
inline void writeFloats (juce::MemoryOutputStream& out, const float* values, size_t count)
{
    out << "[";

    for (size_t i = 0; i < count; ++i)
        out << (i > 0 ? "," : "") << juce::String (values[i], 7);

    out << "]";
}

// Eight hex digits in quotes, alpha first. The unsigned value widens without a sign, and padding
// restores leading zeros: 0x0000FF00 gives "0000FF00" rather than "FF00".
inline juce::String colourText (juce::uint32 argb)
{
    return "\"" + juce::String::toHexString ((juce::int64)argb).paddedLeft ('0', 8).toUpperCase() + "\"";
}

inline juce::String logoFile (PluginEditor& editor, const juce::String& path)
{
    auto& room = editor.settingsRoom;
    const auto inputs = room.logoScene.logo.getInputs();

    // Checked before any output, so a missing mesh leaves an existing file at the path alone.
    if (inputs.mesh == nullptr)
        return "VQ_ERROR no mesh";

    const auto& mesh = *inputs.mesh;
    juce::MemoryOutputStream out;
    out << "{\"vertices\":";
    writeFloats (out, mesh.vertices.data(), mesh.vertices.size());
    out << ",\"shapes\":[";

    for (size_t i = 0; i < mesh.shapes.size(); ++i)
    {
        const auto& s = mesh.shapes[i];
        out << (i > 0 ? "," : "") << "{\"corners\":";
        writeFloats (out, s.corners.data(), s.corners.size());
        // The casts to int make the count and flags print as numbers, whatever type they are
        // stored in.
        out << ",\"count\":" << (int)s.count << ",\"fill\":" << colourText (s.fill) << ",\"flags\":[" << (int)s.flags[0]
            << "," << (int)s.flags[1] << "," << (int)s.flags[2] << "," << (int)s.flags[3]
            << "],\"second\":" << colourText (s.second) << ",\"third\":" << colourText (s.third)
            << ",\"letter\":" << juce::String (s.letter) << "}";
    }

    out << "],\"shapeLetters\":";
    writeFloats (out, mesh.shapeLetters.data(), mesh.shapeLetters.size());
    const float centre[] = {inputs.modelCentre.x, inputs.modelCentre.y};
    const float extent[] = {inputs.wordWidth, inputs.wordHeight};
    const auto look = inputs.params.values();
    const float hover[] = {inputs.hoverLight.radius, inputs.hoverLight.gain, inputs.hoverLight.warmth,
                           inputs.hoverLight.follow};
    out << ",\"centre\":";
    writeFloats (out, centre, 2);
    out << ",\"extent\":";
    writeFloats (out, extent, 2);
    out << ",\"look\":";
    writeFloats (out, look.data(), look.size());
    out << ",\"hoverLight\":";
    writeFloats (out, hover, 4);
    // 0 stands both for no stage shapes at all and for an empty list of them.
    out << ",\"stageShapes\":" << (int)(room.logoStage.shapes.has_value() ? room.logoStage.shapes->size() : 0) << "}";

    const juce::File file (path);

    // The JSON is built whole in memory and written in one go, replacing an existing file. The
    // answer gives its size in bytes.
    if (!file.replaceWithData (out.getData(), out.getDataSize()))
        return "VQ_ERROR cannot write " + path;

    return "VQ_OK " + juce::String ((juce::int64)out.getDataSize());
}

/** Answers `section`, `switch LABEL` and `logo FILE`; an empty string for any other command. */
inline juce::String settingsSections (PluginEditor& editor, const juce::StringArray& words, const juce::String& rest)
{
    if (words[0] == "section")
        return sectionLine (editor);

    // The label comes from rest and not from words[1], so a label of several words is not cut to
    // its first.
    if (words[0] == "switch")
        return switchLine (editor, rest);

    if (words[0] == "logo")
        return logoFile (editor, rest);

    return {};
}
} // namespace vq_probe
