/*
 * Keeps a two-way switch in step with the connection mode the processor reports, and helps the
 * user get a bridge running. A 250 ms timer drives refreshStatus(), which packs mode, bridge
 * presence and channel into one number and updates only when it changes. A click writes the
 * session map's connection property when a bridge is here, or else opens the help panel. From then
 * on the timer watches for the bridge, turns the mode on when it appears and reports when it takes
 * too long.
 */
#include "plugin/editor/main/RouteSwitch.h"

#include "plugin/editor/main/BridgeProgram.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/panels/Popup.h"
#include "vq_networking/diagnostics/Diagnostics.h"

#include <cmath>

namespace
{
const juce::Identifier connectionProperty{"connection"};

juce::String modeCaption (bool daemon) { return daemon ? "DAW REC" : "DIRECT"; }
} // namespace

//==============================================================================
const juce::String RouteSwitch::BridgeHelp::bodyText =
    "DAW REC sends your pads through the VANTORQUELL bridge to your DAW, which can record them.\n"
    "The bridge is a small app installed with KLOM, but it isn't running.";

RouteSwitch::BridgeHelp::BridgeHelp()
{
    startButton.setButtonText ("START VANTORQUELL bridge");
    startButton.getProperties().set ("klomui.role", 2);
    startButton.onClick = [this]
    {
        if (onStart)
            onStart();
    };
    addAndMakeVisible (startButton);
    // The height of 10 is a placeholder that updateHeight() replaces. The button has to be visible
    // by then, or no row is reserved for it.
    setSize (width, 10);
    updateHeight();
}

int RouteSwitch::BridgeHelp::textHeight (const juce::String& text, const juce::Font& font)
{
    if (text.isEmpty())
        return 0;

    juce::AttributedString attributed;
    attributed.append (text, font);
    attributed.setWordWrap (juce::AttributedString::byWord);
    juce::TextLayout layout;
    layout.createLayout (attributed, (float)textWidth);
    return (int)std::ceil (layout.getHeight());
}

// Adds up the rows that paint() draws, so the two must change together. The 46 is the top margin
// of 16, the title's 22 and a gap of 8; a status brings another gap of 8, hence 54, and the last
// 16 is the bottom margin. The button's 40 is its height of 28 and a gap of 12.
void RouteSwitch::BridgeHelp::updateHeight()
{
    const auto body = textHeight (bodyText, klomui::font (klomui::Text::body, false));
    auto height =
        body + (status.isNotEmpty() ? textHeight (status, klomui::font (klomui::Text::body, false)) + 54 : 46) + 16;

    if (startButton.isVisible())
        height += 40;

    setSize (width, height);
}

void RouteSwitch::BridgeHelp::setStatus (const juce::String& text, bool showStartButton)
{
    status = text;
    startButton.setVisible (showStartButton);
    updateHeight();
    repaint();
}

void RouteSwitch::BridgeHelp::paint (juce::Graphics& g)
{
    auto inner = getLocalBounds().reduced (16);
    inner.setSize (std::max (0, inner.getWidth()), std::max (0, inner.getHeight()));

    g.setColour (klomui::tone (6));
    g.setFont (klomui::font (klomui::Text::title, true));
    g.drawText ("Record your pads as MIDI?", inner.removeFromTop (std::min (22, inner.getHeight())),
                juce::Justification::centredLeft, true);

    inner.removeFromTop (std::min (8, inner.getHeight()));
    const auto bodyFont = klomui::font (klomui::Text::body, false);
    const auto body = inner.removeFromTop (std::min (textHeight (bodyText, bodyFont), inner.getHeight()));
    g.setColour (klomui::tone (7));
    g.setFont (bodyFont);
    // drawMultiLineText() takes the baseline of the first line, not its top, so the ascent is
    // added to keep the text inside its box.
    g.drawMultiLineText (bodyText, body.getX(), body.getY() + (int)bodyFont.getAscent(), body.getWidth());

    if (status.isNotEmpty())
    {
        inner.removeFromTop (std::min (8, inner.getHeight()));
        const auto area = inner.removeFromTop (std::min (textHeight (status, bodyFont), inner.getHeight()));
        g.setColour (klomui::tone (6));
        // drawMultiLineText() knows no height limit; the clip keeps a long status from running
        // over the button when the panel is shorter than its text.
        g.saveState();
        g.reduceClipRegion (area);
        g.drawMultiLineText (status, area.getX(), area.getY() + (int)bodyFont.getAscent(), area.getWidth());
        g.restoreState();
    }
}

// Placed from the bottom edge, so the button keeps its margin of 16 below (44 - 28) however tall
// the status makes the panel.
void RouteSwitch::BridgeHelp::resized() { startButton.setBounds (16, getHeight() - 44, 240, 28); }

//==============================================================================
RouteSwitch::RouteSwitch (PluginProcessor& processorToUse)
    : processor (processorToUse)
{
    captions = {"DIRECT", "DAW REC"};
    // Only the look of the second segment depends on the bridge here: clicked() still handles
    // index 1 without one, by opening the help.
    isEnabledAt = [this] (int index) { return index == 0 || bridgeOnThisComputer(); };
    onSelect = [this] (int index) { clicked (index); };
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    refreshStatus();
    startTimer (250);
}

