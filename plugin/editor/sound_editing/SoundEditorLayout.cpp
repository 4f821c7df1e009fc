/*
 * Places the sound editor's controls from top to bottom and paints what lies behind them. resized
 * hides the knobs, then lays out the name row, the waveform row, the section heads and the body;
 * each step returns its bottom edge as the top of the next. Most sizes are capped by the room that
 * is left, so lower rows shrink first in a low window. The boxes stored on the way are the ones
 * paint fills. Dimming and the hold link are also set during layout, so a change of sound, section
 * or filter state needs resized again.
 */
#include "plugin/editor/sound_editing/SoundEditor.h"

#include "plugin/editor/tracing/TimingTrace.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

namespace
{
// Indexed by openSection. Joined with a stage name they form the property keys, as in "pitch" +
// "Attack".
const char* const sectionPrefixes[] = {"gain", "pitch", "filter"};
const char* const envelopeStages[] = {"Attack", "Decay", "Hold", "Sustain", "Release"};

/** The keys of each section's left column, top to bottom. */
juce::StringArray leftColumnOf (int section)
{
    switch (section)
    {
    case 1:
        return {"pitchFinetune", "pitchEnvAmount"};
    case 2:
        return {"filterCutoff", "filterResonance", "filterEnvAmount"};
    default:
        return {"gainDb", "pan"};
    }
}

int nonNegative (int v) { return std::max (0, v); }

/** Takes a width off the right end of a row that starts at x 0 and is `width`
    wide: what it can of the wanted width, then a gap of up to the given size. */
juce::Range<int> takeFromRight (int& width, int wanted, int gap)
{
    // With a width of 300, 80 wanted and a gap of 4, the part is 220 to 300 and 216 stays for the
    // next call. With only 50 left, the part is 0 to 50 and nothing stays.
    const auto taken = std::max (0, std::min (wanted, width));
    width -= taken;
    const juce::Range<int> part (width, width + taken);
    width -= std::max (0, std::min (width, gap));
    return part;
}
} // namespace

// Layout calls this with either flag on every pass, so dimming from the last section is also taken
// back here. A dimmed control lets clicks through, and so do its children.
void SoundEditor::setDimmed (juce::Component& component, bool dimmed)
{
    const auto alpha = dimmed ? 0.2f : 1.0f;

    if (component.getAlpha() != alpha)
    {
        component.setAlpha (alpha);
        component.repaint();
    }

    component.setInterceptsMouseClicks (!dimmed, !dimmed);
}

void SoundEditor::layoutEmpty()
{
    const auto W = getWidth();
    const auto H = getHeight();

    for (juce::Component* c : std::initializer_list<juce::Component*>{
             &cropButton, &gainField, &pitchField, &typeSelector, &filterSwitch, &envelopeGraph, startControl.get()})
        c->setVisible (false);

    for (auto& head : heads)
        head.setVisible (false);

    nameField.setBounds (0, 0, 0, 0);
    const auto h1 = std::min (H, 96);
    // The waveform keeps its place without a sound. At a height of 200 it takes 96 px, and the
    // message box follows at 104 with a height of 48.
    waveform.setBounds (0, 0, W, h1);
    const auto g = std::min (H - h1, 8);
    noSampleBox = {0, h1 + g, W, std::max (0, std::min (H - h1 - g, 48))};
}

int SoundEditor::layoutNameRow()
{
    const auto r = std::min (getHeight(), 18);
    auto width = getWidth();

    // Rooms are handed out from the right: gain at the edge, then pitch, then the crop button. The
    // name gets the rest and is the first to shrink to nothing.
    for (auto* field : {&gainField, &pitchField})
    {
        const auto part = takeFromRight (width, field->naturalWidth(), 4);
        field->setBounds (part.getStart(), 0, part.getLength(), r);
        field->setVisible (true);
    }

    // The crop button's place is kept while it is hidden.
    const auto croppable = canCrop();
    const auto crop = takeFromRight (width, 44, 4);
    cropButton.setBounds (crop.getStart(), 0, crop.getLength(), r);
    cropButton.setVisible (sound.isValid() && cropLength > 0);
    cropButton.setEnabled (croppable);

    nameField.setBounds (0, 0, std::max (0, width), r);
    return r;
}

void SoundEditor::resized()
{
    // Each section shows its own knobs, so those of the section left behind must go before
    // layoutBody shows the new ones.
    for (auto& control : controls)
        control->setVisible (false);

    // paint draws the hold bar whenever its box is not empty, so an old box would leave a bar
    // behind.
    noSampleBox = leftBox = startBox = sectionRow = holdBar = {};

    if (!sound.isValid())
    {
        layoutEmpty();
        return;
    }

    const auto headsTop = layoutWaveformRow (layoutNameRow());
    const auto bodyTop = layoutSectionHeads (headsTop);

    const auto isFilter = openSection == 2;
    typeSelector.setVisible (isFilter);
    filterSwitch.setVisible (isFilter);
    envelopeGraph.setVisible (true);

    layoutBody (bodyTop);
}

