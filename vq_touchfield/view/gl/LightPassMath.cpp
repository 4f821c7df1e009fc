/*
 * Does the light pass's arithmetic on the CPU, without GL calls: target sizes, unit and colour
 * conversions, the emitter table, the placement of earlier bakes, fades and grain. packEmitters
 * comes first for a table: it clears it, fills rows 0 to 4 and sets the counts that the other
 * table functions loop over. sceneOf copies the pads' shapes out of such a table, and
 * writePlacements later compares the current table with two of those copies and fills rows 5 to 7.
 * Nothing is remembered between calls except in the tables and scenes passed in.
 */
#include "vq_touchfield/view/gl/LightPassMath.h"

#include <algorithm>
#include <cmath>

namespace vq_touchfield::aldetail
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr float negligibleLight = 0.00001f;

    int atLeastOne (int v) noexcept { return std::max (v, 1); }

    // A disc light's weight at distance s from its edge: the angle it fills,
    // times the falloff.
    double discLight (double s, double radius, double peak, double falloff) noexcept
    {
        // At the disc's edge the angle is pi, so the weight is half the peak; one radius away it
        // is pi / 3, a sixth of the peak before the falloff. The clamp keeps rounding from leaving
        // the range of asin.
        const auto angle = 2.0 * std::asin (std::clamp (radius / (radius + s), 0.0, 1.0));
        return std::exp (-s / falloff) * (angle * peak / (2.0 * pi));
    }
} // namespace

LightPassSizes lightPassSizes (int fieldWidth, int fieldHeight, int downscale) noexcept
{
    LightPassSizes s;
    // The haze size follows from the light size, while fog and cloud follow from the field and
    // ignore the downscale. A field of 1920 by 1080 with downscale 2 gives light 960 by 540, haze
    // 240 by 135, fog 480 by 270, cloud 240 by 135 and bake 1344 by 756.
    const auto divisor = std::clamp (downscale, 1, 4);
    s.lightWidth = atLeastOne (fieldWidth / divisor);
    s.lightHeight = atLeastOne (fieldHeight / divisor);
    s.hazeWidth = atLeastOne (s.lightWidth / 4);
    s.hazeHeight = atLeastOne (s.lightHeight / 4);
    s.fogWidth = atLeastOne (fieldWidth / 4);
    s.fogHeight = atLeastOne (fieldHeight / 4);
    s.cloudWidth = atLeastOne (fieldWidth / 8);
    s.cloudHeight = atLeastOne (fieldHeight / 8);
    // The tiny subtraction keeps a product that should be whole, but lands just above it in
    // floating point, from being rounded up to an extra pixel.
    s.bakeWidth = (int)std::ceil ((double)s.lightWidth * 1.4 - 1.0e-9);
    s.bakeHeight = (int)std::ceil ((double)s.lightHeight * 1.4 - 1.0e-9);
    const auto larger = std::max (s.bakeWidth, s.bakeHeight);
    // A full mip chain down to one pixel, 11 levels for a larger side of 1344, unless the maximum
    // is lower.
    s.bakeLevels = std::min (1 + (int)std::floor (std::log2 ((double)larger)), maxBakeLevels);
    return s;
}

// One layer for each four emitters, rounded up and at least one, plus one more: 0 to 4 emitters
// give 2 layers, 5 give 3.
int bakeLayersFor (int emitterCount) noexcept { return std::max ((emitterCount + 3) / 4, 1) + 1; }

float falloffFactor (float alFalloff) noexcept
{
    // Written as a negation so that NaN also takes this branch. The value equals 0.1 * 0.0625, so
    // there is no jump at the limit.
    if (!(alFalloff >= 0.1f))
        return 0.00625f;

    return std::min (alFalloff, 256.0f) * 0.0625f;
}

float falloffDistance (float alFalloff, float fieldWidth, float fieldHeight) noexcept
{
    return std::max (falloffFactor (alFalloff) * std::max (fieldWidth, fieldHeight), 1.0f);
}

