/*
 * Shows eight macro knobs with their names, number badges and link buttons, and below them an
 * optional list of what the macros drive. Knob moves and renames are written to the instrument's
 * tree through the undo manager; the tree's listener callbacks come back as one asynchronous
 * refresh. A timer also polls the live values and moves the dials without notification, so
 * playback isn't written back as an edit. resized() computes the cells, badges and cached names
 * that paint() and refreshSections() rely on. The list follows the row counts of its cards, which
 * report changes to listChanged().
 */
#include "plugin/editor/instrument_page/MacroStrip.h"

#include "plugin/model/macros/Macros.h"
#include "plugin/model/params/SamplerParams.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/controls/PopupClick.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/look/WrappedText.h"
#include "ui_toolkit/panels/Panel.h"

#include <algorithm>
#include <cmath>

namespace macros = klom::macros;
namespace params = klom::sampler_params;
using klomui::tone;

namespace
{
/** The width of "100%" in the name font, measured once: the knob row is sized by it. */
int percentTextWidth()
{
    static const int width = (int)std::ceil (klomui::font (3, false).getStringWidthFloat ("100%"));
    return width;
}

bool isMacroTree (const juce::ValueTree& tree)
{
    return tree.hasType ("MACROS") || tree.hasType ("MACRO") || tree.hasType ("MAPPING");
}

bool listsMacro (const std::vector<int>& list, int macro)
{
    return std::find (list.begin(), list.end(), macro) != list.end();
}

// The 36 is what Section::resized() needs around the card: margins of 4 above and below, a 22 high
// name, a gap of 2, and the 4 that the card wants beyond its rows. Two rows give 156, of which the
// card gets 124.
int stripSectionHeight (int rows) { return rows * 60 + 36; }
} // namespace

//==============================================================================
void MacroStrip::Handle::mouseUp (const juce::MouseEvent& event)
{
    // Editing opens on release, and just for a plain click: not after a drag, not for a popup
    // click, not when the mouse was let go outside, and not while the editor is already open.
    if (editor.isVisible() || event.mouseWasDraggedSinceMouseDown() || klomui::isPopupClick (event) ||
        !getLocalBounds().contains (event.getPosition()))
        return;

    startEditing();
}

//==============================================================================
MacroStrip::LinkButton::LinkButton (int macro)
    : juce::Button ("link " + juce::String (macro))
    , colour (tone (7))
{
    setTooltip ("Link: while it's lit, dragging a sound knob sets how far macro " + juce::String (macro) +
                " moves it (the knob itself stays)");
}

void MacroStrip::LinkButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto lit = getToggleState();
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    // The cast selects the 8-bit alpha overload, where 0x40 is 64 of 255, about a quarter opaque;
    // the float overload expects 0 to 1.
    g.setColour (lit ? colour.withAlpha ((juce::uint8)0x40) : tone (4));
    g.fillRoundedRectangle (area, 6.0f);

    if (lit)
    {
        g.setColour (colour);
        g.drawRoundedRectangle (area, 6.0f, 1.5f);
    }

    g.setColour (lit ? colour : (highlighted || down) ? tone (6) : tone (7));
    drawIcon (g, "link", getLocalBounds().toFloat().withSizeKeepingCentre (14.0f, 14.0f));
}

//==============================================================================
MacroStrip::Section::Section (MacroStrip& owner, int number)
    : strip (owner)
    , macro (number)
    , card (owner.processor)
{
    // The section's name is wired like the strip's own handle for this macro, so a rename in
    // either place goes through rename() and shows in both.
    strip.wireName (name, macro);
    name.setTooltip ("Click to rename this macro");
    card.macro = macro;
    card.soundFilter = -1;
    card.accent = juce::Colour (0);
    // The strip's callback is looked up when the amount changes, so the owner may assign it after
    // construction.
    card.onAmountChanged = [this]
    {
        if (strip.onMacroValuesChanged)
            strip.onMacroValuesChanged();
    };
    card.onRowsChanged = [this] { strip.listChanged(); };
    addAndMakeVisible (name);
    addAndMakeVisible (card);
}

