// How the inspector follows the playfield selection and the session map: the
// context it reads from the overlay, the body it shows for it, the coalesced
// rebuild and the tree listener that asks for it.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/playfield/InputState.h"
#include "plugin/editor/tracing/TimingTrace.h"
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "vq_touchfield/IDs.h"

namespace
{
namespace TF = vq_touchfield::IDs;

/** The overlay's kinds (1 pad, 2 instrument, 3 list) as context kinds. */
int contextKindOf (EditOverlay::SelectionKind kind)
{
    switch (kind)
    {
    case EditOverlay::SelectionKind::Pad:
        return InspectorPanel::Pad;
    case EditOverlay::SelectionKind::Instrument:
        return InspectorPanel::Instrument;
    case EditOverlay::SelectionKind::List:
        return InspectorPanel::Pads;
    case EditOverlay::SelectionKind::None:
        break;
    }

    return InspectorPanel::None;
}

/** A selection the inspector makes itself: the overlay's hook runs with the
    suppress counter raised, so the inspector's follow-up steps stay out. */
void selectOnOverlay (EditOverlay& overlay, EditOverlay::SelectionKind kind, const juce::String& instrumentId,
                      int padId)
{
    // Raised before any field changes, so the hook below finds the finished selection and a depth
    // above zero, which followOverlay and rebuildInstrumentView both test. A count rather than a
    // flag lets such selections nest.
    ++overlay.programmaticSelectionDepth;
    overlay.selectionKind = kind;
    overlay.instrumentId = instrumentId;
    overlay.padId = padId;
    overlay.padIds.clear();

    if (kind == EditOverlay::SelectionKind::None)
        overlay.dragMode = EditOverlay::DragMode::None;

    if (overlay.onSelectionChanged)
        overlay.onSelectionChanged();

    overlay.repaint();
    --overlay.programmaticSelectionDepth;
}

bool isOneOf (const juce::Identifier& p, std::initializer_list<const juce::Identifier*> names)
{
    return std::any_of (names.begin(), names.end(), [&p] (const juce::Identifier* name) { return p == *name; });
}
} // namespace

// The page counts as open while a pad is selected too, provided that the pad's instrument is the
// opened one. Two empty ids do not match: the opened id must hold text.
bool InspectorPanel::isPageOpen() const
{
    return openInstrumentId.isNotEmpty() && openInstrumentId == contextId &&
           (contextKind == Instrument || contextKind == Pad);
}

// The test for zero or more matters because both fields use -1 for no pad, and -1 == -1 would
// otherwise count as a shown pad.
bool InspectorPanel::showsPadView() const { return contextKind == Pad && openPad >= 0 && openPad == contextPad; }

bool InspectorPanel::showsSoundView() const { return contextKind == Instrument && isPageOpen() && openSoundNote >= 0; }

juce::Colour InspectorPanel::colourOf (const juce::ValueTree& source) const
{
    return source.isValid() ? liftLightness (juce::Colour (klom::instrumentColour (source)))
                            : juce::Colour (neutralColour);
}

