// The sample list: painting, hover, clicks, picks, keys and drags.

#include "plugin/editor/library/SampleBrowser.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/library/DiceFolders.h"
#include "plugin/model/library/PeakCache.h"
#include "plugin/model/library/SampleIndex.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

namespace
{
/** Process-wide: the press time of the main mouse source at the last drag
    start, so that one press starts at most one drag. */
juce::Time& lastSampleDragPress()
{
    static juce::Time time;
    return time;
}

void drawUnlinkBadge (juce::Graphics& g, juce::Rectangle<float> badge)
{
    g.setColour (klomui::tone (10));
    g.fillRoundedRectangle (badge, 3.0f);
    g.setColour (klomui::tone (0));
    drawIcon (g, "unlink", badge.reduced (badge.getWidth() * 0.13f));
}

/** Text width rounded up. */
int widthOf (const juce::Font& font, const juce::String& text)
{
    // Rounding up keeps the box that is sized from this value at least as wide as the text, so a
    // right-aligned label isn't clipped by a fraction of a pixel.
    return (int)std::ceil (font.getStringWidthFloat (text));
}
} // namespace

// Starts as a null image on first use and is overwritten at each drag start in Content::mouseDrag,
// so it keeps the last picture after the drag has ended.
juce::Image& sampleDragImage()
{
    static juce::Image image;
    return image;
}

// Without this, the focus grab in itemClicked would not bring key presses here, from where they
// are forwarded to the browser.
SampleBrowser::Content::Content() { setWantsKeyboardFocus (true); }

void SampleBrowser::Content::mouseMove (const juce::MouseEvent& event)
{
    if (browser != nullptr)
        browser->setHoverAt (event.getPosition());
}

void SampleBrowser::Content::mouseExit (const juce::MouseEvent&)
{
    // A position outside the list hits no item, so setHoverAt drops the hover and repaints the
    // item that had it.
    if (browser != nullptr)
        browser->setHoverAt ({-1, -1});
}

// The distance limits of a click and a drag meet without a gap: a release up to 5 pixels from the
// press counts as a click, while mouseDrag acts from 6 pixels on. Change them together.
void SampleBrowser::Content::mouseUp (const juce::MouseEvent& event)
{
    if (browser != nullptr && event.getDistanceFromDragStart() <= 5)
        browser->itemClicked (event.getPosition(), event.mods);
}

bool SampleBrowser::Content::keyPressed (const juce::KeyPress& key)
{
    return browser != nullptr && browser->keyPressed (key);
}

// Walks the sections in flat order, with `at` counting the items across all of them; that count
// must match the order of itemBounds and allItems(). Items are drawn at their stored rectangles,
// while `top` serves only to place the title bands.
void SampleBrowser::Content::paint (juce::Graphics& g)
{
    if (browser == nullptr)
        return;

    const auto clip = g.getClipBounds();
    // Read once, so that all the glows of one paint are faded to the same moment.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    int at = 0;
    int top = 0;
    const auto cols = browser->columns();
    const auto pitch = browser->listView ? linePitch : tilePitch;

    for (const auto& section : browser->sections)
    {
        if (section.title.isNotEmpty())
        {
            const auto bandHeight = SampleBrowser::sectionTitleHeight (section.title, browser->viewport.getWidth());
            const juce::Rectangle<int> band (0, top, getWidth(), bandHeight);

            if (band.intersects (clip))
                SampleBrowser::sectionTitleLayout (section.title, getWidth()).draw (g, band.toFloat());

            top += bandHeight;
        }

        for (const auto& item : section.items)
        {
            // rebuildList() changes the sections without a layout, so there may be fewer
            // rectangles than items at this point; items without one are skipped.
            if (at < (int)browser->itemBounds.size() && browser->itemBounds[(size_t)at].intersects (clip))
                browser->paintItem (g, at, item, now);

            ++at;
        }

        // The number of rows is rounded up: 7 items in 3 columns give (7 + 3 - 1) / 3 = 3 rows, or
        // 216 pixels at the tile pitch of 72. This has to agree with the spacing of layoutItems,
        // or the titles drift away from their items.
        top += ((int)section.items.size() + cols - 1) / cols * pitch;
    }
}