RouteSwitch::~RouteSwitch()
{
    stopTimer();
    help = nullptr;
}

int RouteSwitch::naturalWidth() { return segmentWidth (0) + segmentWidth (1); }

const juce::String& RouteSwitch::thisComputerName()
{
    // The lambda runs once, on the first call, and later calls return the same string. Six
    // characters are dropped for ".local", so "studio.local" becomes "studio".
    static const juce::String name = []
    {
        auto computer = juce::SystemStats::getComputerName();
        return computer.endsWith (".local") ? computer.dropLastCharacters (6) : computer;
    }();
    return name;
}

void RouteSwitch::log (const juce::String& line)
{
    if (vq_networking::Diagnostics::isEnabled())
        vq_networking::Diagnostics::log (line);
}

bool RouteSwitch::bridgeOnThisComputer() const
{
    const auto& own = processor.getUuid();

    for (const auto& daemon : processor.getDaemons())
    {
        // This instance may itself be listed among the daemons, and then no name needs comparing.
        if (daemon == own)
            return true;

        // Other daemons are matched by exact computer name, so a peer that reports no name or
        // another spelling doesn't count as being here.
        if (processor.getPeerContextForUuid (daemon).computerName == thisComputerName())
            return true;
    }

    return false;
}

juce::String RouteSwitch::describeBridges() const
{
    const auto& here = thisComputerName();
    juce::String text;
    text << "this computer \"" << vq_networking::Diagnostics::sanitise (here) << "\", room " << processor.getRoom()
         << "; ";

    const auto daemons = processor.getDaemons();

    if (daemons.empty())
        return text + "no bridge in the room";

    text << (int)daemons.size() << (daemons.size() == 1 ? " bridge: " : " bridges: ");
    juce::StringArray items;

    for (const auto& daemon : daemons)
    {
        // Our own entry takes its name from this computer directly instead of from a peer context.
        // An empty name is printed as "?" below.
        const auto name = daemon == processor.getUuid() ? here : processor.getPeerContextForUuid (daemon).computerName;
        // Peers name themselves: what they say is made fit for one log line.
        auto item = daemon.toString().substring (0, 8) + " on \"" +
                    (name.isEmpty() ? juce::String ("?") : vq_networking::Diagnostics::sanitise (name)) + "\"";

        if (name == here)
            item << " (here)";

        items.add (item);
    }

    return text + items.joinIntoString (", ");
}

void RouteSwitch::refreshStatus()
{
    const auto daemonMode = processor.getConnectionMode() == vq_touchfield::SystemicProcessor::daemon;
    const auto bridgeHere = bridgeOnThisComputer();
    const auto pluginId = processor.getOurPluginId();
    // Plug-in ids count from 0 and MIDI channels from 1. A negative id means there is none yet and
    // gives -1, for which the tooltip leaves the channel out.
    const auto channel = pluginId >= 0 ? pluginId + 1 : -1;
    // Bit 0 is the mode, bit 1 the bridge, and the rest the channel plus one, so that -1 becomes
    // 0. DAW REC with a bridge on channel 3 gives 1 + 2 + 16 = 19. The result is at least 0, so
    // the initial lastSignature of -1 differs from every state and the first call gets through.
    const auto signature = (daemonMode ? 1 : 0) + 2 * (bridgeHere ? 1 : 0) + 4 * (channel + 1);

    if (signature == lastSignature)
        return;

    // The first call only sets the starting state; there is no earlier one to report a change
    // from.
    if (lastSignature != -1)
    {
        // The exclusive or leaves a 1 in each bit that changed. If mode and bridge change
        // together, only the mode line is written, but describeBridges() in it still shows the
        // bridges. A change of channel alone is not logged.
        if (((lastSignature ^ signature) & 1) != 0)
            log ("Connection mode now " + modeCaption (daemonMode) + " (" + describeBridges() + ")");
        else if (((lastSignature ^ signature) & 2) != 0)
            log (juce::String ("Bridge on this computer ") + (bridgeHere ? "found" : "gone") + " (" +
                 describeBridges() + ")");
    }

    lastSignature = signature;

    if (selected != (daemonMode ? 1 : 0))
    {
        selected = daemonMode ? 1 : 0;
        repaint();
    }

    setTooltip (tooltipFor (daemonMode, bridgeHere, channel));
    repaint();
}

juce::String RouteSwitch::tooltipFor (bool daemonMode, bool bridgeHere, int channel)
{
    // Tested first because the mode alone isn't enough: the room can be in DAW REC while this
    // computer has no bridge, and the channel advice would then mislead.
    if (daemonMode && !bridgeHere)
        return "DAW REC is on in this room, but the VANTORQUELL bridge isn't running on this computer: your pads "
               "don't reach this DAW. Click DAW REC to start it.";

    if (daemonMode)
        return "DAW REC: your pads go through your DAW, which can record them as MIDI. " +
               (channel > 0 ? "Set this track's MIDI input to VANTORQUELL, channel " + juce::String (channel) + "."
                            : juce::String ("Set this track's MIDI input to VANTORQUELL."));

    return juce::String ("DIRECT: your pads play KLOM straight away. DAW REC lets your DAW record them as MIDI") +
           (bridgeHere ? "." : " (needs the VANTORQUELL bridge: click it).");
}

