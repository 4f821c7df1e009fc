#pragma once

#include "vq_touchfield/view/gl/PadAnimation.h"
#include "vq_touchfield/view/gl/PadLightingSettings.h"
#include "vq_touchfield/view/gl/TouchLight.h"

#include <array>
#include <cstdint>
#include <vector>

/* The light pass's arithmetic that needs no GL: target sizes, the uniforms it
   derives from the look, the emitter table, the touch lights' reach, the bake's
   budget and placements, the fades and the grain. Plain functions, so that each
   can be checked alone and measured without a context. */
namespace vq_touchfield::aldetail
{
constexpr int emitterColumns = 128;
constexpr int emitterRows = 8;
constexpr int emitterFloats = emitterColumns * emitterRows * 4;
constexpr int maxBakeLevels = 7;
constexpr float bakeMargin = 0.2f;

/** The sizes of the pass's field-sized targets. */
struct LightPassSizes
{
    int lightWidth = 1, lightHeight = 1;
    int hazeWidth = 1, hazeHeight = 1;
    int fogWidth = 1, fogHeight = 1;
    int cloudWidth = 1, cloudHeight = 1;
    int bakeWidth = 1, bakeHeight = 1;
    int bakeLevels = 1;

    bool operator== (const LightPassSizes&) const = default;
};

/** Sizes for a field of that many pixels and the look's alDownscale. */
LightPassSizes lightPassSizes (int fieldWidth, int fieldHeight, int downscale) noexcept;

/** Bake layers for that many emitters: one per four (at least one) and the mask. */
int bakeLayersFor (int emitterCount) noexcept;

/** The falloff factor of alFalloff: 0.00625 under 0.1, else alFalloff (at most
    256) times 0.0625. */
float falloffFactor (float alFalloff) noexcept;

/** The factor times the larger field side, at least 1 pixel. */
float falloffDistance (float alFalloff, float fieldWidth, float fieldHeight) noexcept;

/** `uSunAngle`: the look's angle in degrees, negated and wrapped into -pi..pi. */
float sunAngleUniform (float degrees) noexcept;

/** `uSunWidth`: the softness in radians, held to 0.25..60 degrees. */
float sunWidthUniform (float softnessDegrees) noexcept;

/** One sRGB channel (0..1) in linear light. */
float srgbToLinear (float c) noexcept;

/** The linear r, g, b of a packed 0xRRGGBB colour (higher bits ignored). */
std::array<float, 3> linearColour (std::uint32_t packed) noexcept;

/** The distance at which a disc light of that radius and peak fades below
    0.00001: twice the diagonal when it is still above that there, else found
    by 24 bisection steps between 0 and the diagonal. */
float touchLightReach (float radius, float peak, float falloffDistancePx, float diagonalPx) noexcept;

/** The emitter table of one frame, as the programs read it: column i, row r at
    floats (r * 128 + i) * 4. */
struct EmitterTable
{
    std::array<float, emitterFloats> texels{};
    int padCount = 0;    // the pads' columns
    int directBelow = 0; // the columns before the quiet lights
    int shapeCount = 0;  // every column in use

    float* at (int column, int row) noexcept
    {
        return texels.data() + ((size_t)row * emitterColumns + (size_t)column) * 4;
    }
    const float* at (int column, int row) const noexcept
    {
        return texels.data() + ((size_t)row * emitterColumns + (size_t)column) * 4;
    }
};

/** Writes rows 0 to 4 of the pads (at most 128) and then the touch lights
    (clear flags first, then the set ones; none without strength and radius)
    while columns are left; rows 5 to 7 are left at 0. */
void packEmitters (const std::vector<LightEmitter>& pads, const std::vector<TouchLight>& lights,
                   float falloffDistancePx, float exposure, float diagonalPx, EmitterTable& table);

/** The emitters-per-frame budget after a frame that baked: raised by a quarter
    plus one below 22 ms (at most 128), halved above 40 ms (at least 1). */
int nextBakeBudget (int budget, double frameIntervalMs) noexcept;

/** What a bake was made for: the pads' shapes (rows 0, 3 and 4), the field
    size and the map window. */
struct BakeScene
{
    std::vector<float> shapes; // 12 floats per pad
    float fieldWidth = 0.0f, fieldHeight = 0.0f;
    std::array<float, 4> window{};
    bool valid = false;

    bool operator== (const BakeScene&) const = default;
};

BakeScene sceneOf (const EmitterTable& table, float fieldWidth, float fieldHeight, std::array<float, 4> window);

/** How the field's uv maps into a bake made for `bakeFieldWidth` x
    `bakeFieldHeight` (xy scale, zw offset), the margin included. */
std::array<float, 4> bakeView (float fieldWidth, float fieldHeight, float bakeFieldWidth,
                               float bakeFieldHeight) noexcept;

/** Rows 5 to 7 of the pads against the two bakes' scenes: each pad's share in
    each bake (by column), whether it moved, and the uv transform that reads its
    light where it was baked. */
void writePlacements (EmitterTable& table, float fieldWidth, float fieldHeight, const BakeScene& shown,
                      const BakeScene& old);

/** The Hermite step of x over 0..1. */
float smoothstep01 (float x) noexcept;

/** An effect's fade factor: 1 once it is there from the start (or everything
    came from the cache), rising over 600 ms from the moment it arrived, 0
    while it is missing. Times in ms; `since` < 0 when it has not arrived. */
float effectFade (bool available, bool fromCache, bool withOverall, double nowMs, double sinceMs) noexcept;

/** The overall opacity: 1 from the cache, else the time since first shown over
    600 ms, held to 0..1. */
float overallOpacity (bool fromCacheFirstFrame, double nowMs, double firstShownMs) noexcept;

/** The texel offset of the grain for a time in seconds. */
std::array<int, 2> grainOffset (double timeSeconds, float grainSpeed) noexcept;

/** The grain texture's 512 x 512 texels, two bytes each: white noise in r,
    gradient noise in g. */
std::vector<std::uint8_t> grainTexels();

/** The trail tint uniforms for a tint gain. */
struct TrailTint
{
    std::array<float, 3> colour{};
    bool tintSun = false, tintPads = false;
    std::array<float, 3> sunTint{1.0f, 1.0f, 1.0f}, skyTint{1.0f, 1.0f, 1.0f};
    float gain = 0.0f;
    float padReachPx = 1.0f;
};

TrailTint trailTint (const gl::PadLightingSettings& look, float gain, float fieldWidth, float fieldHeight) noexcept;

/** Advances a drifting time by `speed` times the elapsed clock (an elapsed time
    beyond 5000 either way taken modulo 10000), wrapped at 10000. */
double advanceFogTime (double fogTime, double elapsedSeconds, double speed) noexcept;
} // namespace vq_touchfield::aldetail
