#pragma once

#include "ui_toolkit/selectors/SegmentBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;

/** The DIRECT | DAW REC switch in the main layer's header. It shows and sets
    the room's `connection`, finds out whether a bridge runs on this computer,
    offers to start the bridge program when none does and waits for it, tells
    the user in its tooltip which MIDI channel the DAW track needs, and writes
    every change and click to the diagnostics log. Message thread only. */
class RouteSwitch : public klom::ux::SegmentBar, public juce::Timer
{
public:
    /** The call-out that offers to start the bridge. */
    class BridgeHelp : public juce::Component
    {
    public:
        BridgeHelp();

        /** Stores the status, shows or hides START and recomputes the height. */
        void setStatus (const juce::String& text, bool showStartButton);

        void paint (juce::Graphics&) override;
        void resized() override;

        std::function<void()> onStart;
        juce::String status;
        juce::TextButton startButton;

        static const juce::String bodyText;
        static constexpr int width = 340;
        static constexpr int textWidth = 308;

        /** The height of the text laid out at the text width, rounded up. */
        static int textHeight (const juce::String& text, const juce::Font& font);

    private:
        void updateHeight();
    };

    explicit RouteSwitch (PluginProcessor& processor);
    ~RouteSwitch() override;

    void refreshStatus();
    bool bridgeOnThisComputer() const;
    juce::String describeBridges() const;
    void showBridgeHelp();
    void timerCallback() override;

    /** The width at which every caption fits. */
    int naturalWidth();

    /** The switch's tooltip for a mode, whether a bridge runs here and the
        instance's MIDI channel (-1 without a plug-in id). */
    static juce::String tooltipFor (bool daemonMode, bool bridgeHere, int channel);

    /** This computer's name: the host name without a trailing ".local", read once. */
    static const juce::String& thisComputerName();

    PluginProcessor& processor;
    juce::Component::SafePointer<BridgeHelp> help;
    double startTime = 0.0;
    int lastSignature = -1;

    /** The high-resolution millisecond clock; tests put their own in its place. */
    std::function<double()> clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    /** Where the help is shown; tests may keep it from opening a window. */
    std::function<void (std::unique_ptr<BridgeHelp>)> presentHelp;

    static constexpr double giveUpMs = 12000.0;

private:
    void clicked (int index);
    void setConnection (const char* value);
    void startBridge();
    static void log (const juce::String& line);

    JUCE_DECLARE_NON_COPYABLE (RouteSwitch)
};
