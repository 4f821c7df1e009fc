// Reading a saved state and a preset through the guarded XML path, beside the
// framework's plain parse of the same bytes.
#include "plugin/model/files/GuardedXml.h"

#include <benchmark/benchmark.h>

namespace
{
/** A document of about the given size, shaped as states and presets are:
    a root with parameters, then groups of pads with their properties. */
juce::MemoryBlock documentOfSize (size_t targetBytes)
{
    // The tree is built through the framework's own writer, so the text has the escapes and the
    // layout that a document written by ValueTree has.
    juce::ValueTree root ("KLOM");
    root.setProperty ("pluginVersion", "1.0.1", nullptr);
    root.setProperty ("bpm", 120.0, nullptr);

    // The values run from 0 to 15.75 in quarter steps, and each parameter has its own id.
    for (int i = 0; i < 64; ++i)
        root.appendChild (juce::ValueTree ("PARAM", {{"id", "param" + juce::String (i)}, {"value", 0.25 * i}}),
                          nullptr);

    // The surface joins the root before it has groups. A ValueTree is a handle to shared data, so
    // groups added to it later count in the root's text. If it were joined after the loop, the
    // measured size would never grow and the loop would not end.
    juce::ValueTree surface ("SURFACE");
    root.appendChild (surface, nullptr);

    // The whole tree is written out again before each group to measure it, which is slow but stays
    // out of the timed loops. The loop stops at the first size that reaches the target, so the
    // document is over it by less than one group.
    for (int g = 0; root.toXmlString().getNumBytesAsUTF8() < targetBytes; ++g)
    {
        juce::ValueTree group ("GROUP", {{"groupId", g}, {"name", "Group \xc3\xa9 " + juce::String (g)}});

        // Ids stay unique because a group has 40 pads and the step between groups is 100: pad 5 of
        // group 3 gets 305. The ampersand in the path is escaped when written, so a parser has an
        // entity to decode in every pad.
        for (int p = 0; p < 40; ++p)
            group.appendChild (juce::ValueTree ("PAD", {{"widgetId", g * 100 + p},
                                                        {"x", 0.125 * p},
                                                        {"y", 0.0625 * g},
                                                        {"w", 0.12345},
                                                        {"h", 0.0625},
                                                        {"colour", "ff336699"},
                                                        {"note", 36 + p},
                                                        {"samplePath", "USER_LIB/Kits/Kit " + juce::String (g) +
                                                                           "/pad &amp; " + juce::String (p) + ".wav"}}),
                               nullptr);

        surface.appendChild (group, nullptr);
    }

    // The block copies the UTF-8 bytes without a closing zero, so each reader has to go by the
    // size passed along with the pointer.
    const auto text = root.toXmlString();
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

const juce::MemoryBlock& savedState()
{
    // Built on the first call and kept for the run. The benchmarks pass it as an argument, so the
    // build is over before their timed loop begins.
    static const auto bytes = documentOfSize (1024 * 1024);
    return bytes;
}

/** A saved state that carries its samples: embedded records whose bytes
    are base64 attributes, which the guard checks against their stated sizes. */
const juce::MemoryBlock& stateWithSamples()
{
    // 16 samples of 256 KiB make 4 MiB of raw bytes. Base64 holds six bits in a character, so the
    // text grows by a third, to about 5.6 million characters.
    static const auto bytes = []
    {
        juce::ValueTree root ("KLOM"), samples ("EMBEDDED_SAMPLES");
        // The fixed seed gives the same bytes in every run, which keeps the figures comparable.
        juce::Random random (7);

        for (int i = 0; i < 16; ++i)
        {
            juce::MemoryBlock sample (256 * 1024);

            for (size_t b = 0; b < sample.getSize(); ++b)
                sample[b] = (char)random.nextInt (256);

            // A MemoryBlock property stays binary in the tree and becomes base64 only when the XML
            // is written.
            samples.appendChild (juce::ValueTree ("SAMPLE", {{"key", "sample" + juce::String (i)}, {"data", sample}}),
                                 nullptr);
        }

        root.appendChild (samples, nullptr);
        const auto text = root.toXmlString();
        return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }();
    return bytes;
}

const juce::MemoryBlock& preset()
{
    static const auto bytes = documentOfSize (200 * 1024);
    return bytes;
}

void plainParse (benchmark::State& state, const juce::MemoryBlock& bytes)
{
    // The conversion to a String is timed with the parse, since this path cannot start from raw
    // bytes. Freeing the parsed tree at the end of each pass is timed too.
    for (auto _ : state)
    {
        auto xml =
            juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int)bytes.getSize()));
        benchmark::DoNotOptimize (xml.get());
    }

    // The rate counts input bytes, not the work done on them, so the paths can be compared
    // directly on the same document.
    state.SetBytesProcessed ((int64_t)state.iterations() * (int64_t)bytes.getSize());
}

