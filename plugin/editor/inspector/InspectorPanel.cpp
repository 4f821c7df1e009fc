// The inspector's parts, its life, its timer, painting and layout. What it
// does when the selection or the map changes lives in InspectorPanelContext.cpp.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/tracing/TimingTrace.h"
#include "plugin/model/IDs.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/controls/PopupClick.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/TouchField.h"

namespace
{
const juce::Colour panelFill{0xFF0F0F10};

void setRole (juce::Component& component, int role) { component.getProperties().set ("klomui.role", role); }

// A row starts as a column too; the properties set afterwards carry the direction and the gap
// slot.
klomui::FrameRef stack (klomui::Frame& frame, bool isRow, int gapSlot)
{
    auto ref = klomui::column (frame);
    frame.getProperties().set ("klomui.isRow", isRow);
    frame.getProperties().set ("klomui.gapSlot", gapSlot);
    return ref;
}
} // namespace

InspectorPanel::InspectorPanel (PluginProcessor& processorToUse, vq_touchfield::TouchField& field, EditOverlay& overlay)
    : soundPoolTab (processorToUse)
    , instrumentPage (processorToUse)
    , soundsTab (processorToUse)
    , padInspector (processorToUse)
    , authoringBlock (processorToUse)
    , processor (processorToUse)
    , touchField (field)
    , editOverlay (overlay)
{
    // The true also brings in mouse events from the field's child components.
    touchField.addMouseListener (&gestureWatcher, true);
    // The parts are built and wired before the listeners and the first refresh, since those reach
    // into them. The timer starts last, so its first tick finds a filled panel.
    buildParts();
    wireControls();
    wireRemainingHooks();

    editOverlay.onSelectionChanged = [this] { followOverlay(); };

    processor.getSessionMap().addListener (this);
    buildDeviceColumn();
    rebuildDeviceRows();
    countPools();
    refreshContext();
    refreshDevices();
    startTimer (tickMs);
}

InspectorPanel::~InspectorPanel()
{
    // The panel is taken off everything that could still call it, while its members are alive. The
    // cancel drops an update that a deleted sound may have left pending.
    processor.rollSourceChanged.removeChangeListener (&rollSourceListener);
    cancelPendingUpdate();
    stopTimer();
    processor.getSessionMap().removeListener (this);

    // Every hook the panel may have put on the overlay goes with it: the
    // overlay outlives the panel, and a hook left behind would call into it.
    editOverlay.onSelectionChanged = nullptr;
    editOverlay.acceptsExtraDrag = nullptr;
    editOverlay.onExtraDrop = nullptr;
    editOverlay.onPadCreated = nullptr;
    editOverlay.onSlotChosen = nullptr;

    touchField.removeMouseListener (&gestureWatcher);
}

