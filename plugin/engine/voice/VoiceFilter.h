#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

/** A voice's two-channel state-variable filter (topology-preserving
    transform). It does the framework's StateVariableTPTFilter arithmetic
    operation for operation, in the same order, so the samples that come out
    are the framework's to the last bit; what differs is where the work sits:
    a block runs with both channels' states in registers and the type chosen
    once, and filterLanes runs the filters of up to four voices side by side
    in vector lanes. The recursion is a long chain of dependent operations per
    sample, so one voice alone leaves most of the processor idle; four voices
    and two channels fill it. */
class VoiceFilter
{
public:
    enum class Type
    {
        lowpass,
        highpass,
        bandpass
    };

    VoiceFilter() { update(); }

    void prepare (double newSampleRate)
    {
        sampleRate = newSampleRate;
        reset();
        update();
    }

    void reset() noexcept { s1[0] = s1[1] = s2[0] = s2[1] = 0.0f; }

    void setType (Type newType) noexcept { type = newType; }
    Type getType() const noexcept { return type; }

    void setCutoffFrequency (float hz)
    {
        cutoff = hz;
        update();
    }

    void setResonance (float newResonance)
    {
        resonance = newResonance;
        update();
    }

    float getResonance() const noexcept { return resonance; }

    /** Filters both channels of n samples in place. */
    void process (float* channel0, float* channel1, int n) noexcept;

    /** Every state value whose magnitude is at most 1e-8 becomes 0, as the
        framework's snapToZero does, so that silence does not decay into
        denormals. */
    void snapToZero() noexcept
    {
        for (auto* v : {&s1[0], &s1[1], &s2[0], &s2[1]})
            if (!(*v < -1.0e-8f || *v > 1.0e-8f))
                *v = 0.0f;
    }

    /** Filters the given voices' blocks (`count` of them, any number) in
        place, four at a time: filters[v] filters channel0[v] and channel1[v],
        n samples each. */
    static void filterLanes (VoiceFilter* const* filters, float* const* channel0, float* const* channel1, int count,
                             int n) noexcept;

private:
    template <Type blockType>
    void processAs (float* channel0, float* channel1, int n) noexcept;

    template <int lanes>
    static void filterFour (VoiceFilter* const* filters, float* const* channel0, float* const* channel1,
                            int n) noexcept;

    void update()
    {
        // The framework's coefficients, with its mix of double and float steps.
        g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate));
        R2 = static_cast<float> (1.0 / resonance);
        h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
    }

    float g = 0.0f, h = 0.0f, R2 = 0.0f;
    float s1[2]{}, s2[2]{};
    double sampleRate = 44100.0;
    Type type = Type::lowpass;
    float cutoff = 1000.0f;
    float resonance = 1.0f / juce::MathConstants<float>::sqrt2;
};
