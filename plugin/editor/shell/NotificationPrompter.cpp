/*
 * Draws a message strip that moves by its own height through the desktop's animator. A click on
 * the strip runs onClick, while a click on its close button calls slideUp on the owner. Both
 * slides go through slideBy, which starts from wherever the strip is now, so slideDown and slideUp
 * have to take turns: from y -48 down to 0, then back to -48.
 */
#include "plugin/editor/shell/NotificationPrompter.h"

#include <algorithm>

NotificationPrompter::CloseButton::CloseButton (NotificationPrompter& ownerToUse)
    : owner (ownerToUse)
{
}

void NotificationPrompter::CloseButton::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void NotificationPrompter::CloseButton::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void NotificationPrompter::CloseButton::mouseUp (const juce::MouseEvent&) { owner.slideUp(); }

void NotificationPrompter::CloseButton::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (textColour));
    g.drawText ("x", getLocalBounds(), juce::Justification::centred, false);
}

NotificationPrompter::NotificationPrompter()
    : closeButton (*this)
{
    addAndMakeVisible (closeButton);
}

void NotificationPrompter::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void NotificationPrompter::mouseExit (const juce::MouseEvent&) { setMouseCursor (juce::MouseCursor::NormalCursor); }

void NotificationPrompter::mouseUp (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void NotificationPrompter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (juce::Colour (fillColour));
    // Insets the fill by a quarter pixel on each side: a width of 100 is filled from 0.25 to
    // 99.75. The lower limit of 0 keeps an empty strip from getting a negative size.
    g.fillRect (bounds.getX() + 0.25f, bounds.getY() + 0.25f, std::max (0.0f, bounds.getWidth() - 0.5f),
                std::max (0.0f, bounds.getHeight() - 0.5f));

    g.setColour (juce::Colour (textColour));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, true);
}

void NotificationPrompter::resized()
{
    const auto width = std::min (getWidth(), 48);
    closeButton.setBounds (getWidth() - width, 0, width, getHeight());
}

void NotificationPrompter::slideDown()
{
    // Changes before the animation starts, so it tells where the strip is heading, not whether it
    // has arrived.
    shown = true;
    slideBy (height, 1000);
}

void NotificationPrompter::slideUp()
{
    shown = false;
    slideBy (-height, 500);
}

void NotificationPrompter::slideBy (int dy, int milliseconds)
{
    juce::Desktop::getInstance().getAnimator().animateComponent (this, getBounds().translated (0, dy), 1.0f,
                                                                 milliseconds, false, 0.0, 0.0);
}
