/*
 * Brings the card's controls in line with the instrument and builds the grid header they sit in.
 * refresh() reads the tree, the library listing and the processor's solo and quantize state, and
 * sets the controls without notifications, so reading cannot turn into an edit. The slower part,
 * counting the library's instruments of the type and measuring the type words, is kept until the
 * type changes or forgetTypeCount() is called. applyGridHeader() places the components, then
 * forces that count and refreshes, which sets the final type button width.
 */
#include "plugin/editor/instrument_card/InstrumentCard.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/SamplePaths.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/SilentPads.h"
#include "plugin/model/library/InstrumentTypes.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/IDs.h"

#include <cmath>

namespace TF = vq_touchfield::IDs;

namespace
{
// Shared by the painted captions and the measuring of type words.
juce::Font cardCaptionFont() { return klomui::font (3, false).withExtraKerningFactor (0.08f); }

int cardTextWidth (const juce::Font& font, const juce::String& text)
{
    // Rounded up so that a fraction of a pixel does not cut the last letter: 43.2 gives 44.
    return (int)std::ceil (font.getStringWidthFloat (text));
}

/** A layout frame: a row or a column with a gap slot, flush unless asked, passing clicks to its children. */
void cardFrame (klomui::Frame& frame, bool isRow, int gapSlot, bool flush = true)
{
    // The column set-up comes first; the properties written after it decide the direction, the gap
    // and the padding.
    klomui::column (frame);
    auto& p = frame.getProperties();
    p.set ("klomui.isRow", isRow);
    p.set ("klomui.gapSlot", gapSlot);
    p.set ("klomui.flush", flush);
    // The frame itself takes no clicks, so a click between its children falls through to the
    // card's own mouse handling.
    frame.setInterceptsMouseClicks (false, true);
}

void placeSized (juce::Component& frame, juce::Component& child, klomui::Size width, klomui::Size height)
{
    klomui::place (frame, child).width (width).height (height);
}

/** A caption painted in tone 8 that lets clicks through. */
void cardCaption (klomui::Frame& label, const juce::String& text, juce::Justification justification)
{
    // The text is captured by value, since the painter runs long after the caller's string is
    // gone.
    label.painter = [text, justification] (juce::Graphics& g, juce::Rectangle<int> bounds)
    {
        g.setColour (klomui::tone (8));
        g.setFont (cardCaptionFont());
        g.drawText (text, bounds, justification, true);
    };
    label.setInterceptsMouseClicks (false, false);
}
} // namespace

namespace klom
{
juce::StringArray typeChoicesOf (const juce::StringArray& words, bool allBuiltIn)
{
    juce::StringArray choices;
    instrumentTypeChoices (choices, words.begin(), words.size(), allBuiltIn);
    return choices;
}

juce::String pitchText (float semitones)
{
    const double v = semitones;
    // Rounds half away from zero, the same on both sides of 0. Within 0.004 of a whole semitone
    // the decimals are dropped: 3.0 gives "+3 st" and -2.003 gives "-2 st", while 0.5 rounds to 1,
    // is 0.5 away and gives "+0.50 st".
    const double r = v < 0.0 ? -std::floor (-v + 0.5) : std::floor (v + 0.5);
    const auto number = std::abs (v - r) > 0.004 ? juce::String (v, 2) : juce::String ((int)std::nearbyint (v));
    return (v > 0.0 ? "+" : "") + number + " st";
}

juce::String volumeText (float decibels) { return juce::String ((double)decibels, 1) + " dB"; }

juce::String panText (float pan)
{
    // Rounded before the test for the centre, so a tiny offset also reads "C": 0.004 gives 0, and
    // -0.5 gives "L50".
    const auto p = (int)std::nearbyint (std::abs ((double)pan) * 100.0);

    if (p == 0)
        return "C";

    return (pan < 0.0f ? "L" : "R") + juce::String (p);
}
} // namespace klom

//==============================================================================
void InstrumentCard::tintToggle (juce::TextButton& button, juce::Colour onFill, juce::Colour onText,
                                 juce::Colour offFill)
{
    // The colours are fixed at the moment of the call and do not follow the button, so this has to
    // run after each setToggleState().
    const bool on = button.getToggleState();
    button.setColour (juce::TextButton::buttonColourId, on ? onFill : offFill);
    button.setColour (juce::TextButton::textColourOffId, on ? onText : klomui::tone (6));
}

