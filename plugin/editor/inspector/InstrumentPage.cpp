/*
 * Holds which instrument, group, pad and sound the page shows and hands them to the sounds tab and
 * the gestures tab. Control mostly enters through setInstrument, which drops what belonged to the
 * previous instrument, counts a list rebuild only where pads or sounds differ, and then picks a
 * sound to show.
 */
#include "plugin/editor/inspector/InstrumentPage.h"

#include "plugin/editor/shell/TimingTrace.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "vq_touchfield/IDs.h"

InstrumentPage::InstrumentPage (PluginProcessor& processorToUse)
    : processor (processorToUse)
    , soundsTab (processorToUse)
{
    soundsTab.editorOnly = true;
    soundsTab.sampleHeader = false;
    soundsTab.border = juce::BorderSize<int> (0, 12, 12, 12);
    soundsTab.refresh();
    amountDrag.install (soundsTab);
    addAndMakeVisible (gesturesTab);
    addAndMakeVisible (soundsTab);
}

void InstrumentPage::setInstrument (const juce::ValueTree& newSource, const juce::ValueTree& newGroup,
                                    juce::Colour newColour)
{
    // Trees compare by the node they refer to, not by content, so an instrument edited in place is
    // still the same source.
    const bool sourceChanged = newSource != source;

    if (sourceChanged)
    {
        // Linking belongs to one instrument.
        amountDrag.linkingMacro = 0;

        for (auto* control : soundsTab.editor.paramControls())
            setKnobsAmountMode (control->knob, false);

        selectedSoundNote = -1;
        focusedSlots.clear();
    }

    // Worked out before colour is overwritten. A new instrument or colour forces both rebuilds
    // below, even if the lists match.
    const bool sameLook = !sourceChanged && newColour == colour;
    source = newSource;
    amountDrag.source = newSource;
    group = newGroup;
    colour = newColour;

    if (const auto pads = padIdsOfGroup(); !sameLook || pads != shownPads)
    {
        shownPads = pads;
        ++padRebuilds;
    }

    if (const auto signature = signatureOfSounds(); !sameLook || signature != soundSignature)
    {
        soundSignature = signature;
        ++soundRebuilds;
    }

    soundsTab.setSoundSource (source, colour);

    if (!sourceChanged)
    {
        // The same instrument keeps its selected sound; a new one opens on the first note its pads
        // play, or on none.
        if (selectedSoundNote >= 0)
            selectSound (selectedSoundNote);
    }
    else if (const auto note = firstPlayedNote(); note >= 0)
    {
        selectSound (note);
    }

    resized();
    repaint();

    if (onLayoutChanged)
        onLayoutChanged();
}

void InstrumentPage::setSelectedPad (int widgetId)
{
    const klom::ui::TimingScope scope ("page.setSelectedPad");
    selectedPad = widgetId;

    // Pads without a widget id read as -1, so the clearing for negative ids comes after this loop
    // and has the last word.
    for (const auto& pad : klom::padsOf (group))
        if ((int)pad.getProperty (vq_touchfield::IDs::widgetId, -1) == widgetId)
            gesturesTab.setPad (pad);

    if (widgetId < 0)
        gesturesTab.setPad ({});

    repaint();
}

void InstrumentPage::selectSound (int note)
{
    selectedSoundNote = note;
    soundsTab.showNote (note);
}

// Appended because focusedGesture() reads the last entry; the list is emptied when the instrument
// changes.
void InstrumentPage::focusGestureSlot (int gesture, int layer) { focusedSlots.emplace_back (gesture, layer); }

void InstrumentPage::resized()
{
    auto area = getLocalBounds();
    // The halving rounds down: a height of 401 gives the gestures 200 and the sounds 201.
    gesturesTab.setBounds (area.removeFromTop (area.getHeight() / 2));
    soundsTab.setBounds (area);
}

int InstrumentPage::firstPlayedNote() const
{
    for (const auto& pad : klom::padsOf (group))
        for (int gesture = 0; gesture <= 8; ++gesture)
            if (const auto notes = klom::padLayerNotes (pad, gesture); !notes.empty())
                return notes.front().second;

    return -1;
}

std::vector<int> InstrumentPage::padIdsOfGroup() const
{
    std::vector<int> ids;

    for (const auto& pad : klom::padsOf (group))
        ids.push_back (pad.getProperty (vq_touchfield::IDs::widgetId, -1));

    return ids;
}

juce::String InstrumentPage::signatureOfSounds() const
{
    juce::String signature;

    // Yields text such as "a|kick.wav;b|snare.wav;", so adding, removing, reordering or resampling
    // a sound changes it, while other properties do not.
    for (const auto& child : source)
        if (child.hasType (vq_touchfield::IDs::SOUND))
            signature << child.getProperty (vq_touchfield::IDs::id).toString() << "|"
                      << child.getProperty (vq_touchfield::IDs::samplePath).toString() << ";";

    return signature;
}

void InstrumentPage::lightMacro (int n, double time)
{
    if (n < 1 || n > 8)
        return;

    macroActivity[(size_t)n] = time;
    ++glowTimerStarts;
    repaint();
}

bool InstrumentPage::flashSoundChips (int note, double time)
{
    bool found = false;

    for (size_t r = 0; r < chipNotes.size() && r < chipFlashStarts.size(); ++r)
    {
        if (chipNotes[r] == note)
        {
            chipFlashStarts[r] = time;
            found = true;
        }
    }

    ++glowTimerStarts;
    return found;
}
