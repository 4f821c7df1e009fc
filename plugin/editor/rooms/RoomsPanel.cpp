/*
 * Shows the rooms as a grid of painted tiles inside nested layout frames, and passes clicks on
 * through callbacks without acting on them itself. The tile class supplies measures and painting
 * to the base picker, while the panel owns the frames, the title and the close button. Both parts
 * share the constants below, so the height the panel reserves follows from the same padding,
 * columns and aspect that the picker is given. The picker's height depends on the panel's width
 * and is therefore set anew at each resize.
 */
#include "plugin/editor/rooms/RoomsPanel.h"

#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/look/WrappedText.h"
#include "ui_toolkit/panels/Panel.h"
#include "vq_touchfield/preview/RoomPreviewPainting.h"
#include "vq_touchfield/view/RoomTileBackground.h"

#include <cmath>

namespace klom::ui
{
namespace
{
    constexpr float padding = 8.0f;
    constexpr float numberLine = 15.8f;
    constexpr float textLine = 13.2f;
    constexpr int columns = 4;
    constexpr float tileAspect = 0.8f;

    juce::Font spacedCaption() { return klomui::font (klomui::Text::caption, false).withExtraKerningFactor (0.16f); }
} // namespace

RoomPickerTiles::RoomPickerTiles (vq_networking::Peer& peerToShow)
    : RoomPicker (peerToShow, editorStyle())
{
}

vq_touchfield::RoomPicker::Style RoomPickerTiles::editorStyle()
{
    Style style;
    style.numberHeight = numberLine;
    style.textHeight = textLine;
    style.cornerRadius = 6.0f;
    style.gap = padding;
    style.columns = klom::ui::columns;
    style.tileAspect = klom::ui::tileAspect;
    return style;
}

void RoomPickerTiles::paintTile (juce::Graphics& g, const vq_touchfield::RoomTile& tile, juce::Rectangle<float> area,
                                 bool hovered)
{
    using vq_touchfield::RoomTile;
    const auto empty = tile.state == RoomTile::empty;

    vq_touchfield::paintRoomTileBackground (g, tile, area, hovered);

    // The tile's inside is used up from the edges: the number takes the top, the text the bottom,
    // and the picture gets what is left. Each band is limited to the height still there, for very
    // small tiles.
    auto inner = area.reduced (padding);
    const auto numberArea = inner.removeFromTop (std::min (inner.getHeight(), numberLine));
    g.setFont (klomui::font (klomui::Text::body, true));
    g.setColour (klomui::tone (empty ? 8 : 6));
    g.drawText (juce::String (tile.room), numberArea, juce::Justification::topLeft, false);

    // An empty room has neither names nor a picture, so its tile ends here.
    if (empty)
    {
        const auto textArea = inner.removeFromBottom (std::min (inner.getHeight(), textLine));
        g.setFont (spacedCaption());
        g.setColour (klomui::tone (8));
        g.drawText ("EMPTY", textArea, juce::Justification::bottomLeft, false);
        return;
    }

    const auto [text, textArea] = textLayout (tile.text, inner, klomui::tone (hovered ? 6 : 7));
    text.draw (g, textArea);
    // `textLayout` leaves `inner` as it was, so the text band is cut off here before the picture
    // is placed.
    const auto previewArea = inner.withTrimmedBottom (textArea.getHeight());

    if (tile.state == RoomTile::withPads)
    {
        const auto inset = previewArea.reduced (2.0f);
        vq_touchfield::room_preview::paint (
            g, tile.content,
            {inset.getX(), inset.getY(), std::max (inset.getWidth(), 0.0f), std::max (inset.getHeight(), 0.0f)});
    }
    else if (tile.state == RoomTile::withoutPads)
    {
        g.setFont (spacedCaption());
        g.setColour (klomui::tone (8));
        g.drawText ("NO MAP", previewArea, juce::Justification::centred, false);
    }
}

std::pair<juce::TextLayout, juce::Rectangle<float>>
RoomPickerTiles::textLayout (const juce::String& text, juce::Rectangle<float> inner, juce::Colour colour)
{
    // The wrapping width is kept at 1 px or more, even when the tile is narrower than its padding.
    auto layout = klomui::wrappedLayout (text, klomui::font (klomui::Text::caption, false), colour,
                                         std::max (inner.getWidth(), 1.0f), juce::Justification::bottomLeft);
    // At least one line, at most the whole area. With 60 px of height, a layout 26.4 high leaves
    // 33.6 for the picture, and one of 12 still gets 13.2. The height is read before the layout is
    // moved into the result.
    const auto height = std::min (inner.getHeight(), std::max (textLine, layout.getHeight()));
    return {std::move (layout), inner.withTop (inner.getBottom() - height)};
}

//==============================================================================
RoomsPanel::RoomsPanel (vq_networking::Peer& peer)
    : picker (peer)
{
    using namespace klomui::detail::id;

    // Builds the nesting from the outside in: the panel holds the card and the close button, the
    // card holds the content, and the content holds the title and the picker.
    klomui::column (*this);
    getProperties().set (gapSlot, 2);
    getProperties().set (flushEdges, 2);

    klomui::column (body);
    body.getProperties().set (gapSlot, 3);
    body.getProperties().set (flushEdges, 2);
    body.painter = [] (juce::Graphics& g, juce::Rectangle<int> area) { klomui::fillPanel (g, area, false, true); };
    klomui::place (*this, body).width (klomui::Size::fill());

    klomui::column (content);
    content.getProperties().set (gapSlot, 2);
    content.getProperties().set (flush, true);
    klomui::place (body, content);

    // The title heads the grid: the first strip of the card's content.
    tab.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setFont (klomui::font (klomui::Text::caption, true).withExtraKerningFactor (0.16f));
        g.setColour (klomui::tone (8));
        g.drawText ("ROOMS", area, juce::Justification::centredLeft, false);
    };
    // The title is mere decoration, so clicks on it fall through.
    tab.setInterceptsMouseClicks (false, false);
    klomui::place (content, tab).width (klomui::Size::fill()).height (klomui::Size::fixed (16));
    // The height of 1 is a placeholder: `resized` sets the real one once the panel's width is
    // known.
    klomui::place (content, picker).width (klomui::Size::fill()).height (klomui::Size::fixed (1));

