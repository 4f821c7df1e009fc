// The settings room's building blocks: fold-out sections, prose blocks and
// button rows.

#include "plugin/editor/settings/SettingsRoom.h"

#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

namespace klom::settings_sections
{
namespace id = klomui::detail::id;

// Everything hangs from the bottom edge: title, chevron and tick sit above a one-pixel rule on the
// last row. The caller works out open, hovered and done afresh for each paint, so nothing is
// remembered here.
void paintHeader (juce::Graphics& g, juce::Rectangle<int> area, bool open, bool hovered, const juce::String& title,
                  bool done)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // Never below 4, so the title box cannot get a negative height. At the 26 pixels beginSection
    // gives, the title box is 22 high and its text sits on the bottom of it.
    const auto lower = juce::jmax (h, 4);

    g.setColour (klomui::tone (open || hovered ? 6 : 8));
    g.setFont (klomui::font (3, false).withExtraKerningFactor (0.16f));
    g.drawText (title, x, y, w, lower - 4, juce::Justification::bottomLeft, false);

    // Top-left corner of the 16-pixel icon. With a height of 26, cy is y + 6, so the icon ends at
    // y + 22, level with the bottom of the title box.
    const auto cx = (float)(x + w - 16), cy = (float)(y + lower - 20);
    g.setColour (klomui::tone (hovered ? 6 : 8));
    drawIcon (g, open ? "chevD" : "chevR", {cx, cy, 16.0f, 16.0f});

    if (done)
    {
        juce::Path tick;
        tick.startNewSubPath (cx - 21.5f, cy + 8.5f);
        tick.lineTo (cx - 17.5f, cy + 12.5f);
        tick.lineTo (cx - 10.5f, cy + 3.5f);
        g.setColour (klomui::tone (9));
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (klomui::tone (5));
    g.fillRect (x, y + h - 1, w, 1);
}
} // namespace klom::settings_sections

using namespace klom::settings_sections;

//==============================================================================
void SettingsRoom::beginSection (klomui::Frame& parent, klomui::Frame& body, klomui::Clickable& header,
                                 const juce::String& title, SectionGroup& group, std::function<bool()> done)
{
    // The group, body and header are held by reference and must outlive this painter; title and
    // done are copies. Since done is asked at each paint, a repaint of the header is enough to
    // bring the tick up to date, and an empty done means no tick.
    header.painter = [&group, &body, &header, title, done] (juce::Graphics& g, juce::Rectangle<int> area)
    { paintHeader (g, area, group.open == &body, header.isMouseOver (false), title, done && done()); };
    header.setTitle (title);
    header.onClick = [this, &group, &body] { openSection (group, body); };
    header.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    header.setRepaintsOnMouseActivity (true);
    klomui::place (parent, header).height (klomui::Size::fixed (26));

    klomui::column (body);
    body.getProperties().set (id::isRow, false);
    body.getProperties().set (id::gapSlot, 2);
    body.getProperties().set (id::flush, true);
    klomui::align ({&body}, 0, 0);
    klomui::place (parent, body).height (klomui::Size::natural());

    // The click handler finds the body through this list, and openSectionAt counts in the order
    // sections were begun. Nothing is opened or hidden yet: that happens when openSectionAt or
    // refreshUpdates walks the entries.
    group.entries.emplace_back (&body, &header);
}

// A click on the open section's header does nothing, so a section folds only when another one
// opens. A body that is not in the group changes nothing either.
void SettingsRoom::openSection (SectionGroup& group, klomui::Frame& body)
{
    if (group.open == &body)
        return;

    for (size_t i = 0; i < group.entries.size(); ++i)
        if (group.entries[i].first == &body)
            openSectionAt (group, (int)i);
}

void SettingsRoom::openSectionAt (SectionGroup& group, int index)
{
    // An index outside the entries, which includes every index of an empty group, leaves the open
    // section as it was.
    if (index < 0 || index >= (int)group.entries.size())
        return;

    // Set before the loop, because the loop and the header painters both compare against it to
    // tell which section is open.
    group.open = group.entries[(size_t)index].first;

    for (auto& [body, header] : group.entries)
    {
        body->setVisible (body == group.open);
        header->repaint();
    }

    // Laid out last, once each body's visibility is settled.
    layoutSections();
}

// The array is read only during this call, so a local one will do, as in buildUpdates.
void SettingsRoom::buttonRow (klomui::Frame& parent, klomui::Frame& row, juce::TextButton* const* buttons, int count)
{
    klomui::column (row);
    row.getProperties().set (id::isRow, true);
    row.getProperties().set (id::gapSlot, 2);
    row.getProperties().set (id::flush, true);
    klomui::align ({&row}, 0, 1);

    for (int i = 0; i < count; ++i)
    {
        auto& button = *buttons[i];

        // A role given before, such as the primary button's, stays.
        if ((int)button.getProperties().getWithDefault (id::role, 0) == 0)
        {
            button.getProperties().set (id::role, 1);
            button.repaint();
        }

        klomui::place (row, button).width (klomui::Size::natural()).height (klomui::Size::fixed (28));
        button.getProperties().set (id::minWidth, 112);
    }

    klomui::place (parent, row).height (klomui::Size::fixed (28));
}

//==============================================================================
SettingsRoom::Prose::Prose()
    : font (klomui::font (2, false))
{
    painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        // Vertically centred prose is drawn as a single line that ends in an ellipsis when it is
        // too long; other prose wraps to the width.
        if (justification.testFlags (juce::Justification::verticallyCentred))
        {
            g.setColour (klomui::tone (tone));
            g.setFont (font);
            g.drawText (text, area, justification, true);
            return;
        }

        wrapped (area.getWidth()).draw (g, area.toFloat());
    };

    // Measures with the same wrapped() the painter draws with, so the height fits the text at that
    // width. The height is rounded up so a fraction cannot cut the last line: 33.2 becomes 34. A
    // hint without a width is measured at 400.
    measurer = [this] (klomui::SizeHint hint)
    {
        const auto width = hint.width > 0 ? hint.width : 400;
        return juce::Point<int> (width, (int)std::ceil (wrapped (width).getHeight()));
    };
}

SettingsRoom::Prose::~Prose() = default;

juce::TextLayout SettingsRoom::Prose::wrapped (int width) const
{
    juce::AttributedString attributed;
    attributed.append (text, font, klomui::tone (tone));
    attributed.setJustification (justification);
    attributed.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    layout.createLayout (attributed, (float)juce::jmax (width, 1));
    return layout;
}

void SettingsRoom::Prose::setText (const juce::String& newText, int newTone)
{
    // Equal text and tone return early, so repaintCount grows only on a real change. A new text
    // may need another height, which is not laid out here; showUpdates calls layoutSections
    // afterwards for that.
    if (newText == text && newTone == tone)
        return;

    text = newText;
    tone = newTone;
    ++repaintCount;
    repaint();
}

void SettingsRoom::Prose::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (onDoubleClick)
        onDoubleClick (e);
}

SettingsRoom::HoverWatch::~HoverWatch() = default;
