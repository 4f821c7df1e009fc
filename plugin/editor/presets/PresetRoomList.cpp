/*
 * Draws the preset room's list and turns mouse input on it into loads, star ratings, saves and
 * deletions. The rows are painted, not built from components: paintRow places the stars, the
 * delete cross and the SAVE button at offsets from the row's top and the list's right edge, and
 * the mouse handlers test the same offsets, so both sides must change together. The entries, the
 * hovered and selected rows and the list source live in the owning room. A single click acts on a
 * row or one of its controls, while a double click closes the room.
 */
#include "plugin/editor/presets/PresetRoom.h"

#include "plugin/editor/presets/PresetRoomLook.h"
#include "plugin/editor/presets/PresetSavePrompt.h"
#include "plugin/editor/presets/PresetTrash.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tokens.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/prompts/Modal.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/preview/RoomPreviewPainting.h"

#include <cmath>

namespace
{
using namespace klom::preset_room_look;

/** A five-pointed star, one point straight up. */
juce::Path star (juce::Point<float> centre)
{
    juce::Path path;
    path.addStar (centre, 5, 2.86f, 6.5f);
    return path;
}

// The start counts and the end does not, so a test covers exactly the painted pixels: in a list
// 400 wide, SAVE answers from x 328 to 391, which is its 64 pixels.
bool inside (int v, int from, int to) { return v >= from && v < to; }
} // namespace

PresetRoom::List::List (PresetRoom& owner)
    : room (owner)
{
}

int PresetRoom::List::rowAt (juce::Point<int> point) const
{
    // A negative y has to be refused before the division, which rounds toward zero and would turn
    // -1 into row 0.
    if (point.x < 0 || point.x >= getWidth() || point.y < 0)
        return -1;

    const auto row = point.y / rowHeight;
    return row < (int)room.entries.size() ? row : -1;
}

juce::String PresetRoom::List::emptyText() const
{
    return room.searchField.getText().isEmpty() ? "No preset here yet." : "No preset matches.";
}

// The name gets its text width plus 2, capped so that the meta text, stars and cross still fit. In
// a list 600 wide the cap is 220: a text of 150 gets 152, one of 300 gets 220 and is shortened. At
// 380 or less the name gets no width.
int PresetRoom::List::nameWidth (int listWidth, int textWidth)
{
    return juce::jlimit (0, std::max (0, std::max (listWidth, 110) - 380), textWidth + 2);
}

// Counts the chips that fit from x 102, each taking 10 for its dot, its text, and 12 of gap. The
// last chip is accepted even when it is too wide, as no "+n" needs to follow it. With a width of
// 400 the limit is 362: three texts of 100 start at 102, 224 and 346 and all show, the third
// shortened by paintRow, while four such texts return 2 and leave room for "+2".
int PresetRoom::List::chipsShown (const std::vector<int>& textWidths, int listWidth)
{
    const auto limit = std::max (listWidth, 102) - 38;
    const auto count = (int)textWidths.size();
    auto x = 102;

    for (int i = 0; i < count; ++i)
    {
        if (x + textWidths[(size_t)i] + 10 > limit && i + 1 < count)
            return i;

        x += textWidths[(size_t)i] + 22;
    }

    return count;
}

void PresetRoom::List::mouseMove (const juce::MouseEvent& event)
{
    const auto point = event.getPosition();
    const auto w = getWidth();
    const auto row = point.y / rowHeight;
    const auto hovered = point.y >= 0 && row < (int)room.entries.size() && point.x >= 0 && point.x < w &&
                                 point.y <= row * rowHeight + rowHeight
                             ? row
                             : -1;

    if (hovered != room.hoveredRow)
    {
        room.hoveredRow = hovered;
        repaint();
    }
    else if (hovered >= 0 && room.entries[(size_t)hovered].unsaved)
    {
        // The hovered row is unchanged, but paintRow lights the SAVE button from the live mouse
        // position, so the button's area is repainted with a margin of 2 pixels on each side.
        const auto top = hovered * rowHeight;
        const auto left = w < 75 ? 0 : w - 74;
        repaint (left, top + 6, w - 6 - left, std::min (top + 34, getHeight()) - (top + 6));
    }
}

void PresetRoom::List::mouseExit (const juce::MouseEvent&)
{
    room.hoveredRow = -1;
    repaint();
}

