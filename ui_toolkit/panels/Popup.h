#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace klomui
{
/** How the toolkit's call-out popups look: a dark rounded card with a soft
    shadow and a faint outline, 24 px of border for the shadow, no arrow. */
class PopupCallOutLook : public juce::LookAndFeel_V4
{
public:
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path& path,
                                   juce::Image& cachedImage) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override;
    float getCallOutBoxCornerSize (const juce::CallOutBox&) override;
};

/** Owns an open popup (its box and content) and closes it once the host
    application, after having been active, is left for another one. The modal
    manager deletes it when the box's modal state ends. */
class PopupCallback : public juce::ModalComponentManager::Callback, public juce::Timer
{
public:
    PopupCallback (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area);
    ~PopupCallback() override;

    std::unique_ptr<juce::Component> content;
    juce::CallOutBox box;
    bool seenActive = false;

    void modalStateFinished (int) override;
    void timerCallback() override;

    /** How often the popup asks whether the host is still active, in ms. */
    static constexpr int pollIntervalMs = 200;
};

/** Opens a floating popup in its own window around the content, pointing at a
    screen area; the look is given to the content, so it draws like the editor.
    The popup closes like a call-out box (a click outside, Escape) and when the
    host application is left. */
juce::CallOutBox& showPopup (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area,
                             juce::LookAndFeel* lookAndFeel);
} // namespace klomui