// Looks a file's type up once and keeps it, since painting asks again for every visible sample.
// The cache holds for one generation of the processor's types and is emptied as a whole when that
// number changes. Without a processor the result is empty and the outline falls back to a neutral
// tone.
klom::SampleTypes::Result SampleBrowser::typeOf (const juce::String& file)
{
    if (processor == nullptr)
        return {};

    auto& types = processor->sampleTypes;

    if (types.getGeneration() != typeCacheGeneration)
    {
        typeCache.clear();
        typeCacheGeneration = types.getGeneration();
    }

    auto found = typeCache.find (file);

    if (found == typeCache.end())
        found = typeCache.emplace (file, types.typeFor (fileOf (file))).first;

    return found->second;
}

// Paints one item in layers: the ground with its effects and outline first, then the row or tile
// contents over it. `at` must be a valid index into itemBounds; Content::paint checks that before
// the call.
void SampleBrowser::paintItem (juce::Graphics& g, int at, const Item& item, double now)
{
    const auto bounds = itemBounds[(size_t)at];
    const bool hovered = at == hoverIndex;

    if (item.isAddTile)
    {
        // While the floating bar is shown the tile stays blank, and itemClicked ignores clicks on
        // it under the same condition.
        if (!floatingAddBarShown)
            drawAddTile (g, bounds, hovered);

        return;
    }

    paintItemGround (g, at, item, now);

    const auto font = klomui::font (klomui::Text::caption, false);
    g.setFont (font);

    if (listView)
        paintItemRow (g, item, bounds, hovered, font);
    else
        paintItemTile (g, item, bounds, hovered);
}

void SampleBrowser::paintItemGround (juce::Graphics& g, int at, const Item& item, double now)
{
    const auto bounds = itemBounds[(size_t)at];
    const bool hovered = at == hoverIndex;
    const auto area = bounds.toFloat();
    g.setColour (klomui::tone (hovered ? 3 : 2));
    g.fillRoundedRectangle (area, 6.0f);

    const bool isSample = item.isSample();
    // A sample can be selected by its path as well as by its index, so it stays marked when the
    // index is -1 or the list order has changed. A folder has only the index.
    const bool selected =
        isSample ? (item.file.equalsIgnoreCase (anchorFile) || picked.contains (item.file, true) || at == anchorIndex)
                 : at == anchorIndex;

    // The reveal pulse, then the glow of a played sample, under the outline.
    if (highlightStart != 0 && at == anchorIndex)
    {
        // Unsigned subtraction gives the right elapsed time even when the millisecond counter
        // wraps. The pulse fades linearly: 700 of 1400 ms give a progress of 0.5 and an alpha of
        // 0.175. A highlightStart of 0 means that no pulse runs.
        const auto progress = (double)(juce::Time::getMillisecondCounter() - highlightStart) / (double)pulseMs;

        if (progress < 1.0)
        {
            g.setColour (klomui::tone (9).withAlpha ((float)(0.35 * (1.0 - progress))));
            g.fillRoundedRectangle (area, 6.0f);
        }
    }

    // The map lookup is case-sensitive, unlike the selection test above, so notePlayed must be
    // given the path exactly as the item holds it. The glow fades from 0.45 to 0 over glowMs; at
    // an age of 750 ms its alpha is 0.225.
    if (isSample)
        if (const auto played = playedSamples.find (item.file); played != playedSamples.end())
            if (const auto age = now - played->second.time; age < glowMs)
            {
                g.setColour (played->second.colour.withAlpha ((float)(0.45 * (1.0 - age / glowMs))));
                g.fillRoundedRectangle (area, 6.0f);
            }

    if (item.isFolder() && selected)
    {
        // Insetting by half the stroke width keeps the 1.5 pixel outline inside the item, and the
        // radius shrinks by the same 0.75 so that its outer edge follows the 6 pixel corners of
        // the fill. Folders that aren't selected get no outline.
        g.setColour (klomui::tone (6));
        g.drawRoundedRectangle (area.reduced (0.75f), 5.25f, 1.5f);
    }
    else if (isSample)
    {
        const auto type = typeOf (item.file).type;
        const auto thickness = selected ? 1.5f : 1.0f;
        juce::Colour colour;

        // A known type colours the outline, at full alpha when selected and at 115 of 255
        // otherwise. A type name without a colour of its own takes the fixed fallback; an empty
        // type uses plain tones.
        if (type.isNotEmpty())
            colour = liftLightness (juce::Colour (klom::instrumentTypeColour (type).value_or (0xFFC2C8D4u)))
                         .withAlpha ((juce::uint8) (selected ? 255 : 115));
        else
            colour = klomui::tone (selected ? 6 : 5);

        g.setColour (colour);
        g.drawRoundedRectangle (area.reduced (thickness / 2.0f), 6.0f - thickness / 2.0f, thickness);
    }

    // A 3 pixel bar at the left edge, 4 pixels short of the top and bottom, so 58 high on a 66
    // pixel tile. The selection takes precedence over it. The set lookup is case-sensitive.
    if (isSample && !selected && usedSamples.count (item.file) > 0)
    {
        g.setColour (usedColour);
        g.fillRoundedRectangle (juce::Rectangle<float> (area.getX() + 1.0f, area.getY() + 4.0f, 3.0f,
                                                        juce::jmax (0.0f, area.getHeight() - 8.0f)),
                                1.5f);
    }
}