//==============================================================================
void InspectorPanel::refreshContext()
{
    const klom::ui::TimingScope scope ("refreshContext");

    // The overlay owns the selection. The panel takes copies here, and the tests such as
    // isPageOpen compare the open fields with these copies, so they change their answer only once
    // this has run.
    contextKind = contextKindOf (editOverlay.selectionKind);
    contextId = editOverlay.instrumentId;
    contextPad = editOverlay.padId;
    contextCount = (int)editOverlay.padIds.size();

    // A pad that belongs to an instrument brings that instrument's page with it. This has to come
    // before the comparison below, which would otherwise close the page when the selection moves
    // to a pad of another instrument.
    if (contextKind == Pad && contextId.isNotEmpty())
        openInstrumentId = contextId;

    if (openInstrumentId != contextId)
    {
        openInstrumentId.clear();
        openSoundNote = -1;
    }

    if (contextKind == Pad)
    {
        openSoundNote = -1;

        // A pad view survives a refresh of the same pad, but not a move to another one. With
        // openPad 3 and pad 5 selected, openPad falls back to -1 and the instrument body is shown
        // with pad 5 marked in it.
        if (openPad != contextPad)
            openPad = -1;

        // A pad without an instrument has no page to fall back on, so its own view opens at once.
        if (contextId.isEmpty())
            openPad = contextPad;
    }
    else
    {
        openPad = -1;
    }

    // Needs the open fields settled above. The visibility it sets is read later by
    // applyFlushEdges, so the two calls must stay in this order.
    chooseBody();

    if (pageCard != nullptr)
        pageCard->repaint();

    refreshQuantizeControls();

    if (isPageOpen())
    {
        const auto source = soundSourceById (contextId);

        // Swapping the source here spares the page from showing the former instrument until the
        // asynchronous rebuild. An unchanged source is skipped.
        if (source.isValid() && source != instrumentPage.soundSource)
            instrumentPage.setInstrument (source, klom::enclosingGroup (source), colourOf (source));
    }

    rebuildInstrumentView();

    for (auto& tile : padTiles)
    {
        const bool lit = contextKind == Pad && (int)tile->getProperties().getWithDefault ("widgetId", -1) == contextPad;

        // The last state is kept as a property on the tile, so just the tiles whose state flips
        // are repainted. A tile that has no such property yet reads as unlit.
        if ((bool)tile->getProperties()["highlighted"] != lit)
        {
            tile->getProperties().set ("highlighted", lit);
            tile->repaint();
        }
    }

    instrumentPage.setSelectedPad (contextKind == Pad ? contextPad : -1);

    if (pageCard != nullptr)
        pageCard->repaint();

    applyFlushEdges();

    {
        const klom::ui::TimingScope layoutScope ("refreshContext.resized");
        resized();
    }

    repaint();
    // The costlier work on cards and bodies is left to handleAsyncUpdate. Triggers that arrive
    // before it runs merge into one call.
    triggerAsyncUpdate();
}

// Picks at most one of the five bodies from the context and the open fields. The pad view is
// tested before the page, because a pad can satisfy both and its own view must win.
void InspectorPanel::chooseBody()
{
    const bool pageOpen = isPageOpen();
    juce::Component* body = nullptr;

    if (contextKind == None || (contextKind == Instrument && openInstrumentId != contextId))
        body = &mainPageNotice;
    else if (contextKind == Instrument && pageOpen)
        body = openSoundNote < 0 ? static_cast<juce::Component*> (&instrumentBody) : &soundView;
    else if (showsPadView())
        body = &padView;
    else if (contextKind == Pad && pageOpen)
        body = &instrumentBody;
    else if (contextKind == Pads)
        body = &groupView;

    // A body left null matches no part, so all five are hidden and shownBody answers "none".
    for (auto* part :
         std::initializer_list<juce::Component*>{&mainPageNotice, &instrumentBody, &soundView, &padView, &groupView})
        part->setVisible (part == body);

    backBar.setVisible (body != &mainPageNotice && body != &instrumentBody);
    addPadButton.setVisible (body == &instrumentBody);
}

// Reads the components' own visible flags as chooseBody left them, so the answer does not depend
// on whether the panel itself is on screen.
juce::String InspectorPanel::shownBody() const
{
    const std::pair<const juce::Component*, const char*> bodies[] = {{&mainPageNotice, "notice"},
                                                                     {&instrumentBody, "instrument"},
                                                                     {&soundView, "sound"},
                                                                     {&padView, "pad"},
                                                                     {&groupView, "group"}};
    for (const auto& [part, name] : bodies)
        if (part->isVisible())
            return name;

    return "none";
}

void InspectorPanel::followOverlay()
{
    const auto kind = contextKindOf (editOverlay.selectionKind);
    const bool programmatic = editOverlay.programmaticSelectionDepth > 0;

    // Selecting on the playfield leaves the other instance's channel view.
    if (foreignChannel != 0 && kind != None && onLeaveForeign)
        onLeaveForeign();

    // A selection made by the user in this edit mode opens the instrument's page. Otherwise
    // refreshContext keeps a page open only if its id already matches, and chooseBody falls back
    // to the notice.
    if (!programmatic && editOverlay.editMode == 1 && kind == Instrument)
    {
        openInstrumentId = editOverlay.instrumentId;
        openSoundNote = -1;
    }

    refreshContext();

    if (kind == Pad && !programmatic)
    {
        // Runs from the message queue, after the current selection handling has returned. The
        // panel may be gone by then, hence the safe pointer, and the overlay may have moved on,
        // hence the pad id taken by value.
        juce::MessageManager::callAsync (
            [weak = juce::Component::SafePointer<InspectorPanel> (this), pad = editOverlay.padId]
            {
                if (weak == nullptr || pad < 0)
                    return;

                weak->unfoldedPads.insert (pad);
                weak->poolSignature.clear();
            });
    }
}

