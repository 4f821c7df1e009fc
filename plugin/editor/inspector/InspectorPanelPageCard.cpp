/*
 * Keeps the card above the open page in step with the open instrument and turns the card's actions
 * into selections, browsing and saving. refreshPageCard updates the card or builds another, and
 * its handlers hold the instrument's id, not its node. Navigation ends in selectOnPlayfield, which
 * writes the selection into the edit overlay and calls its listener before it returns. The panel's
 * own fields, such as openInstrumentId, therefore have to be set before that call. The thumbnail
 * painter reads the pads from the tree at each paint.
 */
#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/prompts/FileDialog.h"
#include "ui_toolkit/prompts/Modal.h"
#include "vq_touchfield/IDs.h"

// The page card: the one instrument card above an open instrument's page,
// kept while the same instrument stays open and replaced for another; its
// actions go to the model and to the panel's navigation.

namespace TF = vq_touchfield::IDs;

void InspectorPanel::refreshPageCard (const juce::ValueTree& source)
{
    const auto id = source.getProperty (TF::id).toString();

    // The handlers captured the id when the card was wired, so a card may be reused only for the
    // same id. An invalid source has an empty id, which must not pass as a match.
    if (pageCard != nullptr && source.isValid() && pageCard->instrument.getProperty (TF::id).toString() == id)
    {
        pageCard->setInstrument (source);
        applyFlushEdges();
        return;
    }

    if (pageCard != nullptr)
    {
        instrumentBody.removeChildComponent (pageCard.get());
        pageCard.reset();
    }

    // With no instrument open the old card is gone and no new one is made, so pageCard stays null
    // and its users have to test for that.
    if (!source.isValid())
    {
        applyFlushEdges();
        return;
    }

    pageCard = std::make_unique<InstrumentCard> (processor);
    auto& card = *pageCard;
    card.setInstrument (source);
    wireCard (card, id);

    // A roll that replaced the instrument keeps its dice turning on the new card.
    const auto elapsed = klomui::nowMs() - rollStartTime;

    if (elapsed > 0.0 && elapsed < klomui::IconButton::spinMs)
    {
        // The start time is set after spin(), so the roll's own start is what remains. A card
        // built 200 ms into the roll carries on from there and does not begin a full turn.
        card.rollButton.spin();
        card.rollButton.spinStartMs = rollStartTime;
    }

    card.setAsPageHeader();
    card.applyGridHeader();

    card.onBack = [this] { backToMainPage(); };
    card.onSelectInstrument = [this, id] { selectInstrument (id); };
    card.onOpenPage = [this, id] { selectInstrument (id); };
    card.onShowPads = [this, id] { showPadsOfCard (id); };
    card.onBrowse = [this, id] (int direction) { browseFromCard (id, direction); };
    card.paintThumbnail = [this, id] (juce::Graphics& g, juce::Rectangle<int> bounds)
    {
        g.setColour (klomui::tone (0));
        g.fillRoundedRectangle (bounds.toFloat(), 6.0f);
        // The margin is 3 pixels, or half the side if that is less: a 4 pixel side is reduced by 2
        // to nothing, never below. The -1 asks for no highlighted pad.
        paintInstrumentThumbnail (
            g, bounds.reduced (juce::jmin (3, bounds.getWidth() / 2), juce::jmin (3, bounds.getHeight() / 2)), id, -1);
    };
    card.dotPainter = card.paintThumbnail;

    klomui::place (instrumentBody, card).height (klomui::Size::natural());

    // The card heads the page: the page goes right after it.
    instrumentBody.removeChildComponent (&instrumentPage);
    klomui::place (instrumentBody, instrumentPage).height (klomui::Size::fill());

    // Form and layout come after the card and the page are both placed, and a hidden body is not
    // laid out here.
    applyPageCardForm (pageCardFull());
    updatePageCardLayout (true);

    if (instrumentBody.isVisible())
        klomui::layout (instrumentBody);

    applyFlushEdges();
}

void InspectorPanel::wireCard (InstrumentCard& card, const juce::String& id)
{
    card.onSelect = [this, id]
    {
        if (id.isNotEmpty())
            selectOnPlayfield (2, id, -1);
    };
    card.onSoloChanged = [this]
    {
        // Refreshes the card held by the panel, not the one passed in, and only if there is one
        // when the callback arrives.
        if (pageCard != nullptr)
            pageCard->refresh();
    };
    // The id handed over by the card is ignored in favour of the captured one.
    card.onDelete = [this, id] (const juce::String&) { deleteInstrument (id); };
    card.onSaveToFile = [this, id] { promptSaveInstrument (id); };
    card.onOpen = [this, id] { openFromCard (id); };
    card.onChanged = [this]
    {
        if (pageCard != nullptr)
            pageCard->refresh();
    };
}