// Shares out the row's width from both ends: icon on the left, dice box on the right, then the
// label, and the name gets what remains. The widths are clamped at 0, so a very narrow list yields
// empty text boxes instead of negative ones.
void SampleBrowser::paintItemRow (juce::Graphics& g, const Item& item, juce::Rectangle<int> bounds, bool hovered,
                                  const juce::Font& font)
{
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const auto nameTone = klomui::tone (hovered ? 6 : 7);
    const auto folderColour = item.missing ? klomui::tone (8) : juce::Colour (0xFFE2B84Au);

    if (item.isFolder())
    {
        // `a` is where the label ends, measured from the row's left edge. In a row of 300 pixels
        // it is 270 and the name starts at 34, leaving 236. A count 20 pixels wide then covers 250
        // to 270, and the name gets 236 - 20 - 4 = 212, ending at 246.
        const auto a = juce::jmax (0, juce::jmax (w - 8, 0) - 22);
        // itemClicked computes the same corner for its hit test, so a move of the box here has to
        // be made there too. The same goes for the tile's box.
        drawDiceBox (g, {x + w - 22, y + h / 2 - 7}, item, hovered);
        g.setColour (folderColour);
        drawIcon (g, "folder", juce::Rectangle<int> (x + 8, y + 5, 18, 18).toFloat());
        const auto c = juce::jmin (a, 34);
        auto free = a - c;
        const auto label = item.missing ? juce::String ("MISSING - CLICK TO RELINK")
                                        : (item.count > 0 ? juce::String (item.count) : juce::String());

        if (label.isNotEmpty())
        {
            const auto t = juce::jmin (free, widthOf (font, label));
            g.setColour (item.missing ? klomui::tone (10) : klomui::tone (8));
            g.drawText (label, juce::Rectangle<int> (x + a - t, y, t, h), juce::Justification::centredRight, false);
            free -= t;
        }

        auto s = x + c;

        if (item.isRoot && item.missing)
        {
            drawUnlinkBadge (g, juce::Rectangle<int> (x + w - 49, y + h / 2 - 7, 15, 15).toFloat());
            const auto end = juce::jmin (s + free, x + w - 49);
            s = juce::jmin (s, end);
            free = end - s;
        }

        free = juce::jmax (0, free - 4);
        g.setColour (nameTone);
        g.drawText (item.name, juce::Rectangle<int> (s, y, free, h), juce::Justification::centredLeft, true);
    }
    else
    {
        // The waveform covers 8 to 56 and the name starts at 64. A row of 300 pixels leaves 292 -
        // 64 - 16 = 212 for the name, which ends at 276.
        auto free = juce::jmax (w - 8, 0);
        peakCache->drawWaveform (g, {x + 8, y + 5, 48, 18}, fileOf (item.file), klomui::tone (7), &content);
        const auto c = juce::jmin (free, 64);
        free = juce::jmax (0, free - c - 16);
        g.setColour (nameTone);
        g.drawText (item.name, juce::Rectangle<int> (x + c, y, free, h), juce::Justification::centredLeft, true);
    }
}