void InspectorPanel::rebuildInstrumentView()
{
    blockRows.repaint();

    // Selections the inspector makes itself leave the tree's kind as it was, so stepping through
    // the panel does not switch the tree under the user.
    if (editOverlay.programmaticSelectionDepth == 0)
        treeViewKind = contextKind == Instrument ? 1 : (contextKind == Pad ? 2 : 0);

    // Focus lives only as long as its pad stays selected: focus on pad 4 is dropped when pad 5, an
    // instrument or nothing is selected.
    if (focusKind != 0 && !(contextKind == Pad && focusPadId == contextPad))
        clearFocus();

    if (onInstrumentShown)
    {
        const auto id = contextKind == Instrument || contextKind == Pad ? contextId : juce::String();
        const auto name = id.isNotEmpty() ? instrumentName (id) : juce::String();
        onInstrumentShown (id, name, colourOf (soundSourceById (id)));
    }

    // Pad 3 of instrument "a" with no focused gesture gives "a|3|-1", the instrument alone
    // "a|-1|-1". While the key stays the same, the pool is not rebuilt and the user's scroll
    // position is left alone.
    const auto key = contextId + "|" + juce::String (contextKind == Pad ? contextPad : -1) + "|" +
                     juce::String (instrumentPage.focusedGesture().value_or (-1));

    if (key != lastViewKey)
    {
        lastViewKey = key;
        rebuildGlobalPool();
        scrollToFocusedRow();
    }

    // Stays outside the key test, since the focus kind that decides the view is not part of the
    // key.
    syncPageView();
}

void InspectorPanel::syncPageView()
{
    const auto wanted = focusKind == 2 && contextKind == Pad && focusPadId == contextPad && contextPad >= 0
                            ? InstrumentPage::View::mapping
                            : InstrumentPage::View::sound;

    if (wanted == instrumentPage.view)
        return;

    instrumentPage.view = wanted;
    instrumentPage.relayout();
}

void InspectorPanel::focusPadAxis (const juce::String& instrumentId, int padId, int axis)
{
    if (padId < 0 || !padNodeById (padId).isValid())
        return;

    openInstrumentId = instrumentId;
    // With no pad view open, chooseBody shows the instrument body for this pad, which is where its
    // mapping appears.
    openPad = -1;

    if (contextKind != Pad || contextPad != padId || contextId != instrumentId)
        editOverlay.selectPad (padId, instrumentId);

    // The focus is written after the selection step. A refresh set off by that step still sees the
    // former focus and may clear it, which would wipe the new values had they been set earlier.
    treeFocusLevel = 2;
    focusKind = 2;
    focusPadId = padId;
    focusGesture = 0;
    focusLayer = 0;
    focusAxis = axis;
    focusText = {};
    // Called directly because no selection change happens when the pad was already selected. It
    // also lets syncPageView switch the page to the mapping view.
    rebuildInstrumentView();
    blockRows.repaint();
}

void InspectorPanel::scrollToFocusedRow()
{
    const auto isCurrent = [] (const BlockNode& node) { return node.isCurrent && node.isCurrent(); };
    const auto& rows = blockRows.rowGeometry();

    // Looks for the first current block and then its first current child. If the block has no
    // current child, the scroll position stays as it is.
    for (size_t b = 0; b < blockRows.blocks.size() && b < rows.size(); ++b)
    {
        const auto& block = blockRows.blocks[b];

        if (!isCurrent (block))
            continue;

        const auto child = std::find_if (block.children.begin(), block.children.end(), isCurrent);

        if (child == block.children.end())
            return;

        // The child's position is used as the index into the row's groups, so the geometry must
        // hold one group per child in the same order.
        const auto row = rows[b].groups[(size_t)std::distance (block.children.begin(), child)].bounds;
        const auto top = blockRows.top0();
        const auto visible = blockRows.getHeight() - top;

        // Scrolls just far enough to bring the row to the nearer edge. With top 30 and height 230,
        // a row from 10 to 34 moves the scroll back by 20, and one from 240 to 264 moves it on by
        // 34.
        if (row.getY() < top)
            blockRows.setScrollY (blockRows.scrollY - (top - row.getY()));
        else if (row.getBottom() > top + visible)
            blockRows.setScrollY (blockRows.scrollY + row.getBottom() - (top + visible));

        blockRows.updateScrollRange();
        blockRows.repaint();
        return;
    }
}