void MacroStrip::Section::resized()
{
    const auto w = getWidth(), h = getHeight();
    const auto nameHeight = std::min (h - 8, 22);
    // The name starts 18 in from the margin to leave room for the icon drawn by paint(), and is at
    // most 160 wide. The min and max calls keep sizes from going negative when the section is
    // smaller than its margins.
    name.setBounds (4 + std::min (w - 8, 18), 4, std::max (0, std::min (w - 8 - 18, 160)), std::max (0, nameHeight));
    const auto rest = std::max (0, h - 8 - nameHeight);
    const auto gap = std::min (rest, 2);
    card.setBounds (4, 4 + nameHeight + gap, std::max (0, w - 8), rest - gap);
}

void MacroStrip::Section::paint (juce::Graphics& g)
{
    g.setColour (tone (5));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 5.5f, 1.0f);

    if (getWidth() >= 22 && getHeight() >= 30)
    {
        // The colour follows the macro's mappings in the whole instrument, not just those of the
        // sound the list is filtered to.
        g.setColour (macros::mappingsOf (strip.source, macro).empty() ? tone (8) : strip.accent);
        drawIcon (g, "knob", {4.0f, 8.0f, 14.0f, 14.0f});
    }
}

//==============================================================================
void MacroStrip::ListContent::resized()
{
    // Stacks the sections that have rows and hides the others, so an unused macro leaves no gap.
    // The step of rows * 60 + 48 is the section's height plus 12 of space: sections of one and two
    // rows lie at 0 to 96 and 108 to 264. listContentHeight() must use the same sums.
    auto y = 0;

    for (auto& section : sections)
    {
        const auto rows = section->rowCount();
        section->setVisible (rows > 0);

        if (rows == 0)
            continue;

        section->setBounds (0, y, getWidth(), stripSectionHeight (rows));
        y += rows * 60 + 48;
    }
}

void MacroStrip::ListContent::paint (juce::Graphics& g)
{
    if (message.isEmpty())
        return;

    g.setColour (tone (6));
    g.setFont (klomui::font (3, false));
    g.drawText (message, getLocalBounds().withHeight (30), juce::Justification::centredLeft, true);
}

//==============================================================================
MacroStrip::MacroStrip (PluginProcessor& owner)
    : processor (owner)
    , accent (tone (7))
{
    listButton.iconName = "listDots";
    listButton.iconSize = 16.0f;
    listButton.getProperties().set ("klomui.role", 4);
    listButton.setTooltip ("List every macro and what it drives");
    listButton.onClick = [this] { setListShown (!listShown); };
    addAndMakeVisible (listButton);

    for (int n = 1; n <= 8; ++n)
        list.sections.push_back (std::make_unique<Section> (*this, n));

    // Added hidden, because ListContent::resized() decides from the row counts which sections are
    // visible.
    for (auto& section : list.sections)
        list.addChildComponent (*section);

    scroller.heightForWidth = [this] (int) { return listContentHeight(); };
    scroller.fillViewportHeight = true;
    // The false keeps ownership with the strip: list is a member and must not be deleted by the
    // scroller.
    scroller.setViewedComponent (&list, false);
    addChildComponent (scroller);

    for (int n = 1; n <= 8; ++n)
    {
        auto& handle = *(handles[(size_t)n - 1] = std::make_unique<Handle>());
        wireName (handle, n);
        handle.tone = 7;
        handle.setTooltip ("Macro " + juce::String (n) + ": click to rename it");
        addAndMakeVisible (handle);
    }

    for (int n = 1; n <= 8; ++n)
    {
        auto& knob = *(knobs[(size_t)n - 1] = std::make_unique<Knob>());
        knob.layout = 1;
        knob.configure (
            {}, [] (float v) { return percentText (v); }, 0.0f, 1.0f, 0.0f, 0.0);
        knob.parseText = [] (const juce::String& typed) { return params::parseParamValue (params::fraction, typed); };
        knob.onValueChange = [this, n] (float v) { setMacroValue (n, v); };
        // Value changes during a drag join the current undo transaction; opening a new one at the
        // end keeps the next edit out of it.
        knob.onChangeEnd = [this] { processor.undoManager.beginNewTransaction(); };
        knob.setDialStyle (tone (8), 30.0f, 2.5f);
        addAndMakeVisible (knob);
    }

    for (int n = 1; n <= 8; ++n)
    {
        auto& button = *(linkButtons[(size_t)n - 1] = std::make_unique<LinkButton> (n));
        // A click just reports the macro; the lit state is set by setLinkingMacro(), so the owner
        // decides whether linking really starts or stops.
        button.onClick = [this, n]
        {
            if (onLinkToggled)
                onLinkToggled (n);
        };
        addAndMakeVisible (button);
    }

    livePoll.tick = [this] { pollLiveValues(); };
    livePoll.startTimer (pollMs);
}