int SoundEditor::layoutWaveformRow (int nameBottom)
{
    const auto W = getWidth();
    const auto H = getHeight();
    const auto r = nameBottom;
    const auto g1 = std::min (H - r, 12);
    const auto y1 = r + g1;
    const auto wh = nonNegative (std::min (H - r - g1, 104));
    const auto bw = std::min (W, 80);
    startBox = {0, y1, bw, wh};
    // The start knob is always 80 px high and centred in the row; at the full 104 px it has 12 px
    // above and below.
    startControl->setBounds (1, y1 + wh / 2 - 40, nonNegative (bw - 2), 80);
    startControl->setVisible (true);
    const auto waveX = bw + std::min (W - bw, 12);
    waveform.setBounds (waveX, y1, nonNegative (W - waveX), wh);
    return y1 + wh;
}

int SoundEditor::layoutSectionHeads (int y)
{
    const auto W = getWidth();
    const auto H = getHeight();
    const auto g2 = nonNegative (std::min (H - y, 12));
    const auto y2 = y + g2;
    const auto rh = nonNegative (std::min (H - y2, 27));
    sectionRow = {0, y2, W, rh};

    const auto S = nonNegative (W - 4);
    // Three tabs with two gaps of 2 px; the last tab takes the remainder. At a width of 300 the
    // tabs are 97, 97 and 98 px wide and start at 2, 101 and 200.
    const auto U = nonNegative ((S - 4) / 3);
    auto x = 2;
    auto left = S;
    // place and gap both move x and use up left, so they must be called in order from left to
    // right.
    const auto place = [&] (TabHead& head, int width)
    {
        head.setBounds (x, y2 + 2, width, nonNegative (rh - 4));
        head.setVisible (true);
        x += width;
        left -= width;
    };
    const auto gap = [&]
    {
        const auto g = std::min (2, left);
        x += g;
        left -= g;
    };
    place (heads[0], std::min (U, S));
    gap();
    place (heads[1], std::min (left, U));
    gap();
    place (heads[2], left);
    return y2 + rh;
}

void SoundEditor::layoutBody (int y)
{
    const auto W = getWidth();
    const auto H = getHeight();
    const auto section = openSection;
    const auto isFilter = section == 2;
    const auto yb = y + nonNegative (std::min (H - y, 12));
    // 198 is the graph, a gap and the knobs: 110 + 8 + 80. The filter section adds the switch row
    // with its gap (24 + 8) and 32 for the type selector, which makes 262. SoundsTab::editorHeight
    // uses the same two numbers, so they must change together.
    const auto hb = nonNegative (std::min (H - yb, std::max (sectionKnobsHeight (section), isFilter ? 262 : 198)));
    const auto dimmed = isFilter && !filterEnabled();

    const auto bx = std::min (W, 80);
    layoutLeftColumn ({0, yb, bx, hb}, dimmed);

    const auto x = bx + std::min (W - bx, 12);
    layoutEnvelopeColumn ({x, yb, nonNegative (W - x), hb}, dimmed);
    layoutHoldSwitch (dimmed);
}

void SoundEditor::layoutLeftColumn (juce::Rectangle<int> box, bool dimmed)
{
    const auto yb = box.getY(), hb = box.getHeight(), bx = box.getWidth();
    leftBox = box;
    const auto column = leftColumnOf (openSection);
    // Each knob takes 80 px plus a 12 px gap, with no gap after the last. Two knobs are 172 px
    // high, so in a box of 198 they start 13 px down.
    auto ky = yb + hb / 2 - (column.size() * 92 - 12) / 2;

    for (const auto& key : column)
    {
        // The result is used without a check, so every key in leftColumnOf needs a control.
        auto* control = controlFor (key);
        control->setBounds (1, ky, nonNegative (bx - 2), 80);
        control->setVisible (true);
        setDimmed (*control, dimmed);
        ky += 92;
    }
}

void SoundEditor::layoutEnvelopeColumn (juce::Rectangle<int> area, bool dimmed)
{
    const auto section = openSection;
    const auto isFilter = section == 2;
    const auto x = area.getX(), yb = area.getY(), wr = area.getWidth(), hb = area.getHeight();
    const auto bottom = yb + hb;
    auto y = yb;

    if (isFilter)
    {
        // The switch stays lit and clickable in a dimmed section: it is how
        // the filter is switched on again.
        filterSwitch.setBounds (x, yb, wr, std::min (hb, 24));
        setDimmed (filterSwitch, false);
        filterSwitch.repaint();
        y = yb + std::min (hb, 24);
        y += std::min (8, bottom - y);
    }

    envelopeGraph.setBounds (x, y, wr, nonNegative (std::min (bottom - y, 110)));
    // Tells the graph which envelope it belongs to now; one graph serves all three sections.
    envelopeGraph.envelopePrefix = sectionPrefixes[section];
    setDimmed (envelopeGraph, dimmed);
    const auto gb = envelopeGraph.getBottom();
    const auto k = gb + nonNegative (std::min (bottom - gb, 8));

    int rowY, rowH;

    if (isFilter)
    {
        // The knobs stand at the bottom, but at least 32 px below k, which leaves room for the
        // type selector. At a height of 262 the graph ends at 142 and the knobs start at 182, so
        // the 24 px selector sits at 150.
        const auto c = std::max (bottom - 80, k + 32);
        typeSelector.setBounds (x, gb + (c - gb - 24) / 2, wr, 24);
        setDimmed (typeSelector, dimmed);
        rowY = c;
        rowH = nonNegative (std::min (bottom - c, 80));
    }
    else
    {
        rowY = k;
        rowH = nonNegative (std::min (hb - (k - yb), 80));
    }

    layoutStageKnobs ({x, rowY, wr, rowH}, dimmed);
}

