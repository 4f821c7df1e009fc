/*
 * Lists the parameters that a macro drives, one row each with an amount knob and an unmap button,
 * and supplies the texts for them. Changes run in a circle: a row writes to the value tree, the
 * card hears it as a listener and asks for an asynchronous update, and that update either
 * refreshes the rows in place or rebuilds them. Rebuilding happens only when the set of mappings
 * or the names and order of the kit's sounds differ from what the rows were built from. Amounts
 * are stored from -1 to 1, and parameters in semitones are shown scaled by their full range.
 */
#include "plugin/editor/instrument_page/MacroCard.h"

#include "plugin/model/kit/SoundDeletion.h"
#include "plugin/model/macros/Macros.h"
#include "plugin/model/params/SamplerParams.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

namespace params = klom::sampler_params;
namespace macros = klom::macros;
using klomui::tone;

namespace klom::macro_text
{
juce::String paramDisplayName (const juce::String& key)
{
    // A label "cutoff" in a section "Filter" reads "Filter Cutoff"; a key that no section lists is
    // shown as it stands.
    for (const auto& section : params::sections())
        for (const auto& record : section.params)
            if (record.key == key)
                return section.name + " " + record.label.substring (0, 1).toUpperCase() + record.label.substring (1);

    return key;
}

double semitoneSpan (const juce::String& key)
{
    const auto* record = params::findParam (key);

    // Only a linear parameter in semitones has a fixed distance per amount; a range from -24 to 24
    // gives 48. For the rest, 0.0 tells callers to show percent.
    if (record == nullptr || (record->unit != params::semitones && record->unit != params::semitonesFixed) ||
        record->scale != params::linear || !(record->minValue < record->maxValue))
        return 0.0;

    return (double)record->maxValue - record->minValue;
}

juce::String effectText (const juce::ValueTree& sound, const juce::String& key, float amount)
{
    const auto* record = params::findParam (key);

    if (record == nullptr || !sound.isValid())
        return {};

    const auto base = (float)sound.getProperty (juce::Identifier (key), record->defaultValue);
    // An amount of zero skips modulate, so both sides of the arrow show exactly the same value.
    const auto moved = amount != 0.0f ? params::modulate (*record, base, amount) : base;
    return params::formatParamValue (record->unit, base) + juce::String (juce::CharPointer_UTF8 (" \xe2\x86\x92 ")) +
           params::formatParamValue (record->unit, moved);
}

juce::String amountText (const juce::String& key, float amount)
{
    // With a span of 48, an amount of 0.25 is shown as 12 semitones; without a span it reads
    // "+25%". A positive span proves that the parameter exists, so the pointer can be used without
    // a check.
    if (const auto span = semitoneSpan (key); span > 0.0)
        return params::formatParamValue (params::findParam (key)->unit, (float)(amount * span));

    return (amount > 0.0f ? "+" : "") + juce::String (juce::roundToInt (amount * 100.0f)) + "%";
}
} // namespace klom::macro_text

namespace text = klom::macro_text;

//==============================================================================
MacroCard::MacroCard (PluginProcessor& owner)
    : processor (owner)
{
}

MacroCard::~MacroCard()
{
    // Drops an update that is still queued, so no rebuild is delivered to a card that is being
    // destroyed.
    cancelPendingUpdate();
    source.removeListener (this);
}

void MacroCard::setSource (juce::ValueTree soundSource)
{
    // The card leaves the old tree before the member is reassigned and joins the new one after.
    // The rows are not touched here and keep showing the old mappings until rebuildRows runs.
    source.removeListener (this);
    source = std::move (soundSource);
    source.addListener (this);
}

std::vector<juce::ValueTree> MacroCard::filteredMappings() const
{
    // Macro numbers start at 1, so anything lower lists nothing. A negative soundFilter means no
    // filter.
    if (macro < 1)
        return {};

    auto all = macros::mappingsOf (source, macro);

    if (soundFilter < 0)
        return all;

    std::vector<juce::ValueTree> kept;

    for (const auto& mapping : all)
        if (macros::parseParamRef (mapping.getProperty ("parameter").toString()).soundId == soundFilter)
            kept.push_back (mapping);

    return kept;
}

