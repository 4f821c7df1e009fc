#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The editor's status line along the bottom: the tooltip of whatever the
    mouse is over, else a fallback text (the owner's gesture-pool count), and
    notices (6 s, in red) and short messages (1.2 s) posted by other parts. It
    polls every 200 ms and repaints only when what it shows changes. Message
    thread. */
class TooltipFooter : public juce::Component, private juce::Timer
{
public:
    TooltipFooter();
    ~TooltipFooter() override;

    std::function<juce::String()> fallbackText;
    std::function<bool()> fallbackWarning;

    juce::String shownText;
    bool shownIsFallback = false;
    bool shownWarning = false;
    juce::String notice;
    juce::String flash;
    // Millisecond-counter times, compared by wrapped difference: the counter
    // runs over after 49.7 days.
    juce::uint32 noticeUntilMs = 0;
    juce::uint32 flashUntilMs = 0;

    static constexpr juce::uint32 noticeMs = 6000;
    static constexpr juce::uint32 flashMs = 1200;
    static constexpr int pollMs = 200;

    /** Shows a notice for the user for 6 s. */
    void showNotice (const juce::String& text);
    /** Shows a short message for 1.2 s. */
    void showFlash (const juce::String& text);

    /** One poll with the given hovered component (the timer passes the one
        under the desktop's main mouse source). */
    void refresh (juce::Component* hovered);

    /** The text and colour that paint draws now. */
    juce::String paintedText() const;
    juce::Colour paintedColour() const;

    void paint (juce::Graphics& g) override;

    /** The millisecond counter the footer reads; tests step it. */
    static std::function<juce::uint32()>& clock();

private:
    void timerCallback() override;
    bool fallbackWarns() const { return fallbackWarning != nullptr && fallbackWarning(); }

    JUCE_DECLARE_NON_COPYABLE (TooltipFooter)
};
