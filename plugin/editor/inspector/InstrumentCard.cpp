#include "plugin/editor/inspector/InstrumentCard.h"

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
    repaint();
}

void InstrumentCard::setAsPageHeader()
{
    pageHeader = true;
    applyGridHeader();
}

void InstrumentCard::applyGridHeader() { gridHeader = true; }
