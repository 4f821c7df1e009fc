#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <vector>

/** One drawing step of an icon, on a 24 by 24 unit grid. */
struct IconPrimitive
{
    enum Kind : int
    {
        path = 0,        // svg: stroked line art
        roundedRect = 1, // x, y, w, h with corner r
        circle = 2,      // centre x, y with radius r
        glyph = 3,       // svg on a 256 unit grid rotated by r degrees: filled, then outlined
    };

    int kind = path;
    const char* svg = nullptr;
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
    float r = 0.0f;
};

/** The named icons, built once on first use. */
const std::map<juce::String, std::vector<IconPrimitive>>& iconTable();

/** The icon's path on the 24 unit grid, built once per name; empty for an
    unknown name. Message thread only. */
const juce::Path& iconPath (const juce::String& name);

/** Draws a named icon in the context's current colour, as a square as large as
    fits, centred in the area on whole pixels. An unknown name draws nothing. */
void drawIcon (juce::Graphics& g, const juce::String& name, juce::Rectangle<float> area);

/** Fills the die face in the colour; its pips are holes. */
void drawDie (juce::Graphics& g, juce::Colour colour, juce::Rectangle<float> area);