void InstrumentCard::refreshDriftMark()
{
    bool drifted = false;

    if (instrument.isValid())
    {
        const auto id = instrument.getProperty (TF::id).toString();
        // An id without a saved fingerprint counts as unsaved, and the comparison with the saved
        // state is then skipped. Without an instrument the button ends up disabled.
        drifted = processor.savedInstrumentFingerprints.count (id) == 0 || processor.hasInstrumentDrifted (id);
    }

    if (saveIconButton.isEnabled() != drifted)
    {
        saveIconButton.setEnabled (drifted);
        saveIconButton.dirty = drifted;
        saveIconButton.repaint();
    }
}

juce::StringArray InstrumentCard::typeChoices()
{
    juce::StringArray words;
    // The instrument's own type goes in first, so it takes part even when the library holds no
    // instrument of it.
    words.add (instrument.getProperty (TF::type).toString());

    for (const auto& entry : *processor.instrumentLibrarySnapshot())
        words.add (entry.type);

    return klom::typeChoicesOf (words, true);
}

void InstrumentCard::refreshTypeCount()
{
    const auto type = instrument.getProperty (TF::type).toString();

    // Keeps a refresh cheap, as knob drags cause many of them. A change in the library alone does
    // not get past this test; forgetTypeCount() is there for that.
    if (type == lastType)
        return;

    lastType = type;
    sameTypeCount = 0;

    // Read in place: the shared listing is not copied for each refresh.
    const auto library = processor.instrumentLibrarySnapshot();
    // Both sides are normalised before they are compared, so different spellings of a type count
    // together. An instrument without a type counts the library entries without one.
    const auto key = klom::normalisedInstrumentType (type);

    // Library types repeat: each distinct text is normalised once, and the
    // choices are made from the distinct words only.
    std::vector<std::pair<juce::String, juce::String>> seen;
    juce::StringArray words;
    words.add (key);

    for (const auto& entry : *library)
    {
        auto found =
            std::find_if (seen.begin(), seen.end(), [&entry] (const auto& s) { return s.first == entry.type; });

        if (found == seen.end())
        {
            seen.emplace_back (entry.type, klom::normalisedInstrumentType (entry.type));
            // Adding to the vector may move its elements, so the iterator is taken again.
            found = std::prev (seen.end());
            words.addIfNotAlreadyThere (found->second);
        }

        if (found->second == key)
            ++sameTypeCount;
    }

    // The rest sizes the grid header's type button; the count above is needed either way.
    if (!isGridHeader)
        return;

    // "NONE" is what the button shows without a type, so it takes part in the measuring along with
    // the offered types. The button keeps one width for the widest word, whatever type is set.
    auto w = typeWordWidth ("NONE");

    for (const auto& choice : klom::typeChoicesOf (words, true))
        w = juce::jmax (w, typeWordWidth (choice.toUpperCase()));

    // The width is the widest word plus 32: a word of 44 px gives the initial 76. The kit row is
    // tested too, because its position band has to match the button and can lag behind when the
    // button's width is already right.
    if (w + 32 == typeButtonWidth && (!kitRow.gridForm || kitRow.positionWidth == typeButtonWidth))
        return;

    typeButtonWidth = w + 32;
    klomui::Placed{&typeButton}.width (klomui::Size::fixed (typeButtonWidth));

    // The band stands under the button in the row below; equal widths keep the two lined up. The
    // kit row is laid out here, the header row afterwards.
    if (kitRow.gridForm && kitRow.positionWidth != typeButtonWidth)
    {
        kitRow.positionWidth = typeButtonWidth;
        klomui::Placed{&kitRow.positionBand}.width (klomui::Size::fixed (typeButtonWidth));
        klomui::layout (kitRow);
    }

    klomui::layout (headerRow);
}

int InstrumentCard::typeWordWidth (const juce::String& word)
{
    // The words are few and the font fixed: each is measured once per card.
    if (const auto found = typeWordWidths.find (word); found != typeWordWidths.end())
        return found->second;

    const auto width = cardTextWidth (cardCaptionFont(), word);
    typeWordWidths.emplace (word, width);
    return width;
}

bool InstrumentCard::computeHidden() const
{
    const auto plugin = processor.ownPluginNode();

    if (!plugin.isValid())
        return false;

    const auto group = klom::groupOfInstrument (plugin, instrument.getProperty (TF::id).toString());
    // Counted so that an instrument without pads is not reported as hidden.
    int pads = 0;

    for (const auto& child : group)
    {
        if (!child.hasType (TF::PAD))
            continue;

        ++pads;

        // A missing `visible` means visible, and a single visible pad settles the answer.
        if (!child.hasProperty (TF::visible) || (bool)child.getProperty (TF::visible))
            return false;
    }

    return pads > 0;
}

