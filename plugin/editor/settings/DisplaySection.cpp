// The DISPLAY section: the OpenGL switch, the UI scale and Gamma rows and a
// strip of sample controls drawn in the current colours.

#include "plugin/editor/settings/SettingsRoom.h"

#include "plugin/model/IDs.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/panels/Panel.h"

namespace klom::settings_display
{
namespace id = klomui::detail::id;

// Buttons with the same group id in one track exclude each other, so lighting one puts out the
// rest of its row.
constexpr int uiScaleRadioGroup = 0x5CA1E;
constexpr int gammaRadioGroup = 0x6A33A;
// Used for both the knob and its label, which are set separately and have to agree at the start.
constexpr float previewStart = 0.62f;

// Shows a 0 to 1 value as a whole percentage: 0.62 reads "LEVEL  62%".
juce::String levelText (float value) { return "LEVEL  " + juce::String (juce::roundToInt (value * 100.0f)) + "%"; }

/** A labelled row of option buttons on a dark track; a click lights the
    clicked option and hands its index on. */
template <size_t N>
void addChoiceRow (klomui::Frame& body, klomui::Frame& row, SettingsRoom::Prose& label, const juce::String& labelText,
                   klomui::Frame& track, std::array<juce::TextButton, N>& buttons, const juce::StringArray& texts,
                   int radioGroup, std::function<void (int)> pick)
{
    klomui::column (row);
    row.getProperties().set (id::isRow, true);
    row.getProperties().set (id::gapSlot, 2);
    row.getProperties().set (id::flush, true);
    klomui::align ({&row}, 0, 1);

    label.justification = juce::Justification::centredLeft;
    label.setText (labelText, 7);
    klomui::place (row, label).width (klomui::Size::fixed (90)).height (klomui::Size::fixed (28));

    klomui::column (track);
    track.getProperties().set (id::isRow, true);
    track.getProperties().set (id::gapSlot, 0);
    klomui::align ({&track}, 0, 1);
    track.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (0));
        g.fillRoundedRectangle (area.toFloat(), 6.0f);
    };

    for (size_t i = 0; i < N; ++i)
    {
        auto& button = buttons[i];

        // Text is set and repainted only where it differs. `texts` needs one entry per button, in
        // the same order.
        if (button.getButtonText() != texts[(int)i])
        {
            button.setButtonText (texts[(int)i]);
            button.repaint();
        }

        button.setRadioGroupId (radioGroup, juce::dontSendNotification);
        // Together with the radio group this lets JUCE light the clicked button by itself;
        // `onClick` only has to report the index.
        button.setClickingTogglesState (true);
        button.getProperties().set (id::role, 7);
        // Captures copies: both the callback and the loop index are gone by the time a button is
        // clicked.
        button.onClick = [pick, i] { pick ((int)i); };
        klomui::place (track, button).width (klomui::Size::fixed (40)).height (klomui::Size::fixed (22));
    }

    klomui::place (row, track).width (klomui::Size::natural()).height (klomui::Size::fixed (28));
    klomui::place (body, row).height (klomui::Size::fixed (28));
}

// Lights the button whose value lies within 0.01 of the current one, a margin that absorbs float
// rounding. A value between two choices lights none: 1.05 is 0.05 away from both 1.0 and 1.1. No
// notification is sent, so showing a value does not trigger the row's `onClick` and set it again.
template <size_t N>
void lightNearest (std::array<juce::TextButton, N>& buttons, const std::array<float, N>& values, float value)
{
    for (size_t i = 0; i < N; ++i)
        buttons[i].setToggleState (std::abs (values[i] - value) < 0.01f, juce::dontSendNotification);
}
} // namespace klom::settings_display

using namespace klom::settings_display;

