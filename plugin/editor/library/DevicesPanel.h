#pragma once

#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/layout/Frame.h"
#include "ui_toolkit/panels/Scroller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

class ViewportOverlay;

/** The DEVICES screen: every phone, tablet or surface this instance has met,
    how each reaches the room, which one is picked (its frame on the map is the
    highlighted one), and this instance's DAW REC channel. Its timer runs for
    the panel's whole life, so devices are remembered and the selection follows
    connections while the screen is closed; only the rows wait until it opens.
    Message thread only. */
class DevicesPanel : public juce::Component, private juce::Timer
{
public:
    /** What the panel reads of the session: the connection mode, this
        instance's pluginId and whether a bridge is in the room. */
    struct SessionState
    {
        int connectionMode = vq_touchfield::SystemicProcessor::p2p;
        int pluginId = -1;
        bool bridgeInRoom = false;
        /** No bridge of the room reports the MIDI port "VANTORQUELL" that
            DAW REC sends the pads to (it could not make it, or none runs). */
        bool bridgePortMissing = false;
    };

    /** Where the panel reads its devices and session state; an empty one reads
        the processor. Tests and benchmarks hand in their own. */
    struct Sources
    {
        std::function<std::vector<PluginProcessor::DeviceInfo>()> devices;
        std::function<SessionState()> session;
    };

    DevicesPanel (PluginProcessor& processor, ViewportOverlay& overlay, Sources sources = {});
    ~DevicesPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onClose;
    std::function<void (const juce::String&)> onNotice;

    class Row;
    class Install;

    /** Reads the devices and the DAW REC state, posts notices, moves the
        selection, hands the list to the map and rebuilds the rows when
        something they show changed. */
    void refresh();
    /** Picks a device (null: none), creating its frame on the map when the
        screen is open and it has none; rebuilds the rows. */
    void select (const juce::Uuid& uuid);
    void rebuildRows();
    /** Forgets a device on a later turn of the message loop. */
    void forget (const juce::Uuid& uuid);
    /** Runs fn with the panel on a later turn, if the panel still exists: row
        clicks end in a rebuild that deletes the clicked row. */
    void later (std::function<void (DevicesPanel&)> fn);
    void showForgetMenu (juce::Uuid uuid, juce::Rectangle<int> screenArea);
    /** The menu's answer: 1 forgets the device, if the panel still exists. */
    static void forgetMenuChosen (juce::Component::SafePointer<DevicesPanel> panel, juce::Uuid uuid, int result);

    static juce::String dawRecHint (int pluginId);
    /** The text a row shows under its name, and as its tooltip. */
    static juce::String connectionText (const PluginProcessor::DeviceInfo& device);
    /** The DAW REC line as painted. */
    juce::String dawRecText() const;
    /** What DAW REC says while no bridge of the room has its MIDI port. */
    static juce::String portMissingText();

    /** True while the DEVICES screen shows the panel; written by the main layer. */
    bool open = false;
    /** The change key of the last row rebuild (everything a row or the DAW REC
        block shows, as bytes); emptied to force a rebuild. */
    std::string changeKey;
    juce::Uuid selected = juce::Uuid::null();
    std::vector<PluginProcessor::DeviceInfo> devices;
    bool showInstall = false;

    klomui::Frame dawRecBlock, mainBlock, listColumn, header, hint, rowsColumn, dawRecLine;
    juce::TextButton closeButton{"CLOSE"};
    klomui::Scroller scroller;
    juce::OwnedArray<Row> rows;
    std::unique_ptr<Install> install;
    juce::TextButton connectButton{"CONNECT A DEVICE"};

    /** Rebuilds of the rows so far: each one replaces every row. */
    int rebuildCount = 0;
    /** Where the devices and the session state come from; replaceable. */
    Sources sources;

private:
    void timerCallback() override;
    SessionState readSession() const;
    std::vector<PluginProcessor::DeviceInfo> readDevices();
    void postDawRecNotice (const SessionState& session);
    bool anyConnected() const;
    /** The devices that have a frame on the map. */
    std::set<juce::Uuid> framedDevices() const;

    PluginProcessor& processor;
    ViewportOverlay& overlay;

    bool refreshedOnce = false;
    /** The connected devices in the order they connected, oldest first, and
        those connected at the last refresh. */
    std::vector<juce::Uuid> connectionOrder;
    std::set<juce::Uuid> connectedIds;
    int ticks = 0;
    bool channelPrimed = false;
    bool lastDawRec = false;
    int lastChannel = -1;
    int shownPluginId = -1;
    bool shownPortMissing = false;
};

/** One device of the list: its icon, name and, when picked, its connection
    text and (absent) the FORGET button. */
class DevicesPanel::Row : public juce::Component, public juce::SettableTooltipClient, public klomui::Measurable
{
public:
    Row (DevicesPanel& panel, PluginProcessor::DeviceInfo info, bool selected);

    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::Point<int> getNaturalSize (klomui::SizeHint hint) override;

    DevicesPanel& panel;
    const PluginProcessor::DeviceInfo info;
    const bool selected;
    juce::TextButton forgetButton{"FORGET"};
};

/** How to get a phone or tablet into the room: the app's two store codes and
    badges and a Wi-Fi note. Takes no clicks. */
class DevicesPanel::Install : public juce::Component, public klomui::Measurable
{
public:
    Install();

    void paint (juce::Graphics&) override;
    juce::Point<int> getNaturalSize (klomui::SizeHint hint) override;

    struct Layout
    {
        juce::Rectangle<int> headline, appleCode, androidCode, appStoreBadge, googlePlayBadge, wifiIcon, wifiNote;
        int height = 0;
    };

    static Layout layoutFor (int width);
    static int textHeight (const juce::Font& font, const juce::String& text, int width);

    static const juce::String headline, wifiNote;

    juce::Image appleCode, androidCode, appStoreBadge, googlePlayBadge;
};
