/*
 * Builds and paints the instrument cards and turns input on them into picking, adding to the map,
 * dragging and the card menu. makeCard wires a card's callbacks to the panel with the file
 * captured by value. A press and an arrow step both end in pick, which updates the picked file,
 * the audition zone and the sampler together; paintCard then finds the outlined card by asking
 * isPicked.
 */
#include "plugin/editor/library/LibraryPanel.h"

#include "plugin/editor/playfield/PlayfieldSelection.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/view/TouchField.h"

#include "plugin/model/library/InstrumentTypes.h"

void LibraryPanel::CardView::mouseDown (const juce::MouseEvent& event)
{
    // The base class handles the press first, and this card may be gone when it returns, so the
    // repaint goes through a pointer that turns null on deletion.
    const juce::Component::SafePointer<CardView> self (this);
    Clickable::mouseDown (event);

    if (self != nullptr)
        repaint();
}

void LibraryPanel::CardView::mouseDrag (const juce::MouseEvent& event)
{
    if (onDrag)
        onDrag (event);
}

void LibraryPanel::makeCard (juce::Component& row, const Entry& entry)
{
    auto* card = cardViews.add (new CardView());
    card->entry = entry;
    const juce::File file (entry.file);
    const auto name = entry.name.isNotEmpty() ? entry.name : fileStem (entry.file);

    // The raw card pointer is held by the card's own painter, so it lives no longer than the card
    // that cardViews owns.
    card->painter = [this, card] (juce::Graphics& g, juce::Rectangle<int>) { paintCard (g, *card); };
    card->onClick = [this, file] { pressCard (file); };
    card->onDoubleClick = [this, file] { addToMap (file); };
    card->onDrag = [this, file] (const juce::MouseEvent& event) { startInstrumentDrag (file, event); };
    card->onPopupClick = [this, file, name] { showCardMenu (file, name); };
    klomui::place (row, *card);
}

void LibraryPanel::paintCard (juce::Graphics& g, const CardView& card)
{
    const auto bounds = card.getLocalBounds().toFloat();
    const int w = card.getWidth(), h = card.getHeight();

    g.setColour (klomui::tone (card.isMouseOver() ? 3 : 2));
    g.fillRoundedRectangle (bounds, 6.0f);

    // The 1.5 px outline is inset by half its width so that it isn't clipped at the card's edge;
    // the corner radius shrinks from 6 to 5.25 to match.
    if (isPicked (card.entry))
    {
        g.setColour (klomui::tone (6));
        g.drawRoundedRectangle (
            {0.75f, 0.75f, juce::jmax (0.0f, bounds.getWidth() - 1.5f), juce::jmax (0.0f, bounds.getHeight() - 1.5f)},
            5.25f, 1.5f);
    }

    // Glyph and text share a block 30 px high, centred: in a card 44 px high it starts at 7, with
    // the name at 7 to 24 and the type at 24 to 37.
    const int top = (h - 30) / 2;
    drawInstrumentGlyph (g, previewFor (juce::File (card.entry.file)),
                         klom::library::instrumentDisplayColour (card.entry.colour), {8.0f, (float)top});

    const int textWidth = w - 58;
    const auto type = klom::normalisedInstrumentType (card.entry.type).toUpperCase();

    if (type.isNotEmpty())
    {
        auto font = klomui::font (3, false);
        font.setExtraKerningFactor (0.06f);
        g.setFont (font);
        g.setColour (klomui::tone (8));
        g.drawText (type, 50, top + 17, textWidth, 13, juce::Justification::centredLeft, true);
    }

    g.setColour (klomui::tone (6));
    g.setFont (klomui::font (4, false));
    // Without a type line the name is centred over the card's full height.
    const auto nameArea =
        type.isNotEmpty() ? juce::Rectangle<int> (50, top, textWidth, 17) : juce::Rectangle<int> (50, 0, textWidth, h);
    g.drawText (displayNameFor (card.entry), nameArea, juce::Justification::centredLeft, true);
}

//==============================================================================
void LibraryPanel::pick (const juce::File& file)
{
    picked = file;
    auditionZone.deleteOverlay.setVisible (false);
    auditionZone.loadInstrument (file);
    processor.loadAuditionSampler (file);
    cardColumn.repaint();
}

void LibraryPanel::pressCard (const juce::File& file)
{
    // Runs even when the card is already picked; only the reload below is skipped then.
    if (onInstrumentPicked)
        onInstrumentPicked();

    if (file != picked)
        pick (file);

    grabKeyboardFocus();
}

void LibraryPanel::addToMap (const juce::File& file)
{
    processor.silenceAudition();

    const auto centre = touchField.mapView.getCentre();
    const auto id = processor.addInstrumentFromFile (file, {centre.x, centre.y}, 1.0f, 0.0f, false);

    // An empty id means nothing was added, so the selection stays as it was, but the fold callback
    // runs either way.
    if (id.isNotEmpty())
        playfieldSelection.selectInstrument (id);

    if (onFold)
        onFold();
}

void LibraryPanel::stepPick (int step)
{
    const int count = shownEntries.size();

    if (count == 0)
        return;

    if (onInstrumentPicked)
        onInstrumentPicked();

    grabKeyboardFocus();

    int index = -1;

    for (int i = 0; i < count; ++i)
        if (isPicked (shownEntries.getReference (i)))
            index = i;

    // Adding count keeps the dividend from going negative: with 5 entries, stepping -1 from 0
    // gives 4, and 1 from 4 gives 0. When the picked file isn't among the shown entries, a forward
    // step starts at the first and a backward step at the last.
    const int next = index >= 0 ? (index + step + count) % count : (step > 0 ? 0 : count - 1);
    const juce::File file (shownEntries.getReference (next).file);

    if (file != picked)
        pick (file);

    scrollCardIntoView (next);
}

void LibraryPanel::scrollCardIntoView (int index)
{
    // The index counts in shownEntries, so cardViews must keep the same order; an index out of
    // range gives null.
    auto* card = cardViews[index];

    if (card == nullptr)
        return;

    const int top = cardColumn.getLocalPoint (card, juce::Point<int>()).y;
    const int bottom = top + card->getHeight();
    const int viewTop = cardScroller.getViewPositionY();
    const int viewHeight = cardScroller.getViewHeight();

    // Scrolls only if the card sticks out, leaving 8 px beyond it: a top at 108 scrolls to 100, a
    // top below 9 to 0, and a bottom at 500 in a view 300 high to 208.
    if (top < viewTop)
        cardScroller.setViewPosition (0, top < 9 ? 0 : top - 8);
    else if (bottom > viewTop + viewHeight)
        cardScroller.setViewPosition (0, bottom - viewHeight + 8);
}