MacroStrip::~MacroStrip()
{
    // Everything that could call back into the strip is stopped first: the timer, the tree
    // listener and a pending update. The list is then detached so that the scroller holds no
    // pointer to it while the members are destroyed.
    livePoll.stopTimer();
    source.removeListener (this);
    cancelPendingUpdate();
    scroller.setViewedComponent (nullptr, false);
}

//==============================================================================
void MacroStrip::setInstrument (juce::ValueTree soundSource, juce::Colour colour)
{
    // ValueTree's comparison tells whether both refer to the same node, not whether the contents
    // match. The listener has to leave the old tree before source is reassigned, or its changes
    // would no longer be the ones listened to.
    if (soundSource != source)
    {
        source.removeListener (this);
        source = soundSource;
        source.addListener (this);
    }

    accent = colour;

    for (auto& button : linkButtons)
    {
        button->colour = colour;
        button->repaint();
    }

    for (auto& section : list.sections)
    {
        section->card.accent = colour;

        // With an unchanged tree the cards just take the new colour and keep their rows.
        if (section->card.getSource() != source)
        {
            section->card.setSource (source);
            section->card.rebuildRows();
        }
    }

    listChanged();
    refreshSections();
}

void MacroStrip::setShownSoundId (int soundId)
{
    if (soundId == shownSoundId)
        return;

    const auto wasQuiet = quiet;
    // While quiet is set, listChanged() neither calls onLayoutChanged nor scrolls, so rebuilding
    // eight cards doesn't make the owner lay out again and again. The earlier value is put back at
    // the end, rather than false, so that an outer quiet phase stays in force.
    quiet = true;
    shownSoundId = soundId;

    for (auto& section : list.sections)
    {
        section->card.soundFilter = soundId;
        section->card.rebuildRows();
    }

    listChanged();
    resized();
    repaint();
    quiet = wasQuiet;
}

// Rounds to whole percents: 0.256 shows as "26%".
juce::String MacroStrip::percentText (float value) { return juce::String (juce::roundToInt (value * 100.0f)) + "%"; }

//==============================================================================
void MacroStrip::wireName (Handle& name, int macro)
{
    name.textSize = 3;
    name.tone = 6;
    // source is read when the text is asked for, so the names follow setInstrument() without being
    // wired again.
    name.getText = [this, macro] { return params::macroDisplayName (source, macro); };
    // The editor starts from the stored name only: an unnamed macro offers an
    // empty field, and leaving it empty keeps the "Macro n" it shows.
    name.getEditText = [this, macro] { return macros::findMacro (source, macro).getProperty ("name").toString(); };
    name.onRename = [this, macro] (const juce::String& text) { rename (macro, text); };
}