// The parts are added with addChildComponent(), which leaves them hidden; what is shown is decided
// later, from the context.
void InspectorPanel::buildParts()
{
    buildMainPage();

    // The notice lets clicks through to whatever lies beneath it.
    mainPageNotice.setInterceptsMouseClicks (false, false);
    mainPageNotice.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (8));
        g.setFont (klomui::font (2, false));
        g.drawFittedText (noticeText, area.reduced (16), juce::Justification::centred, 2);
    };
    addChildComponent (mainPageNotice);

    klomui::align (stack (backBar, true, 2), 0, 1);
    setRole (backButton, 3);
    backButton.setTooltip ("Back to the main page");
    backButton.onClick = [this] { back(); };
    klomui::place (backBar, backButton).height (klomui::Size::fixed (26));
    addChildComponent (backBar);

    // The instrument body: two hidden sections, then the page card and the page.
    stack (instrumentBody, false, 2);
    stack (padTileColumn, false, 2);
    padTileColumn.getProperties().set ("klomui.flush", true);
    padTileScroller.setViewedComponent (&padTileColumn, false);
    stack (padsSection, false, 1);
    setUpCaption (padsCaption, "PADS");
    klomui::place (padsSection, padsCaption).height (klomui::Size::fixed (18));
    setRole (addPadButton, 2);
    addPadButton.setTooltip ("Add an empty pad to this instrument");
    klomui::place (padsSection, addPadButton).height (klomui::Size::fixed (32));
    klomui::place (padsSection, padTileScroller);
    soundPoolTab.tiles = true;
    soundPoolTab.refresh();
    soundPoolScroller.setViewedComponent (&soundPoolTab, false);
    stack (soundPoolSection, false, 1);
    klomui::place (soundPoolSection, soundPoolScroller);
    klomui::place (instrumentBody, padsSection);
    klomui::place (instrumentBody, soundPoolSection);
    padsSection.setVisible (false);
    soundPoolSection.setVisible (false);
    klomui::place (instrumentBody, instrumentPage).height (klomui::Size::fill());
    addChildComponent (instrumentBody);

    stack (groupView, false, 2);
    addChildComponent (groupView);

    soundView.setViewedComponent (&soundsTab, false);
    soundView.heightForWidth = [this] (int width) { return soundsTab.heightForWidth (width); };
    soundsTab.editorOnly = true;
    soundsTab.refresh();
    // Put off to a later message, so the tab can finish its own deletion before the panel reacts.
    // Several deletions before that message lead to a single update.
    soundsTab.onSoundDeleted = [this] { triggerAsyncUpdate(); };
    soundsTab.onChanged = [this]
    {
        // The tab can report changes while another view is open; those must not move the sound
        // view or the context.
        if (!showsSoundView())
            return;

        if (soundsTab.getSelectedSound().isValid())
        {
            // Remembers the open sound by its lowest note; a sound without that property counts as
            // note 0.
            openSoundNote = soundsTab.getSelectedSound().getProperty ("minNote", 0);
            // The content's height may have changed with the sound, so the view is fitted again
            // within the area that resized() last stored.
            soundView.setBounds (bodyArea);
            soundView.fitContent();
        }
        else
        {
            // No sound is selected any more: -1 marks that none is open, and the context is worked
            // out anew.
            openSoundNote = -1;
            refreshContext();
        }
    };
    addChildComponent (soundView);

    padView.setViewedComponent (&padInspector, false);
    padInspector.onLayoutChanged = [this]
    {
        padView.setBounds (bodyArea);
        padView.fitContent();
    };
    padInspector.onOpenSound = [this] (int note) { openSoundOfPad (note); };
    addChildComponent (padView);
}

//==============================================================================
void InspectorPanel::paint (juce::Graphics& g)
{
    // 0.0 means that nothing is being timed. If recording starts between this call and
    // paintOverChildren(), no line is written, because there is no valid start.
    paintStart = klom::ui::timingRecord() != nullptr ? klom::ui::timingNow() : 0.0;
    g.fillAll (panelFill);
}

// JUCE calls this after the children have painted, so the span covers the panel's fill and all its
// children.
void InspectorPanel::paintOverChildren (juce::Graphics&)
{
    if (auto* record = klom::ui::timingRecord(); record != nullptr && paintStart > 0.0)
        klom::ui::timingWriteLine (*record, "paint.inspector", paintStart, klom::ui::timingNow());
}

void InspectorPanel::resized()
{
    auto area = getLocalBounds();

    // The bar takes its strip first and the rest goes to the views; jmin keeps it within a panel
    // shorter than the bar.
    if (backBar.isVisible())
        backBar.setBounds (area.removeFromTop (juce::jmin (area.getHeight(), backBarHeight)));

    const bool pageOpen = isPageOpen();

    // The notice stands in when nothing is selected, or when the selected instrument is not the
    // one that is open.
    if (contextKind == None || (contextKind == Instrument && openInstrumentId != contextId))
        mainPageNotice.setBounds (area);
    else if (contextKind == Pads)
    {
        groupView.setBounds (area);
        klomui::layout (groupView);
    }

    // Stored before the early return, so it is up to date in each context; the content callbacks
    // from buildParts() and layOutInstrumentBody() place their views with it.
    bodyArea = area;

    if (contextKind != Instrument && contextKind != Pad)
        return;

    // The sound view goes before the pad view, and both go before the instrument body, so just one
    // of them is laid out.
    if (showsSoundView())
    {
        soundView.setBounds (area);
        soundView.fitContent();
    }
    else if (showsPadView())
    {
        padView.setBounds (area);
        padView.fitContent();
    }
    else if (pageOpen)
    {
        layOutInstrumentBody();
    }
}

