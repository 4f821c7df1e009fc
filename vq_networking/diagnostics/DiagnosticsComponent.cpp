#include "vq_networking/diagnostics/DiagnosticsComponent.h"

#include "vq_networking/diagnostics/DiagnosticReportSaving.h"
#include "vq_networking/diagnostics/Diagnostics.h"

namespace vq_networking
{

DiagnosticsComponent::DiagnosticsComponent (Peer& peerToReport)
    : peer (peerToReport)
{
    infoLabel.setText ("KLOM keeps a log on this computer. When something goes wrong, save a report and email it to "
                       "us: nothing is ever sent automatically. Turning this off deletes the log.",
                       juce::dontSendNotification);
    infoLabel.setJustificationType (juce::Justification::topLeft);

    statusLabel.setColour (juce::Label::textColourId, juce::Colours::grey);
    statusLabel.setJustificationType (juce::Justification::topLeft);

    addAndMakeVisible (infoLabel);
    addAndMakeVisible (toggle);
    addAndMakeVisible (saveButton);
    addAndMakeVisible (statusLabel);

    // The button has already flipped its state when onClick runs.
    toggle.onClick = [this]
    {
        Diagnostics::setEnabled (toggle.getToggleState());
        refresh();
    };

    // No callback: the outcome is shown in an alert window.
    saveButton.onClick = [this] { saveDiagnosticReport (peer, {}); };

    refresh();
    startTimer (1000);
}

void DiagnosticsComponent::refresh()
{
    // Without notification, so following a change made elsewhere never runs
    // the switch's own handler.
    toggle.setToggleState (Diagnostics::isEnabled(), juce::dontSendNotification);

    juce::String status ("This build's default: on\n");

    if (const auto folder = Diagnostics::getLogFolder())
    {
        const auto count = Diagnostics::getLogFiles().size();
        status << "Logs: " << count << (count == 1 ? " file" : " files") << " in " << folder->getFullPathName();
    }
    else
    {
        status << "This app keeps no log file (Diagnostics::initialise was never called).";
    }

    statusLabel.setText (status, juce::dontSendNotification);
}

void DiagnosticsComponent::resized()
{
    auto area = getLocalBounds().reduced (12);

    infoLabel.setBounds (area.removeFromTop (50));
    toggle.setBounds (area.removeFromTop (28));
    area.removeFromTop (8);
    saveButton.setBounds (area.removeFromTop (30).removeFromLeft (220));
    area.removeFromTop (8);
    statusLabel.setBounds (area);
}

void DiagnosticsComponent::timerCallback() { refresh(); }

} // namespace vq_networking