float sunAngleUniform (float degrees) noexcept
{
    const auto a = (double)degrees * pi / 180.0;
    // Negating the sine turns the direction round, and atan2 folds the result into -pi to pi: 90
    // degrees gives -pi / 2, as does 450.
    return (float)std::atan2 (-std::sin (a), std::cos (a));
}

float sunWidthUniform (float softnessDegrees) noexcept
{
    // NaN and infinities become 0.25 degrees, the narrowest width allowed.
    const auto held = std::clamp (std::isfinite (softnessDegrees) ? softnessDegrees : 0.25f, 0.25f, 60.0f);
    return (float)((double)held * pi / 180.0);
}

float srgbToLinear (float c) noexcept
{
    if (c <= 0.04045f)
        return c / 12.92f;

    return (float)std::pow (((double)c + 0.055) / 1.055, 2.4);
}

std::array<float, 3> linearColour (std::uint32_t packed) noexcept
{
    // Red sits in bits 16 to 23, green in 8 to 15 and blue in the lowest eight; the top eight are
    // ignored. 0xffff8000 gives 1, about 0.216 and 0.
    return {srgbToLinear ((float)((packed >> 16) & 0xff) / 255.0f),
            srgbToLinear ((float)((packed >> 8) & 0xff) / 255.0f), srgbToLinear ((float)(packed & 0xff) / 255.0f)};
}

float touchLightReach (float radius, float peak, float falloffDistancePx, float diagonalPx) noexcept
{
    const auto falloff = std::max ((double)falloffDistancePx, 1.0e-6);
    const auto d = (double)diagonalPx;

    // Light still noticeable a whole diagonal away gets twice the diagonal, so the reach does not
    // cut it off within the field.
    if (discLight (d, radius, peak, falloff) > negligibleLight)
        return (float)(2.0 * d);

    double lo = 0.0, hi = d;

    // The weight falls steadily with distance, so halving the interval closes in on where it
    // becomes negligible. After 24 steps a diagonal of 2000 is narrowed to about 0.0001 pixels.
    for (int step = 0; step < 24; ++step)
    {
        const auto mid = 0.5 * (lo + hi);

        if (discLight (mid, radius, peak, falloff) > negligibleLight)
            lo = mid;
        else
            hi = mid;
    }

    return (float)(0.5 * (lo + hi));
}