bool InstrumentCard::computeSilent() const
{
    // An instrument without a kit has nothing that could be silent.
    const auto kit = instrument.getChildWithName (klom::SoundIDs::KIT);

    if (!kit.isValid())
        return false;

    // Looks at the disk: the path has to resolve to an existing file, and a folder does not count.
    // The result can therefore change without any edit in the tree.
    const auto playable = [] (const juce::String& path)
    {
        const auto file = klom::resolveSamplePath (path, {});
        return file.getFullPathName().isNotEmpty() && file.exists() && !file.isDirectory();
    };

    // One span without a playable sample is enough for the badge.
    for (const auto& span : klom::silent_pads::spansOf (kit, playable))
        if (!span.playable)
            return true;

    return false;
}

void InstrumentCard::refresh()
{
    if (!instrument.isValid())
        return;

    ++refreshes;

    // A property that is not stored reads as 0: no transposition, 0 dB, centre. Without
    // dontSendNotification each refresh could write the values back as an edit.
    pitchKnob.dial.setValue ((double)(float)instrument.getProperty (klom::IDs::transpose), juce::dontSendNotification);
    volumeKnob.dial.setValue ((double)(float)instrument.getProperty (klom::IDs::volume), juce::dontSendNotification);
    panKnob.dial.setValue ((double)(float)instrument.getProperty (klom::IDs::pan), juce::dontSendNotification);

    for (auto* knob : {&pitchKnob, &volumeKnob, &panKnob})
        knob->repaint();

    // Kept within the bar's five segments: a stored 7 shows the last one, while the tree keeps its
    // value.
    const auto bus = juce::jlimit (0, 4, (int)instrument.getProperty (klom::IDs::outputBus));

    if (outputBar.selected != bus)
    {
        outputBar.selected = bus;
        outputBar.repaint();
    }

    colourChip.repaint();
    // Has to come before the buttons below, which depend on `sameTypeCount`.
    refreshTypeCount();

    // Browsing and rolling need at least two library instruments of the type to have something to
    // change to.
    for (auto* button : {&previousButton, &nextButton, &rollButton})
        button->setEnabled (sameTypeCount >= 2);

    const auto id = instrument.getProperty (TF::id).toString();
    muteButton.setToggleState ((bool)instrument.getProperty (klom::IDs::mute), juce::dontSendNotification);
    // The check for an empty id matters because an empty solo id means no solo; an instrument
    // without an id would otherwise show as soloed.
    soloButton.setToggleState (id.isNotEmpty() && processor.soloSoundSourceId == id, juce::dontSendNotification);

    // Stored because toggleHidden() takes its direction from it at the next click.
    hidden = computeHidden();
    eyeButton.repaint();

    // The list is filled before an item is selected, since the selection needs the item to exist.
    klom::quant::fillQuantizeCombo (quantizeCombo, "playground", processor.surfaceQuantizeGrid());
    const auto grid = processor.instrumentQuantizeGrid (id);
    // Grid -1 selects item 1 and grid 0 item 2, the numbering that writeQuantize() turns back; -2
    // has item 1000 of its own.
    quantizeCombo.setSelectedId (grid == -2 ? 1000 : grid + 2, juce::dontSendNotification);

    const auto offFill = isGridHeader ? klomui::tone (6).withAlpha ((juce::uint8)0x0F) : juce::Colour();
    // Needs the toggle states set above. On the grid header a toggle that is off gets a faint
    // plate, elsewhere none.
    tintToggle (muteButton, juce::Colour (0xFFC0392Bu), juce::Colour (0xFFFFFFFFu), offFill);
    tintToggle (soloButton, juce::Colour (0xFFD9A521u), juce::Colour (0xFF1A1A1Au), offFill);

    hasSilentSound = computeSilent();
    colourChip.repaint();

    // A refresh can arrive while the user is typing, for example after an edit elsewhere, and must
    // not replace the half-written name.
    if (!nameEditor.hasKeyboardFocus (true))
        nameEditor.setText (displayName(), juce::dontSendNotification);

    const auto type = instrument.getProperty (TF::type).toString();
    const auto typeText = type.isEmpty() ? juce::String ("NONE") : type.toUpperCase();

    if (typeButton.getButtonText() != typeText)
    {
        typeButton.setButtonText (typeText);
        typeButton.repaint();
    }

    refreshDriftMark();
    repaint();
}

