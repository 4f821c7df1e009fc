// The main layer's connections of the header, the tab strip, the map's tools,
// the inspector and the library: most forward to one call, the rest (preset
// room, help, fill screen, full-size map, instance focus, tab card, clearing
// the selection, located samples) are here in full.

#include "plugin/editor/main/MainLayer.h"

#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "ui_toolkit/look/RoundedPart.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/panels/Panel.h"
#include "vq_touchfield/messages/WindowMessage.h"

#include <cmath>

namespace
{
// A missing property reads as false, so help counts as not yet opened until openHelp writes true
// here.
const juce::Identifier wiringHelpOpenedKey{"helpOpened"};

/** The header's wordmark: black strokes, recoloured white when loaded. */
constexpr const char* logoSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 556 232" width="556" height="232">)"
    R"(<g fill="none" stroke="#000000" stroke-width="28" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<path d="M 20 8 L 20 224 M 112 8 L 26 122 L 116 224"/>)"
    R"(<path d="M 152 8 L 152 224 L 236 224"/>)"
    R"(<path d="M 318 8 C 350 8 376 56.4 376 116 C 376 175.6 350 224 318 224 C 286 224 260 175.6 260 116 )"
    R"(C 260 56.4 286 8 318 8"/>)"
    R"(<path d="M 416 224 L 416 8 L 476 150 L 536 8 L 536 224"/>)"
    R"(</g></svg>)";
} // namespace

// Hands each control a callback that captures this layer, so the layer must outlive any call the
// controls make. Undo and redo act on the processor's undo manager, so that history belongs to the
// plug-in instance and not to this layer.
void MainLayer::connectWiring()
{
    // Header.
    settingsButton.onClick = [this] { editor.showSettings (0); };
    undoButton.onClick = [this]
    {
        if (processor.undoManager.canUndo())
            processor.undoManager.undo();
    };
    redoButton.onClick = [this]
    {
        if (processor.undoManager.canRedo())
            processor.undoManager.redo();
    };
    presetSelector.onBrowse = [this] { openPresetRoom(); };
    helpButton.onClick = [this] { openHelp(); };
    fillScreenButton.onClick = [this] { toggleFillScreen(); };
    // May be null when the SVG can't be parsed, so whatever draws the logo has to allow for that.
    logo = makeLogoDrawable();
    headerCard.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (0));
        g.fillRect (area);
    };

    // Tabs: each click ends with the strip in step with the open screen.
    tabStrip.onSelect = [this] (int index)
    {
        // Index 2 is the rooms screen and 1 the devices screen; any other index closes both and so
        // returns to the map.
        if (index == 2)
            setRoomsOpen (true);
        else if (index == 1)
            setDevicesOpen (true);
        else
        {
            setDevicesOpen (false);
            setRoomsOpen (false);
        }

        refreshTabs();
    };

    // Map tools.
    mapSizeButton.onClick = [this] { applyMapSize(); };
    // Sends the same window message as onOpenForeign below, but to the peer whose tab was opened,
    // whether or not it is the focused instance.
    instanceTabs.onOpen = [this] (juce::Uuid peer) { processor.sendTcp (vq_touchfield::WindowMessage (0), peer); };

    // Inspector.
    inspector.onLeaveForeign = [this] { clearInstanceFocus(); };
    inspector.onOpenForeign = [this]
    {
        // With no instance in focus there is no peer to address, so nothing is sent.
        if (!focusedInstance.isNull())
            processor.sendTcp (vq_touchfield::WindowMessage (0), focusedInstance);
    };
    inspector.onBeginPlayfieldMode = [this] { modeSwitch.enterEdit(); };
    inspector.isPlayfieldModeOn = [this] { return modeSwitch.isLatched(); };
    inspector.onEndPlayfieldMode = [this] { modeSwitch.leaveEdit(); };
    inspector.onOpenBrowser = [this] { setLibraryOpen (true); };
    inspector.onOpenLibraryPage = [this]
    {
        // The library is opened before its tab is chosen. Tab 0 is asked for explicitly because
        // the panel may have been left on another one.
        setLibraryOpen (true);
        libraryPanel.showTab (0);
    };
    inspector.onRevealSample = [this] (const juce::File& file) { locateSample (file); };
    // True for an open library on any page; locateSample and samplePlayed also require page 0
    // before they touch the list.
    inspector.samplesShown = [this] { return libraryOpen; };
    inspector.onInstrumentShown = [this] (const juce::String& id, const juce::String& name, juce::Colour colour)
    { showCurrentInstrument (id, name, colour); };
    inspector.onSamplePlayed = [this] (const juce::File& file, juce::Colour colour, bool reveal)
    { samplePlayed (file, colour, reveal); };
    inspector.onFlushChanged = [this] { refreshTabCardJoin(); };

    // Library.
    libraryPanel.onEnterEdit = [this] { modeSwitch.enterEdit(); };
    libraryPanel.onClearSelection = [this] { clearMapSelection(); };
}