void packEmitters (const std::vector<LightEmitter>& pads, const std::vector<TouchLight>& lights,
                   float falloffDistancePx, float exposure, float diagonalPx, EmitterTable& table)
{
    // Later steps leave some values unwritten, such as a triangle's fourth corner or a rectangle's
    // rows 3 and 4, and count on them being zero rather than left over from an earlier packing.
    std::fill (table.texels.begin(), table.texels.end(), 0.0f);
    int column = 0;

    for (const auto& pad : pads)
    {
        // Pads take their columns first; those past the last column are dropped, and then no light
        // fits either.
        if (column >= emitterColumns)
            break;

        auto* shape = table.at (column, 0);
        const auto polygon = pad.cornerCount >= 3 && pad.cornerCount <= 4;

        if (polygon)
        {
            juce::Point<float> sum;

            for (int k = 0; k < pad.cornerCount; ++k)
                sum += pad.corners[(size_t)k];

            shape[0] = sum.x / (float)pad.cornerCount;
            shape[1] = sum.y / (float)pad.cornerCount;
            // A negative third value marks a polygon, and boxOf relies on it. Adding 1 makes
            // column 0 negative too, and rectangles store absolute sizes so that they cannot be
            // mistaken for one.
            shape[2] = -(float)(column + 1);
            shape[3] = (float)pad.cornerCount;

            auto* first = table.at (column, 3);
            auto* second = table.at (column, 4);
            first[0] = pad.corners[0].x;
            first[1] = pad.corners[0].y;
            first[2] = pad.corners[1].x;
            first[3] = pad.corners[1].y;
            second[0] = pad.corners[2].x;
            second[1] = pad.corners[2].y;

            if (pad.cornerCount == 4)
            {
                second[2] = pad.corners[3].x;
                second[3] = pad.corners[3].y;
            }
        }
        else
        {
            shape[0] = pad.centreX;
            shape[1] = pad.centreY;
            shape[2] = std::abs (pad.halfWidth);
            shape[3] = std::abs (pad.halfHeight);
        }

        const auto linear = linearColour (pad.colour);
        auto* radiance = table.at (column, 1);
        auto* tint = table.at (column, 2);
        // The tint is the colour with its brightest channel brought to 1: linear 0.5, 0.25, 0
        // becomes 1, 0.5, 0. Black stays 0 instead of being divided by zero.
        const auto peak = std::max ({linear[0], linear[1], linear[2]});

        for (size_t c = 0; c < 3; ++c)
        {
            radiance[c] = linear[c] * pad.intensity;
            tint[c] = peak > 0.0f ? linear[c] / peak : 0.0f;
        }

        ++column;
    }

    table.padCount = column;

    const auto addLight = [&] (const TouchLight& light)
    {
        // The negated comparisons turn away NaN along with zero and negative values, and such a
        // light uses up no column.
        if (column >= emitterColumns || !(light.strength > 0.0f) || !(light.radius > 0.0f))
            return;

        auto* shape = table.at (column, 0);
        shape[0] = light.position.x;
        shape[1] = light.position.y;
        shape[2] = light.radius;
        // -1 marks a disc: pads hold a half height or a corner count here, neither of which is
        // negative.
        shape[3] = -1.0f;

        const auto linear = linearColour (light.colour);
        auto* radiance = table.at (column, 1);

        for (size_t c = 0; c < 3; ++c)
            radiance[c] = linear[c] * light.strength;

        // Exposure counts towards the peak, so the same light reaches further when the picture is
        // exposed more brightly.
        const auto peak = std::max ({radiance[0], radiance[1], radiance[2]}) * exposure;
        table.at (column, 2)[3] = touchLightReach (light.radius, peak, falloffDistancePx, diagonalPx);
        ++column;
    };

    // Lights without skip go in before the others, which lets directBelow separate the two groups.
    // With 3 pads, 2 plain lights and 1 skipped one, padCount is 3, directBelow 5 and shapeCount
    // 6. When columns run out, the skipped ones lose their place first.
    for (const auto& light : lights)
        if (!light.skip)
            addLight (light);

    table.directBelow = column;

    for (const auto& light : lights)
        if (light.skip)
            addLight (light);

    table.shapeCount = column;
}

int nextBakeBudget (int budget, double frameIntervalMs) noexcept
{
    // Quick frames raise the budget by a quarter plus one, so 8 becomes 11 and even 1 can grow.
    // Frames over 40 ms halve it, and the span between holds it steady so that it does not swing
    // back and forth.
    if (frameIntervalMs < 22.0)
        return std::min (budget + budget / 4 + 1, emitterColumns);

    if (frameIntervalMs > 40.0)
        return std::max (budget / 2, 1);

    return std::clamp (budget, 1, emitterColumns);
}

BakeScene sceneOf (const EmitterTable& table, float fieldWidth, float fieldHeight, std::array<float, 4> window)
{
    BakeScene scene;
    scene.valid = true;
    scene.fieldWidth = fieldWidth;
    scene.fieldHeight = fieldHeight;
    scene.window = window;
    scene.shapes.reserve ((size_t)table.padCount * 12);

    // Twelve floats per pad, rows 0, 3 and 4, which is the layout placeIn indexes. Colours are
    // left out, so a recoloured pad does not count as moved.
    for (int i = 0; i < table.padCount; ++i)
        for (int row : {0, 3, 4})
            scene.shapes.insert (scene.shapes.end(), table.at (i, row), table.at (i, row) + 4);

    return scene;
}

