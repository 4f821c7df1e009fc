/*
 * Runs the prompt that saves the current state as a user preset, with matching names listed under
 * the field and a confirm button that tells saving from overwriting. Typing, picking a listed name
 * and opening the prompt all end in presetSaveNameChanged, which updates the list and the button
 * together. The extras are shared between the modal's options and its answer callback, while the
 * name callbacks reach the extras and the modal through pointers that notice when they are gone.
 */
#include "plugin/editor/presets/PresetSavePrompt.h"

#include "plugin/model/presets/PresetFiles.h"
#include "plugin/model/presets/PresetSave.h"
#include "plugin/model/presets/PresetUiController.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/prompts/Modal.h"

#include <memory>

namespace klom
{
namespace
{
    const juce::String saveText{"SAVE"};
    const juce::String overwriteText{"OVERWRITE"};

    void setConfirm (juce::Button& button, const juce::String& text, klomui::Role role)
    {
        auto& properties = button.getProperties();
        // Setting the property reports whether the role differs from before. A new role under an
        // unchanged text would otherwise stay undrawn, as the button text alone triggers no
        // repaint then.
        const auto changed = properties.set (klomui::detail::id::role, (int)role);
        button.setButtonText (text); // repaints only on a change

        if (changed)
            button.repaint();
    }
} // namespace

//==============================================================================
PresetSaveExtras::Matches::Matches (PresetSaveExtras& ownerToUse)
    : owner (ownerToUse)
{
}

int PresetSaveExtras::Matches::rowAt (int y) const
{
    if (y < 0)
        return -1;

    // The component keeps the height of four rows, so the space below the last name must give -1:
    // with two names, y 50 is row 2 and is refused.
    const auto row = y / rowHeight;
    return row < names.size() ? row : -1;
}

void PresetSaveExtras::Matches::paint (juce::Graphics& g)
{
    g.setFont (klomui::font (2, false));

    for (int i = 0; i < names.size(); ++i)
    {
        g.setColour (klomui::tone (i == hoverIndex ? 6 : 8));
        g.drawText (names[i], 0, i * rowHeight, getWidth(), rowHeight, juce::Justification::centred, true);
    }
}

void PresetSaveExtras::Matches::mouseMove (const juce::MouseEvent& event)
{
    if (const auto row = rowAt (event.y); row != hoverIndex)
    {
        hoverIndex = row;
        repaint();
    }
}

void PresetSaveExtras::Matches::mouseExit (const juce::MouseEvent&)
{
    if (hoverIndex != -1)
    {
        hoverIndex = -1;
        repaint();
    }
}

void PresetSaveExtras::Matches::mouseDown (const juce::MouseEvent& event)
{
    if (const auto row = rowAt (event.y); row >= 0 && owner.onPick)
        owner.onPick (names[row]);
}

//==============================================================================
PresetSaveExtras::PresetSaveExtras (PresetUiController& controllerToUse)
    : controller (controllerToUse)
    , matches (*this)
{
    // The names are read once, so a preset added while the prompt is open does not appear among
    // the matches.
    for (const auto& entry : controller.presets)
        presetNames.add (entry.file.getFileNameWithoutExtension());

    presetNames.sort (true);

    klomui::align (klomui::column (*this), 0, 1);
    getProperties().set (klomui::detail::id::gapSlot, 2);
    getProperties().set (klomui::detail::id::flush, true);
    // The height is fixed at 4 * 22 = 88 pixels, so the prompt keeps its size while the number of
    // matches changes.
    klomui::place (*this, matches).width (klomui::Size::fill()).height (klomui::Size::fixed (maxMatches * rowHeight));
}

void PresetSaveExtras::showMatches (const juce::String& name)
{
    matches.names.clearQuick();

    if (name.isNotEmpty())
    {
        for (const auto& candidate : presetNames)
        {
            if (candidate.containsIgnoreCase (name))
            {
                matches.names.add (candidate);

                if (matches.names.size() == maxMatches)
                    break;
            }
        }
    }

    // A shorter list can leave the hover past its end: with row 3 hovered and two names left, it
    // is cleared until the mouse moves again.
    if (matches.hoverIndex >= matches.names.size())
        matches.hoverIndex = -1;

    matches.repaint();
}

void presetSaveNameChanged (PresetSaveExtras& extras, klomui::Modal& modal, const juce::String& name)
{
    // A name of blanks only becomes empty here, which lists no matches and leaves the button at
    // SAVE.
    const auto trimmed = name.trim();
    extras.showMatches (trimmed);

    // A name the user folder refuses gives no file, which never exists.
    const auto exists = trimmed.isNotEmpty() && extras.controller.userPresetFile (trimmed).existsAsFile();

    if (exists)
        setConfirm (modal.confirmButton, overwriteText, klomui::Role::alert);
    else
        setConfirm (modal.confirmButton, saveText, klomui::Role::inverse);
}

void showPresetSavePrompt (juce::Component& anyComponent, PresetUiController& controller)
{
    auto* modal = klomui::findModal (*anyComponent.getTopLevelComponent());

    if (modal == nullptr)
        return;

    juce::StringArray tags;

    // The tags are read before the prompt opens and copied into its answer, so loading another
    // preset meanwhile does not change them. Without a current file there are none.
    if (controller.currentFile.has_value())
        tags = klom::presetTags (klom::readPresetFile (*controller.currentFile));

    auto extras = std::make_shared<PresetSaveExtras> (controller);
    std::weak_ptr<PresetSaveExtras> weakExtras = extras;
    juce::Component::SafePointer<klomui::Modal> safeModal (modal);

    const auto nameChanged = [weakExtras, safeModal] (const juce::String& text)
    {
        if (auto shared = weakExtras.lock(); shared != nullptr && safeModal != nullptr)
            presetSaveNameChanged (*shared, *safeModal, text);
    };

    extras->onPick = [safeModal] (const juce::String& picked)
    {
        if (safeModal == nullptr)
            return;

        auto& field = safeModal->textField;
        // The picked text refers to an entry of the match list, which the text callback below
        // clears and refills. It must be copied into the field first and not be used afterwards.
        // The field's own notification is held back so that the callback runs once.
        field.setText (picked, juce::dontSendNotification);

        // As if typed: the prompt answers the new name at once.
        if (safeModal->options.onTextChange)
            safeModal->options.onTextChange (field.getText());

        // The click may have taken the focus from the field. Clearing the selection and moving the
        // caret to the end lets further typing extend the picked name instead of replacing it.
        field.grabKeyboardFocus();
        field.setHighlightedRegion ({});
        field.moveCaretToEnd();
    };

    klomui::ModalOptions options;
    options.title = "Save preset";
    options.message = "Give it a name.";
    options.confirmText = saveText;
    options.withTextField = true;
    options.initialText = controller.presetName();
    options.placeholder = "preset name";
    options.content = extras;
    options.onTextChange = nameChanged;

    // Copied now because the options are moved away in the next call.
    const auto initialText = options.initialText;

    // The answer callback keeps the extras alive as long as it exists. It holds the controller by
    // plain reference, so the controller must outlive the prompt.
    modal->show (std::move (options),
                 [&controller, extras, tags] (bool confirmed, juce::String name)
                 {
                     if (confirmed)
                         klom::preset_save::saveUserPreset (controller, name, tags);
                 });

    // Answers the proposed name too, so a name that is already taken shows OVERWRITE before
    // anything is typed.
    nameChanged (initialText);
}
} // namespace klom
