#pragma once

#include "plugin/editor/help/OnboardingOverlay.h"

#include <functional>
#include <vector>

namespace klom::help
{
/** What the tours point at and act on in the editor. Parts are looked up below
    root by TargetLookup; the rest comes from the editor. */
struct TourContext
{
    juce::Component* root = nullptr; // the main layer
    juce::Component* inspector = nullptr;
    juce::Component* touchField = nullptr;
    juce::Component* routeSwitch = nullptr;

    std::function<bool()> devicesOpen;
    std::function<void (bool)> setDevicesOpen;
    /** Unfolds the library; a page of 0 (samples) or 1 (instruments) is shown, -1 keeps the page. */
    std::function<void (int)> openLibrary;
    std::function<void()> clearSelection;
    /** The instrument tree's rows, first row first, in the tree's coordinates,
        for a tree that does not tell them itself (RowGeometry). */
    std::function<std::vector<juce::Rectangle<int>>()> instrumentRows;

    std::function<bool()> unlocked;
    std::function<bool()> deviceConnected;
    std::function<bool()> dawRec;
};

/** The steps of a chapter (0 to 4); empty for any other index. */
std::vector<OnboardingOverlay::Step> buildTourSteps (int chapter, const TourContext& context);

/** The two steps shown when the demo lesson ends: the library, then the roll button. */
std::vector<OnboardingOverlay::Step> addInstrumentGuidanceSteps();

/** The instrument card the inspector shows for its open instrument, when showing. */
juce::Component* openInstrumentCard (juce::Component* root);
} // namespace klom::help