void guardedParse (benchmark::State& state, const juce::MemoryBlock& bytes)
{
    for (auto _ : state)
    {
        auto xml = klom::parseGuardedXml (bytes.getData(), bytes.getSize());
        benchmark::DoNotOptimize (xml.get());

        // A refusal may come back sooner than a full parse, so a null result is reported as an
        // error and not as a good time.
        if (xml == nullptr)
            state.SkipWithError ("refused");
    }

    state.SetBytesProcessed ((int64_t)state.iterations() * (int64_t)bytes.getSize());
}

void streamedParse (benchmark::State& state, const juce::MemoryBlock& bytes)
{
    for (auto _ : state)
    {
        // A new stream is needed for each pass because reading moves its position. With false it
        // refers to the block without copying it, so the bytes must outlive the stream, as the
        // static blocks do.
        juce::MemoryInputStream in (bytes, false);
        auto xml = klom::parseGuardedXml (in);
        benchmark::DoNotOptimize (xml.get());

        if (xml == nullptr)
            state.SkipWithError ("refused");
    }

    state.SetBytesProcessed ((int64_t)state.iterations() * (int64_t)bytes.getSize());
}

// Times the check by itself; beside guardedParse on the same bytes it shows what share of a
// guarded read the check could account for.
void checkOnly (benchmark::State& state, const juce::MemoryBlock& bytes)
{
    for (auto _ : state)
        benchmark::DoNotOptimize (klom::isReadableXml (bytes.getData(), bytes.getSize()));

    state.SetBytesProcessed ((int64_t)state.iterations() * (int64_t)bytes.getSize());
}

void BM_guardedXml_state_plain (benchmark::State& s) { plainParse (s, savedState()); }
void BM_guardedXml_state_guarded (benchmark::State& s) { guardedParse (s, savedState()); }
void BM_guardedXml_state_streamed (benchmark::State& s) { streamedParse (s, savedState()); }
void BM_guardedXml_state_checkOnly (benchmark::State& s) { checkOnly (s, savedState()); }
void BM_guardedXml_samples_plain (benchmark::State& s) { plainParse (s, stateWithSamples()); }
void BM_guardedXml_samples_guarded (benchmark::State& s) { guardedParse (s, stateWithSamples()); }
void BM_guardedXml_preset_plain (benchmark::State& s) { plainParse (s, preset()); }
void BM_guardedXml_preset_guarded (benchmark::State& s) { guardedParse (s, preset()); }
void BM_guardedXml_preset_checkOnly (benchmark::State& s) { checkOnly (s, preset()); }
} // namespace

BENCHMARK (BM_guardedXml_state_plain)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_guardedXml_state_guarded)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_guardedXml_state_streamed)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_guardedXml_state_checkOnly)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_guardedXml_samples_plain)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_guardedXml_samples_guarded)->Unit (benchmark::kMillisecond);
// The preset is about a fifth of the saved state's size, so its times are given in the finer unit.
BENCHMARK (BM_guardedXml_preset_plain)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_guardedXml_preset_guarded)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_guardedXml_preset_checkOnly)->Unit (benchmark::kMicrosecond);

BENCHMARK_MAIN();
