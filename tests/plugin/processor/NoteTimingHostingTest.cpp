#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ScopedEnvironment.h"
#include "TestSupport.h"

// Where notes sound, measured as a host hears the plug-in: the built VST3
// bundle loaded through JUCE's hosting, a kit whose sample is a constant level
// from its first sample (so a note's onset is its first non-zero sample, and a
// note-off with no release its first zero), MIDI at chosen samples of host
// blocks of several sizes.

namespace
{
constexpr double rate = 48000.0;
constexpr int latency = 32;
constexpr int plainNote = 36;    // pad 0: plays sound note 60
constexpr int makeNoteNote = 38; // pad 1: a make-note of 250 ms on sound note 62
constexpr int makeNoteSamples = 12000;
constexpr int quantizedNote = 40; // pad 2: plays sound note 64 through a pipeline with a sixteenth-note QUANTIZER
constexpr int sixteenth = 6000;   // at 120 bpm

juce::File bundle()
{
    // <bundle>/Contents/x86_64-linux/KLOM.so
    return juce::File (KLOM_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

void setPluginText (juce::AudioPluginInstance& instance, const juce::String& text)
{
    juce::MemoryBlock chunk (text.toRawUTF8(), text.getNumBytesAsUTF8());
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (state, wrapped);
    instance.setStateInformation (wrapped.getData(), (int)wrapped.getSize());
}

juce::File writeConstantWav (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    juce::AudioBuffer<float> buffer (2, (int)rate);

    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, buffer.getNumSamples());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

juce::String soundXml (int soundId, const juce::File& sample, int note)
{
    return "<SOUND soundId=\"" + juce::String (soundId) + "\" name=\"Click\" samplePath=\"" + sample.getFullPathName() +
           "\" minNote=\"" + juce::String (note) + "\" maxNote=\"" + juce::String (note) + "\" playbackRootNote=\"" +
           juce::String (note) +
           "\" gainAttack=\"0.0\" gainDecay=\"0.0\" gainSustain=\"1.0\" gainRelease=\"0.0\" gainEnvTrigger=\"0\"/>";
}

/** A saved state whose own element holds one instrument with two pads: a
    plain note, and a make-note sent from an action to the pad's note node;
    and a second instrument whose pad's notes pass a QUANTIZER of sixteenths. */
juce::String stateText (const juce::File& sample)
{
    const auto uuid = juce::Uuid().toString();
    const juce::String plugin =
        "<PLUGIN pluginId=\"0\" peerUuid=\"" + uuid +
        "\"><GROUP groupId=\"0\" zOrder=\"0\">"
        "<PAD widgetId=\"0\" x=\"0.1\" y=\"0.1\" width=\"0.2\" height=\"0.2\">"
        "<TOUCH pipelineId=\"0\" note=\"" +
        juce::String (plainNote) +
        "\"><NOTE note=\"60\" velocity=\"100\"/></TOUCH></PAD>"
        "<PAD widgetId=\"1\" x=\"0.4\" y=\"0.1\" width=\"0.2\" height=\"0.2\">"
        "<TOUCH pipelineId=\"2\" note=\"" +
        juce::String (makeNoteNote) +
        "\"><ACTION passthru=\"0\"><SEND on=\"note-on\" destination=\"pipeline:2:2\" message=\"make-note\">"
        "<ARG type=\"i\" value=\"@velocity\"/><ARG type=\"i\" value=\"@samplePosition\"/>"
        "<ARG type=\"i\" value=\"250\"/></SEND></ACTION>"
        "<NOTE note=\"62\" velocity=\"100\"/></TOUCH></PAD>"
        "<PIPELINE pipelineId=\"1\"><SOUND_SOURCE id=\"inst_1\" name=\"Click\"><KIT>" +
        soundXml (1, sample, 60) + soundXml (2, sample, 62) +
        "</KIT></SOUND_SOURCE></PIPELINE></GROUP>"
        "<GROUP groupId=\"1\" zOrder=\"1\">"
        "<PAD widgetId=\"2\" x=\"0.7\" y=\"0.1\" width=\"0.2\" height=\"0.2\">"
        "<TOUCH pipelineId=\"3\" note=\"" +
        juce::String (quantizedNote) +
        "\"><NOTE note=\"64\" velocity=\"100\"/></TOUCH></PAD>"
        "<PIPELINE pipelineId=\"4\"><QUANTIZER grid=\"16\" quantizeCc=\"0\" quantizeNoteOff=\"0\"/>"
        "<SOUND_SOURCE id=\"inst_2\" name=\"Quantized\"><KIT>" +
        soundXml (3, sample, 64) + "</KIT></SOUND_SOURCE></PIPELINE></GROUP></PLUGIN>";

    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KLOM><SYSTEMIC_PROCESSOR peerUuid=\"" + uuid +
           "\" room=\"1\"><VT_SYNC_STATE><STATE><MAP><TOUCHFIELD>" + plugin +
           "</TOUCHFIELD></MAP></STATE></VT_SYNC_STATE></SYSTEMIC_PROCESSOR></KLOM>";
}

struct TimedEvent
{
    int time = 0;
    juce::MidiMessage message;
};

TimedEvent on (int time, int note) { return {time, juce::MidiMessage::noteOn (1, note, (juce::uint8)100)}; }
TimedEvent off (int time, int note) { return {time, juce::MidiMessage::noteOff (1, note)}; }

/** A host's transport rolling at 120 bpm from the first sample of a render. */
struct RollingTransport : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo position;
        position.setBpm (120.0);
        position.setTimeSignature (TimeSignature{4, 4});
        position.setIsPlaying (true);
        const auto at = time + offset;
        position.setTimeInSamples (at);
        position.setTimeInSeconds ((double)at / rate);
        position.setPpqPosition ((double)at / rate * 2.0);
        return position;
    }

    juce::int64 time = 0;
    // Where the host says a block is, against where it falls in the render:
    // a host that offsets its play head by the latency it compensates.
    juce::int64 offset = 0;
};

/** The instruments loaded in a hosted instance; rendered in host blocks of any size. */
struct TimedHost
{
    vq_test::TemporaryFolder temp{"klom-note-timing"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", (temp / "shared").getFullPathName().toRawUTF8()};
    juce::VST3PluginFormat format;
    RollingTransport transport; // the instance's play head once rollTransport is called
    std::unique_ptr<juce::AudioPluginInstance> instance;
    int blockSize = 0;

    TimedHost()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle().getFullPathName());

