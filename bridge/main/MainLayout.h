#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

/** Where the parts of the bridge's window go: the header text, the rooms
    panel with its switch and (while session rooms are on) the room tiles,
    and the diagnostics panel below. Whole pixels. */
struct MainLayout
{
    struct Input
    {
        int width = 0;
        int height = 0;
        bool roomTilesVisible = false;
        /** The room picker's columns, gap and tile aspect. */
        int columns = 8;
        int gap = 4;
        float tileAspect = 0.7f;
        /** The switch's natural width for its height. */
        int switchNaturalWidth = 0;
    };

    static MainLayout compute (const Input& input);

    /** The height the switch is laid out with, to ask it for its natural width. */
    static int switchHeight (const Input& input);

    juce::Rectangle<int> headerArea;
    juce::Rectangle<int> headerText;
    juce::Rectangle<int> roomsPanel;
    juce::Rectangle<int> sessionRoomsSwitch;
    std::optional<juce::Rectangle<int>> roomTiles;
    juce::Rectangle<int> diagnosticsPanel;
    juce::Rectangle<int> diagnostics;
};