void SoundEditor::layoutStageKnobs (juce::Rectangle<int> row, bool dimmed)
{
    const auto wr = row.getWidth();
    // Five knobs share what four gaps of 12 px leave: a row of 408 gives 72 each. Up to 4 px of
    // remainder stay empty on the right.
    const auto knobWidth = nonNegative ((wr - 48) / 5);
    auto kx = row.getX();
    auto widthLeft = wr;

    for (const auto* stage : envelopeStages)
    {
        auto* control = controlFor (juce::String (sectionPrefixes[openSection]) + stage);
        const auto width = nonNegative (std::min (widthLeft, knobWidth));
        control->setBounds (kx, row.getY(), width, row.getHeight());
        control->setVisible (true);
        setDimmed (*control, dimmed);
        kx += width;
        widthLeft -= width;
        const auto gap = nonNegative (std::min (12, widthLeft));
        kx += gap;
        widthLeft -= gap;
    }
}

// Has to run after layoutStageKnobs, because it reads the bounds set there and changes the alpha
// that setDimmed has just written.
void SoundEditor::layoutHoldSwitch (bool dimmed)
{
    // The hold knob's caption switches one-shot and gated play.
    const auto section = openSection;
    const auto prefix = juce::String (sectionPrefixes[section]);
    auto* hold = controlFor (prefix + "Hold");
    auto* sustain = controlFor (prefix + "Sustain");
    const auto oneShot = isEnvelopeTriggered (section);
    hold->knob.onLabelClick = [this] (const juce::MouseEvent&) { toggleTriggerMode(); };
    hold->knob.labelFilled = oneShot;
    hold->knob.labelFill = tint;
    hold->knob.repaint();

    // In a dimmed section sustain already has an alpha of 0.2, and 0.4 or 1 would make it stand
    // out from its neighbours.
    if (!dimmed)
    {
        sustain->setAlpha (oneShot ? 0.4f : 1.0f);
        sustain->repaint();
    }

    if (oneShot)
    {
        const auto h = hold->getBounds();
        const auto s = sustain->getBounds();
        // Halfway between the centres of the two knobs. With hold at 0 and sustain at 84, both 72
        // wide, the centres are 36 and 120, so m is 78 and the bar runs from 70 to 86.
        const auto m = (h.getX() + h.getWidth() / 2 + s.getX() + s.getWidth() / 2) / 2;
        holdBar = {m - 8, h.getY() + (h.getHeight() - 23) / 2 - 1, 16, 2};
    }
}

void SoundEditor::paint (juce::Graphics& g)
{
    const klom::ui::TimingScope timing ("paint.soundEditor");
    using klomui::tone;

    if (!sound.isValid())
    {
        g.setColour (tone (8));
        g.setFont (klomui::font (klomui::Text::body, false));
        g.drawText ("No sample", noSampleBox, juce::Justification::centred, true);
        return;
    }

    // While the name is being edited its text editor shows the text, and drawing it here as well
    // would double it.
    if (!nameField.editor.isVisible())
    {
        const auto label = sound.getProperty ("label").toString();
        g.setColour (tone (6));
        g.setFont (klomui::font (klomui::Text::body, true));
        g.drawText (label.isNotEmpty() ? label : sampleName(), nameField.getBounds(), juce::Justification::centredLeft,
                    true);
    }

    g.setColour (tone (2));
    g.fillRoundedRectangle (leftBox.toFloat(), 6.0f);
    g.fillRoundedRectangle (startBox.toFloat(), 6.0f);
    g.setColour (tone (0));
    g.fillRoundedRectangle (sectionRow.toFloat(), 6.0f);

    if (!holdBar.isEmpty())
    {
        const auto faint = openSection == 2 && !filterEnabled();
        // The faint value is about a fifth of the full one (36 of 178), in step with the 0.2 of
        // setDimmed. The cast picks the withAlpha that takes 0 to 255 instead of a fraction.
        g.setColour (tint.withAlpha ((juce::uint8) (faint ? 0x24 : 0xB2)));
        g.fillRoundedRectangle (holdBar.toFloat(), 1.0f);
    }
}
