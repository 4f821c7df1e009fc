/*
 * Draws a tinted sheet with a question and two buttons, and turns clicks or a plain Return or
 * Escape into the answer. The layout step sets the question's area and painting measures the text
 * against it, so a changed name or size is fitted anew at the next paint.
 */
#include "plugin/editor/library/LibraryDeleteOverlay.h"

#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>

LibraryDeleteOverlay::LibraryDeleteOverlay()
{
    setWantsKeyboardFocus (true);
    deleteButton.getProperties().set (klomui::detail::id::role, 5);
    keepButton.getProperties().set (klomui::detail::id::role, 3);
    addAndMakeVisible (deleteButton);
    addAndMakeVisible (keepButton);

    keepButton.onClick = [this] { setVisible (false); };
    // Hidden before the callback runs, so `onDelete` already finds the question closed. The
    // callback may be left unset.
    deleteButton.onClick = [this]
    {
        setVisible (false);

        if (onDelete)
            onDelete();
    };
}

// Cuts one character at a time and measures the whole sentence again. Spaces before the ellipsis
// are trimmed, so "Deep Bass" cut to "Deep " reads "Delete Deep…?". Once the name is used up the
// text is returned even if it is still too wide.
juce::String LibraryDeleteOverlay::fittedQuestion (const juce::String& name, const juce::Font& font, int width)
{
    const auto fits = [&] (const juce::String& text)
    { return (int)std::ceil (font.getStringWidthFloat (text)) <= width; };

    auto shortened = name;
    auto text = "Delete " + name + "?";

    while (!fits (text) && shortened.isNotEmpty())
    {
        shortened = shortened.dropLastCharacters (1);
        text = "Delete " + shortened.trimEnd() + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")) + "?";
    }

    return text;
}

juce::String LibraryDeleteOverlay::question() const
{
    return fittedQuestion (name, klomui::font (2, true), questionArea.getWidth());
}

void LibraryDeleteOverlay::paint (juce::Graphics& g)
{
    g.setColour (klomui::tone (0).withAlpha ((juce::uint8)0xE0));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
    g.setColour (klomui::tone (6));
    g.setFont (klomui::font (2, true));
    g.drawFittedText (question(), questionArea, juce::Justification::centred, 1);
}

bool LibraryDeleteOverlay::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    // Return goes through the button's own click, so both ways share one handler.
    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        deleteButton.triggerClick();
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        setVisible (false);
        return true;
    }

    return false;
}

// For 216 by 116 the inner area is 200 by 100: the question gets the upper 72, the buttons the
// lower 28, each 98 wide with 4 between them.
void LibraryDeleteOverlay::resized()
{
    const int W = juce::jmax (0, getWidth() - 16), H = juce::jmax (0, getHeight() - 16);
    const int b = juce::jmin (28, H);
    questionArea = {8, 8, W, H - b};

    const int deleteWidth = juce::jmin (W, (W - 4) / 2);
    const int gap = juce::jmin (4, W - deleteWidth);
    deleteButton.setBounds (8, 8 + H - b, deleteWidth, b);
    keepButton.setBounds (8 + deleteWidth + gap, 8 + H - b, W - deleteWidth - gap, b);
}