std::array<float, 4> bakeView (float fieldWidth, float fieldHeight, float bakeFieldWidth,
                               float bakeFieldHeight) noexcept
{
    // A field uv to field pixels (y down), then to the uv of a bake that covers
    // its own field and the margin around it.
    const auto span = 1.0f + 2.0f * bakeMargin;
    const auto rx = bakeFieldWidth > 0.0f ? fieldWidth / bakeFieldWidth : 1.0f;
    const auto ry = bakeFieldHeight > 0.0f ? fieldHeight / bakeFieldHeight : 1.0f;
    // The values are scale x, scale y, offset x and offset y. Top left stays fixed when the sizes
    // differ: u = 0 maps to margin / span and v = 1 to (1 + margin) / span, whatever rx and ry
    // are.
    return {rx / span, ry / span, bakeMargin / span, (1.0f + bakeMargin - ry) / span};
}

namespace
{
    struct Box
    {
        float cx = 0.0f, cy = 0.0f, hx = 0.0f, hy = 0.0f;
    };

    // A pad's box as a scene records it: a rectangle as it stands, a polygon
    // as the box of its corners.
    Box boxOf (const float* shape, const float* c01, const float* c23)
    {
        if (shape[2] >= 0.0f)
            return {shape[0], shape[1], shape[2], shape[3]};

        // The count went through a float, so it is rounded back. The clamp keeps the loop inside
        // the four corners and leaves a triangle's unused zero corner out of the box.
        const auto count = std::clamp ((int)std::lround (shape[3]), 3, 4);
        const float xs[] = {c01[0], c01[2], c23[0], c23[2]};
        const float ys[] = {c01[1], c01[3], c23[1], c23[3]};
        auto x0 = xs[0], x1 = xs[0], y0 = ys[0], y1 = ys[0];

        for (int k = 1; k < count; ++k)
        {
            x0 = std::min (x0, xs[k]);
            x1 = std::max (x1, xs[k]);
            y0 = std::min (y0, ys[k]);
            y1 = std::max (y1, ys[k]);
        }

        return {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f, (x1 - x0) * 0.5f, (y1 - y0) * 0.5f};
    }

    // Row values for one pad against one bake: present, moved and transform.
    void placeIn (const EmitterTable& table, int i, float fieldWidth, float fieldHeight, const BakeScene& scene,
                  float& present, float& moved, float* transform)
    {
        // The plain view goes in first, so the transform is usable even when the function returns
        // early.
        const auto view = bakeView (fieldWidth, fieldHeight, scene.fieldWidth, scene.fieldHeight);
        std::copy (view.begin(), view.end(), transform);
        present = 0.0f;
        moved = 0.0f;

        // Pads are matched by column, so one beyond the end of the snapshot was not in that bake
        // and stays marked as absent.
        if (!scene.valid || (size_t)(i + 1) * 12 > scene.shapes.size())
            return;

        present = 1.0f;
        const auto* then = scene.shapes.data() + (size_t)i * 12;
        const float* now[] = {table.at (i, 0), table.at (i, 3), table.at (i, 4)};
        // A different field size counts as a move for each pad, even if its own shape is
        // unchanged.
        bool same = scene.fieldWidth == fieldWidth && scene.fieldHeight == fieldHeight;

        for (size_t r = 0; r < 3 && same; ++r)
            same = std::equal (now[r], now[r] + 4, then + r * 4);

        if (same)
            return;

        moved = 1.0f;
        const auto a = boxOf (now[0], now[1], now[2]);
        const auto b = boxOf (then, then + 4, then + 8);

        // Field uv -> pixel now -> where that spot of the pad was when baked -> bake uv.
        const auto sx = a.hx > 1.0e-6f ? b.hx / a.hx : 1.0f;
        const auto sy = a.hy > 1.0e-6f ? b.hy / a.hy : 1.0f;
        const auto span = 1.0f + 2.0f * bakeMargin;
        const auto bw = std::max (scene.fieldWidth, 1.0e-6f);
        const auto bh = std::max (scene.fieldHeight, 1.0e-6f);

        // x: px = u W; then = b.cx + (px - a.cx) sx; bake u = (then / bw + m) / span.
        transform[0] = fieldWidth * sx / bw / span;
        // For a pad that went from x = 100 to 150 in a field 1000 wide, unchanged in size, the
        // offset is (margin - 0.05) / span, so u = 0.15 finds the old centre at (0.10 + margin) /
        // span.
        transform[2] = ((b.cx - a.cx * sx) / bw + bakeMargin) / span;
        // y: py = (1 - v) H; then = b.cy + (py - a.cy) sy; bake v = (1 + m - then / bh) / span.
        const auto thenAtZero = b.cy + (fieldHeight - a.cy) * sy; // v = 0
        transform[1] = fieldHeight * sy / bh / span;
        transform[3] = (1.0f + bakeMargin - thenAtZero / bh) / span;
    }
} // namespace

