#pragma once

// A small host for many instances of the built plug-in in one process, loaded
// through JUCE's VST3 hosting: one real-time audio thread renders every
// instance block by block at the pace of the sample rate, plays the lesson's
// four notes when asked, and lets a host thread take instances out to delete
// them. Also the per-thread CPU times and resident memory of this process.
// Opens sockets (the instances are peers): run it inside scripts/private-net.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vq_test
{

//==============================================================================
/** The process's threads: id, name and CPU seconds, read from /proc. */
struct ThreadSample
{
    std::string name;
    double cpuSeconds = 0.0;
};

inline std::map<int, ThreadSample> sampleThreads()
{
    std::map<int, ThreadSample> threads;
    const auto ticks = (double)::sysconf (_SC_CLK_TCK);

    for (const auto& entry : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        ThreadSample sample;
        sample.name = entry.getChildFile ("comm").loadFileAsString().trim().toStdString();

        // Fields 14 and 15 of stat, counted after the name in parentheses.
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");

        if (fields.size() > 13)
            sample.cpuSeconds = (fields[12].getLargeIntValue() + fields[13].getLargeIntValue()) / ticks;

        threads[entry.getFileName().getIntValue()] = sample;
    }

    return threads;
}

inline double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1.0e-9;
}

inline double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1.0e-9;
}

inline double residentMegabytes()
{
    std::ifstream statm ("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return (double)resident * (double)::sysconf (_SC_PAGESIZE) / 1048576.0;
}

//==============================================================================
/** The lesson's four notes, played one after another every few blocks. */
struct LessonNotes
{
    static constexpr int notes[4]{36, 38, 42, 39};
    static constexpr int blocksBetweenNotes = 4;

    static void addFor (juce::int64 block, juce::MidiBuffer& midi)
    {
        if (block % blocksBetweenNotes == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, notes[(block / blocksBetweenNotes) % 4], (juce::uint8)100), 0);

        if (block % blocksBetweenNotes == 2)
            midi.addEvent (juce::MidiMessage::noteOff (1, notes[(block / blocksBetweenNotes) % 4]), 0);
    }
};

//==============================================================================
/** Anything the audio thread renders: a hosted instance or a plain sampler. */
struct RenderTarget
{
    virtual ~RenderTarget() = default;
    virtual void render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) = 0;
    virtual int channels() const = 0;

    std::atomic<double> audioCpuSeconds{0.0};
    std::atomic<double> peak{0.0};
};

struct HostedTarget final : RenderTarget
{
    explicit HostedTarget (std::unique_ptr<juce::AudioPluginInstance> i)
        : instance (std::move (i))
    {
    }

    /** Deleted on any thread, as a host deletes instances from threads of its
        own. The framework's VST3 host wrapper tears an instance down on the
        message thread and then destroys the rest of it on the deleting
        thread, among it a timer that hands queued parameter values to the
        instance's edit controller, already released by then: a timer pass
        on the message thread at that moment calls into the freed controller.
        Holding the message thread's lock keeps the whole deletion in one
        piece; the instance is still deleted by the thread that asked. */
    ~HostedTarget() override
    {
        const juce::MessageManagerLock lock;
        instance.reset();
    }
    void render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        instance->processBlock (buffer, midi);
    }
    int channels() const override { return instance->getTotalNumOutputChannels(); }

    std::unique_ptr<juce::AudioPluginInstance> instance;
};

/** The framework's own sampler with the same four samples: the yardstick. */
struct PlainSampler final : RenderTarget
{
    PlainSampler (const juce::File& sampleFolder, double rate)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const char* files[4]{"kick.wav", "snare.wav", "hat.wav", "clap.wav"};

        for (int i = 0; i < 8; ++i)
            synth.addVoice (new juce::SamplerVoice());

        for (int i = 0; i < 4; ++i)
        {
            std::unique_ptr<juce::AudioFormatReader> reader (
                formats.createReaderFor (sampleFolder.getChildFile (files[i])));

            if (reader == nullptr)
                continue;

            juce::BigInteger note;
            note.setBit (LessonNotes::notes[i]);
            synth.addSound (new juce::SamplerSound (files[i], *reader, note, LessonNotes::notes[i], 0.0, 0.1, 10.0));
        }

        synth.setCurrentPlaybackSampleRate (rate);
    }

    void render (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        synth.renderNextBlock (buffer, midi, 0, buffer.getNumSamples());
    }
    int channels() const override { return 2; }

    juce::Synthesiser synth;
};

//==============================================================================
/** One real-time audio thread rendering every target, each with its own buffer. */
class AudioRoom
{
public:
    AudioRoom (double rateToUse, int blockToUse)
        : rate (rateToUse)
        , block (blockToUse)
    {
    }

    ~AudioRoom() { stop(); }

