/*
 * Ties the header's preset row to the controller. Clicks go out as a load request or through
 * onBrowse, and the controller's messages come back only as repaints. paint() then pulls a fresh
 * label into the name button, so no click handler updates the text itself. The listener
 * registration spans the object's whole life, so the controller must outlive the selector.
 */
#include "plugin/editor/presets/PresetSelector.h"

#include "plugin/model/UserTexts.h"
#include "plugin/model/presets/PresetUiController.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/Tones.h"

namespace
{
void setUpSelectorButton (juce::TextButton& button, klomui::Role role, int chevron, const char* tooltipKey)
{
    button.getProperties().set (klomui::detail::id::role, (int)role);

    // Zero means no chevron and leaves the property unset; -1 and 1 mark the previous and next
    // buttons.
    if (chevron != 0)
        button.getProperties().set (klomui::detail::id::chevron, chevron);

    button.setTooltip (juce::translate (tooltipKey));
}

// True for a default File, whose path is empty, and for a folder. It does not ask whether the file
// exists, so a path that has vanished from disk still counts as a preset.
bool namesNoPresetFile (const juce::File& file) { return file.getFullPathName().isEmpty() || file.isDirectory(); }
} // namespace

PresetSelector::PresetSelector (WindowManager& windowManagerToUse, PresetUiController& controllerToUse)
    : windowManager (windowManagerToUse)
    , controller (controllerToUse)
    , nameButton (klom::presetSelectorPlaceholder)
    , saveButton ("save")
    , previousButton ("<")
    , nextButton (">")
{
    nameButton.getProperties().set ("type", "BROWSE");
    setUpSelectorButton (nameButton, klomui::Role::quiet, 0, "tooltip-header-browse-presets-button");
    setUpSelectorButton (saveButton, klomui::Role::outlined, 0, "tooltip-header-save-preset-button");
    setUpSelectorButton (previousButton, klomui::Role::outlined, -1, "tooltip-header-previous-preset-button");
    setUpSelectorButton (nextButton, klomui::Role::outlined, 1, "tooltip-header-next-preset-button");

    for (auto* button : {&nameButton, &saveButton, &previousButton, &nextButton})
        addAndMakeVisible (button);

    nameButton.onClick = [this]
    {
        if (onBrowse)
            onBrowse();
    };
    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };

    controller.addActionListener (this);
}

PresetSelector::~PresetSelector() { controller.removeActionListener (this); }

juce::String PresetSelector::label() const
{
    // A current file takes precedence over unsavedName: even when it names no preset, the result
    // is the placeholder and not the unsaved name.
    if (controller.currentFile.has_value())
    {
        // A file deleted since it was loaded keeps its name until another loads.
        const auto& file = *controller.currentFile;
        // For example, "Warm.kit" reads "Warm" when clean and "Warm*" when dirty.
        return namesNoPresetFile (file) ? klom::presetSelectorPlaceholder
                                        : file.getFileNameWithoutExtension() + (controller.isDirty() ? "*" : "");
    }

    // A generated kit that was never saved: its name is always an unsaved one.
    return controller.unsavedName.isNotEmpty() ? controller.unsavedName + "*" : klom::presetSelectorPlaceholder;
}

void PresetSelector::hideSaveButton()
{
    saveButton.setVisible (false);
    showsSaveButton = false;
    // Hiding a child does not change this component's own size, so JUCE would not call resized()
    // and the gap would stay.
    resized();
}

void PresetSelector::step (int direction)
{
    // The controller decides what comes before or after; an empty result at either end, or a
    // folder, leaves the current preset loaded.
    const auto file = direction < 0 ? controller.previousPresetFile() : controller.nextPresetFile();

    if (!namesNoPresetFile (file))
        controller.loadPresetFile (file);
}

// The 56 pixels between the two widths are the save button's 48 and a gap of 8. The other 248 are
// the name's 192, a gap of 8 and two buttons of 24.
juce::Point<int> PresetSelector::getNaturalSize (klomui::SizeHint) { return {showsSaveButton ? 304 : 248, 32}; }

void PresetSelector::actionListenerCallback (const juce::String&)
{
    // Every message may mean another name or mark: the label is read again when painting.
    repaint();
}

void PresetSelector::resized()
{
    const auto w = getWidth();
    const auto h = juce::jmax (0, getHeight());

    saveButton.setBounds (0, 0, 48, h);
    nameButton.setBounds (showsSaveButton ? 56 : 0, 0, 192, h);
    // Previous and next keep to the right end, on the 8 px grid, whatever the width.
    previousButton.setBounds (8 * ((w / 8) - 6), 0, 24, h);
    // The integer division rounds the width down to whole 8 px steps: at 310 wide, w / 8 is 38, so
    // the buttons start at 256 and 280 and 6 pixels stay free at the right.
    nextButton.setBounds (8 * ((w / 8) - 3), 0, 24, h);
}

void PresetSelector::paint (juce::Graphics& g)
{
    // Changing the text repaints the button, so it is set only when it differs. Children paint
    // after their parent, so the new text already shows in this pass.
    if (const auto text = label(); text != nameButton.getButtonText())
        nameButton.setButtonText (text);

    // This lies behind the name button, which draws itself on top afterwards.
    g.setColour (klomui::tone (0));
    g.fillRoundedRectangle (nameButton.getBounds().toFloat(), 6.0f);
}

// The arrow is drawn here because anything from paint() would lie beneath the name button. With
// the name at 56 to 248 and a height of 32, its tip is at (236, 17.75).
void PresetSelector::paintOverChildren (juce::Graphics& g)
{
    const auto name = nameButton.getBounds().toFloat();
    const juce::Point<float> c{name.getRight() - 12.0f, name.getY() + name.getHeight() / 2.0f};

    juce::Path chevron;
    chevron.startNewSubPath (c.x - 3.5f, c.y - 1.75f);
    chevron.lineTo (c.x, c.y + 1.75f);
    chevron.lineTo (c.x + 3.5f, c.y - 1.75f);

    g.setColour (klomui::tone (7));
    g.strokePath (chevron, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