void MacroStrip::rename (int macro, const juce::String& text)
{
    if (macro < 1 || macro > 8 || !source.isValid())
        return;

    auto& undo = processor.undoManager;
    // The rename gets an undo step of its own: this opens it, and the unnamed transaction at the
    // end keeps later edits out.
    undo.beginNewTransaction ("Rename macro");
    // Line breaks and tabs turn into one space each, as the two strings match character by
    // character, so a pasted name stays on one line.
    const auto cleaned = text.replaceCharacters ("\r\n\t", "   ").trim();
    auto node = macros::addMacro (source, macro, &undo);
    // This is written for an empty text too, although the name property is then removed and the
    // macro shows its default name.
    node.setProperty ("nameBy", "user", &undo);

    if (cleaned.isNotEmpty())
        node.setProperty ("name", cleaned, &undo);
    else
        node.removeProperty ("name", &undo);

    undo.beginNewTransaction();
}

// Stores the value, clamped to 0..1, without opening a transaction, so the many calls of one knob
// drag can be undone together. The callback runs even when there is no valid source.
void MacroStrip::setMacroValue (int macro, float value)
{
    if (source.isValid())
    {
        auto node = macros::addMacro (source, macro, &processor.undoManager);
        node.setProperty ("value", juce::jlimit (0.0f, 1.0f, value), &processor.undoManager);
    }

    if (onMacroValuesChanged)
        onMacroValuesChanged();
}

//==============================================================================
void MacroStrip::refreshSections()
{
    for (int n = 1; n <= 8; ++n)
    {
        const auto i = (size_t)n - 1;
        // The live value, when a source for it is set, wins over the stored one, so the dial shows
        // what the poll would show.
        const auto v = liveValue ? liveValue (n) : macros::macroValue (source, n);
        auto& knob = *knobs[i];

        // A dial being held isn't moved under the mouse. lastValues is still updated, so the next
        // poll doesn't take the same value for a change.
        if (!knob.isMouseButtonDown (true))
            knob.dial.setValue (v, juce::dontSendNotification);

        lastValues[i] = v;
        knob.setDialStyle (macros::mappingsOf (source, n).empty() ? tone (8) : accent, 30.0f, 2.5f);
        handles[i]->tone = 6;
    }

    for (int n = 1; n <= 8; ++n)
    {
        // resized() cached the names it measured the handles for. One that differs is enough to
        // lay out again, since that measures all eight.
        if (params::macroDisplayName (source, n) != names[(size_t)n - 1])
        {
            resized();
            break;
        }
    }

    for (int n = 1; n <= 8; ++n)
    {
        auto& handle = *handles[(size_t)n - 1];
        handle.setTooltip (params::macroDisplayName (source, n) + ": click to rename it");
        handle.repaint();
    }

    for (auto& section : list.sections)
        section->repaint();

    repaint();
}

void MacroStrip::listChanged()
{
    // Compared before the two fields are overwritten: a higher row count means a new mapping only
    // if the list still shows the same instrument and sound. After a switch the counts differ for
    // other reasons, and nothing should scroll.
    const auto same = listSource == source && listSoundId == shownSoundId;
    listSource = source;
    listSoundId = shownSoundId;

    auto anyRows = false;
    auto grown = 0;

    for (auto& section : list.sections)
    {
        auto& before = listedRows[(size_t)section->macro - 1];
        const auto now = section->rowCount();
        const auto grew = before < now && now > 0;
        before = now;
        anyRows = anyRows || now > 0;

        // If a macro goes from one row to two, its number is kept for scrolling; when several grew
        // at once, the last one wins.
        if (same && grew)
            grown = section->macro;
    }

    list.message = anyRows ? juce::String()
                   : shownSoundId < 0
                       ? juce::String ("No macro set yet: click a macro's link icon, then drag a sound's knob.")
                       : juce::String ("No macro turns this sound.");
    layoutList();
    list.repaint();

    // A hidden list still has its counts, message and layout brought up to date above, so opening
    // it later doesn't treat old rows as new.
    if (!listShown)
        return;

    if (!quiet && onLayoutChanged)
        onLayoutChanged();

    if (grown > 0 && !quiet)
    {
        juce::Component::SafePointer<MacroStrip> strip (this);
        // Scrolling waits for a later message, after the owner has had the chance to resize the
        // strip in onLayoutChanged. The safe pointer turns null if the strip is deleted in
        // between.
        juce::MessageManager::callAsync (
            [strip, grown]
            {
                if (strip != nullptr)
                    strip->scrollSectionIntoView (grown);
            });
    }
}