    void add (std::shared_ptr<RenderTarget> target)
    {
        const std::lock_guard<std::mutex> lock (targetsMutex);
        targets.push_back (std::move (target));
    }

    /** Out of the audio thread's hands once this returns. */
    std::shared_ptr<RenderTarget> take (const RenderTarget* which)
    {
        const std::lock_guard<std::mutex> lock (targetsMutex);

        for (auto t = targets.begin(); t != targets.end(); ++t)
        {
            if (t->get() == which)
            {
                auto taken = *t;
                targets.erase (t);
                return taken;
            }
        }

        return {};
    }

    std::vector<std::shared_ptr<RenderTarget>> takeAll()
    {
        const std::lock_guard<std::mutex> lock (targetsMutex);
        return std::exchange (targets, {});
    }

    void start()
    {
        running = true;
        thread = std::thread ([this] { run(); });
    }

    void stop()
    {
        running = false;

        if (thread.joinable())
            thread.join();
    }

    void setPlaying (bool on) { playing = on; }

    /** Counters of the blocks rendered since the last reset. */
    void resetCounters()
    {
        blocks = 0;
        lateBlocks = 0;
    }

    std::atomic<int> blocks{0}, lateBlocks{0};
    std::atomic<int> audioThreadId{0};

private:
    void run()
    {
        juce::Thread::setCurrentThreadName ("host audio");
        audioThreadId = (int)::gettid();
        const auto period = std::chrono::nanoseconds ((long long)(1.0e9 * block / rate));
        auto due = std::chrono::steady_clock::now();
        juce::int64 count = 0;
        juce::AudioBuffer<float> buffer (16, block);
        juce::MidiBuffer midi;

        while (running)
        {
            std::this_thread::sleep_until (due);

            {
                const std::lock_guard<std::mutex> lock (targetsMutex);

                for (auto& target : targets)
                {
                    buffer.setSize (juce::jmax (2, target->channels()), block, false, false, true);
                    buffer.clear();
                    midi.clear();

                    if (playing)
                        LessonNotes::addFor (count, midi);

                    const auto before = threadCpuSeconds();
                    target->render (buffer, midi);
                    target->audioCpuSeconds = target->audioCpuSeconds + (threadCpuSeconds() - before);
                    target->peak = juce::jmax ((double)target->peak, (double)buffer.getMagnitude (0, block));
                }
            }

            ++count;
            ++blocks;

            // The block was due to leave within one period of its start.
            due += period;

            if (std::chrono::steady_clock::now() > due)
            {
                ++lateBlocks;
                due = std::chrono::steady_clock::now();
            }
        }
    }

    const double rate;
    const int block;
    std::mutex targetsMutex;
    std::vector<std::shared_ptr<RenderTarget>> targets;
    std::atomic<bool> running{false}, playing{false};
    std::thread thread;
};

//==============================================================================
/** The built plug-in's description, found by the host's scan of its bundle. */
inline std::unique_ptr<juce::PluginDescription> describeBundle (juce::VST3PluginFormat& format,
                                                                const juce::File& binary)
{
    // <bundle>/Contents/x86_64-linux/KLOM.so
    const auto bundle = binary.getParentDirectory().getParentDirectory().getParentDirectory();
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());

    if (found.size() != 1)
        return nullptr;

    return std::make_unique<juce::PluginDescription> (*found[0]);
}

inline std::shared_ptr<HostedTarget> loadInstance (juce::VST3PluginFormat& format,
                                                   const juce::PluginDescription& description, double rate, int block)
{
    juce::String error;
    auto instance = format.createInstanceFromDescription (description, rate, block, error);

    if (instance == nullptr)
        return nullptr;

    instance->prepareToPlay (rate, block);
    return std::make_shared<HostedTarget> (std::move (instance));
}

/** Whole trees sent and asked for, as the instances' synchronisers summed
    them up in the process's diagnostics log (one line a second at most). */
struct SyncLogCounts
{
    int wholeTrees = 0;
    int requests = 0;
};

inline SyncLogCounts countSyncLines (const juce::File& dataHome)
{
    SyncLogCounts counts;

    for (const auto& file : dataHome.findChildFiles (juce::File::findFiles, true, "*.log"))
    {
        juce::StringArray lines;
        file.readLines (lines);

        for (const auto& line : lines)
        {
            if (!line.contains ("ValueTreeSynchroniser: ") || !line.contains (" whole trees sent ("))
                continue;

            const auto sent = line.upToFirstOccurrenceOf (" whole trees sent (", false, false);
            counts.wholeTrees += sent.fromLastOccurrenceOf (" ", false, false).getIntValue();
            counts.requests += line.fromFirstOccurrenceOf ("), ", false, false).getIntValue();
        }
    }

    return counts;
}

} // namespace vq_test