void InspectorPanel::applyFlushEdges()
{
    int edges = 0;
    bool cardFlag = false;

    if (flushTop && isPageOpen() && !showsPadView() && !showsSoundView() && pageCard != nullptr)
    {
        cardFlag = pageCard->isVisible();
        edges = cardFlag ? 2 : 0;
    }

    klomui::column (instrumentBody);
    instrumentBody.getProperties().set ("klomui.flushEdges", edges);

    // The card is laid out again only when its flag flips, whereas the instrument body is laid out
    // on each call while it is visible.
    if (pageCard != nullptr && pageCard->flatTop != cardFlag)
    {
        pageCard->flatTop = cardFlag;
        klomui::column (*pageCard);
        pageCard->getProperties().set ("klomui.flushEdges", cardFlag ? 2 : 0);
        klomui::layout (*pageCard);
        pageCard->repaint();
    }

    if (instrumentBody.isVisible())
        klomui::layout (instrumentBody);

    if (onFlushChanged)
        onFlushChanged();
}

//==============================================================================
void InspectorPanel::handleAsyncUpdate()
{
    const klom::ui::TimingScope scope ("asyncUpdate");
    ++coalescedRebuilds;
    rebuildInstrumentCards();

    const bool pageOpen = isPageOpen();

    if (!pageOpen)
    {
        padTiles.clear();
        soundsTab.setSoundSource ({}, juce::Colour (neutralColour));
        soundPoolTab.setSoundSource ({}, juce::Colour (neutralColour));
    }

    // Handled before the page test below, because a pad without an instrument has no open page and
    // still needs its view filled.
    if (showsPadView())
    {
        const auto source = soundSourceById (contextId);
        auto pad = findPadNode (source, contextPad);

        // A pad of no instrument has no source to look in.
        if (!pad.isValid())
            pad = padNodeById (contextPad);

        padInspector.setPad (pad, source, colourOf (source));
        padView.setBounds (bodyArea);
        padView.fitContent();
        return;
    }

    if (!pageOpen)
        return;

    const klom::ui::TimingScope bodyScope ("rebuildInstrumentBody");
    padTiles.clear();
    const auto source = soundSourceById (contextId);
    const auto colour = colourOf (source);

    {
        const klom::ui::TimingScope cardScope ("body.refreshPageCard");
        refreshPageCard (source);
    }

    authoringBlock.bind (source);

    {
        const klom::ui::TimingScope pageScope ("body.setInstrument");
        instrumentPage.setInstrument (source, klom::enclosingGroup (source), colour);
    }

    {
        const klom::ui::TimingScope padScope ("body.setSelectedPad");
        instrumentPage.setSelectedPad (contextKind == Pad ? contextPad : -1);
    }

    if (showsSoundView())
    {
        soundsTab.setSoundSource (source, colour);
        soundsTab.showNote (openSoundNote);
    }

    const klom::ui::TimingScope layoutScope ("body.layout");

    if (showsSoundView())
    {
        soundView.setBounds (bodyArea);
        soundView.fitContent();
    }
    else
    {
        layOutInstrumentBody();
    }
}

