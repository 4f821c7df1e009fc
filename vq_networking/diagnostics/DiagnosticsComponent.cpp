/*
 * Keeps a small settings panel in step with the diagnostics log. The constructor wires the
 * controls; after that, a click on the switch and the one-second timer both end in refresh, which
 * asks Diagnostics for the setting, the folder and the files. The status label paints its own
 * text: layoutLines breaks it into lines and elideMiddle shortens those still too wide, both
 * measuring with the font that paint draws with.
 */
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
        // Shows the new file count at once instead of at the next timer tick.
        refresh();
    };

    // No callback: the outcome is shown in an alert window.
    saveButton.onClick = [this] { saveDiagnosticReport (peer, {}); };

    // The first tick comes a second later, so the controls are filled in here.
    refresh();
    startTimer (1000);
}

void DiagnosticsComponent::refresh()
{
    // Without notification, so following a change made elsewhere never runs
    // the switch's own handler.
    toggle.setToggleState (Diagnostics::isEnabled(), juce::dontSendNotification);

    juce::String status ("This build's default: on\n");

    // No folder means initialise has not run, which differs from a folder without logs: that one
    // reads "0 files".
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
    // As wide as its text needs in the window's look, so it never wraps.
    const auto buttonRow = area.removeFromTop (30);
    // The lower limit is capped at the row's width because jlimit needs its limits in order: a row
    // of 150 gives 150, while a row of 400 with a best width of 180 gives 220.
    saveButton.setBounds (buttonRow.withWidth (juce::jlimit (std::min (220, buttonRow.getWidth()), buttonRow.getWidth(),
                                                             saveButton.getBestWidthForHeight (30))));
    area.removeFromTop (8);
    statusLabel.setBounds (area);
}

void DiagnosticsComponent::timerCallback() { refresh(); }

//==============================================================================
namespace
{
    // Finds the longest shortened form by binary search, which relies on the text growing wider as
    // more characters are kept. If not even one character fits, the bare ellipsis is returned,
    // however narrow the width.
    juce::String elideMiddle (const juce::String& line, const juce::Font& font, float width)
    {
        const juce::String ellipsis ("...");

        if (font.getStringWidthFloat (line) <= width)
            return line;

        // The most characters kept, half from each end, that still fit.
        int low = 0, high = line.length();

        // An odd count gives the extra character to the start: 5 kept of "abcdefghij" is
        // "abc...ij".
        const auto kept = [&] (int count)
        { return line.substring (0, (count + 1) / 2) + ellipsis + line.substring (line.length() - count / 2); };

        while (low < high)
        {
            // Rounded up so that the search ends: with low 3 and high 4, rounding down would try 3
            // again and again.
            const int middle = (low + high + 1) / 2;

            if (font.getStringWidthFloat (kept (middle)) <= width)
                low = middle;
            else
                high = middle - 1;
        }

        return kept (low);
    }
} // namespace

juce::StringArray DiagnosticsComponent::StatusLabel::layoutLines (const juce::String& text, const juce::Font& font,
                                                                  float width)
{
    juce::StringArray lines;

    for (const auto& line : juce::StringArray::fromLines (text))
    {
        // Only the first " in " counts, so a folder path holding the same word is not split again.
        const auto at = line.indexOf (" in ");

        if (font.getStringWidthFloat (line) > width && at > 0)
        {
            // "Logs: 2 files in /tmp" has its match at 13: the first line keeps characters 0 to
            // 15, ending in "in", and the second starts at 17, after the blank.
            lines.add (elideMiddle (line.substring (0, at + 3), font, width));
            lines.add (elideMiddle (line.substring (at + 4), font, width));
        }
        else
        {
            lines.add (elideMiddle (line, font, width));
        }
    }

    return lines;
}

void DiagnosticsComponent::StatusLabel::paint (juce::Graphics& g)
{
    g.fillAll (findColour (backgroundColourId));

    if (isBeingEdited())
        return;

    const auto font = getLookAndFeel().getLabelFont (*this);
    const auto area = getBorderSize().subtractedFrom (getLocalBounds());
    const auto lineHeight = (int)std::ceil (font.getHeight());

    g.setColour (findColour (textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    g.setFont (font);

    auto y = area.getY();

    for (const auto& line : layoutLines (getText(), font, (float)area.getWidth()))
    {
        // Stops before a line that would be cut off at the bottom, but the first is drawn even in
        // a label too low for it.
        if (y + lineHeight > area.getBottom() && y > area.getY())
            break;

        // drawSingleLineText takes the baseline, so the ascent is added to the line's top.
        g.drawSingleLineText (line, area.getX(), y + (int)std::round (font.getAscent()));
        y += lineHeight;
    }
}

} // namespace vq_networking
