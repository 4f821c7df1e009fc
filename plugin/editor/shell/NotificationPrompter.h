#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The editor's one-line banner: a blue strip that slides down from above the
    top edge with a message, runs an action when clicked, and slides back up
    when its "x" is clicked. The update check fills and shows it; the editor
    only places it. Message thread. */
class NotificationPrompter : public juce::Component
{
public:
    /** The "x" at the banner's right end. */
    class CloseButton : public juce::Component
    {
    public:
        explicit CloseButton (NotificationPrompter& ownerToUse);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        NotificationPrompter& owner;
    };

    NotificationPrompter();

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** Slides 48 px down from where the banner is now, over one second. */
    void slideDown();
    /** Slides 48 px up from where the banner is now, over half a second. */
    void slideUp();

    std::function<void()> onClick;
    std::function<void()> onOpen;
    juce::String text;
    bool shown = false;
    CloseButton closeButton;

    static constexpr juce::uint32 fillColour = 0xff3384c0;
    static constexpr juce::uint32 textColour = 0xffffffff;
    static constexpr int height = 48;

private:
    void slideBy (int dy, int milliseconds);

    JUCE_DECLARE_NON_COPYABLE (NotificationPrompter)
};