//==============================================================================
void InspectorPanel::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& p)
{
    const bool onePad = contextKind == Pad;

    if (tree.hasType (TF::PLUGIN) &&
        isOneOf (p, {&klom::IDs::quantizeGrid, &klom::IDs::quantizeSpeed, &klom::IDs::quantizeForceOff}))
    {
        refreshQuantizeControls();

        if (pageCard != nullptr)
            pageCard->refresh();
    }

    if (tree.hasType (TF::SOUND_SOURCE))
    {
        if (p == TF::name && pageCard != nullptr)
            pageCard->repaint();

        // A fader being dragged changes these on every step: the cards wait.
        const bool faderDrag = (p == klom::IDs::volume || p == klom::IDs::transpose) &&
                               klom::input::current().modifiers().isAnyMouseButtonDown();

        if (!faderDrag)
        {
            rebuildInstrumentCards();

            // Compares ids so that a change to another instrument does not refresh the card on
            // show.
            if (pageCard != nullptr && pageCard->instrument.isValid() &&
                pageCard->instrument.getProperty (TF::id) == tree.getProperty (TF::id))
            {
                pageCard->refresh();
                updatePageCardLayout (true);
            }
        }
    }

    if (p == klom::IDs::quantizeGrid)
        instrumentPage.refreshQuantizeCombo();

    // The axis mappings count on whatever node they change, while notes and controller numbers
    // matter only with a pad selected.
    const bool rebuild = (tree.hasType (TF::SOUND) && isOneOf (p, {&klom::IDs::cuts, &TF::name, &TF::samplePath})) ||
                         (tree.hasType (TF::PAD) && isOneOf (p, {&klom::IDs::cutBlock, &klom::IDs::padName})) ||
                         (tree.hasType (TF::GROUP) && p == TF::zOrder) || p == klom::pad_mapping::axisX ||
                         p == klom::pad_mapping::axisY || (onePad && tree.hasType (TF::NOTE) && p == TF::note) ||
                         (onePad && (p == TF::ccx || p == TF::ccy));

    if (tree.hasType (TF::SOUND) && (p == TF::name || p == TF::samplePath) && pageCard != nullptr)
        pageCard->repaint();

    // The slots' labels are not part of the tree's signature: a sample that
    // changes under a slot must still rebuild the tree that names it.
    if (tree.hasType (TF::SOUND) && isOneOf (p, {&TF::name, &TF::samplePath, &klom::SoundIDs::label}))
        poolSignature.clear();

    if (rebuild)
        triggerAsyncUpdate();
}

void InspectorPanel::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) { triggerAsyncUpdate(); }

void InspectorPanel::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) { triggerAsyncUpdate(); }

void InspectorPanel::valueTreeChildOrderChanged (juce::ValueTree&, int, int)
{
    if (isPageOpen())
        triggerAsyncUpdate();
}

// The handle now points at different data, so the whole context is read again at once.
void InspectorPanel::valueTreeRedirected (juce::ValueTree&) { refreshContext(); }

//==============================================================================
void InspectorPanel::back()
{
    // This step leaves the overlay's selection untouched, so no hook would fire and the refresh is
    // called directly.
    if (showsSoundView())
    {
        openSoundNote = -1;
        refreshContext();
        return;
    }

    // From a pad go up to its instrument; from anything else back to the list.
    if (contextKind == Pad && contextId.isNotEmpty())
    {
        openPad = -1;
        // Set before selecting, because followOverlay does not open a page for a selection the
        // inspector makes itself.
        openInstrumentId = contextId;
        selectOnOverlay (editOverlay, EditOverlay::SelectionKind::Instrument, contextId, -1);
        return;
    }

    openInstrumentId.clear();
    openSoundNote = -1;
    selectOnOverlay (editOverlay, EditOverlay::SelectionKind::None, {}, -1);
}

void InspectorPanel::selectInstrument (const juce::String& instrumentId)
{
    // If this instrument's pad view is showing, the pad stays selected and its view stays open.
    const bool keepPad = contextKind == Pad && contextId == instrumentId && showsPadView();
    clearFocus();
    openInstrumentId = instrumentId;
    openSoundNote = -1;

    if (keepPad)
        refreshContext();
    else
        selectOnOverlay (editOverlay, EditOverlay::SelectionKind::Instrument, instrumentId, -1);
}

void InspectorPanel::openSoundOfPad (int note)
{
    openInstrumentId = contextId;
    // The sound view needs an instrument context, and refreshContext clears the note while a pad
    // is selected. So the selection moves from the pad to its instrument right after this.
    openSoundNote = note;
    selectOnOverlay (editOverlay, EditOverlay::SelectionKind::Instrument, contextId, -1);
}

//==============================================================================
void InspectorPanel::removePadAxis (juce::ValueTree pad, int axis, juce::UndoManager* undoManager)
{
    takeAxisOff (pad, axis, undoManager);
}

void InspectorPanel::removeAxisCapability (const juce::String& instrumentId, int widgetId, int axis)
{
    // The pad's own handle: a deep copy would take the removal away with it.
    auto pad = findPadNode (
        soundSourceById (instrumentId).isValid() ? klom::enclosingGroup (soundSourceById (instrumentId)) : pluginNode(),
        widgetId);

    if (!pad.isValid())
        pad = padNodeById (widgetId);

    // Leaves before the transaction starts, so a pad that cannot be found causes no edit.
    if (!pad.isValid())
        return;

    // The lambda holds references to locals, so it has to run before this method returns.
    processor.runEditTransaction ("Remove the pad's axis", [&] { takeAxisOff (pad, axis, &processor.undoManager); });
}