juce::String MacroCard::kitSignatureOf (const juce::ValueTree& soundSource)
{
    juce::String signature;

    for (const auto& sound : soundSource.getChildWithName ("KIT"))
        if (sound.hasType ("SOUND"))
            signature << sound.getProperty ("soundId").toString() << "|" << params::soundDisplayName (sound) << "\n";

    return signature;
}

void MacroCard::rebuildRows()
{
    rows.clear();
    // This list and the signature are the record that handleAsyncUpdate compares with, so they
    // must be renewed together with the rows.
    mappings = filteredMappings();
    kitSignature = kitSignatureOf (source);

    for (const auto& mapping : mappings)
    {
        rows.push_back (std::make_unique<Row> (*this, mapping));
        addAndMakeVisible (*rows.back());
    }

    resized();
    repaint();

    if (onRowsChanged)
        onRowsChanged();
}

void MacroCard::handleAsyncUpdate()
{
    // Mappings compare by node, so a changed amount still counts as the same list and the rows are
    // only refreshed. This keeps a knob alive while it is being dragged; a rebuild would delete it
    // under the mouse.
    if (filteredMappings() == mappings && kitSignatureOf (source) == kitSignature)
    {
        for (auto& row : rows)
            row->refresh();

        return;
    }

    rebuildRows();
}

namespace
{
bool isListedType (const juce::ValueTree& tree)
{
    return tree.hasType ("MACROS") || tree.hasType ("MACRO") || tree.hasType ("MAPPING");
}
} // namespace

void MacroCard::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // Sound properties matter too, since rows show names and base values. Several changes in a row
    // collapse into one update.
    if (isListedType (tree) || tree.hasType ("KIT") || tree.hasType ("SOUND"))
        triggerAsyncUpdate();
}

void MacroCard::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (isListedType (parent) || isListedType (child) || parent.hasType ("KIT") || child.hasType ("KIT"))
        triggerAsyncUpdate();
}

void MacroCard::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    valueTreeChildAdded (parent, child);
}

void MacroCard::valueTreeChildOrderChanged (juce::ValueTree& parent, int, int)
{
    if (isListedType (parent) || parent.hasType ("KIT"))
        triggerAsyncUpdate();
}

void MacroCard::resized()
{
    auto y = 4;

    for (auto& row : rows)
    {
        // Rows are 56 high and start every 60 pixels, and the last one is cut to fit. In a card
        // 100 high, the second starts at 64 and gets 36, and the third gets 0.
        row->setBounds (4, y, std::max (getWidth() - 8, 0), std::max (0, std::min (56, getHeight() - y)));
        y += 60;
    }
}

void MacroCard::paint (juce::Graphics& g)
{
    if (!rows.empty())
        return;

    g.setColour (tone (8));
    g.setFont (klomui::font (4, false));
    g.drawFittedText ("It drives nothing yet: click its link icon, then drag a sound's knob.",
                      getLocalBounds().reduced (4), juce::Justification::centredLeft, 2);
}