void SampleBrowser::paintItemTile (juce::Graphics& g, const Item& item, juce::Rectangle<int> bounds, bool hovered)
{
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const auto nameTone = klomui::tone (hovered ? 6 : 7);
    const auto folderColour = item.missing ? klomui::tone (8) : juce::Colour (0xFFE2B84Au);
    const bool isSample = item.isSample();

    const auto innerW = juce::jmax (0, w - 12);
    const auto innerH = juce::jmax (0, h - 12);

    if (isSample)
        peakCache->drawWaveform (g, {x + 6, y + 8, innerW, 22}, fileOf (item.file), klomui::tone (7), &content);

    if (item.isRoot && item.missing)
    {
        const auto bw = juce::jmin (15, innerW), bh = juce::jmin (15, innerH);
        // Places the badge to the left of the dice box: in a tile 90 wide and 66 high it covers 49
        // to 64 across and 45 to 60 down, while the dice box starts at 70.
        drawUnlinkBadge (g, juce::Rectangle<int> (x + innerW - bw - 14, y + innerH - bh + 6, bw, bh).toFloat());
    }

    if (item.isFolder())
    {
        drawDiceBox (g, {x + w - 20, y + h - 20}, item, hovered);
        g.setColour (folderColour);
        drawIcon (g, "folder",
                  juce::Rectangle<int> (x + 7, y + 7, juce::jmax (0, juce::jmin (w - 14, 18)),
                                        juce::jmax (0, juce::jmin (h - 14, 18)))
                      .toFloat());
        g.setColour (item.missing ? klomui::tone (10) : klomui::tone (8));
        g.drawText (item.missing ? juce::String ("RELINK") : juce::String (item.count),
                    juce::Rectangle<int> (x + 4, y + 3, juce::jmax (w - 8, 0), juce::jmax (h - 6, 0)),
                    juce::Justification::topRight, false);
    }

    // The name shares the tile's bottom edge with the badge and the dice box. In a tile 90 wide it
    // gets 78 pixels for a sample, 58 for a folder, ending at 64 before the box at 70, and 40 for
    // a missing root, ending at 46 before the badge at 49.
    auto nameWidth = innerW;

    if (item.isRoot && item.missing)
        nameWidth = juce::jmax (0, nameWidth - 38);
    else if (item.isFolder())
        nameWidth = juce::jmax (0, nameWidth - 20);

    g.setColour (nameTone);
    // Up to two lines, growing upwards from the bottom. The scale of 1.0 forbids squeezing the
    // letters, so a longer name is cut short instead.
    g.drawFittedText (item.name, juce::Rectangle<int> (x + 6, y + 18, nameWidth, juce::jmax (0, h - 24)),
                      juce::Justification::bottomLeft, 2, 1.0f);
}

//==============================================================================
// Hover and clicks

void SampleBrowser::setHoverAt (juce::Point<int> position)
{
    int hit = -1;

    for (size_t i = 0; i < itemBounds.size(); ++i)
        if (itemBounds[i].contains (position))
        {
            hit = (int)i;
            break;
        }

    // Moves within one item end here and cause no repaint.
    if (hit == hoverIndex)
        return;

    // Repaints just the item left and the item entered, each grown by 2 pixels above and below and
    // cut to the content. The range check covers an old index that a shorter list no longer has.
    for (const auto old : {hoverIndex, hit})
        if (old >= 0 && old < (int)itemBounds.size())
        {
            const auto wide = itemBounds[(size_t)old].expanded (0, 2);
            content.repaint (wide.withTop (juce::jmax (0, wide.getY()))
                                 .withBottom (juce::jmin (content.getHeight(), wide.getBottom())));
        }

    hoverIndex = hit;
}

