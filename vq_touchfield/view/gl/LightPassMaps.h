#pragma once

#if !VQ_BRIDGE_BUILD

#include <juce_core/juce_core.h>

/* The light pass's two small maps, each its own program: the drifting fog
   density and the cloud shadow, both noise over the visible part of the canvas. */
namespace vq_touchfield::aldetail
{
/** "#version 150", aPos through to vUv and the position. */
const juce::String& passThroughVertexSource();

/** Fog density in r: domain-warped value-noise fbm (uFogScale, uFogWarp,
    uFogContrast, uTime, uCanvasOrigin, uCanvasSpan). */
const juce::String& fogDensityFragmentSource();

/** Cloud shadow in r (1 clear, 1 - uDarkness under a cloud): soft thresholded
    noise (uWind, uCloudSize, uCover, uDarkness, uCanvasOrigin, uCanvasSpan). */
const juce::String& cloudMapFragmentSource();
} // namespace vq_touchfield::aldetail

#endif
