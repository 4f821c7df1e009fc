#pragma once

#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/gl/TubeLogo.h"

#include <array>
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
/** How far a centre line may stray from its letter shapes (3.2 design units). */
constexpr float simplifyTolerance = 3.2f / designHeight;
/** Half the width of a letter shape (0.25 design units). */
constexpr float shapeHalfWidth = 0.25f / designHeight;
/** The word's colours from left to right. */
constexpr std::array<juce::uint32, 4> colourStops{0xFFFF3D6E, 0xFFA34CFF, 0xFF39D9E8, 0xFFFFD23F};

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

/** The points a centre line keeps within a tolerance (Ramer-Douglas-Peucker):
    both ends, and each point farthest from the line between two kept points
    while it lies more than the tolerance away. */
std::vector<juce::Point<float>> simplifyStroke (const std::vector<juce::Point<float>>& points, float tolerance);

/** The word's colour at a place across it, 0 at its left edge and 1 at its
    right: the stops blended channel by channel. */
juce::uint32 colourAcross (float place);

/** Thin quads along a simplified centre line (logo units), each about
    1/24 of the word's width long horizontally (`pieceWidth`, logo units); a
    vertical span gives one. `left` and `wordWidth` place the colour (design
    units). */
std::vector<TubeLogo::LetterShape> letterShapesAlong (const std::vector<juce::Point<float>>& kept, float letter,
                                                      float pieceWidth, float left, float wordWidth);

/** Builds the word's tubes from one path per letter (design units, 232 high):
    a ring of 17 vertices per resampled point, a half-sphere cap of six rings at
    both ends of every stroke, the picture plane behind them, and one dimming
    group per letter, numbered from the left; and the thin letter shapes along
    each simplified stroke. Paths without a stroke are left out. */
TubeWord buildTubeWord (const std::vector<juce::String>& letterPaths);
} // namespace vq_touchfield::tubelogo

#endif
