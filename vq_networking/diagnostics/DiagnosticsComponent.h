#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vq_networking
{

class Peer;

/** The bridge's panel for the diagnostics log: a short explanation, the switch
    that turns collection on and off, a button that saves a report of the given
    peer, and a status line naming the log files and their folder.

    It keeps no state of its own: the switch and the status follow the log's
    setting once a second, so changes made elsewhere (the bridge's menu, new log
    files) show up without the panel being told. Message thread only; the peer
    must outlive the panel. */
class DiagnosticsComponent : public juce::Component, public juce::Timer
{
public:
    explicit DiagnosticsComponent (Peer& peerToReport);
    ~DiagnosticsComponent() override = default;

    /** Brings the switch and the status text up to date with the log's state. */
    void refresh();

    void resized() override;

    /** Follows changes made elsewhere within a second. */
    void timerCallback() override;

    /** The status label. Its text stays as set; drawn, every line wider than
        the label breaks after " in " (the folder goes on a line of its own),
        and a line still too wide loses the middle of its text to an ellipsis,
        so the start and the end of a long folder path stay readable at any
        width of the window. */
    class StatusLabel : public juce::Label
    {
    public:
        /** The lines as drawn at that width. */
        static juce::StringArray layoutLines (const juce::String& text, const juce::Font& font, float width);

        void paint (juce::Graphics& g) override;
    };

private:
    juce::ToggleButton toggle{"Collect diagnostics"};
    juce::TextButton saveButton{"Save diagnostic report..."};
    Peer& peer;
    juce::Label infoLabel;
    StatusLabel statusLabel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DiagnosticsComponent)
};

} // namespace vq_networking