    // The owner's callback is looked up at the click, so it may be set after construction or left
    // empty.
    picker.onRoomChosen = [this] (int room)
    {
        if (onRoomPicked)
            onRoomPicked (room);
    };

    closeButton.getProperties().set (role, 1);
    closeButton.setTooltip ("Back to EDIT (Esc)");
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    klomui::place (*this, closeButton).width (klomui::Size::fill()).height (klomui::Size::fixed (28));
}

// Takes 32 px off the width for the frames, then the gaps, one more than there are columns. Width
// 432 gives tiles of (400 - 40) / 4 = 90 px; four rows are 4 x 90 x 0.8 + 5 x 8 = 328 high. The
// sum is done in double and rounded once at the end.
int RoomsPanel::gridHeightFor (int panelWidth)
{
    const auto c = std::max (columns, 1);
    // Rounds up, so a last row that is only partly filled still gets its height.
    const auto rows = (vq_touchfield::RoomPicker::numRooms + c - 1) / c;
    const auto tileWidth = ((double)std::max (panelWidth - 32, 1) - (c + 1) * (double)padding) / c;
    return (int)std::lround (rows * tileWidth * tileAspect + (rows + 1) * (double)padding);
}

void RoomsPanel::resized()
{
    const auto grid = gridHeightFor (getWidth());
    // 16 px are held back here and given back after the layout: a grid of 328 is laid out as 312.
    // At tiny widths the sum gets very small (width 0 gives 9), so below 18 the height stays at 1
    // instead of going negative.
    klomui::Placed{&picker}.height (klomui::Size::fixed (grid < 18 ? 1 : grid - 16));
    klomui::layout (*this);

    // The picker's own outer gaps overlap the frames' padding: its grid is
    // exactly as high as worked out above.
    const auto b = picker.getBounds();
    // Has to follow the layout, which places the picker: 8 px more on each side bring 312 back to
    // 328.
    picker.setBounds (b.getX() - 8, b.getY() - 8, std::max (b.getWidth() + 16, 0), std::max (b.getHeight() + 16, 0));
}

void RoomsPanel::paint (juce::Graphics& g) { g.fillAll (klomui::tone (0)); }
} // namespace klom::ui