// Direction 0 rolls new sounds; other values step through the library. Both give back the id of
// the instrument that took the old one's place.
void InspectorPanel::browseFromCard (const juce::String& id, int direction)
{
    juce::String newId;

    if (direction != 0)
    {
        newId = processor.browseInstrument (id, direction);
    }
    else
    {
        // Noted before the roll, because refreshPageCard compares with it when it builds the card
        // for the replacement.
        rollStartTime = klomui::nowMs();

        // Blinks the rows that carry the old id, which has to happen before the roll brings in a
        // new one.
        for (int i = 0; i < (int)blockRows.blocks.size(); ++i)
            if (blockRows.blocks[(size_t)i].key == id)
                blockRows.blink (i);

        newId = processor.rollSounds (id);
    }

    // An empty id means no replacement, so the open page and the selection stay.
    if (newId.isNotEmpty())
    {
        openInstrumentId = newId;
        selectOnPlayfield (2, newId, -1);
    }
}

void InspectorPanel::openFromCard (const juce::String& id)
{
    openInstrumentId = id;
    openSoundNote = -1;

    // Opening normally goes to the first pad. If one of this instrument's pads is already the
    // context, that step is skipped and the instrument itself is selected below.
    if (!(contextKind == Pad && contextId == id))
    {
        if (const auto pad = firstPadOf (id); pad >= 0)
        {
            selectOnPlayfield (1, id, pad);
            return;
        }

        // An instrument without pads that is already selected needs no new selection, only a
        // refresh to show its page.
        if (contextKind == Instrument && contextId == id)
        {
            refreshContext();
            return;
        }
    }

    if (id.isNotEmpty())
        selectOnPlayfield (2, id, -1);
}

void InspectorPanel::showPadsOfCard (const juce::String& id)
{
    const auto pads = padIdsOfInstrument (id);
    // Keeps the current pad if it belongs to this instrument: with pads 7 and 9 and contextPad 9
    // it stays on 9, while contextPad 3 falls back to firstPadOf.
    const auto pad = std::find (pads.begin(), pads.end(), contextPad) != pads.end() ? contextPad : firstPadOf (id);

    if (pad < 0)
        return;

    treeFocusLevel = 2;
    selectOnPlayfield (1, id, pad);
    updatePageCardLayout (true);
}

void InspectorPanel::backToMainPage()
{
    // Copies, because selectOnPlayfield takes the id by reference and its listener may change the
    // context while it runs.
    const auto id = contextId;
    const auto kind = contextKind;
    openInstrumentId.clear();
    openSoundNote = -1;
    // From a pad view too: otherwise the context keeps the pad view open.
    openPad = -1;

    // A selected pad stays selected and only the panel is refreshed; a selected instrument is
    // selected again. With no id, or several pads selected, the selection is cleared.
    if (id.isNotEmpty() && kind != Pads)
    {
        if (kind == Pad)
            refreshContext();
        else
            selectOnPlayfield (2, id, -1);

        return;
    }

    selectOnPlayfield (0, {}, -1);
}

// kind 1 is a pad, 2 an instrument, and any other value clears the selection.
void InspectorPanel::selectOnPlayfield (int kind, const juce::String& id, int pad)
{
    using Kind = EditOverlay::SelectionKind;
    auto& overlay = editOverlay;
    const auto newKind = kind == 1 ? Kind::Pad : kind == 2 ? Kind::Instrument : Kind::None;
    // Has to be read before the kind is overwritten. It keeps the listener from being called when
    // an empty selection is cleared again.
    const bool wasNone = overlay.selectionKind == Kind::None;

    ++overlay.programmaticSelectionDepth;
    overlay.selectionKind = newKind;
    overlay.instrumentId = id;
    overlay.padId = pad;
    overlay.padIds.clear();

    // A drag has nothing left to act on once the selection is gone.
    if (newKind == Kind::None)
        overlay.dragMode = EditOverlay::DragMode::None;

    if (overlay.onSelectionChanged && !(newKind == Kind::None && wasNone))
        overlay.onSelectionChanged();

    overlay.repaint();
    --overlay.programmaticSelectionDepth;
}

juce::File InspectorPanel::suggestedInstrumentFile (const juce::String& id) const
{
    // The instrument's name may hold characters a file name can't, such as a slash, and those are
    // removed first.
    return klom::userInstrumentsFolder().getChildFile (juce::File::createLegalFileName (instrumentName (id)) +
                                                       ".instrument.xml");
}

