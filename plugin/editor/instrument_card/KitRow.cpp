#include "KitRow.h"

KitRow::KitRow (PluginProcessor& p) : processor (p)
{
    addAndMakeVisible (positionBand);
    applyUx2Layout();
}

void KitRow::setInstrument (const juce::ValueTree& soundSource)
{
    instrument = soundSource;
    refreshKitLabel (true);
}

void KitRow::refreshKitLabel (bool) {}

void KitRow::applyUx2Layout() { gridForm = false; }

void KitRow::applyGridLayout() { gridForm = true; }

juce::String KitRow::defaultKitName (const juce::ValueTree&) { return "default kit"; }

bool KitRow::kitDrifted (const juce::ValueTree&) { return false; }

juce::ValueTree KitRow::storeKitPreset (juce::ValueTree, const juce::String&, juce::UndoManager*) { return {}; }