        if (found.size() != 1)
            return;

        juce::String error;
        instance = format.createInstanceFromDescription (*found[0], rate, 512, error);

        if (instance == nullptr)
            return;

        prepare (512);
        setPluginText (*instance, stateText (writeConstantWav (temp / "samples/click.wav")));
    }

    ~TimedHost()
    {
        if (instance != nullptr)
            instance->releaseResources();
    }

    void prepare (int newBlockSize)
    {
        if (blockSize != 0)
            instance->releaseResources();

        blockSize = newBlockSize;
        instance->prepareToPlay (rate, blockSize);
    }

    void rollTransport() { instance->setPlayHead (&transport); }

    /** Channel 0 of `length` samples rendered in host blocks of the prepared
        size, with each event in the block that holds its time. A first block
        of `firstBlock` samples (when above 0) shifts every later block. */
    std::vector<float> render (const std::vector<TimedEvent>& events, int length, int firstBlock = 0)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (instance->getTotalNumOutputChannels(), blockSize);
        juce::MidiBuffer midi;

        for (int start = 0; start < length;)
        {
            const int n = start == 0 && firstBlock > 0 ? std::min (firstBlock, blockSize) : blockSize;
            buffer.setSize (buffer.getNumChannels(), n, false, false, true);
            buffer.clear();
            midi.clear();

            for (const auto& event : events)
                if (event.time >= start && event.time < start + n)
                    midi.addEvent (event.message, event.time - start);

            transport.time = start;
            instance->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);
            start += n;
        }

        out.resize ((size_t)length);
        return out;
    }

    /** Pumps the message loop until a note of pad 0 sounds (the session is
        established and the kit loaded), and one of the quantized pad, then
        lets them end. */
    bool waitUntilPlaying()
    {
        return waitUntilSounding (plainNote, 4096) && waitUntilSounding (quantizedNote, 2 * sixteenth + 4096);
    }

    bool waitUntilSounding (int note, int length)
    {
        for (const auto started = juce::Time::getMillisecondCounter();
             juce::Time::getMillisecondCounter() - started < 30000;)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
            const auto out = render ({on (0, note), off (length / 2, note)}, length);

            if (std::any_of (out.begin(), out.end(), [] (float v) { return v != 0.0f; }))
                return true;
        }

        return false;
    }
};