// The empty text takes the notice down. It is sent only while a notice is marked as shown, so
// ordinary clicks don't call onNotice each time.
void SampleBrowser::clearNotice()
{
    if (noticeShown && onNotice)
        onNotice ({});

    noticeShown = false;
}

void SampleBrowser::noticeMaxPicked()
{
    noticeShown = true;

    if (onNotice)
        onNotice ("Max " + juce::String (maxPicked) + " samples at a time");
}

// The sound for the file has to be made before the audition starts. The path is remembered even
// without a processor, so `auditioning` follows the clicks in a browser over an index alone.
void SampleBrowser::auditionFile (const juce::String& file)
{
    auditioning = file;

    if (processor != nullptr)
    {
        processor->makeAuditionSound (file);
        processor->startAudition (0, -1);
    }
}

void SampleBrowser::auditionItem (const Item& item)
{
    if (auditionOnClick && item.folder.isEmpty() && item.file.isNotEmpty())
        auditionFile (item.file);
}

void SampleBrowser::stopAudition()
{
    auditioning = {};

    if (processor != nullptr)
        processor->stopAudition();
}

// Resolves a click in a fixed order, each case returning early: add tile, popup menu, dice box,
// factory and user tiles, folder, and last the sample picks. The dice box must come before the
// folder, since it lies inside the folder's item and would otherwise open it.
void SampleBrowser::itemClicked (juce::Point<int> position, const juce::ModifierKeys& mods)
{
    content.grabKeyboardFocus();

    int hit = -1;

    for (size_t i = 0; i < itemBounds.size(); ++i)
        if (itemBounds[i].contains (position))
        {
            hit = (int)i;
            break;
        }

    const auto items = allItems();

    if (hit < 0 || hit >= (int)items.size())
        return;

    // A copy, because allItems() points into `sections`, and setScope or refresh below can rebuild
    // them while the item is still needed.
    const auto item = *items[(size_t)hit];
    // The popup click is the right button only: Ctrl picks several samples.
    const bool popup = mods.isRightButtonDown();

    if (item.isAddTile)
    {
        if (!popup && !floatingAddBarShown)
            chooseFolder();

        return;
    }

    if (popup)
    {
        if (item.kind == 0)
            showItemMenu (item);

        return;
    }

    if (item.isFolder())
    {
        const auto box = juce::Rectangle<int> (
            listView ? itemBounds[(size_t)hit].getRight() - 22 : itemBounds[(size_t)hit].getRight() - 20,
            listView ? itemBounds[(size_t)hit].getCentreY() - 7 : itemBounds[(size_t)hit].getBottom() - 20, 14, 14);

        // Widens the 14 pixel box by 3 on each side to 20. For a tile whose right edge is at 90
        // and bottom at 66, the box starts at 70, 46 and the clickable area at 67, 43.
        if (juce::Rectangle<int> (box.getX() - 3, box.getY() - 3, 20, 20).contains (position))
        {
            if (item.kind != 0)
                toggleDiceOfKind (item.kind);
            else
                saveRoll (klom::toggleDiceFolder (currentRollSource(), item.folder));

            return;
        }
    }

    // The old index is needed twice below: as the fixed end of a Shift range, and to put the
    // anchor back when the pick limit refuses a sample.
    const auto previous = anchorIndex;
    anchorIndex = hit;

    if (item.kind == 1 || item.kind == 2)
    {
        setScope (item.kind == 1 ? factory : folders);
        return;
    }

    if (item.isFolder())
    {
        // A missing root has nothing to open, so a click on it starts the relink instead.
        if (item.isRoot && item.missing)
        {
            relinkFolder (item.folder);
            return;
        }

        currentFolder = item.folder;
        viewport.setViewPosition (0, 0);
        refresh();
        return;
    }

    const auto f = item.file;
    const bool command = mods.isCommandDown();
    const bool shift = mods.isShiftDown();

    // A plain click on the sample that is already the sole pick takes the selection away and stops
    // its sound. With several picks the click falls through and narrows them to this one.
    if (!command && !shift && f.equalsIgnoreCase (anchorFile) && picked.size() <= 1)
    {
        stopAudition();
        anchorFile = {};
        picked.clear();
        anchorIndex = -1;
        clearNotice();
        content.repaint();
        return;
    }

    if (command)
    {
        // The sample selected before joins the picks first, so it isn't lost: with A as anchor and
        // no picks, a command click on B gives A and B.
        if (picked.isEmpty() && anchorFile.isNotEmpty())
            picked.add (anchorFile);

        if (picked.contains (f, true))
        {
            picked.removeString (f, true);
            // The anchor passes to the pick added last: removing B from A, B, C makes C the
            // anchor. Its index isn't looked up and stays -1, so a following Shift click acts like
            // a plain one and an arrow key starts from an end of the list.
            anchorFile = picked.isEmpty() ? juce::String() : picked[picked.size() - 1];
            anchorIndex = -1;
            clearNotice();
            content.repaint();
            return;
        }

        // With 16 picks the next sample is refused. The picks and the anchor file stay as they
        // were, and the index changed above is restored.
        if (picked.size() >= maxPicked)
        {
            anchorIndex = previous;
            noticeMaxPicked();
            content.repaint();
            return;
        }

        picked.add (f);
    }
    else if (shift && previous >= 0)
    {
        // Replaces the picks by the samples between the old anchor and the click, in either
        // direction: from 7 to 4 gives from = 4 and count = 4, so items 4 to 7. Folders in between
        // are skipped and don't count towards the limit. The walk goes downwards, so the limit
        // cuts off the lower end.
        picked.clear();
        const auto from = juce::jmin (previous, hit);
        const auto count = std::abs (hit - previous) + 1;

        for (int i = from; i < from + count && i < (int)items.size(); ++i)
        {
            if (!items[(size_t)i]->isSample())
                continue;

            if (picked.size() >= maxPicked)
            {
                noticeMaxPicked();
                break;
            }

            picked.add (items[(size_t)i]->file);
        }

        // The limit ended the range before the clicked sample. In a list of samples, a range from
        // 0 to 19 picks 0 to 15, so the anchor becomes sample 15, and that one is auditioned
        // instead of the one clicked.
        if (!picked.contains (f, true) && !picked.isEmpty())
        {
            anchorFile = picked[picked.size() - 1];
            anchorIndex = -1;

            if (auditionOnClick)
                auditionFile (anchorFile);

            content.repaint();
            return;
        }
    }
    else
    {
        picked = juce::StringArray (f);
        clearNotice();
    }

    anchorFile = f;

    if (auditionOnClick)
        auditionFile (f);

    content.repaint();
}