//==============================================================================
void MainLayer::openPresetRoom() { editor.openPresetRoom(); }

// The first opening is recorded in the settings and saved at once, so later openings skip the
// write. The button's attention mark is cleared separately, which works even when there are no
// settings to write to.
void MainLayer::openHelp()
{
    if (settings != nullptr && settings->tree.isValid() && !(bool)settings->tree.getProperty (wiringHelpOpenedKey))
    {
        settings->tree.setProperty (wiringHelpOpenedKey, true, nullptr);
        settings->save();
    }

    if (helpButton.attention)
    {
        helpButton.attention = false;
        helpButton.repaint();
    }

    editor.showHelp();
}

void MainLayer::toggleFillScreen()
{
    editor.toggleFillScreen();
    refreshWindowButton();
}

// Applies the button's current toggle state to the whole layer; it never flips that state itself,
// so calling it again with the same state is harmless to the choice of size.
void MainLayer::applyMapSize()
{
    const auto full = mapSizeButton.getToggleState();

    for (auto* part : std::initializer_list<juce::Component*>{&headerCard, &rightColumn, &inspector.pageHost,
                                                              &libraryColumn, &pageBar, &tooltipFooter})
        part->setVisible (!full);

    // The three screens share the space: the inspector shows only while neither devices nor rooms
    // is open. These depend on the open screen alone, not on the map's size.
    inspector.setVisible (!devicesOpen && !roomsOpen);
    devicesPanel.setVisible (devicesOpen);
    roomsHost.setVisible (roomsOpen);
    // Needs both conditions: leaving the full-size map must not bring back the bar of a closed
    // library.
    libraryBar.setVisible (!full && libraryOpen);
    klomui::column (centreColumn);
    // Set before resized(), so that the layout run there already finds the new value.
    centreColumn.getProperties().set (klomui::detail::id::flush, full);
    resized();
    repaint();
}

// Channels are the plug-in id plus one because 0 stands for no foreign instance: id 0 becomes
// channel 1, id 3 channel 4. The inspector is told even when the tab is already highlighted.
void MainLayer::focusInstance (int pluginId, const juce::Uuid& peer)
{
    focusedInstance = peer;

    if (instanceTabs.getHighlightedChannel() != pluginId + 1)
    {
        instanceTabs.setHighlightedChannel (pluginId + 1);
        instanceTabs.repaint();
    }

    inspector.showForeignChannel (pluginId + 1);
}

// Undoes focusInstance: null peer, highlight 0, inspector back on channel 0. Each part is changed
// only if it isn't there already, so a repeated call doesn't switch the inspector again.
void MainLayer::clearInstanceFocus()
{
    focusedInstance = juce::Uuid::null();

    if (instanceTabs.getHighlightedChannel() != 0)
    {
        instanceTabs.setHighlightedChannel (0);
        instanceTabs.repaint();
    }

    if (inspector.foreignChannel != 0)
        inspector.showForeignChannel (0);
}

// Drops the slot selection first, in every case, and then the map's selection if the inspector has
// a context.
void MainLayer::clearMapSelection()
{
    inspector.clearSlotSelection();

    if (inspector.contextKind == 0)
        return;

    const auto previous = editOverlay.selectionKind;
    // The depth marks the field changes below as made by code. It is back at its former value
    // before onSelectionChanged runs, so the two lines must stay paired with no return between
    // them.
    ++editOverlay.programmaticSelectionDepth;
    editOverlay.selectionKind = EditOverlay::SelectionKind::None;
    editOverlay.instrumentId.clear();
    editOverlay.padId = -1;
    editOverlay.padIds.clear();
    editOverlay.dragMode = EditOverlay::DragMode::None;
    --editOverlay.programmaticSelectionDepth;

    // Compares with the kind saved before the reset, so listeners hear nothing when nothing was
    // selected.
    if (previous != EditOverlay::SelectionKind::None && editOverlay.onSelectionChanged)
        editOverlay.onSelectionChanged();

    editOverlay.repaint();
}

