#pragma once

// A FluidSynth synthesiser that plays one stereo sample on every note, as a
// yardstick beside the sampler engine: the sample is handed over through
// FluidSynth's own sound-font loader interface, so no sound-font file is
// written. FluidSynth voices are mono: a note of a stereo sample is two of
// its voices, panned hard left and right, as its sound-font loader plays a
// linked stereo pair. Everything else is FluidSynth's default voice (4th
// order interpolation, its low-pass filter, its envelopes); reverb and chorus
// are off, so only the voices are measured.

#include <juce_audio_basics/juce_audio_basics.h>

#include <fluidsynth.h>

#include <array>
#include <cstdint>
#include <vector>

namespace vq_bench
{
class FluidSynthVoices
{
public:
    /** The first two channels of `buffer` at `sampleRate`, stored as 24-bit
        samples (16 upper bits and the low byte, as FluidSynth keeps them). */
    FluidSynthVoices (const juce::AudioBuffer<float>& buffer, double sampleRate, int rootNote, int polyphony)
    {
        fluid_set_log_function (FLUID_PANIC, nullptr, nullptr);
        fluid_set_log_function (FLUID_ERR, nullptr, nullptr);
        fluid_set_log_function (FLUID_WARN, nullptr, nullptr);
        fluid_set_log_function (FLUID_INFO, nullptr, nullptr);
        fluid_set_log_function (FLUID_DBG, nullptr, nullptr);

        settings = new_fluid_settings();
        fluid_settings_setnum (settings, "synth.sample-rate", sampleRate);
        fluid_settings_setint (settings, "synth.polyphony", polyphony);
        fluid_settings_setint (settings, "synth.reverb.active", 0);
        fluid_settings_setint (settings, "synth.chorus.active", 0);
        fluid_settings_setint (settings, "synth.cpu-cores", 1);
        synth = new_fluid_synth (settings);

        const auto frames = buffer.getNumSamples();

        for (int c = 0; c < 2; ++c)
        {
            auto& channel = channels[(size_t)c];
            const auto* source = buffer.getReadPointer (std::min (c, buffer.getNumChannels() - 1));
            channel.upper.resize ((size_t)frames);
            channel.lower.resize ((size_t)frames);

            for (int i = 0; i < frames; ++i)
            {
                const auto value = (std::int32_t)juce::jlimit (-8388608.0f, 8388607.0f, source[i] * 8388608.0f);
                channel.upper[(size_t)i] = (short)(value >> 8);
                channel.lower[(size_t)i] = (char)(value & 0xff);
            }

            channel.sample = new_fluid_sample();
            fluid_sample_set_sound_data (channel.sample, channel.upper.data(), channel.lower.data(),
                                         (unsigned int)frames, (unsigned int)sampleRate, 0);
            fluid_sample_set_pitch (channel.sample, rootNote, 0);
        }

        loader = new_fluid_sfloader (&FluidSynthVoices::load, &FluidSynthVoices::freeLoader);
        fluid_sfloader_set_data (loader, this);
        fluid_synth_add_sfloader (synth, loader);
        fluid_synth_sfload (synth, "stereo-sample", 1);
    }

    ~FluidSynthVoices()
    {
        delete_fluid_synth (synth);
        delete_fluid_settings (settings);

        for (auto& channel : channels)
            delete_fluid_sample (channel.sample);
    }

    void noteOn (int channel, int note, int velocity) { fluid_synth_noteon (synth, channel - 1, note, velocity); }

    void allSoundsOff()
    {
        for (int channel = 0; channel < 16; ++channel)
            fluid_synth_all_sounds_off (synth, channel);
    }

    void render (float* left, float* right, int frames)
    {
        fluid_synth_write_float (synth, frames, left, 0, 1, right, 0, 1);
    }

    int activeVoices() const { return fluid_synth_get_active_voice_count (synth); }

private:
    struct Channel
    {
        std::vector<short> upper;
        std::vector<char> lower;
        fluid_sample_t* sample = nullptr;
    };

    static fluid_sfont_t* load (fluid_sfloader_t* loader, const char*)
    {
        auto* self = static_cast<FluidSynthVoices*> (fluid_sfloader_get_data (loader));
        auto* font = new_fluid_sfont ([] (fluid_sfont_t*) { return "stereo-sample"; }, &FluidSynthVoices::preset,
                                      nullptr, nullptr, &FluidSynthVoices::freeFont);
        fluid_sfont_set_data (font, self);
        self->thePreset = new_fluid_preset (
            font, [] (fluid_preset_t*) { return "stereo-sample"; }, [] (fluid_preset_t*) { return 0; },
            [] (fluid_preset_t*) { return 0; }, &FluidSynthVoices::noteOnVoices, [] (fluid_preset_t*) {});
        fluid_preset_set_data (self->thePreset, self);
        return font;
    }

    static int freeFont (fluid_sfont_t* font)
    {
        auto* self = static_cast<FluidSynthVoices*> (fluid_sfont_get_data (font));
        delete_fluid_preset (self->thePreset);
        self->thePreset = nullptr;
        delete_fluid_sfont (font);
        return 0;
    }

    static void freeLoader (fluid_sfloader_t* loader) { delete_fluid_sfloader (loader); }

    // Every bank and program is the one preset, so that every channel (the
    // drum channel too, which asks for bank 128) plays it.
    static fluid_preset_t* preset (fluid_sfont_t* font, int, int)
    {
        return static_cast<FluidSynthVoices*> (fluid_sfont_get_data (font))->thePreset;
    }

    static int noteOnVoices (fluid_preset_t* p, fluid_synth_t* s, int channel, int key, int velocity)
    {
        auto* self = static_cast<FluidSynthVoices*> (fluid_preset_get_data (p));

        for (int c = 0; c < 2; ++c)
        {
            auto* voice = fluid_synth_alloc_voice (s, self->channels[(size_t)c].sample, channel, key, velocity);

            if (voice == nullptr)
                return FLUID_FAILED;

            fluid_voice_gen_set (voice, GEN_PAN, c == 0 ? -500.0f : 500.0f);
            fluid_synth_start_voice (s, voice);
        }

        return FLUID_OK;
    }

    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_sfloader_t* loader = nullptr;
    fluid_preset_t* thePreset = nullptr;
    std::array<Channel, 2> channels;
};
} // namespace vq_bench