bool sounds (float value) { return std::abs (value) > 1.0e-6f; }

/** The first sample at which `out` differs from `reference`, or -1. */
int firstDifference (const std::vector<float>& out, const std::vector<float>& reference)
{
    for (size_t i = 0; i < out.size() && i < reference.size(); ++i)
        if (out[i] != reference[i])
            return (int)i;

    return out.size() == reference.size() ? -1 : (int)std::min (out.size(), reference.size());
}

/** Describes where the output first changes from silent to sounding (or back)
    around the expected sample: "ok" when exactly there. */
std::string edgeAt (const std::vector<float>& out, int expected, bool rising)
{
    if (expected < 1 || expected >= (int)out.size())
        return "outside the render";

    const auto before = sounds (out[(size_t)expected - 1]);
    const auto at = sounds (out[(size_t)expected]);

    if (before != rising && at == rising)
        return "ok";

    for (int d = 1; d < 4096; ++d)
        for (const int candidate : {expected - d, expected + d})
            if (candidate >= 1 && candidate < (int)out.size() && sounds (out[(size_t)candidate - 1]) != rising &&
                sounds (out[(size_t)candidate]) == rising)
                return "at " + std::to_string (candidate) + " (" + std::to_string (candidate - expected) + ")";

    return "nowhere near";
}
} // namespace

TEST (NoteTimingHosting, NotesAndReleasesSoundOnTheirSamplePlusTheLatencyForEveryHostBlockSize)
{
    TimedHost host;
    ASSERT_NE (host.instance, nullptr);
    ASSERT_TRUE (host.waitUntilPlaying());
    ASSERT_EQ (host.instance->getLatencySamples(), latency);

    for (const int blockSize : {64, 100, 512, 1024})
    {
        SCOPED_TRACE ("host blocks of " + std::to_string (blockSize));
        host.prepare (blockSize);
        const int b = blockSize;

        // Notes at the first and the last sample of a block and in between;
        // each note-off well before the next note.
        const std::vector<TimedEvent> events{on (4 * b, plainNote),
                                             off (6 * b + b - 1, plainNote),
                                             on (11 * b - 1, plainNote),
                                             off (13 * b + 37 % b, plainNote),
                                             on (16 * b + 3 * b / 7, plainNote),
                                             off (18 * b, plainNote),
                                             on (20 * b + 13, plainNote),
                                             off (20 * b + 13 + 250, plainNote)};
        const auto out = host.render (events, 22 * b + 1024);

        for (const auto& event : events)
            EXPECT_EQ (edgeAt (out, event.time + latency, event.message.isNoteOn()), "ok")
                << (event.message.isNoteOn() ? "note-on" : "note-off") << " at " << event.time << ", offset "
                << event.time % b;
    }
}

TEST (NoteTimingHosting, AGatedNoteShorterThanTheEnginesSubBlockSoundsForItsLength)
{
    TimedHost host;
    ASSERT_NE (host.instance, nullptr);
    ASSERT_TRUE (host.waitUntilPlaying());
    host.prepare (512);

    // Note-ons at several places of a 32-sample block, each held from one
    // sample to nearly a block: every one starts and ends on its own samples.
    struct Case
    {
        int noteOn, length;
    };

    const Case cases[] = {{3200, 1}, {4803, 5}, {6417, 7}, {8010, 20}, {9600, 31}, {11230, 2}};
    std::vector<TimedEvent> events;

    for (const auto& c : cases)
    {
        events.push_back (on (c.noteOn, plainNote));
        events.push_back (off (c.noteOn + c.length, plainNote));
    }

    const auto out = host.render (events, 12800);

    for (const auto& c : cases)
    {
        EXPECT_EQ (edgeAt (out, c.noteOn + latency, true), "ok") << "note-on at " << c.noteOn;
        EXPECT_EQ (edgeAt (out, c.noteOn + c.length + latency, false), "ok")
            << "note-off " << c.length << " samples after " << c.noteOn;
    }
}