//==============================================================================
// Keys

void SampleBrowser::scrollToShow (int at)
{
    if (at < 0 || at >= (int)itemBounds.size())
        return;

    const auto bounds = itemBounds[(size_t)at];
    const auto top = viewport.getViewPositionY();
    const auto height = viewport.getViewHeight();

    // Scrolls no further than needed: an item above the view is aligned to its top, one below to
    // its bottom. An item ending at 500 in a view 300 high moves the view to 200; one already in
    // view moves nothing.
    if (bounds.getY() < top)
        viewport.setViewPosition (viewport.getViewPositionX(), bounds.getY());
    else if (bounds.getBottom() > top + height)
        viewport.setViewPosition (viewport.getViewPositionX(), bounds.getBottom() - height);
}

// Returns true only for keys it has used; false lets the key go on to the parent components.
bool SampleBrowser::keyPressed (const juce::KeyPress& key)
{
    const auto items = allItems();
    const auto n = (int)items.size();

    if (n == 0)
        return false;

    const auto cols = columns();
    const auto code = key.getKeyCode();
    int step = 0;
    int fresh = 0;

    // Up and down step by a whole row in flat order, so with 3 columns down leads from 1 to 4.
    // After a section whose last row isn't full, the target can lie in another column. `fresh` is
    // the start without an anchor: the last item for up and left, the first for down and right.
    if (code == juce::KeyPress::upKey)
        step = -cols, fresh = n - 1;
    else if (code == juce::KeyPress::downKey)
        step = cols, fresh = 0;
    else if (code == juce::KeyPress::leftKey)
        step = -1, fresh = n - 1;
    else if (code == juce::KeyPress::rightKey)
        step = 1, fresh = 0;

    if (step != 0)
    {
        const auto target = anchorIndex < 0 ? fresh : anchorIndex + step;

        // A step beyond either end moves nothing, yet the key still counts as used below, so it
        // doesn't reach the viewport as a scroll key.
        if (target >= 0 && target < n)
        {
            anchorIndex = target;

            // Landing on a folder moves only the index; the anchor file and the picks stay with
            // the samples chosen before.
            if (const auto& item = *items[(size_t)target]; item.isSample())
            {
                anchorFile = item.file;
                picked = juce::StringArray (item.file);
                auditionItem (item);
            }

            scrollToShow (target);
            content.repaint();
        }

        return true;
    }

    if (code != juce::KeyPress::returnKey || anchorIndex < 0 || anchorIndex >= n)
        return false;

    // Copied for the same reason as in itemClicked: opening a folder or scope can rebuild the list
    // that the pointers lead into.
    const auto item = *items[(size_t)anchorIndex];

    if (item.isAddTile)
        chooseFolder();
    else if (item.kind != 0)
    {
        setScope (item.kind == 1 ? factory : folders);
        // Selects the first item of the new list, so the arrow keys go on from there.
        anchorIndex = 0;
    }
    else if (item.folder.isNotEmpty())
    {
        currentFolder = item.folder;
        viewport.setViewPosition (0, 0);
        refresh();
        anchorIndex = 0;
    }
    else if (item.isSample())
        auditionItem (item);

    content.repaint();
    return true;
}

