#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/diagnostics/SystemDescription.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace vq_networking
{

namespace
{
    constexpr const char* settingFileSuffix = " diagnostics setting.txt";
    constexpr const char* enabledText = "enabled";
    constexpr const char* disabledText = "disabled";
    constexpr const char* logFullNotice = "  (log full: nothing more is written until the next launch)\n";

    // " ????-??-?? ??-??-??*.log" after the name (escaped so no trigraph is read).
    constexpr const char* logFileWildcard = " \?\?\?\?-\?\?-\?\? \?\?-\?\?-\?\?*.log";

    constexpr int settingUnknown = -1;
    constexpr int settingOff = 0;
    constexpr int settingOn = 1;

    // Appends the text's UTF-8 bytes through a descriptor of its own, so no
    // file stays open between lines. True only when every byte reached the
    // file. The bytes are the system's once written, and survive a crash of
    // the program; they are not synced to the disk: the framework's flush
    // syncs, and a sync a line held the message thread on the disk, the
    // longer the busier or slower the disk.
    bool appendToFile (const juce::File& file, const juce::String& text)
    {
        const auto descriptor =
            ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);

        if (descriptor < 0)
            return false;

        const auto* bytes = text.toRawUTF8();
        const auto size = text.getNumBytesAsUTF8();
        size_t written = 0;
        bool complete = true;

        while (written < size)
        {
            const auto result = ::write (descriptor, bytes + written, size - written);

            if (result < 0 && errno == EINTR)
                continue;

            if (result <= 0)
            {
                complete = false;
                break;
            }

            written += (size_t)result;
        }

        return ::close (descriptor) == 0 && complete;
    }

    juce::int64 utf8Size (const juce::String& text) { return (juce::int64)text.getNumBytesAsUTF8(); }

    bool isControlCharacter (juce::juce_wchar c)
    {
        return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
    }
} // namespace

// The log's own state, made by the first initialise. Guarded by Home::lock.
struct Diagnostics::State
{
    juce::String name;
    juce::File folder;
    juce::File logFile;
    juce::int64 bytesWritten = 0;
    bool logFull = false;
};

/** Where the state lives. The lock, the setting and the pointer are
    constant-initialised and never destroyed, so any thread and any static
    object may call in at any time. The state itself is freed when the statics
    of the program, or of a host's copy of the plug-in's module, are destroyed:
    a host that unloads the module and loads it again must not keep the old
    copy's state. A line logged after that, while the process ends, is dropped. */
struct Diagnostics::Home
{
    static inline std::mutex lock;
    static inline State* state = nullptr; // under lock; null before initialise
    static inline bool ended = false;     // under lock: the statics are being destroyed

    // Read without the lock by isEnabled and the first step of log.
    static inline std::atomic<int> enabledSetting{settingUnknown};

    struct End
    {
        ~End()
        {
            const std::lock_guard<std::mutex> guard (lock);
            delete state;
            state = nullptr;
            ended = true;
        }
    };

    static inline End end;
};

juce::File Diagnostics::settingFile (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile (name + settingFileSuffix);
}

juce::Array<juce::File> Diagnostics::findLogFiles (const State& state)
{
    if (!state.folder.isDirectory())
        return {};

    // The blank after the name keeps another program's logs out, whatever its name
    // begins with; '*' also takes the "_2" forms of runs started in one second.
    auto files = state.folder.findChildFiles (juce::File::findFiles, false, state.name + logFileWildcard);

    // The stamp sorts like the time, so descending names are newest first.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName().compare (b.getFileName()) > 0; });

    return files;
}

juce::File Diagnostics::chooseNewLogFile (const State& state, juce::Time startTime)
{
    // The stem ends in a digit, so a plain underscore keeps the numbers apart.
    const auto stem = state.name + " " + startTime.formatted ("%Y-%m-%d %H-%M-%S");
    auto file = state.folder.getChildFile (stem + ".log");

    for (int number = 2; file.exists(); ++number)
        file = state.folder.getChildFile (stem + "_" + juce::String (number) + ".log");

    return file;
}