TEST (NoteTimingHosting, AMakeNotesNoteOffLandsOnItsComputedSampleInALaterHostBlock)
{
    TimedHost host;
    ASSERT_NE (host.instance, nullptr);
    ASSERT_TRUE (host.waitUntilPlaying());

    for (const int blockSize : {100, 512})
    {
        SCOPED_TRACE ("host blocks of " + std::to_string (blockSize));
        host.prepare (blockSize);

        const int start = 3 * blockSize + 71;
        const auto out =
            host.render ({on (start, makeNoteNote), off (start + 10, makeNoteNote)}, start + makeNoteSamples + 2048);

        EXPECT_EQ (edgeAt (out, start + latency, true), "ok");
        // The pad's own note-off does not end it: the make-note's does, many blocks on.
        EXPECT_EQ (edgeAt (out, start + makeNoteSamples + latency, false), "ok");
        EXPECT_GT ((start + makeNoteSamples) / blockSize, start / blockSize + 1);
    }
}

TEST (NoteTimingHosting, TheSameMidiRendersIdenticallyInEveryHostBlockSize)
{
    TimedHost host;
    ASSERT_NE (host.instance, nullptr);
    ASSERT_TRUE (host.waitUntilPlaying());

    const std::vector<TimedEvent> events{on (1000, plainNote),     off (4321, plainNote), on (5003, makeNoteNote),
                                         off (5100, makeNoteNote), on (7777, plainNote),  off (9001, plainNote),
                                         on (9050, plainNote),     off (9051, plainNote), on (30000, plainNote),
                                         off (30031, plainNote)};
    constexpr int length = 32768;

    host.prepare (512);
    const auto reference = host.render (events, length);
    ASSERT_EQ (edgeAt (reference, 1000 + latency, true), "ok");
    ASSERT_EQ (edgeAt (reference, 5003 + makeNoteSamples + latency, false), "ok");

    for (const int blockSize : {64, 100, 1024, 512})
    {
        SCOPED_TRACE ("host blocks of " + std::to_string (blockSize));
        host.prepare (blockSize);
        const auto out = host.render (events, length);

        EXPECT_EQ (firstDifference (out, reference), -1) << "first differing sample";
    }
}

namespace
{
/** A quantized note and its note-off, and where each should be heard. */
struct QuantizedNote
{
    int noteOn = 0;
    int noteOff = 0;
    int line = 0; // the grid line the note-on moves to

    std::vector<TimedEvent> events() const { return {on (noteOn, quantizedNote), off (noteOff, quantizedNote)}; }
};

std::vector<TimedEvent> eventsOf (const std::vector<QuantizedNote>& notes)
{
    std::vector<TimedEvent> events;

    for (const auto& note : notes)
        for (const auto& event : note.events())
            events.push_back (event);

    return events;
}

/** Each note starts on its line plus the latency, and its note-off keeps the
    length it was held. */
void expectOnTheirLines (const std::vector<float>& out, const std::vector<QuantizedNote>& notes)
{
    for (const auto& note : notes)
    {
        EXPECT_EQ (edgeAt (out, note.line + latency, true), "ok") << "note-on at " << note.noteOn;
        EXPECT_EQ (edgeAt (out, note.line + (note.noteOff - note.noteOn) + latency, false), "ok")
            << "note-off at " << note.noteOff;
    }
}

/** Rendered in host blocks of 512, 64, 100 and 1024: the notes sound on their
    lines in each, and every render is the same as the first, sample for sample. */
void expectOnTheirLinesInEveryHostBlockSize (TimedHost& host, const std::vector<QuantizedNote>& notes, int length)
{
    const auto events = eventsOf (notes);
    std::vector<float> reference;

    for (const int blockSize : {512, 64, 100, 1024})
    {
        SCOPED_TRACE ("host blocks of " + std::to_string (blockSize));
        host.prepare (blockSize);
        const auto out = host.render (events, length);
        expectOnTheirLines (out, notes);

        if (reference.empty())
            reference = out;
        else
            EXPECT_EQ (firstDifference (out, reference), -1) << "first differing sample against blocks of 512";
    }
}
} // namespace