//==============================================================================
// Drags

juce::StringArray SampleBrowser::dragFilesOf (int at)
{
    const auto items = allItems();

    if (at < 0 || at >= (int)items.size())
        return {};

    const auto& item = *items[(size_t)at];
    juce::StringArray files;

    if (item.folder.isNotEmpty())
    {
        // Only files directly in the folder, not those in its subfolders. They are sorted before
        // the limit is applied, so the same 16 come out whatever order the disk lists them in;
        // unsupported files take up no place.
        auto children = fileOf (item.folder).findChildFiles (juce::File::findFiles, false, "*");
        std::sort (children.begin(), children.end(),
                   [] (const juce::File& a, const juce::File& b)
                   { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });

        for (const auto& child : children)
            if (files.size() < maxPicked && child.existsAsFile() && !child.isDirectory() &&
                klom::SampleIndex::isSupportedFile (child))
                files.add (child.getFullPathName());

        return files;
    }

    if (!item.isSample())
        return {};

    // Dragging one of several picks carries them all: those in the list first, in list order, then
    // the ones it doesn't show, in pick order. Picks C, X, A over a list A, B, C give A, C, X. The
    // duplicate check covers a file that is listed more than once.
    if (picked.size() > 1 && picked.contains (item.file, true))
    {
        for (const auto* listed : items)
            if (listed->isSample() && picked.contains (listed->file, true) && !files.contains (listed->file, true))
                files.add (listed->file);

        for (const auto& file : picked)
            if (!files.contains (file, true))
                files.add (file);

        return files;
    }

    // A sample outside a group of picks becomes the sole pick, as with a plain click but without
    // an audition.
    picked = juce::StringArray (item.file);
    anchorFile = item.file;
    anchorIndex = at;
    clearNotice();
    return juce::StringArray (item.file);
}

