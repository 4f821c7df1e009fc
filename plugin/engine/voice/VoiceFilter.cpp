/*
 * Runs the filter recursion over blocks in place, for one voice or for several at once.
 * filterLanes cuts the list of voices into groups of four and a remainder; filterFour runs a group
 * in vector lanes, and a single leftover voice goes through process, which picks the loop for its
 * type. Both ways share step and follow the same pattern: copy coefficients and states into
 * locals, run the block, store the states back. Coefficients and type therefore have to be set
 * before the call and hold for the whole block.
 */
#include "plugin/engine/voice/VoiceFilter.h"

#include <algorithm>
#include <cstdint>

namespace
{
// Four floats, or four 32-bit masks, in one vector register.
using Lanes = float __attribute__ ((vector_size (16)));
using LaneMasks = std::int32_t __attribute__ ((vector_size (16)));

/** One sample of the recursion. The expressions are the framework's, so the
    compiler evaluates them in its order, lane by lane. */
template <typename T>
[[gnu::always_inline]] inline void step (T x, T g, T h, T gPlusR2, T& s1, T& s2, T& yHP, T& yBP, T& yLP)
{
    // h is 1 / (1 + R2 * g + g * g), which solves the feedback loop for the current sample without
    // a delay. From zero states with g = R2 = 1 and x = 3, h is 1/3 and all three outputs are 1,
    // while s1 and s2 become 2.
    yHP = h * (x - s1 * gPlusR2 - s2);
    yBP = yHP * g + s1;
    // yBP has to be taken from the old s1 before this overwrites it; the same holds for yLP and s2
    // below.
    s1 = yHP * g + yBP;
    yLP = yBP * g + s2;
    s2 = yBP * g + yLP;
}
} // namespace

// The type is a template argument, so the sample loop holds no branch. __restrict requires that
// the two channels do not overlap.
template <VoiceFilter::Type blockType>
void VoiceFilter::processAs (float* __restrict channel0, float* __restrict channel1, int n) noexcept
{
    const float gPlusR2 = g + R2;
    float a1 = s1[0], a2 = s2[0], b1 = s1[1], b2 = s2[1];

    for (int i = 0; i < n; ++i)
    {
        float hp0, bp0, lp0, hp1, bp1, lp1;
        step (channel0[i], g, h, gPlusR2, a1, a2, hp0, bp0, lp0);
        step (channel1[i], g, h, gPlusR2, b1, b2, hp1, bp1, lp1);

        if constexpr (blockType == Type::lowpass)
        {
            channel0[i] = lp0;
            channel1[i] = lp1;
        }
        else if constexpr (blockType == Type::highpass)
        {
            channel0[i] = hp0;
            channel1[i] = hp1;
        }
        else
        {
            channel0[i] = bp0;
            channel1[i] = bp1;
        }
    }

    // The next block continues from these states; without storing them each block would restart
    // from the old ones and click.
    s1[0] = a1;
    s2[0] = a2;
    s1[1] = b1;
    s2[1] = b2;
}

void VoiceFilter::process (float* channel0, float* channel1, int n) noexcept
{
    switch (type)
    {
    case Type::lowpass:
        processAs<Type::lowpass> (channel0, channel1, n);
        break;
    case Type::highpass:
        processAs<Type::highpass> (channel0, channel1, n);
        break;
    case Type::bandpass:
        processAs<Type::bandpass> (channel0, channel1, n);
        break;
    }
}

template <int lanes>
void VoiceFilter::filterFour (VoiceFilter* const* filters, float* const* channel0, float* const* channel1,
                              int n) noexcept
{
    // Lanes past `lanes` repeat the first voice's input and are thrown away.
    Lanes g{}, h{}, gPlusR2{}, a1{}, a2{}, b1{}, b2{};
    LaneMasks isLow{}, isHigh{};
    float* in0[4];
    float* in1[4];

    for (int v = 0; v < 4; ++v)
    {
        // Falling back to index 0 keeps the reads inside the arrays: with three lanes, lane 3
        // reads filters[0].
        const auto& f = *filters[v < lanes ? v : 0];
        g[v] = f.g;
        h[v] = f.h;
        gPlusR2[v] = f.g + f.R2;
        a1[v] = f.s1[0];
        a2[v] = f.s2[0];
        b1[v] = f.s1[1];
        b2[v] = f.s2[1];
        // -1 has all bits set, so a mask passes a lane's output whole or blocks it. This lets
        // voices of different types share a group.
        isLow[v] = f.type == Type::lowpass ? -1 : 0;
        isHigh[v] = f.type == Type::highpass ? -1 : 0;
        in0[v] = channel0[v < lanes ? v : 0];
        in1[v] = channel1[v < lanes ? v : 0];
    }

    const LaneMasks isBand = ~(isLow | isHigh);

    const auto pick = [&] (Lanes hp, Lanes bp, Lanes lp)
    {
        // The casts between vector types of equal size keep the bits and convert no values. One
        // mask is set per lane, so the OR returns that output unchanged.
        const auto bits = ((LaneMasks)lp & isLow) | ((LaneMasks)hp & isHigh) | ((LaneMasks)bp & isBand);
        return (Lanes)bits;
    };

    for (int i = 0; i < n; ++i)
    {
        // All lanes are read before any output is written, since a spare lane reads the first
        // voice's buffer, which is overwritten in place.
        const Lanes x0{in0[0][i], in0[1][i], in0[2][i], in0[3][i]};
        const Lanes x1{in1[0][i], in1[1][i], in1[2][i], in1[3][i]};
        Lanes hp0, bp0, lp0, hp1, bp1, lp1;
        step (x0, g, h, gPlusR2, a1, a2, hp0, bp0, lp0);
        step (x1, g, h, gPlusR2, b1, b2, hp1, bp1, lp1);
        const auto y0 = pick (hp0, bp0, lp0);
        const auto y1 = pick (hp1, bp1, lp1);

        for (int v = 0; v < lanes; ++v)
        {
            in0[v][i] = y0[v];
            in1[v][i] = y1[v];
        }
    }

    // Spare lanes are left out here, or they would have no filter of their own to store into.
    for (int v = 0; v < lanes; ++v)
    {
        auto& f = *filters[v];
        f.s1[0] = a1[v];
        f.s2[0] = a2[v];
        f.s1[1] = b1[v];
        f.s2[1] = b2[v];
    }
}

void VoiceFilter::filterLanes (VoiceFilter* const* filters, float* const* channel0, float* const* channel1, int count,
                               int n) noexcept
{
    int first = 0;

    for (; count - first >= 4; first += 4)
        filterFour<4> (filters + first, channel0 + first, channel1 + first, n);

    // The lane count must be a compile-time constant, hence one case per remainder: 7 voices run
    // as 4 and 3, and a count of 0 does nothing.
    switch (count - first)
    {
    case 3:
        filterFour<3> (filters + first, channel0 + first, channel1 + first, n);
        break;
    case 2:
        filterFour<2> (filters + first, channel0 + first, channel1 + first, n);
        break;
    case 1:
        filters[first]->process (channel0[first], channel1[first], n);
        break;
    default:
        break;
    }
}