void InspectorPanel::promptSaveInstrument (const juce::String& id)
{
    if (id.isEmpty())
        return;

    klomui::FileDialogRequest request;
    request.title = "Save instrument to library";
    request.initial = suggestedInstrumentFile (id);
    request.patterns = "*.instrument.xml";
    request.kind = klomui::FileDialogRequest::Kind::saveFile;

    // The answer can arrive after the panel is gone. The safe pointer turns null then, and the
    // callback stops before it touches the processor.
    juce::Component::SafePointer<InspectorPanel> safe (this);
    klomui::showFileDialog (request,
                            [safe, id] (const juce::Array<juce::File>& chosen)
                            {
                                // A cancelled dialog may give no file or one with an empty path;
                                // neither is written.
                                if (safe == nullptr || chosen.isEmpty() || chosen[0].getFullPathName().isEmpty())
                                    return;

                                const auto file = chosen[0];

                                // A failed write is told, as the preset export tells its own.
                                if (!safe->processor.exportInstrumentTree (id, file))
                                    klomui::showModalNotice (*safe, "Save failed",
                                                             "The instrument couldn't be written to " +
                                                                 file.getFullPathName() + ".");
                            });
}

int InspectorPanel::firstPadOf (const juce::String& id) const
{
    const auto group = klom::enclosingGroup (soundSourceById (id));

    // First in tree order. An instrument that isn't found has no children to loop over and gives
    // -1, the same as one without pads.
    for (const auto& child : group)
        if (child.hasType (TF::PAD))
            return (int)child.getProperty (TF::widgetId, -1);

    return -1;
}

// Fits all the instrument's pads into the area at one scale, so their proportions are kept. A
// negative highlightPad draws them alike; otherwise the pad with that id stands out and the others
// are dimmed.
void InspectorPanel::paintInstrumentThumbnail (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& id,
                                               int highlightPad) const
{
    const auto source = soundSourceById (id);
    const auto group = klom::enclosingGroup (source);

    if (!group.isValid())
        return;

    struct PadBox
    {
        juce::Rectangle<double> box;
        int widgetId;
    };

    std::vector<PadBox> pads;
    juce::Rectangle<double> bounds;

    for (const auto& child : group)
    {
        if (!child.hasType (TF::PAD))
            continue;

        const juce::Rectangle<double> box (
            (double)child.getProperty (TF::x, 0.0), (double)child.getProperty (TF::y, 0.0),
            (double)child.getProperty (TF::width, 0.1), (double)child.getProperty (TF::height, 0.1));

        // The first box is taken whatever its size. Later boxes without area don't widen the
        // bounds, and bounds without area are replaced, not joined, so a pad of no size can't
        // stretch the picture.
        if (pads.empty())
            bounds = box;
        else if (box.getWidth() > 0.0 && box.getHeight() > 0.0)
            bounds = bounds.getWidth() > 0.0 && bounds.getHeight() > 0.0 ? bounds.getUnion (box) : box;

        pads.push_back ({box, (int)child.getProperty (TF::widgetId, -1)});
    }

    if (pads.empty())
        return;

    const auto c = liftLightness (juce::Colour (klom::instrumentColour (source)));
    const auto uw = juce::jmax (0, area.getWidth() - 2);
    const auto uh = juce::jmax (0, area.getHeight() - 2);
    // The smaller ratio wins, so both directions fit. For a 62 by 42 area and bounds of 0.6 by
    // 0.2, the ratios are 60 / 0.6 = 100 and 40 / 0.2 = 200, so s is 100. The 0.0001 keeps flat
    // bounds from dividing by zero.
    const auto s =
        juce::jmin (uw / juce::jmax (bounds.getWidth(), 0.0001), uh / juce::jmax (bounds.getHeight(), 0.0001));
    // Centres the leftover space inside the 1 pixel margin. In that example the pads take 20 of 40
    // pixels in height, so oy is 10 + 1 below the area's top.
    const auto ox = (uw - bounds.getWidth() * s) / 2.0 + area.getX() + 1.0;
    const auto oy = (uh - bounds.getHeight() * s) / 2.0 + area.getY() + 1.0;

    for (const auto& pad : pads)
    {
        // Half a pixel in and one pixel smaller, so pads that touch are drawn with a gap: a 10
        // pixel pad runs from 0.5 to 9.5. The lower limit keeps tiny pads from a negative size.
        const juce::Rectangle<float> r ((float)((pad.box.getX() - bounds.getX()) * s + ox + 0.5),
                                        (float)((pad.box.getY() - bounds.getY()) * s + oy + 0.5),
                                        (float)juce::jmax (0.0, pad.box.getWidth() * s - 1.0),
                                        (float)juce::jmax (0.0, pad.box.getHeight() * s - 1.0));

        if (highlightPad < 0)
        {
            // Alpha 0x40 is about a quarter. With a highlight, the lit pad is filled at about 90
            // percent and the others at about 10, with their outlines at 40.
            g.setColour (c.withAlpha ((juce::uint8)0x40));
            g.fillRect (r);
            g.setColour (c);
        }
        else
        {
            const bool lit = pad.widgetId == highlightPad;
            g.setColour (c.withAlpha ((juce::uint8) (lit ? 0xE6 : 0x1A)));
            g.fillRect (r);
            g.setColour (lit ? c : c.withAlpha ((juce::uint8)102));
        }

        // Uses the colour set last in the branch above, so each branch has to end by setting the
        // outline's colour.
        g.drawRect (r, 1.0f);
    }
}