//==============================================================================
MacroCard::Row::Row (MacroCard& owner, juce::ValueTree mappingToShow)
    : card (owner)
    , mapping (std::move (mappingToShow))
{
    const auto reference = macros::parseParamRef (mapping.getProperty ("parameter").toString());
    const auto kit = card.source.getChildWithName ("KIT");
    const auto sound = klom::kit_edit::findSoundById (card.source, reference.soundId);

    soundText = "(sound missing)";

    if (sound.isValid())
    {
        int position = 0;

        for (const auto& child : kit)
        {
            // Only SOUND children are counted, so the position runs from 1 whatever else the kit
            // holds.
            if (!child.hasType ("SOUND"))
                continue;

            ++position;

            if (child == sound)
                break;
        }

        soundText = juce::String (position) + " : " + params::soundDisplayName (sound);
    }

    paramText = text::paramDisplayName (reference.key);
    span = text::semitoneSpan (reference.key);

    if (span > 0.0)
    {
        const auto unit = params::findParam (reference.key)->unit;
        // The knob runs in semitones, from -span to span, while the mapping keeps a fraction;
        // refresh and onValueChange convert between the two.
        amountKnob.configure (
            "amount", [unit] (float v) { return params::formatParamValue (unit, v); }, (float)-span, (float)span, 0.0f,
            0.0);
        amountKnob.parseText = [unit] (const juce::String& typed) { return params::parseParamValue (unit, typed); };
    }
    else
    {
        amountKnob.configure (
            "amount",
            [] (float v) { return (v > 0.0f ? "+" : "") + juce::String (juce::roundToInt (v * 100.0f)) + "%"; }, -1.0f,
            1.0f, 0.0f, 0.0);
        amountKnob.parseText = [] (const juce::String& typed)
        { return params::parseParamValue (params::fraction, typed); };
    }

    amountKnob.setDialStyle (card.accent, 30.0f, 2.5f);
    amountKnob.onValueChange = [this] (float v)
    {
        // With a span of 48, a knob value of 12 is stored as 0.25. The clamp keeps the stored
        // amount within -1 to 1.
        const auto a = juce::jlimit (-1.0, 1.0, span > 0.0 ? v / span : (double)v);
        mapping.setProperty ("amount", a, &card.processor.undoManager);

        if (card.onAmountChanged)
            card.onAmountChanged();
    };
    // The value changes open no transaction themselves, so those of one drag stay in one undo
    // step, and closing it here separates the next.
    amountKnob.onChangeEnd = [this] { card.processor.undoManager.beginNewTransaction(); };
    addAndMakeVisible (amountKnob);

    unmapButton.getProperties().set ("klomui.role", 5);
    unmapButton.setTooltip ("Unmap this parameter from the macro");
    unmapButton.onClick = [this]
    {
        auto& undo = card.processor.undoManager;
        undo.beginNewTransaction ("Unmap parameter");
        // Removing the mapping only queues an update through the card's listener. The row, and
        // with it this button, is therefore not deleted while its own click is still running.
        macros::unmapParameter (mapping, &undo);
        undo.beginNewTransaction();
    };
    addAndMakeVisible (unmapButton);
    refresh();
}

void MacroCard::Row::refresh()
{
    const auto amount = juce::jlimit (-1.0f, 1.0f, (float)mapping.getProperty ("amount", 0.0f));

    // A knob being held, including its child components, is not moved by the tree's echo of its
    // own change. Sending no notification keeps a refresh from writing the amount back and adding
    // to the undo history.
    if (!amountKnob.isMouseButtonDown (true))
        amountKnob.dial.setValue (amount * (span > 0.0 ? span : 1.0), juce::dontSendNotification);

    const auto reference = macros::parseParamRef (mapping.getProperty ("parameter").toString());
    effectText =
        text::effectText (klom::kit_edit::findSoundById (card.source, reference.soundId), reference.key, amount);
    repaint();
}

void MacroCard::Row::resized()
{
    const auto h = getHeight();
    unmapButton.setBounds (getWidth() - 26, (h - 22) / 2, 22, 22);
    // Placed from the right: in a row 300 wide the button starts at 274, the knob at 214, and the
    // text fills 4 to 214. In a very narrow row the text width stops at zero.
    amountKnob.setBounds (unmapButton.getX() - 4 - 56, (h - 50) / 2, 56, 50);
    textArea = {4, 0, std::max (0, amountKnob.getX() - 4), h};
}

void MacroCard::Row::paint (juce::Graphics& g)
{
    g.setColour (tone (2));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    // A full row of 56 leaves 40 after the margins, split into 20 for the sound and 20 for the
    // parameter and its effect.
    auto area = textArea.reduced (0, 8);
    const auto upper = area.removeFromTop (area.getHeight() / 2);
    g.setColour (tone (6));
    g.setFont (klomui::font (2, false));
    g.drawText (soundText, upper, juce::Justification::centredLeft, true);

    g.setColour (tone (7));
    g.setFont (klomui::font (3, false));
    g.drawText (effectText.isEmpty() ? paramText : paramText + "   " + effectText, area,
                juce::Justification::centredLeft, true);
}