juce::String Diagnostics::timestamp (juce::Time time)
{
    return time.formatted ("%Y-%m-%d %H:%M:%S.") + juce::String (time.getMilliseconds()).paddedLeft ('0', 3);
}

juce::String Diagnostics::sanitise (const juce::String& outsideText)
{
    juce::String result;
    result.preallocateBytes (outsideText.getNumBytesAsUTF8());

    for (auto p = outsideText.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        result += isControlCharacter (c) ? juce::juce_wchar ('?') : c;
    }

    return result;
}

void Diagnostics::initialise (const juce::String& name, const juce::File& folder)
{
    const std::lock_guard<std::mutex> lock (Home::lock);

    if (Home::state != nullptr || Home::ended)
        return;

    Home::state = new State();
    auto& state = *Home::state;
    state.name = name;
    state.folder = folder;

    folder.createDirectory();

    const auto setting = settingFile (folder, name).loadFileAsString().trim();
    Home::enabledSetting.exchange (setting == enabledText    ? settingOn
                                   : setting == disabledText ? settingOff
                                                             : settingUnknown);

    // Pruning runs whatever the setting: logs left from an earlier run with
    // collection on must not pile up while it is off.
    const auto now = juce::Time::currentTimeMillis();
    const auto files = findLogFiles (state);

    for (int i = 0; i < files.size(); ++i)
    {
        const auto& file = files.getReference (i);

        if (i >= maxEarlierLogs || file.getLastModificationTime().toMilliseconds() < now - maxEarlierLogAgeMs)
            file.deleteFile();
    }
}

void Diagnostics::log (const juce::String& message)
{
    if (Home::enabledSetting.load() == settingOff)
        return;

    const std::lock_guard<std::mutex> lock (Home::lock);

    if (Home::state == nullptr || Home::state->logFull)
        return;

    auto& state = *Home::state;

    // Header, line and notice of one call carry the same time.
    const auto now = juce::Time::getCurrentTime();
    const auto stamp = timestamp (now);

    if (state.logFile == juce::File())
    {
        state.folder.createDirectory();
        state.logFile = chooseNewLogFile (state, now);
        state.bytesWritten = 0;

        const auto header = state.name + " diagnostics log, started " + stamp + "\n" +
                            juce::SystemStats::getOperatingSystemName() + ", " + SystemDescription::describeDevice() +
                            "\n\n";

        if (appendToFile (state.logFile, header))
            state.bytesWritten += utf8Size (header);
    }

    auto line = stamp + "  " + message.trimEnd() + "\n";

    if (state.bytesWritten + utf8Size (line) > maxLogFileBytes)
    {
        line = stamp + logFullNotice;
        state.logFull = true;
    }

    if (appendToFile (state.logFile, line))
        state.bytesWritten += utf8Size (line);
}

bool Diagnostics::isEnabled() { return Home::enabledSetting.load() != settingOff; }

void Diagnostics::setEnabled (bool on)
{
    const std::lock_guard<std::mutex> lock (Home::lock);

    Home::enabledSetting.exchange (on ? settingOn : settingOff);

    if (Home::state == nullptr)
        return;

    auto& state = *Home::state;
    state.folder.createDirectory();
    settingFile (state.folder, state.name).replaceWithText (on ? enabledText : disabledText, false, false, "\n");

    if (on)
        return;

    for (const auto& file : findLogFiles (state))
        file.deleteFile();

    state.logFile = juce::File();
    state.bytesWritten = 0;
    state.logFull = false;
}

juce::Array<juce::File> Diagnostics::getLogFiles()
{
    const std::lock_guard<std::mutex> lock (Home::lock);

    if (Home::state == nullptr)
        return {};

    return findLogFiles (*Home::state);
}

std::optional<juce::File> Diagnostics::getLogFolder()
{
    const std::lock_guard<std::mutex> lock (Home::lock);

    if (Home::state == nullptr)
        return std::nullopt;

    return Home::state->folder;
}

} // namespace vq_networking