// For Snares/hit.wav the text is: Sample missing: hit.wav -- moved or deleted from "Snares".
// Without a parent folder name the second half is left out.
juce::String MainLayer::missingSampleNotice (const juce::File& file)
{
    auto text = "Sample missing: " + file.getFileName();
    const auto folder = file.getParentDirectory().getFileName();

    if (folder.isNotEmpty())
        text << " -- moved or deleted from \"" << folder << "\"";

    return text;
}

void MainLayer::locateSample (const juce::File& file)
{
    // A folder counts as missing too, since only a file can be shown in the list. The notice
    // appears even when the library is closed.
    if (file.getFullPathName().isEmpty() || !file.exists() || file.isDirectory())
    {
        tooltipFooter.showNotice (missingSampleNotice (file));
        return;
    }

    if (libraryOpen && libraryPanel.page == 0)
        libraryPanel.locateSample (file);
}

void MainLayer::samplePlayed (const juce::File& file, juce::Colour colour, bool reveal)
{
    if (libraryOpen && libraryPanel.page == 0)
        libraryPanel.playedSample (file, colour, reveal);
}

void MainLayer::showCurrentInstrument (const juce::String& id, const juce::String& name, juce::Colour colour)
{
    libraryPanel.setFocusInstrument (id, name, colour);
}

//==============================================================================
bool MainLayer::tabCardShowsPage (bool requireCardVisible) const
{
    // Tells whether the tab card should join the open page. In context 2 it fails only if the open
    // pad is the context's own pad: openPad 5 with contextPad 5 gives false, openPad -1 gives
    // true. In other contexts an open sound note makes it false.
    if (!inspector.isPageOpen())
        return false;

    if (inspector.pageCard == nullptr || (requireCardVisible && !inspector.pageCard->isVisible()))
        return false;

    if (inspector.contextKind == 2)
        return !(inspector.openPad >= 0 && inspector.openPad == inspector.contextPad);

    return inspector.openSoundNote < 0;
}

void MainLayer::paintTabCard (juce::Graphics& g, juce::Rectangle<int> bounds)
{
    // Devices and rooms have no page to join, so the card is a plain panel there.
    if (devicesOpen || roomsOpen)
    {
        klomui::fillPanel (g, bounds, true, false);
        return;
    }

    // Passing false accepts a hidden page card, which is told apart below. A true result also
    // guarantees that pageCard isn't null, which the next lines rely on.
    if (!tabCardShowsPage (false))
    {
        klomui::fillPanel (g, bounds, true, true);
        return;
    }

    const auto cardVisible = inspector.pageCard->isVisible();
    klomui::fillPanel (g, bounds, true, !cardVisible);

    if (!cardVisible)
        return;

    // Uses the colour of the page card's instrument, lifted in lightness, for both the outline and
    // the stripe.
    const auto c = liftLightness (juce::Colour (klom::instrumentColour (inspector.pageCard->instrument)));
    const auto area = bounds.toFloat();
    drawRoundedPart (g, area, c, true, false);

    // Only the top two corners are rounded; the bottom ones stay square where the card meets the
    // page.
    juce::Path card;
    card.addRoundedRectangle (area.getX(), area.getY(), area.getWidth(), area.getHeight(), 10.0f, 10.0f, true, true,
                              false, false);
    // The 3 pixel stripe is a plain rectangle, so it is clipped to the card's shape or it would
    // stick out at the rounded top-left corner. The saved state lifts the clip again on return.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (card);
    g.setColour (c);
    g.fillRect (juce::Rectangle<float> (area.getX(), area.getY(), 3.0f, area.getHeight()));
}

std::unique_ptr<juce::Drawable> MainLayer::makeLogoDrawable()
{
    const auto xml = juce::parseXML (juce::String (logoSvg));

    if (xml == nullptr)
        return nullptr;

    auto drawable = juce::Drawable::createFromSVG (*xml);

    // Replaces exact matches of opaque black only, so the strokes in logoSvg must keep that very
    // colour.
    if (drawable != nullptr)
        drawable->replaceColour (juce::Colour (0xFF000000), juce::Colour (0xFFFFFFFF));

    return drawable;
}
