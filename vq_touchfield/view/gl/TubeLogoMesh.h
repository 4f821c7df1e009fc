#pragma once

#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/TubeLogo.h"

#include <memory>
#include <vector>

namespace vq_touchfield::tubelogo
{
/** The letters' height in design units: every design point is divided by it. */
constexpr float designHeight = 232.0f;
/** The tubes' radius in units of the letters' height (4 design units). */
constexpr float tubeRadius = 4.0f / designHeight;
constexpr int tubeSides = 16;
constexpr int capRings = 6;
/** Where the picture plane stands: just behind the tubes. */
constexpr float planeDepth = -0.018275862f;

/** The tubes of a word and where the word lies, in units of the letters'
    height. */
struct TubeWord
{
    std::shared_ptr<TubeLogo::Mesh> mesh;
    juce::Point<float> centre;
    float width = 0.0f, height = 0.0f;
    /** Each letter's number from the left, in the order the paths were given. */
    std::vector<int> letterRanks;
};

/** Points at equal arc length along a polyline: n = ceil(length / step)
    segments, 2 when that is below 3, so n + 1 points. */
std::vector<juce::Point<float>> resampleStroke (const std::vector<juce::Point<float>>& polyline, float step = 3.0f);

/** The centre lines of SVG path data (move, line and curve commands) flattened
    to 0.05 design units, one polyline per sub-path with at least one segment. */
std::vector<std::vector<juce::Point<float>>> flattenStrokes (const juce::String& svgPathData);

/** Builds the word's tubes from one path per letter (design units, 232 high):
    a ring of 17 vertices per resampled point, a half-sphere cap of six rings at
    both ends of every stroke, the picture plane behind them, and one dimming
    group per letter, numbered from the left. Paths without a stroke are left
    out. */
TubeWord buildTubeWord (const std::vector<juce::String>& letterPaths);
} // namespace vq_touchfield::tubelogo

#endif