void PresetRoom::List::mouseUp (const juce::MouseEvent& event)
{
    // The second release of a double click is left to mouseDoubleClick; the first has already done
    // the click's work.
    if (event.mouseWasDraggedSinceMouseDown() || event.getNumberOfClicks() > 1)
        return;

    const auto point = event.getPosition();
    const auto row = rowAt (point);

    if (row < 0)
        return;

    const auto& entry = room.entries[(size_t)row];
    const auto w = getWidth();
    const auto top = row * rowHeight;
    const auto x = point.x, y = point.y;

    // An unsaved row has neither stars nor a file to load or delete, so a click beside SAVE ends
    // here.
    if (entry.unsaved)
    {
        if (inside (x, w - 72, w - 8) && inside (y, top + 8, top + 32))
            klom::showPresetSavePrompt (room, room.processor);

        return;
    }

    if (room.listSource == 1 && inside (x, w - 88, w - 72) && inside (y, top + 10, top + 26))
    {
        room.deleteEntry (row);
        return;
    }

    if (inside (y, top + 10, top + 26))
    {
        // Each box is 16 wide and centred on the star paintRow draws, for example w - 62 to w - 46
        // around w - 54. The 2 pixel gaps between boxes fall through to loading the row.
        const int starLeft[] = {w - 62, w - 44, w - 26};

        for (int k = 0; k < 3; ++k)
        {
            if (inside (x, starLeft[k], starLeft[k] + 16))
            {
                room.setStars (entry, k + 1);
                repaint();
                return;
            }
        }
    }

    room.load (row);
}

void PresetRoom::List::mouseDoubleClick (const juce::MouseEvent& event)
{
    const auto point = event.getPosition();
    const auto row = rowAt (point);

    if (row < 0)
        return;

    const auto w = getWidth();
    const auto top = row * rowHeight;

    // Here the first click has already opened the save prompt, so the room stays open.
    if (room.entries[(size_t)row].unsaved && inside (point.x, w - 72, w - 8) && inside (point.y, top + 8, top + 32))
        return;

    if (room.isVisible())
        room.close();
}

void PresetRoom::List::paint (juce::Graphics& g)
{
    const auto w = getWidth();

    if (room.entries.empty())
    {
        g.setColour (tone (8));
        g.setFont (klomui::font (2, false));
        g.drawText (emptyText(), 0, 0, w, rowHeight, juce::Justification::centredLeft, false);
        return;
    }

    const auto current = room.currentIndex();
    const auto clip = g.getClipBounds();

    // Starts at the row under the top of the clip and stops at the first row below it, so a long
    // list costs no more than its visible part.
    for (int row = std::max (0, clip.getY() / rowHeight);
         row < (int)room.entries.size() && row * rowHeight < clip.getBottom(); ++row)
        paintRow (g, row, current);
}

