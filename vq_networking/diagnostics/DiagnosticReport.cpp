#include "vq_networking/diagnostics/DiagnosticReport.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace vq_networking
{

namespace
{
    constexpr int compressionLevel = 9;

    // The framework's ZIP builder stores the seconds where the format wants them
    // halved, so seconds above 31 spill into the minutes. Given the halved
    // seconds, it stores the real time (to the format's two seconds).
    juce::Time forZipHeader (juce::Time time)
    {
        return juce::Time (time.getYear(), time.getMonth(), time.getDayOfMonth(), time.getHours(), time.getMinutes(),
                           time.getSeconds() / 2, 0, true);
    }
} // namespace

bool DiagnosticReport::NameOrder::operator() (const juce::String& a, const juce::String& b) const noexcept
{
    // UTF-8 byte order is code point order; strcmp compares unsigned bytes.
    return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) < 0;
}

void DiagnosticReport::add (const juce::String& name, const juce::String& text) { entries[name] = Entry{text, {}}; }

void DiagnosticReport::addFile (const juce::String& name, const juce::File& file) { entries[name] = Entry{{}, file}; }

juce::StringArray DiagnosticReport::getEntryNames() const
{
    juce::StringArray names;

    for (const auto& entry : entries)
        names.add (entry.first);

    return names;
}

bool DiagnosticReport::writeArchive (const juce::File& target, juce::Time textTime) const
{
    juce::ZipFile::Builder builder;

    for (const auto& [name, entry] : entries)
    {
        if (entry.file.getFullPathName().isNotEmpty())
        {
            // A log deleted since it was listed is simply left out.
            if (!entry.file.existsAsFile())
                continue;

            if (auto stream = entry.file.createInputStream())
                builder.addEntry (stream.release(), compressionLevel, name,
                                  forZipHeader (entry.file.getLastModificationTime()));
        }
        else
        {
            const auto utf8 = entry.text.toUTF8();
            builder.addEntry (new juce::MemoryInputStream (utf8.getAddress(), entry.text.getNumBytesAsUTF8(), true),
                              compressionLevel, name, forZipHeader (textTime));
        }
    }

    // In the target's folder, so that the final move is a rename on one volume.
    juce::TemporaryFile temporary (target);

    {
        juce::FileOutputStream out (temporary.getFile());

        if (out.failedToOpen())
            return false;

        if (!builder.writeToStream (out, nullptr))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // rename() replaces the target in one step; the framework's move would
    // delete the target first and could lose it if the move then failed.
    std::error_code error;
    std::filesystem::rename (temporary.getFile().getFullPathName().toStdString(),
                             target.getFullPathName().toStdString(), error);
    return !error;
}

} // namespace vq_networking
