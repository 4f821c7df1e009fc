/*
 * Looks up one part of the open instrument card by name and describes it in a single line of text.
 * The command function checks the command word first, then that a card is open, and only then asks
 * the lookup for the component. The lookup pairs fixed strings with addresses inside that card, so
 * both functions work on live components and keep nothing between calls. What the line says about
 * text and toggle state depends on the component's type, found by casting.
 */
#pragma once

// The editor probe's view of one part of the open instrument card, or of its
// kit row: "part NAME" and "part kitRow.NAME".

#include "plugin/editor/instrument_card/InstrumentCard.h"
#include "plugin/editor/shell/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace vq_probe
{
inline juce::Component* cardPart (InstrumentCard& card, const juce::String& name)
{
    auto& row = card.kitRow;
    // Built anew on each call, because the values are addresses of this card's own members and
    // last only as long as the card does. The dot is simply part of the key, nothing splits the
    // name: "saveButton" finds the card's button and "kitRow.saveButton" the row's. Names must
    // match exactly, including case.
    const std::map<juce::String, juce::Component*> parts{{"saveButton", &card.saveButton},
                                                         {"previousButton", &card.previousButton},
                                                         {"nextButton", &card.nextButton},
                                                         {"rollButton", &card.rollButton},
                                                         {"outputBar", &card.outputBar},
                                                         {"colourChip", &card.colourChip},
                                                         {"saveIconButton", &card.saveIconButton},
                                                         {"typeButton", &card.typeButton},
                                                         {"typeEditor", &card.typeEditor},
                                                         {"nameEditor", &card.nameEditor},
                                                         {"pitchKnob", &card.pitchKnob},
                                                         {"volumeKnob", &card.volumeKnob},
                                                         {"panKnob", &card.panKnob},
                                                         {"quantizeCombo", &card.quantizeCombo},
                                                         {"muteButton", &card.muteButton},
                                                         {"soloButton", &card.soloButton},
                                                         {"eyeButton", &card.eyeButton},
                                                         {"menuButton", &card.menuButton},
                                                         {"kitRow", &row},
                                                         {"kitRow.tagSelector", &row.tagSelector},
                                                         {"kitRow.caption", &row.caption},
                                                         {"kitRow.nameBand", &row.nameBand},
                                                         {"kitRow.addTagButton", &row.addTagButton},
                                                         {"kitRow.previousKitButton", &row.previousKitButton},
                                                         {"kitRow.nextKitButton", &row.nextKitButton},
                                                         {"kitRow.randomKitButton", &row.randomKitButton},
                                                         {"kitRow.positionBand", &row.positionBand},
                                                         {"kitRow.nameField", &row.nameField},
                                                         {"kitRow.saveButton", &row.saveButton},
                                                         {"kitRow.menuButton", &row.menuButton},
                                                         {"kitRow.tagsCaption", &row.tagsCaption}};

    const auto found = parts.find (name);
    return found != parts.end() ? found->second : nullptr;
}

/** `part NAME` → VQ_PART <x> <y> <w> <h> <showing> <enabled> <on> <text> in the
    editor's pixels; VQ_NONE without an open card or for an unknown name. */
inline juce::String answerCardPart (PluginEditor* editor, const juce::StringArray& words)
{
    // The empty string means the command is not this one, which differs from VQ_NONE, the answer
    // to a part that can't be found.
    if (words[0] != "part")
        return {};

    // The editor is tested first because the card is reached through it; the reference taken below
    // needs both to exist.
    if (editor == nullptr || editor->mainLayer.inspector.pageCard == nullptr)
        return "VQ_NONE";

    auto& card = *editor->mainLayer.inspector.pageCard;
    // A missing second word reads as an empty string, which is no key of the map, so "part" alone
    // ends in VQ_NONE.
    auto* part = cardPart (card, words[1]);

    if (part == nullptr)
        return "VQ_NONE";

    juce::String text;
    // Stays false for everything but buttons, so a field or knob reports 0 here.
    bool on = false;

    // The first matching type decides the text. The position band is recognised by its address
    // instead, and a part that matches nothing leaves the text empty.
    if (auto* field = dynamic_cast<juce::TextEditor*> (part))
        text = field->getText();
    else if (auto* button = dynamic_cast<juce::Button*> (part))
    {
        text = button->getButtonText();
        on = button->getToggleState();
    }
    else if (auto* knob = dynamic_cast<Knob*> (part))
        text = knob->valueText();
    else if (auto* combo = dynamic_cast<juce::ComboBox*> (part))
        text = combo->getText();
    else if (part == &card.kitRow.positionBand)
        text = card.kitRow.positionText();

    // A component's bounds are relative to its parent, so the conversion starts from the parent:
    // bounds 10 5 24 24 in a parent placed at 100 40 of the editor become 110 45 24 24. Without a
    // parent the bounds are given unconverted.
    const auto area = part->getParentComponent() != nullptr
                          ? editor->getLocalArea (part->getParentComponent(), part->getBounds())
                          : part->getBounds();
    // The text comes last because it may contain spaces; the seven values before it never do, so a
    // reader can split those off and take the rest whole.
    return "VQ_PART " + juce::String (area.getX()) + " " + juce::String (area.getY()) + " " +
           juce::String (area.getWidth()) + " " + juce::String (area.getHeight()) + " " +
           (part->isShowing() ? "1" : "0") + " " + (part->isEnabled() ? "1" : "0") + " " + (on ? "1" : "0") + " " +
           text;
}
} // namespace vq_probe
