#include "plugin/editor/presets/PresetSelector.h"

#include "plugin/model/presets/PresetUiController.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

namespace
{
void setUp (klomui::IconButton& button, const char* icon, const char* key)
{
    button.iconName = icon;
    button.iconSize = 16.0f;
    button.getProperties().set (klomui::detail::id::role, 1);
    button.setTooltip (juce::translate (key));
}
} // namespace

PresetSelector::PresetSelector (WindowManager&, PresetUiController& controllerToUse)
    : controller (controllerToUse)
{
    setUp (previousButton, "chevL", "tooltip-header-previous-preset-button");
    setUp (nextButton, "chevR", "tooltip-header-next-preset-button");
    setUp (saveButton, "save", "tooltip-header-save-preset-button");
    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };

    for (auto* button : {&previousButton, &nextButton, &saveButton})
        addAndMakeVisible (button);

    controller.addActionListener (this);
}

PresetSelector::~PresetSelector() { controller.removeActionListener (this); }

juce::String PresetSelector::shownName() const
{
    auto name = controller.currentFile.has_value() ? controller.currentFile->getFileNameWithoutExtension()
                                                   : controller.unsavedName;

    if (name.isEmpty())
        name = "untitled";

    return controller.isDirty() ? name + " *" : name;
}

void PresetSelector::step (int direction)
{
    const auto file = direction < 0 ? controller.previousPresetFile() : controller.nextPresetFile();

    if (file.getFullPathName().isNotEmpty() && !file.isDirectory())
        controller.loadPresetFile (file);
}

juce::Point<int> PresetSelector::getNaturalSize (klomui::SizeHint hint)
{
    const auto buttons = (saveButton.isVisible() ? 3 : 2) * 28;
    return {nameWidth + buttons, hint.height > 0 ? hint.height : 28};
}

void PresetSelector::resized()
{
    auto area = getLocalBounds();
    previousButton.setBounds (area.removeFromLeft (28));

    if (saveButton.isVisible())
        saveButton.setBounds (area.removeFromRight (28));

    nextButton.setBounds (area.removeFromRight (28));
    nameArea = area;
}

void PresetSelector::paint (juce::Graphics& g)
{
    g.setColour (klomui::tone (2));
    g.fillRoundedRectangle (nameArea.toFloat(), 6.0f);
    g.setColour (klomui::tone (6));
    g.setFont (klomui::font (3, false));
    g.drawText (shownName(), nameArea.reduced (8, 0), juce::Justification::centred, true);
}

void PresetSelector::mouseUp (const juce::MouseEvent& event)
{
    if (nameArea.contains (event.getPosition()) && !event.mouseWasDraggedSinceMouseDown() && onBrowse)
        onBrowse();
}
