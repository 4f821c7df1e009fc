#pragma once

#if !VQ_BRIDGE_BUILD

#include "vq_touchfield/view/RenderRecord.h"

#include <array>
#include <optional>
#include <vector>

/* How a pad shows the gestures on its edges: a pictogram (a dot in the centre
   with a triangle pointing at each edge that carries a gesture, kicking and
   shooting a copy out when one fires) and thin markers along those edges that
   wobble when their gesture fires. Plain functions of the pad's published
   state and the frame clock; the renderer draws what they give. Side bits, as
   drawn (y down): 1 top, 2 bottom, 4 left, 8 right; per-side arrays are in the
   order top, bottom, left, right. */
namespace vq_touchfield
{
/** One pictogram's uniforms. */
struct PictoInstance
{
    juce::Point<float> centre;
    float m = 0.0f;
    float dotRadius = 0.0f;
    /** Base distance, apex distance and half width of the triangles. */
    std::array<float, 3> triangle{};
    float extent = 0.0f;
    juce::uint8 sides = 0;
    std::array<float, 4> distances{};
    std::array<float, 4> kick{};
    std::array<float, 4> stretch{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 4> flash{};
    juce::Point<float> dotShift;
    juce::uint8 shotSide = 0;
    float shotDistance = 0.0f;
    float shotAlpha = 0.0f;
    juce::uint32 colour = 0;
};

/** The index 0..3 of a single side bit, -1 for anything else. */
int pictoSideIndex (int sideBit) noexcept;

/** The pictogram of a pad whose state has pictogram sides, at `nowSeconds`
    (the modulo-1000 frame clock), in its border colour; nothing without sides. */
std::optional<PictoInstance> pictogramFor (const RenderRecord& state, float nowSeconds);

/** One edge marker: a capsule drawn with the pad program. */
struct EdgeMarker
{
    juce::uint8 side = 0;
    juce::Point<float> centre;
    juce::Point<float> halfSize;
    float cornerRadius = 0.0f;
    juce::uint32 colour = 0;
};

/** The markers of the edges that carry gestures, in the order top, bottom,
    left, right; the last triggered edge's one animated for `nowSeconds`. */
std::vector<EdgeMarker> edgeMarkersFor (const RenderRecord& state, float nowSeconds);

/** The pictogram program's stages (GLSL 150). */
const juce::String& pictogramVertexSource();
const juce::String& pictogramFragmentSource();
} // namespace vq_touchfield

#endif