juce::var SampleBrowser::dragDescriptionOf (int at)
{
    const auto items = allItems();

    if (at < 0 || at >= (int)items.size() || (items[(size_t)at]->folder.isEmpty() && !items[(size_t)at]->isSample()))
        return {};

    const auto folder = items[(size_t)at]->folder;
    const auto files = dragFilesOf (at);

    // A folder without supported files of its own travels as its path. Otherwise its files are
    // carried, so a folder and a group of picks yield the same kind of description.
    if (files.isEmpty() && folder.isNotEmpty())
        return "sample-folder:" + folder;

    juce::Array<juce::File> list;

    for (const auto& file : files)
        list.add (fileOf (file));

    return klom::drag::sampleFileDescription (list.data(), list.size());
}

namespace
{
/** The drag picture's plate: 81 x 41 with alpha, a rounded rectangle in tone 3. */
juce::Image dragPlate()
{
    juce::Image image (juce::Image::ARGB, 81, 41, true);
    juce::Graphics g (image);
    g.setColour (klomui::tone (3));
    g.fillRoundedRectangle (image.getBounds().toFloat(), 6.0f);
    return image;
}
} // namespace

juce::Image SampleBrowser::makeItemDragImage (const Item& item) const
{
    auto image = dragPlate();
    {
        // The inner block ends the Graphics, and with it the drawing, before the alpha of the
        // finished picture is scaled.
        juce::Graphics g (image);

        if (item.file.isNotEmpty())
            peakCache->drawWaveform (g, {5, 5, 71, 16}, fileOf (item.file), klomui::tone (7), nullptr);

        g.setColour (klomui::tone (6));
        g.setFont (klomui::font (klomui::Text::detail, false));
        g.drawText (item.name, juce::Rectangle<int> (5, 24, 71, 14), juce::Justification::centredLeft, true);
    }
    image.multiplyAllAlphas (0.66f);
    return image;
}

juce::Image SampleBrowser::makeCountDragImage (int count)
{
    auto image = dragPlate();
    {
        juce::Graphics g (image);
        g.setColour (klomui::tone (6));
        g.setFont (klomui::font (klomui::Text::display, true));
        // The UTF-8 pointer is required because a juce::String made from a plain char pointer
        // expects ASCII.
        g.drawText (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) + juce::String (count), image.getBounds(),
                    juce::Justification::centred, false);
    }
    image.multiplyAllAlphas (0.66f);
    return image;
}

void SampleBrowser::Content::mouseDrag (const juce::MouseEvent& event)
{
    if (browser == nullptr || event.getDistanceFromDragStart() < 6)
        return;

    int at = -1;

    // Uses the position of the press, not the pointer's current one, which may already be over a
    // neighbouring item.
    for (size_t i = 0; i < browser->itemBounds.size(); ++i)
        if (browser->itemBounds[i].contains (event.getMouseDownPosition()))
        {
            at = (int)i;
            break;
        }

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);

    const auto press = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();

    // Drag events keep coming while the button is held, so without the comparison of press times a
    // second drag could start from the same press.
    if (at < 0 || container == nullptr || container->isDragAndDropActive() || press == lastSampleDragPress())
        return;

    const auto description = browser->dragDescriptionOf (at);

    if (description.isVoid())
        return;

    // Recorded only once there is something to drag, so a press on an item that can't be dragged
    // isn't used up.
    lastSampleDragPress() = press;

    const auto items = browser->allItems();
    const auto& item = *items[(size_t)at];
    // Only a description of files has a number to show; a folder sent as its path counts as 0 and
    // gets the picture with its name. A folder with 5 supported files shows the number 5.
    const auto count =
        description.toString().startsWith ("sample-file:") ? klom::drag::sampleFiles (description).size() : 0;

    const auto image = count >= 2 ? makeCountDragImage (count) : browser->makeItemDragImage (item);
    sampleDragImage() = image;

    // Centres the picture under the pointer: 81 by 41 gives an offset of -40, -20. The `true` in
    // the call below lets the drag leave this window for other JUCE windows.
    const juce::Point<int> offset (-image.getWidth() / 2, -image.getHeight() / 2);
    container->startDragging (description, this, juce::ScaledImage (image, 1.0), true, &offset);
    // dragDescriptionOf may have changed the pick, which the list has to show.
    repaint();
}