void InspectorPanel::layOutInstrumentBody()
{
    instrumentBody.setBounds (bodyArea);
    // The layout has to come before the two fitContent() calls, as it gives the scrollers the size
    // they fit their content to.
    klomui::layout (instrumentBody);
    padTileScroller.fitContent();
    soundPoolScroller.fitContent();
    // JUCE calls resized() only when the size changes. The direct call lays the page out again
    // when its content changed but its bounds did not.
    instrumentPage.resized();
}

//==============================================================================
void InspectorPanel::timerCallback()
{
    ++tickCount;
    // The costlier refreshes run on every 15th tick (15, 30, 45), the glow on each one. The card
    // layout also runs each time and is told which kind of tick it is.
    const bool slow = tickCount % 15 == 0;

    if (slow)
    {
        refreshDevices();
        refreshAddButtons();
        countPools();
    }

    playGlow();
    updatePageCardLayout (slow);
}

void InspectorPanel::countPools()
{
    const auto [notes, controllers] = processor.freeNotesAndControllers (pluginNode());
    notesInUse = notes;
    controllersInUse = controllers;
}

// Channel 0 shows the panel's own body and any other value the foreign frame, so exactly one of
// the two is visible. The scroller is fitted after the switch because the content's height depends
// on it.
void InspectorPanel::showForeignChannel (int channel)
{
    foreignChannel = channel;
    bodyFrame.setVisible (channel == 0);
    foreignFrame.setVisible (channel != 0);
    scroller.fitContent();
    deviceChipBlock.layoutChips();
    rebuildInstrumentTable();
}

void InspectorPanel::clearFocus()
{
    focusKind = 0;
    focusText = {};
    focusPadId = -1;
    focusGesture = 0;
    focusLayer = 0;
    focusAxis = 0;
    // Comes last, so the page view sees the whole focus cleared and not a half-reset mix.
    syncPageView();
}

void InspectorPanel::clearSlotSelection()
{
    slotInstrumentId.clear();
    slotPad = -1;
}

void InspectorPanel::unfoldPad (int widgetId)
{
    // A negative id means no pad, and a pad that is already unfolded needs no rebuild.
    if (widgetId < 0 || unfoldedPads.count (widgetId) != 0)
        return;

    unfoldedPads.insert (widgetId);
    // The pool is rebuilt only when its signature differs. Unfolding does not change the map, so
    // the old signature is dropped to force the rebuild.
    poolSignature.clear();
    rebuildGlobalPool();
}

void InspectorPanel::refreshQuantizeControls()
{
    const auto grid = processor.surfaceQuantizeGrid();
    klom::quant::fillQuantizeCombo (quantizeCombo, {}, grid);
    // Item ids are the grid plus 2, so -1 gives 1 and 0 gives 2. A grid of -2 would give 0, which
    // a JUCE combo box keeps for "nothing selected", so it shares id 1000 with the forced-off
    // state.
    const auto id = processor.quantizeForcedOff() || grid == -2 ? 1000 : grid + 2;

    // An id that is missing from the list leaves the selection as it is. No notification is sent,
    // as this only mirrors the processor's state and must not act like a choice by the user.
    if (quantizeCombo.indexOfItemId (id) >= 0)
        quantizeCombo.setSelectedId (id, juce::dontSendNotification);

    quantizeSpeedBar.selected = processor.surfaceQuantizeSpeed() + 1;
    quantizeSpeedBar.repaint();
}

//==============================================================================
juce::ValueTree InspectorPanel::pluginNode() const
{
    // The hook, when set, replaces the processor's node. The lookups below start from here, so
    // they all follow it.
    return ownPluginNode ? ownPluginNode() : processor.ownPluginNode();
}

