#include "plugin/editor/library/DevicesPanel.h"

#include "ui_toolkit/panels/Panel.h"

DevicesPanel::DevicesPanel (PluginProcessor&, juce::Component&) { setVisible (false); }

void DevicesPanel::paint (juce::Graphics& g) { klomui::fillPanel (g, getLocalBounds(), false, true); }