void MacroStrip::layoutList()
{
    // Called directly because setting unchanged bounds wouldn't trigger resized(), and the row
    // counts may have changed while the size didn't.
    list.resized();
    scroller.fitContent();
}

void MacroStrip::scrollSectionIntoView (int macro)
{
    for (auto& section : list.sections)
    {
        if (section->macro != macro || !section->isVisible())
            continue;

        const auto top = section->getY(), bottom = section->getBottom();
        const auto viewTop = scroller.getViewPositionY();
        const auto viewHeight = scroller.getViewHeight();

        // Scrolls as little as needed. In a view 200 high at position 0, a section from 108 to 264
        // moves the view to 64. For a section taller than the view, std::min picks its top, so its
        // name stays visible.
        if (top < viewTop)
            scroller.setViewPosition (0, top);
        else if (bottom > viewTop + viewHeight)
            scroller.setViewPosition (0, std::min (top, bottom - viewHeight));

        return;
    }
}

int MacroStrip::listContentHeight() const
{
    auto sum = 0;

    for (const auto& section : list.sections)
        if (const auto rows = section->rowCount(); rows > 0)
            sum += rows * 60 + 48;

    // Takes off the space counted after the last section: one and two rows give 108 + 168 - 12 =
    // 264. An empty list would come to -12 and returns 0.
    sum -= 12;
    return sum < 13 ? 0 : sum;
}

const juce::String& MacroStrip::listMessage() const { return list.message; }

void MacroStrip::setLinkingMacro (int macro)
{
    // A number outside 1..8 becomes 0, which matches no button and so switches them all off.
    linkingMacro = (macro >= 1 && macro <= 8) ? macro : 0;

    for (int n = 1; n <= 8; ++n)
        linkButtons[(size_t)n - 1]->setToggleState (n == linkingMacro, juce::dontSendNotification);

    repaint();
}

void MacroStrip::setListShown (bool shown)
{
    if (shown == listShown)
        return;

    listShown = shown;
    listButton.setToggleState (shown, juce::dontSendNotification);
    listButton.setTooltip (shown ? "Hide the list under the knobs" : "List, under the knobs, what every macro drives");
    // The strip lays itself out at its present size first; onLayoutChanged then lets the owner
    // give it a different height.
    resized();
    repaint();

    if (onLayoutChanged)
        onLayoutChanged();
}

bool MacroStrip::isOnScreen() const
{
    // isShowing() would also ask the window system whether the window is
    // minimised, a round trip to the display on every tick.
    const juce::Component* top = this;

    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
    {
        if (!c->isVisible())
            return false;

        top = c;
    }

    // The walk ends at the topmost parent; if that isn't on the desktop, the strip sits in a tree
    // that no window shows.
    return top->isOnDesktop();
}

void MacroStrip::pollLiveValues()
{
    if (!isOnScreen())
        return;

    // Runs on each tick while on screen, before the check for live values, so highlights are kept
    // fresh without them too.
    if (onHighlightsStale)
        onHighlightsStale();

    if ((!liveValue && !liveValues) || !source.isValid())
        return;

    std::array<float, 8> now{};

    // One call that delivers all eight values is preferred over eight separate ones.
    if (liveValues)
        now = liveValues();
    else
        for (int n = 1; n <= 8; ++n)
            now[(size_t)n - 1] = liveValue (n);

    auto changed = false;

    for (int n = 1; n <= 8; ++n)
    {
        const auto i = (size_t)n - 1;
        const auto v = now[i];

        // The comparison is with the value last taken over, not with the last tick, so slow drift
        // adds up: in steps of 0.00004 the third tick passes the limit.
        if (std::abs (v - lastValues[i]) < 0.0001f)
            continue;

        lastValues[i] = v;
        changed = true;

        // A held knob keeps its position, but the change still counts for the repaint and the
        // tints.
        if (!knobs[i]->isMouseButtonDown (true))
            knobs[i]->dial.setValue (v, juce::dontSendNotification);
    }

    if (!changed)
        return;

    repaint();

    if (onTintsChanged)
        onTintsChanged();
}