//==============================================================================
void InstrumentCard::applyGridHeader()
{
    // Set first, because refresh() at the end reads it for the type button's width and for the
    // toggles' off colour.
    isGridHeader = true;
    // A long quantize caption is measured to size the side column, so that such an entry has room
    // in the combo; 62 px are added further down for the rest of the box.
    const auto qw = juce::jmax (30, cardTextWidth (klomui::font (3, false), "playground (1/32T)"));

    // These make way for the grid; `saveButton` is replaced by `saveIconButton` in the header row.
    for (auto* c : std::initializer_list<juce::Component*>{&topRow, &controlsRow, &pageRow, &typeFieldRow,
                                                           &colourRowFrame, &saveButton})
        c->setVisible (false);

    klomui::column (*this);
    getProperties().set ("klomui.isRow", false);
    getProperties().set ("klomui.gapSlot", 5);

    colourChip.painter = [this] (juce::Graphics& g, juce::Rectangle<int> bounds) { paintColourChip (g, bounds); };
    colourChip.onClick = [this] { clickColourChip(); };
    colourChip.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    cardFrame (nameRow, true, 0);
    klomui::align ({&nameRow}, 0, 1);
    nameRow.painter = [] (juce::Graphics& g, juce::Rectangle<int> bounds)
    {
        g.setColour (klomui::tone (0));
        g.fillRoundedRectangle (bounds.toFloat(), 6.0f);
    };
    nameEditor.setFont (klomui::font (2, true));
    // In JUCE setFont() affects text entered later, so the name already in the field is restyled
    // separately. The same goes for its colour, which setAsPageHeader() chose.
    nameEditor.applyFontToAllText (klomui::font (2, true));
    nameEditor.applyColourToAllText (nameEditor.findColour (juce::TextEditor::textColourId));
    nameEditor.setJustification (juce::Justification::centred);
    placeSized (nameRow, previousButton, klomui::Size::fixed (20), klomui::Size::fixed (28));
    placeSized (nameRow, nameEditor, klomui::Size::fill(), klomui::Size::fixed (24));
    placeSized (nameRow, nextButton, klomui::Size::fixed (20), klomui::Size::fixed (28));

    saveIconButton.getProperties().set ("klomui.role", 4);
    saveIconButton.setTooltip ("Save this instrument -- and its kits -- to your library, under its name");
    saveIconButton.onClick = [this] { saveToLibrary (&saveIconButton); };

    menuButton.getProperties().set ("klomui.role", 4);
    menuButton.setTitle ("Instrument menu");
    menuButton.setTooltip ("Stacking on the playground, delete");
    menuButton.onClick = [this] { showHeaderMenu(); };

    cardFrame (headerRow, true, 1);
    klomui::align ({&headerRow}, 0, 1);
    headerRow.setComponentID ("cardNameRow");
    const auto px28 = klomui::Size::fixed (28);
    // The order of these calls is the order from left to right. The name row takes the width that
    // the fixed items leave.
    placeSized (headerRow, colourChip, px28, px28);
    placeSized (headerRow, nameRow, klomui::Size::fill(), px28);
    // A starting width; refreshTypeCount() replaces it once the words are measured.
    placeSized (headerRow, typeButton, klomui::Size::fixed (typeButtonWidth), px28);
    placeSized (headerRow, rollButton, px28, px28);
    placeSized (headerRow, saveIconButton, px28, px28);
    placeSized (headerRow, menuButton, px28, px28);

    // Comes before the final refresh, where refreshTypeCount() matches the position band to the
    // type button if the kit row is in its grid form.
    kitRow.applyGridLayout();
    kitRow.refreshKitLabel (true);
    kitRow.setComponentID ("cardKitLine");

    cardFrame (headerColumn, false, 4);
    klomui::place (headerColumn, headerRow).height (px28);
    klomui::place (headerColumn, kitRow).height (px28);

    gridSeparator.painter = [] (juce::Graphics& g, juce::Rectangle<int> bounds)
    {
        g.setColour (klomui::tone (5));
        g.fillRect (bounds);
    };
    gridSeparator.setInterceptsMouseClicks (false, false);

    // All three ranges contain 0, the value refresh() shows for a property that is not stored.
    pitchKnob.configure (
        {}, [] (float v) { return klom::pitchText (v); }, -48.0f, 48.0f, 0.0f, 0.0);
    pitchKnob.dial.stepped = true;
    volumeKnob.configure (
        {}, [] (float v) { return klom::volumeText (v); }, -60.0f, 12.0f, 0.0f, 0.0);
    panKnob.configure (
        {}, [] (float v) { return klom::panText (v); }, -1.0f, 1.0f, 0.0f, 0.0);

    // The knobs appear in this order from left to right. The table holds references to the
    // members, so the loop sets up the real controls.
    const struct
    {
        klomui::Frame& column;
        klomui::Frame& label;
        Knob& knob;
        const char* text;
    } columns[] = {{pitchColumn, pitchLabel, pitchKnob, "PITCH"},
                   {panColumn, panLabel, panKnob, "PAN"},
                   {volumeColumn, volumeLabel, volumeKnob, "VOLUME"}};

    cardFrame (knobRow, true, 1);
    knobRow.setComponentID ("cardMixControls");

    for (const auto& c : columns)
    {
        c.knob.setDialStyle (klomui::tone (6), 38.0f, 3.0f);
        c.knob.layout = 0;
        c.knob.textHeight = 13;

        // Not flush, unlike the other frames, because the column paints a plate that needs
        // padding. Caption and knob take 13 + 59 = 72 of the 96 px height, which leaves 24 for
        // padding and gap.
        cardFrame (c.column, false, 2, false);
        klomui::align ({&c.column}, 0, 1);
        c.column.painter = [] (juce::Graphics& g, juce::Rectangle<int> bounds)
        {
            g.setColour (klomui::tone (2));
            g.fillRoundedRectangle (bounds.toFloat(), 6.0f);
        };
        cardCaption (c.label, c.text, juce::Justification::centred);
        placeSized (c.column, c.label, klomui::Size::fill(), klomui::Size::fixed (13));
        placeSized (c.column, c.knob, klomui::Size::fill(), klomui::Size::fixed (59));
        klomui::place (knobRow, c.column);
    }

    eyeButton.getProperties().set ("klomui.role", 8);
    eyeButton.solid = true;
    cardFrame (toggleRow, true, 1);
    klomui::align ({&toggleRow}, 0, 1);
    toggleRow.setComponentID ("cardMixButtons");

    for (auto* button : std::initializer_list<juce::Component*>{&eyeButton, &muteButton, &soloButton})
        placeSized (toggleRow, *button, klomui::Size::fill(), px28);

    cardCaption (quantizeLabel, "QUANTIZE", juce::Justification::centredLeft);
    quantizeLabel.setComponentID ("cardQuantize");
    quantizeCombo.setComponentID ("cardQuantize");
    quantizeCombo.getProperties().set ("klomui.role", 8);
    quantizeCombo.getProperties().set ("klomui.textSize", 3);
    quantizeCombo.getProperties().set ("klomui.minWidth", 0);

    cardFrame (sideColumn, false, 4);
    // Three rows of 28 px make 84, which leaves 12 px of the column's 96 for the two gaps.
    klomui::place (sideColumn, toggleRow).height (px28);
    klomui::place (sideColumn, quantizeLabel).height (px28);
    placeSized (sideColumn, quantizeCombo, klomui::Size::fill(), px28);

    cardFrame (controlsBand, true, 4);
    klomui::align ({&controlsBand}, 0, 0);
    klomui::place (controlsBand, knobRow).height (klomui::Size::fixed (96));
    placeSized (controlsBand, sideColumn, klomui::Size::fixed (qw + 62), klomui::Size::fixed (96));

    cardCaption (outLabel, "OUT", juce::Justification::centred);
    // A caption's position is the bus number that gets stored: "MAIN 1/2" is 0 and "9/10" is 4.
    // refresh() clamps to the same range, so a change in the number of captions has to be made
    // there too.
    outputBar.captions = {"MAIN 1/2", "3/4", "5/6", "7/8", "9/10"};

    cardFrame (outputRow, true, 1);
    klomui::align ({&outputRow}, 0, 1);
    outputRow.setComponentID ("cardOut");
    placeSized (outputRow, outLabel, px28, px28);
    placeSized (outputRow, outputBar, klomui::Size::fill(), px28);

    // The header takes its height from its two rows, while the sections below it are fixed.
    klomui::place (*this, headerColumn).height (klomui::Size::natural());
    klomui::place (*this, gridSeparator).height (klomui::Size::fixed (1));
    gridSeparator.getProperties().set ("klomui.bleedEdges", 5);
    klomui::place (*this, controlsBand).height (klomui::Size::fixed (96));
    klomui::place (*this, outputRow).height (px28);

    // The narrow form keeps the header column and hides everything below it.
    for (auto* section : std::initializer_list<juce::Component*>{&gridSeparator, &controlsBand, &outputRow})
        section->setVisible (fullHeader);

    // Called on its own as well, because refresh() returns early on an unbound card and would
    // leave the save button as it was.
    refreshDriftMark();
    // The binding's refresh ran before the grid existed: the type button is measured now.
    forgetTypeCount();
    refresh();
}