juce::ValueTree InspectorPanel::padNodeById (int widgetId) const
{
    const auto plugin = pluginNode();
    return plugin.isValid() ? findPadUnder (plugin, widgetId) : juce::ValueTree();
}

juce::ValueTree InspectorPanel::soundSourceById (const juce::String& id) const
{
    // Without this check an empty id would match the first sound source that has no id, since a
    // missing property also reads as an empty string.
    if (id.isEmpty())
        return {};

    // A std::function, so that the lambda can call itself. It captures itself by reference and
    // must not outlive this call.
    std::function<juce::ValueTree (const juce::ValueTree&)> find = [&] (const juce::ValueTree& tree)
    {
        for (const auto& child : tree)
        {
            if (child.hasType (vq_touchfield::IDs::SOUND_SOURCE) &&
                child.getProperty (vq_touchfield::IDs::id).toString() == id)
                return child;

            // A pad's own nodes hold no instrument.
            if (child.hasType (vq_touchfield::IDs::PAD))
                continue;

            // Depth first: the first match ends the search, and an invalid tree means that this
            // branch holds none.
            if (auto found = find (child); found.isValid())
                return found;
        }

        return juce::ValueTree();
    };

    return find (pluginNode());
}

void InspectorPanel::rebuildInstrumentCards()
{
    ++instrumentCardRebuilds;
    instrumentIds.clear();

    // Looks at the plugin's direct child groups and takes the first sound source found in each; a
    // group without one adds no entry. The ids keep the order of the tree.
    for (const auto& group : pluginNode())
        if (group.hasType (vq_touchfield::IDs::GROUP))
            if (const auto source = klom::findChildOfTypeRecursively (group, vq_touchfield::IDs::SOUND_SOURCE);
                source.isValid())
                instrumentIds.push_back (source.getProperty (vq_touchfield::IDs::id).toString());

    // Pads and instruments added, removed or undone elsewhere show in the tree;
    // an unchanged map costs only the signature.
    rebuildGlobalPool();
}

juce::String InspectorPanel::instrumentName (const juce::String& id) const
{
    const auto name = soundSourceById (id).getProperty (vq_touchfield::IDs::name).toString();
    // The id stands in when the name is empty or missing, and also when no source has this id, as
    // an invalid tree gives an empty property.
    return name.isNotEmpty() ? name : id;
}

//==============================================================================
void InspectorPanel::PageHost::paint (juce::Graphics&)
{
    // The host draws nothing here; it only notes the start for the timing line, with 0.0 again
    // meaning no timing.
    paintStart = klom::ui::timingRecord() != nullptr ? klom::ui::timingNow() : 0.0;
}

void InspectorPanel::PageHost::paintOverChildren (juce::Graphics&)
{
    if (auto* record = klom::ui::timingRecord(); record != nullptr && paintStart > 0.0)
        klom::ui::timingWriteLine (*record, "paint.mainPage", paintStart, klom::ui::timingNow());
}

void InspectorPanel::PageHost::resized()
{
    // The host does not lay out its own content; whoever set the callback does it on each change
    // of size.
    if (onResized)
        onResized();
}

void InspectorPanel::RollSourceListener::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (callback)
        callback();
}

void InspectorPanel::PopupListener::mouseDown (const juce::MouseEvent& event)
{
    // Other clicks are ignored here and still reach the component itself, as a listener does not
    // consume events.
    if (callback && klomui::isPopupClick (event))
        callback();
}

//==============================================================================
juce::ValueTree klom::enclosingGroup (const juce::ValueTree& soundSource)
{
    // Starts at the parent, so the node passed in is never its own group, and the nearest group
    // wins. Past the root the parent is invalid, which ends the loop and gives an invalid tree.
    for (auto node = soundSource.getParent(); node.isValid(); node = node.getParent())
        if (node.hasType (vq_touchfield::IDs::GROUP))
            return node;

    return {};
}