juce::String MacroStrip::linkingText() const
{
    if (linkingMacro < 1 || linkingMacro > 8)
        return {};

    return "LINKING " + params::macroDisplayName (source, linkingMacro).toUpperCase() +
           ": drag any sound's knob to set how far it moves";
}

std::pair<juce::TextLayout, juce::Rectangle<float>> MacroStrip::linkingLayout() const
{
    // One line beside the title when it fits there; else two, reaching down
    // into the gap above the cells.
    const auto font = klomui::font (3, false);
    // The 60 on the left is kept free for the "MACROS" title.
    const auto line = header.withTrimmedLeft (60).toFloat();
    auto layout = klomui::wholeTextLayout (linkingText(), {font}, accent, line, juce::Justification::centredRight);

    if (layout.getNumLines() <= 1)
        return {std::move (layout), line};

    // The same gap as in resized(), so the second line ends where the cells begin: a full header
    // of 22 grows to 34.
    const auto rowGap = std::min (std::max (getHeight() - 12 - header.getHeight(), 0), 12);
    const auto twoLines = line.withHeight (line.getHeight() + (float)rowGap);
    return {klomui::wholeTextLayout (linkingText(), {font}, accent, twoLines, juce::Justification::topRight), twoLines};
}

//==============================================================================
void MacroStrip::resized()
{
    const auto W = getWidth(), H = getHeight();
    const auto f = std::max (W - 24, 0);
    const auto e = std::min (std::max (H - 24, 0), 22);
    const auto buttonRoom = std::min (f, 22);
    // The header gives up to 22 of its width to the list button; e shrinks it when the strip is
    // too low for the full height.
    header = {12, 12, f - buttonRoom, e};
    listButton.setBounds (12 + f - buttonRoom - (22 - buttonRoom) / 2, 12 - (22 - e) / 2, 22, 22);

    for (int n = 1; n <= 8; ++n)
    {
        handles[(size_t)n - 1]->setVisible (true);
        knobs[(size_t)n - 1]->setVisible (true);
        linkButtons[(size_t)n - 1]->setVisible (linkButtonsShown);
    }

    scroller.setVisible (listShown);

    // Four columns with three gaps of 12 between them. The width stays fractional here and is
    // rounded per column, so errors don't add up: for 110.25, the fourth column starts at 366.75,
    // rounded to 367, plus the margin of 12.
    const auto g = (f - 36) / 4.0;
    const auto w = juce::roundToInt (g);
    const auto l = std::max (w - 16, 0);
    const auto rowGap = std::min (std::max (H - 12 - e, 0), 12);
    const auto y0 = 12 + e + rowGap;
    const auto nameFont = klomui::font (3, false);
    // Without link buttons the row is 24 narrower, the button's 22 and its gap of 2, so the knob
    // itself keeps its width and is centred alone.
    const auto knobRow = std::min (percentTextWidth() + 2 + 58 - (linkButtonsShown ? 0 : 24), l);

    for (int i = 0; i < 8; ++i)
    {
        const auto x = juce::roundToInt ((i % 4) * (g + 12.0)) + 12;
        // The second row lies 86 lower, the cell height of 74 plus a gap of 12.
        const auto y = y0 + (i / 4) * 86;
        cells[(size_t)i] = {x, y, w, 74};

        names[(size_t)i] = params::macroDisplayName (source, i + 1);
        const auto textWidth = (int)std::ceil (nameFont.getStringWidthFloat (names[(size_t)i])) + 4;
        // Badge, gap and name are centred as one group, the name being cut when the cell is too
        // narrow. In a cell 110 wide, l is 94; a name of 44 makes the group 68, which starts 13
        // after the inner edge.
        const auto nameRow = std::max (0, std::min (textWidth, l - 24)) + 24;
        auto rowX = x + 8 + (l - nameRow) / 2;
        const auto badgeWidth = std::min (nameRow, 20);
        badges[(size_t)i] = {rowX, y + 9, badgeWidth, 20};
        auto rest = nameRow - badgeWidth;
        auto gap = std::min (rest, 4);
        handles[(size_t)i]->setBounds (rowX + badgeWidth + gap, y + 8, rest - gap, 22);

        rowX = x + 8 + (l - knobRow) / 2;
        rest = knobRow;

        if (linkButtonsShown)
        {
            const auto linkWidth = std::min (knobRow, 22);
            linkButtons[(size_t)i]->setBounds (rowX, y + 39, linkWidth, 22);
            rest -= linkWidth;
            gap = std::min (rest, 2);
            rowX += linkWidth + gap;
            rest -= gap;
        }

        knobs[(size_t)i]->setBounds (rowX, y + 34, rest, 32);
    }

    if (listShown)
    {
        // Two rows of 86 end with a gap of 12, so the list starts just below it.
        const auto top = y0 + 172;
        scroller.setBounds (12, top, f, std::max (0, H - 12 - top));
        layoutList();
    }
}