void writePlacements (EmitterTable& table, float fieldWidth, float fieldHeight, const BakeScene& shown,
                      const BakeScene& old)
{
    for (int i = 0; i < table.padCount; ++i)
    {
        // Row 7 holds present for the shown and the old bake, then moved for the two in the same
        // order.
        auto* flags = table.at (i, 7);
        placeIn (table, i, fieldWidth, fieldHeight, shown, flags[0], flags[2], table.at (i, 5));
        placeIn (table, i, fieldWidth, fieldHeight, old, flags[1], flags[3], table.at (i, 6));
    }
}

float smoothstep01 (float x) noexcept
{
    const auto t = std::clamp (x, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

float effectFade (bool available, bool fromCache, bool withOverall, double nowMs, double sinceMs) noexcept
{
    if (!available)
        return 0.0f;

    // An effect that arrives along with the overall fade starts at full strength, as fading it as
    // well would dim it twice.
    if (fromCache || withOverall || sinceMs < 0.0)
        return 1.0f;

    return (float)std::clamp ((nowMs - sinceMs) / 600.0, 0.0, 1.0);
}

float overallOpacity (bool fromCacheFirstFrame, double nowMs, double firstShownMs) noexcept
{
    if (fromCacheFirstFrame)
        return 1.0f;

    return (float)std::clamp ((nowMs - firstShownMs) / 600.0, 0.0, 1.0);
}

std::array<int, 2> grainOffset (double timeSeconds, float grainSpeed) noexcept
{
    const auto speed = std::clamp ((double)grainSpeed, 0.0, 1.0);
    // Time is cut into 60 steps a second at full speed; speed 0 stays on step 0 and the grain
    // stands still. The remainder keeps the step number small however long the clock has run.
    auto frame = std::fmod (std::floor (timeSeconds * speed * 60.0), 65521.0);

    if (frame < 0.0)
        frame += 65521.0;

    // The product is formed in 64 bits and cut to 32, then split into two offsets from 0 to 511.
    // Step 1 gives 433 and 444, so neighbouring steps land far apart.
    const auto h = (std::uint32_t) ((std::uint64_t)frame * 2654435761ull);
    return {(int)(h % 512u), (int)((h / 512u) % 512u)};
}

std::vector<std::uint8_t> grainTexels()
{
    constexpr int size = 512, lattice = 128;
    // The fixed start value gives the same texels on each run. The draws are made in sequence, so
    // adding or moving one changes all that follow.
    std::uint64_t state = 435231;

    const auto next = [&state]
    {
        state = (state * 25214903917ull + 11ull) & ((1ull << 48) - 1);
        // The upper 32 of the 48 bits are used, since the low bits of such a generator repeat
        // after short periods.
        return (double)(std::uint32_t) (state >> 16) / 4294967296.0;
    };

    std::vector<std::uint8_t> texels ((size_t)(size * size * 2));

    for (int i = 0; i < size * size; ++i)
    {
        const auto a = next();
        const auto b = next();
        // The mean of two draws favours middle values over extremes. It fills the even bytes; the
        // smooth noise below fills the odd ones.
        texels[(size_t)i * 2] = (std::uint8_t)std::lround (std::clamp ((a + b) * 0.5, 0.0, 1.0) * 255.0);
    }

    std::vector<std::array<double, 2>> gradients ((size_t)(lattice * lattice));

    for (auto& g : gradients)
    {
        const auto angle = next() * 2.0 * pi;
        g = {std::cos (angle), std::sin (angle)};
    }

    const auto fade = [] (double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); };
    const auto dotAt = [&] (int gx, int gy, double dx, double dy)
    {
        // 512 texels at a quarter cell each span exactly 128 cells, so wrapping the index makes
        // the right and bottom edges continue into the left and top ones.
        const auto& g = gradients[(size_t)(((gy % lattice) * lattice) + (gx % lattice))];
        return g[0] * dx + g[1] * dy;
    };

    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            const auto px = x * 0.25, py = y * 0.25;
            const auto gx = (int)std::floor (px), gy = (int)std::floor (py);
            const auto fx = px - gx, fy = py - gy;
            const auto n00 = dotAt (gx, gy, fx, fy);
            const auto n10 = dotAt (gx + 1, gy, fx - 1.0, fy);
            const auto n01 = dotAt (gx, gy + 1, fx, fy - 1.0);
            const auto n11 = dotAt (gx + 1, gy + 1, fx - 1.0, fy - 1.0);
            const auto u = fade (fx), v = fade (fy);
            const auto n = (n00 + (n10 - n00) * u) + ((n01 + (n11 - n01) * u) - (n00 + (n10 - n00) * u)) * v;
            // Noise of 0 lands in the middle at 128, and -0.8 and 0.8 become 0 and 255; anything
            // beyond is clamped.
            const auto mapped = std::clamp (n / 0.8 * 0.5 + 0.5, 0.0, 1.0);
            texels[(size_t)(y * size + x) * 2 + 1] = (std::uint8_t)std::lround (mapped * 255.0);
        }
    }

    return texels;
}