void PresetRoom::List::paintRow (juce::Graphics& g, int row, int current)
{
    const auto& entry = room.entries[(size_t)row];
    const auto w = getWidth();
    const auto top = row * rowHeight;
    const auto isCurrent = row == current;
    const auto marked = row == room.hoveredRow || row == room.selectedRow;

    if (marked || isCurrent)
    {
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (isCurrent ? 0x17 : 0x0A)));
        g.fillRect (0, top, w, rowHeight);
    }

    g.setColour (tone (5));
    g.fillRect (0, top, w, 1);

    if (row == (int)room.entries.size() - 1)
        g.fillRect (0, top + 63, w, 1);

    // Fades what is drawn until the matching endTransparencyLayer below. No return may be added
    // between the two, and SAVE is drawn after the end to keep its full strength.
    if (entry.unsaved)
        g.beginTransparencyLayer (0.45f);

    const auto& preview = entry.unsaved ? room.currentPreview : room.presetInfo (entry.path);

    // Tile and map.
    const juce::Rectangle<float> tile (6.0f, (float)top + 8.0f, 84.0f, 48.0f);
    g.setColour (tone (2));
    g.fillRoundedRectangle (tile, 4.0f);

    if (preview.content.getChildWithName (vq_touchfield::IDs::PAD).isValid())
    {
        // The rounded clip must not reach the texts and stars drawn later, so it is undone at the
        // end of this block.
        const juce::Graphics::ScopedSaveState saved (g);
        juce::Path rounded;
        rounded.addRoundedRectangle (tile, 4.0f);
        g.reduceClipRegion (rounded);
        vq_touchfield::room_preview::paint (g, preview.content, {10.0f, (float)top + 12.0f, 76.0f, 40.0f});
    }

    // Name and meta text.
    const auto nameFont = klomui::font (2, isCurrent);
    const auto name = entry.unsaved ? entry.name + "*" : entry.name;
    const auto nameW = nameWidth (w, widthOf (nameFont, name));
    g.setFont (nameFont);
    g.setColour (tone (isCurrent ? 6 : 7));
    g.drawText (name, 102, top + 8, nameW, 20, juce::Justification::centredLeft, true);

    juce::String meta;

    if (entry.unsaved)
        meta = "UNSAVED CHANGES";
    else
    {
        meta = juce::Time (entry.modifiedMs).formatted ("%b %d");

        if (const auto tempo = tempoText (preview.bpm); tempo.isNotEmpty())
            meta << separator() << "ORIGINAL " << tempo;
    }

    const auto metaFont = klomui::font (3, false);
    // The text starts 10 pixels after the name and ends at w - 98 at the latest, clear of the
    // cross. With w 600 and a name of 152 it has at most 238 pixels, from 264 to 502.
    const auto metaWidth =
        juce::jlimit (0, std::max (0, std::max (w, 110) - nameW - 210), widthOf (metaFont, meta) + 4);
    g.setFont (metaFont);
    g.setColour (faded (8));
    g.drawText (meta, 112 + nameW, top + 8, metaWidth, 20, juce::Justification::centredLeft, false);

    if (!entry.unsaved)
    {
        const auto stars = room.starsOf (entry);
        const float centres[] = {(float)w - 54.0f, (float)w - 36.0f, (float)w - 18.0f};

        for (int k = 1; k <= 3; ++k)
        {
            const auto shape = star ({centres[k - 1], (float)top + 18.0f});

            if (stars >= k)
            {
                g.setColour (tone (6));
                g.fillPath (shape);
            }
            else
            {
                g.setColour (tone (8));
                g.strokePath (shape, juce::PathStrokeType (1.0f));
            }
        }

        if (room.listSource == 1 && marked)
        {
            g.setColour (tone (7));
            const auto l = (float)w - 84.5f, r = (float)w - 75.5f, t = (float)top + 13.5f, b = (float)top + 22.5f;
            g.drawLine (l, t, r, b, 1.25f);
            g.drawLine (r, t, l, b, 1.25f);
        }
    }

    // Chips.
    const auto chipFont = klomui::font (3, false);
    g.setFont (chipFont);
    std::vector<int> widths;

    for (const auto& chip : preview.instruments)
        widths.push_back (widthOf (chipFont, chip.name));

    const auto shown = chipsShown (widths, w);
    auto x = 102;

    for (int i = 0; i < shown; ++i)
    {
        const auto& chip = preview.instruments[(size_t)i];
        g.setColour (chip.colour);
        g.fillEllipse ((float)x, (float)top + 42.0f, 6.0f, 6.0f);
        g.setColour (tone (6));
        g.drawText (chip.name, x + 10, top + 36, std::min (std::max (w, 102) - 18 - x, widths[(size_t)i]), 18,
                    juce::Justification::centredLeft, true);
        x += widths[(size_t)i] + 22;
    }

    // Here x stands just past the last chip shown, where the count of the remaining ones goes.
    if (shown < (int)widths.size())
    {
        g.setColour (tone (8));
        g.drawText ("+" + juce::String ((int)widths.size() - shown), x, top + 36, 30, 18,
                    juce::Justification::centredLeft, false);
    }

    if (entry.unsaved)
    {
        g.endTransparencyLayer();
        const auto pointer = getMouseXYRelative();
        const auto over = inside (pointer.x, w - 72, w - 8) && inside (pointer.y, top + 8, top + 32) && marked;
        const juce::Rectangle<float> button ((float)w - 72.0f, (float)top + 8.0f, 64.0f, 24.0f);
        g.setColour (tone (over ? 3 : 2));
        g.fillRoundedRectangle (button, 6.0f);
        g.setColour (tone (6));
        g.setFont (captionFont (0.16f));
        g.drawText ("SAVE", button, juce::Justification::centred, false);
    }
}

//==============================================================================
void PresetRoom::deleteEntry (int row)
{
    if (row < 0 || row >= (int)entries.size() || listSource != 1 || entries[(size_t)row].unsaved)
        return;

    // The file is copied because the entries may be rebuilt while the prompt is open, which would
    // make the row number stale. The room is held weakly for the same wait: if it is gone the file
    // is still moved, and only the rebuild is skipped.
    const juce::File file (entries[(size_t)row].path);
    klomui::confirm (
        *this, "Delete " + file.getFileNameWithoutExtension() + "?",
        "It goes to the recycle bin; the editor keeps what it is playing.", "DELETE",
        [safe = juce::WeakReference<PresetRoom> (this), file]
        {
            if (file.exists())
                klom::trash::moveToTrash (file);

            if (safe != nullptr)
                safe->rebuildList();
        },
        true);
}