void MacroStrip::paint (juce::Graphics& g)
{
    klomui::fillPanel (g, getLocalBounds(), true, true);

    g.setColour (tone (7));
    g.setFont (klomui::font (3, true));
    g.drawText ("MACROS", header, juce::Justification::centredLeft, false);

    for (int n = 1; n <= 8; ++n)
    {
        const auto i = (size_t)n - 1;
        g.setColour (tone (2));
        g.fillRoundedRectangle (cells[i].toFloat(), 6.0f);

        // The two lists mark macros independently: padAxisMacros fills the badge and makes its
        // number bold, padSoundMacros outlines the cell. A macro in both gets both.
        const auto filled = listsMacro (padAxisMacros, n);
        g.setColour (accent);

        if (filled)
            g.fillRoundedRectangle (badges[i].toFloat(), 3.0f);
        else
            g.drawRoundedRectangle (badges[i].toFloat().reduced (0.5f), 2.5f, 1.0f);

        g.setColour (tone (6));
        g.setFont (klomui::font (4, filled));
        g.drawText (juce::String (n), badges[i], juce::Justification::centred, false);

        if (listsMacro (padSoundMacros, n))
        {
            g.setColour (accent);
            g.drawRoundedRectangle (cells[i].toFloat().reduced (0.5f), 5.5f, 1.0f);
        }
    }

    // Drawn last so that the linking ring lies over the cell's other outline. The range check also
    // protects the index into cells.
    if (linkingMacro >= 1 && linkingMacro <= 8)
    {
        const auto [layout, area] = linkingLayout();
        layout.draw (g, area);
        g.setColour (accent);
        g.drawRoundedRectangle (cells[(size_t)linkingMacro - 1].toFloat().reduced (0.75f), 6.0f, 1.5f);
    }
}

//==============================================================================
void MacroStrip::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // Changes elsewhere in the instrument are ignored. A burst of macro changes, such as a knob
    // drag, ends in one refresh, because triggering an update that is already pending adds no
    // second one.
    if (isMacroTree (tree))
        triggerAsyncUpdate();
}

void MacroStrip::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    // The child is checked too: when a MACROS node itself is added or removed, its parent needn't
    // be a macro node.
    if (isMacroTree (parent) || isMacroTree (child))
        triggerAsyncUpdate();
}

void MacroStrip::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    valueTreeChildAdded (parent, child);
}

void MacroStrip::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (isMacroTree (parent))
        triggerAsyncUpdate();
}

void MacroStrip::handleAsyncUpdate()
{
    // Refreshes knobs and names but not the list's rows; the cards listen to the tree themselves
    // and report through onRowsChanged.
    refreshSections();

    if (onMappingsChanged)
        onMappingsChanged();
}
