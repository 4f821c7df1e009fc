/*
 * Points a card at one instrument's tree and keeps its save state in step. Setting the source runs
 * a refresh, which compares the instrument with the processor's saved fingerprints, updates the
 * enabled flag and repaints.
 */
#include "plugin/editor/inspector/InstrumentCard.h"

#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

InstrumentCard::InstrumentCard (PluginProcessor& processorToUse)
    : processor (processorToUse)
{
}

void InstrumentCard::setSource (const juce::ValueTree& soundSource)
{
    source = soundSource;
    refresh();
}

void InstrumentCard::refresh()
{
    ++refreshes;
    refreshDriftMark();
    repaint();
}

void InstrumentCard::setAsPageHeader()
{
    pageHeader = true;
    applyGridHeader();
}

void InstrumentCard::applyGridHeader() { gridHeader = true; }

void InstrumentCard::refreshDriftMark()
{
    bool drifted = false;

    if (source.isValid() && source.hasType (vq_touchfield::IDs::SOUND_SOURCE))
    {
        const auto id = source.getProperty (vq_touchfield::IDs::id).toString();
        // An instrument with no saved fingerprint counts as drifted, and the drift comparison is
        // then skipped.
        drifted = processor.savedInstrumentFingerprints.count (id) == 0 || processor.hasInstrumentDrifted (id);
    }

    if (drifted != saveEnabled)
    {
        saveEnabled = drifted;
        repaint();
    }
}