TrailTint trailTint (const gl::PadLightingSettings& look, float gain, float fieldWidth, float fieldHeight) noexcept
{
    TrailTint t;
    const auto w = std::clamp (look.trailWarmth, 0.0f, 1.0f);
    const auto lin8 = [] (float fraction)
    { return srgbToLinear ((float)std::lround (std::clamp (fraction, 0.0f, 1.0f) * 255.0f) / 255.0f); };
    // Warmth takes light from green and more from blue, leaving red alone: at 1 they start from
    // 0.55 and 0.22 before the conversion to linear, at 0 all three equal the gain.
    t.colour = {gain, gain * lin8 (1.0f - 0.45f * w), gain * lin8 (1.0f - 0.78f * w)};
    t.tintSun = look.trailSunTint != 0;
    t.tintPads = look.trailPadTint != 0;

    const auto normalised = [] (std::uint32_t packed)
    {
        auto c = linearColour (packed);
        const auto peak = std::max ({c[0], c[1], c[2]});

        // A black source gives white, so multiplying by the tint leaves the trail as it is instead
        // of putting it out.
        if (!(peak > 0.0f))
            return std::array<float, 3>{1.0f, 1.0f, 1.0f};

        for (auto& v : c)
            v /= peak;

        return c;
    };

    t.sunTint = normalised ((std::uint32_t)look.alSunColour);
    t.skyTint = normalised ((std::uint32_t)look.alSkyColour);
    t.gain = gain;
    t.padReachPx = std::max (0.06f * std::max (fieldWidth, fieldHeight), 1.0f);
    return t;
}

double advanceFogTime (double fogTime, double elapsedSeconds, double speed) noexcept
{
    auto elapsed = elapsedSeconds;

    // A jump of more than half of 10000 is taken as the clock wrapping: -9999.9 becomes 0.1, and
    // the fog drifts on without a leap.
    if (std::abs (elapsed) > 5000.0)
        elapsed -= 10000.0 * std::round (elapsed / 10000.0);

    auto t = std::fmod (fogTime + speed * elapsed, 10000.0);

    // fmod keeps the sign of its input, so a negative speed needs this to stay within 0 to 10000.
    if (t < 0.0)
        t += 10000.0;

    return t;
}
} // namespace vq_touchfield::aldetail
