#include "plugin/editor/tracing/TimingTrace.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace klom::ui
{
/** The stream is a C stream with a buffer of its own: a flush hands the
    lines to the system (they are then on disk for every reader) without the
    sync to the device that juce::FileOutputStream::flush adds, which would
    cost more than the line. */
struct TimingRecord
{
    struct Closer
    {
        void operator() (std::FILE* file) const { std::fclose (file); }
    };

    // The buffer is declared first so that it outlives the stream: closing the
    // stream at exit writes its last lines out of this buffer.
    std::unique_ptr<char[]> buffer;
    std::unique_ptr<std::FILE, Closer> stream;
    double startTime = 0.0;
    int lines = 0;
};

namespace
{
    constexpr size_t streamBufferSize = 32768;
    constexpr int linesPerFlush = 64;

    /** Lives until the process exits, when the stream's last lines are written. */
    TimingRecord& theRecord()
    {
        static TimingRecord record{nullptr, nullptr, timingNow(), 0};
        return record;
    }
} // namespace

double timingNow() { return juce::Time::getMillisecondCounterHiRes(); }

double timingStartOf (const TimingRecord& record) { return record.startTime; }

TimingRecord* timingScopeOpen()
{
    const auto* path = std::getenv ("KLOM_UI_TIMING");

    if (path == nullptr || *path == 0)
        return nullptr;

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path)));
    auto& record = theRecord();

    // Each run starts a fresh trace. The path is the developer's own setting,
    // so whatever it names is replaced.
    file.deleteFile();
    std::unique_ptr<std::FILE, TimingRecord::Closer> stream (std::fopen (file.getFullPathName().toRawUTF8(), "w"));

    if (stream == nullptr)
        return nullptr;

    auto buffer = std::make_unique<char[]> (streamBufferSize);
    std::setvbuf (stream.get(), buffer.get(), _IOFBF, streamBufferSize);
    record.stream = std::move (stream);
    record.buffer = std::move (buffer);
    return &record;
}

void timingWriteLine (TimingRecord& record, const char* name, double start, double end)
{
    if (record.stream == nullptr)
        return;

    char line[512];
    const auto length =
        std::snprintf (line, sizeof (line), "%.1f %s %.3f\n", start - record.startTime, name, end - start);

    if (length > 0)
        std::fwrite (line, 1, juce::jmin ((size_t)length, sizeof (line) - 1), record.stream.get());

    if (++record.lines >= linesPerFlush)
    {
        std::fflush (record.stream.get());
        record.lines = 0;
    }
}

void timingScopeEnd (const TimingScope& scope)
{
    if (scope.record != nullptr)
        timingWriteLine (*scope.record, scope.name, scope.start, timingNow());
}
} // namespace klom::ui