// Builds the rows and wires their callbacks, which pass the user's choice outwards. The current
// values are not read here: `showDisplayState` fills them in. The sample strip at the end changes
// nothing but itself.
void SettingsRoom::buildDisplay()
{
    auto& body = beginSettingsSection (displaySection, "DISPLAY");

    addSwitch (body, openGLSwitch, "Draw the play surface with OpenGL",
               [this] (bool on)
               {
                   // The user's choice stands over the one made for a slow rasterizer.
                   if (on)
                       showPlainLookChosen (false);

                   // The editor listens to the tree and changes its renderer at once.
                   if (settings->tree.isValid())
                       settings->tree.setProperty (klom::IDs::enableOpenGL, on, nullptr);
               });

    plainLookLine.setText (plainLookText(), 7);
    klomui::place (body, plainLookLine).height (klomui::Size::natural());
    // Its text is ready from the start, but the line stays hidden until `showPlainLookChosen
    // (true)`.
    plainLookLine.setVisible (false);

    // The index is the only link between a button's text and its value, so the texts must stay in
    // the order of `uiScaleValues`.
    addChoiceRow (body, uiScaleRow, uiScaleLabel, "UI scale", uiScaleButtons, uiScaleChoices,
                  {"50", "75", "100", "125"}, uiScaleRadioGroup,
                  [this] (int i)
                  {
                      if (setUiScale)
                          setUiScale (uiScaleValues[(size_t)i]);
                  });
    // Same rule as above: the third button, "1.0", hands on `gammaValues[2]`.
    addChoiceRow (body, gammaRow, gammaLabel, "Gamma", gammaButtons, gammaChoices,
                  {"0.8", "0.9", "1.0", "1.1", "1.2", "1.3", "1.4"}, gammaRadioGroup,
                  [this] (int i)
                  {
                      if (setDisplayLevel)
                          setDisplayLevel (gammaValues[(size_t)i]);
                  });

    previewStrip.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    { klomui::fillPanel (g, area, true, true); };
    klomui::column (previewStrip);
    previewStrip.getProperties().set (id::gapSlot, 1);
    previewStrip.getProperties().set (id::isRow, true);
    klomui::align ({&previewStrip}, 0, 1);

    previewLabel.font = klomui::font (3, false);
    previewLabel.justification = juce::Justification::centredRight;
    previewLabel.setText (levelText (previewStart), 7);
    klomui::place (previewStrip, previewLabel).width (klomui::Size::fixed (76)).height (klomui::Size::fixed (28));

    previewKnob.configure (
        {}, [] (float) { return juce::String(); }, 0.0f, 1.0f, 0.5f, 0.0);
    previewKnob.setDialStyle (juce::Colour (0xFFE5669Bu), 30.0f, 2.5f);
    // Set without a notification, since the label already shows this value.
    previewKnob.dial.setValue (previewStart, juce::dontSendNotification);
    // From here on the label follows the knob, which is the whole effect of turning it.
    previewKnob.onValueChange = [this] (float value) { previewLabel.setText (levelText (value), 7); };
    klomui::place (previewStrip, previewKnob).width (klomui::Size::fixed (34)).height (klomui::Size::fixed (34));

    previewButton.getProperties().set (id::role, 1);
    klomui::place (previewStrip, previewButton).width (klomui::Size::natural()).height (klomui::Size::fixed (28));
    previewButton.getProperties().set (id::minWidth, 88);
    previewOnButton.getProperties().set (id::role, 2);
    klomui::place (previewStrip, previewOnButton).width (klomui::Size::natural()).height (klomui::Size::fixed (28));
    previewOnButton.getProperties().set (id::minWidth, 56);

    previewSegments.captions = {"GESTURE", "CHOKES"};
    previewSegments.outlined = true;
    // The handler stores the selection and asks for the repaint itself, so a click shows on the
    // sample.
    previewSegments.onSelect = [this] (int i)
    {
        previewSegments.selected = i;
        previewSegments.repaint();
    };
    klomui::place (previewStrip, previewSegments).width (klomui::Size::natural()).height (klomui::Size::fixed (22));

    previewSwitch.on = true;
    previewSwitch.repaint();
    klomui::place (previewStrip, previewSwitch).width (klomui::Size::natural()).height (klomui::Size::fixed (24));

    klomui::place (body, previewStrip).height (klomui::Size::natural());
}

// The section's enum value indexes both the bodies and the headers, so the two arrays have to keep
// the enum's order. The returned body is a member, and callers fill it with their rows.
klomui::Frame& SettingsRoom::beginSettingsSection (SettingsSection section, const juce::String& title)
{
    auto& body = sectionBodies[(size_t)section];
    beginSection (settingsColumn, body, sectionHeaders[(size_t)section], title, settingsGroup, {});
    return body;
}

void SettingsRoom::addSwitch (klomui::Frame& body, klomui::Switch& control, const juce::String& label,
                              std::function<void (bool)> onToggle)
{
    control.label = label;
    control.onToggle = std::move (onToggle);
    klomui::place (body, control).width (klomui::Size::natural()).height (klomui::Size::fixed (24));
}

// Shows a state without calling `onToggle`, so that reading a setting back does not write it
// again. Nothing is repainted when the switch already stands right.
void SettingsRoom::showSwitch (klomui::Switch& control, bool on)
{
    if (control.on == on)
        return;

    control.on = on;
    control.repaint();
}

juce::String SettingsRoom::plainLookText()
{
    return "Frames took too long here for the lit look: the plain drawn look is chosen. Turn OpenGL on to try the "
           "lit look again.";
}

void SettingsRoom::showPlainLookChosen (bool chosen)
{
    // The line's own visible flag doubles as the stored state, so repeated calls cost no layout.
    if (plainLookLine.isVisible() == chosen)
        return;

    plainLookLine.setVisible (chosen);
    // The line takes up height only while shown, so the sections below have to move.
    layoutSections();
}

// Brings the controls in line with the stored values; `settings` must be set by then. A missing
// OpenGL property counts as on, and a missing getter as 1.0.
void SettingsRoom::showDisplayState()
{
    showSwitch (openGLSwitch, (bool)settings->tree.getProperty (klom::IDs::enableOpenGL, true));
    lightNearest (uiScaleChoices, uiScaleValues, getUiScale ? getUiScale() : 1.0f);
    lightNearest (gammaChoices, gammaValues, getDisplayLevel ? getDisplayLevel() : 1.0f);
}