// Takes "P2P" for DIRECT or "DAEMON" for DAW REC. Callers run refreshStatus() afterwards, which
// reads the mode back from the processor rather than assuming that the write took effect.
void RouteSwitch::setConnection (const char* value)
{
    processor.getSessionMap().setProperty (connectionProperty, value, nullptr);
}

void RouteSwitch::clicked (int index)
{
    const auto daemonMode = processor.getConnectionMode() == vq_touchfield::SystemicProcessor::daemon;

    if (index == 0)
    {
        log (juce::String ("DIRECT clicked: ") + (daemonMode ? "DAW REC turned off" : "already DIRECT"));

        if (daemonMode)
        {
            setConnection ("P2P");
            refreshStatus();
        }

        return;
    }

    if (index != 1)
        return;

    const auto bridgeHere = bridgeOnThisComputer();
    log ("DAW REC clicked (" + describeBridges() + "): " +
         (bridgeHere ? (daemonMode ? "already on" : "turned on") : "no bridge on this computer, the help opens"));

    // With a bridge here and the mode already on, neither branch runs and the click is only
    // logged.
    if (bridgeHere && !daemonMode)
    {
        setConnection ("DAEMON");
        refreshStatus();
    }
    else if (!bridgeHere)
    {
        showBridgeHelp();
    }
}

void RouteSwitch::showBridgeHelp()
{
    auto panel = std::make_unique<BridgeHelp>();
    // Taken before the panel is moved away below. As a SafePointer it becomes null when the
    // call-out deletes the panel, which is how the timer learns that the help was closed.
    help = panel.get();
    // Zero means that no start is being waited for; without the reset, an earlier attempt could
    // time out in this new panel.
    startTime = 0.0;
    // The call-out is a window of its own and may outlive the editor.
    panel->onStart = [weak = juce::Component::SafePointer<RouteSwitch> (this)]
    {
        if (weak != nullptr)
            weak->startBridge();
    };

    const auto program = klom::bridge_program::locate();

    // Settled before the panel is shown, so that it opens at its final height and without a START
    // button that could not work.
    if (!klom::bridge_program::isInstalled (program))
    {
        log ("DAW REC help: VANTORQUELL is not installed at " + program.getFullPathName());
        panel->setStatus ("VANTORQUELL isn't installed on this computer: reinstall KLOM to add it.", false);
    }

    if (presentHelp)
        presentHelp (std::move (panel));
    else
        klomui::showPopup (std::move (panel), getScreenBounds(), &getLookAndFeel());
}

void RouteSwitch::startBridge()
{
    const auto program = klom::bridge_program::locate();
    const auto installed = klom::bridge_program::isInstalled (program);
    // The launch is tried only when the program is installed; the log line below tells the two
    // failures apart.
    const auto launched = installed && klom::bridge_program::startDetached (program);

    log ("DAW REC help: START VANTORQUELL -> " + program.getFullPathName() +
         (launched ? ", launched" : (installed ? ", would not launch" : ", not installed")));

    if (launched)
    {
        // The wait is timed even if the panel has closed meanwhile, since timerCallback() looks at
        // startTime only while a panel exists.
        startTime = clock();

        if (help != nullptr)
            help->setStatus ("Starting VANTORQUELL...", false);
    }
    else if (help != nullptr)
    {
        help->setStatus ("VANTORQUELL wouldn't start. Reinstall KLOM, or start it yourself.", false);
    }
}

void RouteSwitch::timerCallback()
{
    if (help != nullptr)
    {
        // Any bridge that appears while the help is open counts, even one started without the
        // button. With the help closed, a new bridge only changes the status and doesn't switch
        // the mode.
        if (bridgeOnThisComputer())
        {
            log ("DAW REC help: the bridge is here (" + describeBridges() + "), DAW REC turned on");
            setConnection ("DAEMON");
            refreshStatus();

            // A panel shown through presentHelp may have no call-out around it, hence the test.
            if (auto* box = help->findParentComponentOfClass<juce::CallOutBox>())
                box->dismiss();

            // Forgotten at once, so that a box still closing at the next tick doesn't turn the
            // mode on a second time.
            help = nullptr;
        }
        else if (startTime > 0.0 && clock() - startTime > giveUpMs)
        {
            // Back to zero so that the message comes once per start. The panel stays under watch,
            // so a bridge that turns up after the 12 s is still accepted, and START is offered
            // again.
            startTime = 0.0;
            log ("DAW REC help: no bridge on this computer 12 s after START (" + describeBridges() + ")");
            help->setStatus ("VANTORQUELL doesn't answer. If it is running, check it is in the same ROOM as KLOM (its "
                             "menu or tray icon).",
                             true);
        }
    }

    refreshStatus();
}