TEST (NoteTimingHosting, QuantizedNotesSoundOnTheHostsGridLinePlusTheLatencyForEveryHostBlockSize)
{
    TimedHost host;
    ASSERT_NE (host.instance, nullptr);
    ASSERT_TRUE (host.waitUntilPlaying());
    host.rollTransport();

    // The transport rolls from sample 0 at 120 bpm: the lines fall every 6000 samples.
    const std::vector<QuantizedNote> notes{{48300, 49300, 54000},  // between lines: to the next one
                                           {66000, 66750, 66000},  // on a line: stays
                                           {77990, 78400, 78000},  // just before a line
                                           {84001, 84500, 90000}}; // just after one
    expectOnTheirLinesInEveryHostBlockSize (host, notes, 96000);
}

TEST (NoteTimingHosting, WithoutAHostTransportTheInstancesOwnClockDrivesTheGridForEveryHostBlockSize)
{
    TimedHost host;
    ASSERT_NE (host.instance, nullptr);
    ASSERT_TRUE (host.waitUntilPlaying());

    // The own clock has counted on through the renders so far: a note at the
    // first sample finds where its lines fall. A render of a whole number of
    // sixteenths, in blocks that divide it, leaves them there for the next.
    constexpr int length = 384000; // 64 sixteenths; a multiple of 64, 100, 512 and 1024
    host.prepare (512);
    const auto probe = host.render ({on (0, quantizedNote), off (1000, quantizedNote)}, length);
    const auto onset = std::find_if (probe.begin() + 1, probe.end(), sounds);
    ASSERT_NE (onset, probe.end());
    const int phase = ((int)(onset - probe.begin()) - latency) % sixteenth;

    const std::vector<QuantizedNote> notes{
        {phase + 8 * sixteenth - 2500, phase + 8 * sixteenth - 2100, phase + 8 * sixteenth},
        {phase + 12 * sixteenth, phase + 12 * sixteenth + 700, phase + 12 * sixteenth},
        {phase + 20 * sixteenth + 1, phase + 20 * sixteenth + 301, phase + 21 * sixteenth}};
    expectOnTheirLinesInEveryHostBlockSize (host, notes, length);
}

TEST (NoteTimingHosting, QuantizedNotesKeepTheirSamplesWhereverTheHostsBlocksFallAndWhereverItsPlayHeadStands)
{
    TimedHost host;
    ASSERT_NE (host.instance, nullptr);
    ASSERT_TRUE (host.waitUntilPlaying());
    host.rollTransport();

    // A play head `offset` samples ahead of the render puts every grid line
    // that many samples earlier in it; the notes follow their lines exactly,
    // whether the host's blocks start at the render's first sample or 16 or
    // 48 later.
    for (const int offset : {0, latency, 16, -latency})
        for (const int firstBlock : {0, 16, 48})
            for (const int blockSize : {512, 100})
            {
                SCOPED_TRACE ("play head " + std::to_string (offset) + " ahead, first block of " +
                              std::to_string (firstBlock) + ", then blocks of " + std::to_string (blockSize));
                host.prepare (blockSize);
                host.transport.offset = offset;
                const int d = offset;
                const std::vector<QuantizedNote> notes{{48300 - d, 49300 - d, 54000 - d},
                                                       {66000 - d, 66750 - d, 66000 - d},
                                                       {77990 - d, 78400 - d, 78000 - d},
                                                       {84001 - d, 84500 - d, 90000 - d}};
                // And a plain note beside them, which no grid moves.
                auto events = eventsOf (notes);
                events.push_back (on (30011, plainNote));
                events.push_back (off (30500, plainNote));
                const auto out = host.render (events, 96000, firstBlock);
                expectOnTheirLines (out, notes);
                EXPECT_EQ (edgeAt (out, 30011 + latency, true), "ok");
                EXPECT_EQ (edgeAt (out, 30500 + latency, false), "ok");
            }

    host.transport.offset = 0;
}
