#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace vq_networking
{

/** The named entries of one diagnostic report, written as one ZIP archive.
    Filled on the message thread; it has no lock of its own. */
class DiagnosticReport
{
public:
    /** A file entry (non-empty `file`) stands for a copy of that file made when
        the archive is written; otherwise `text` is the content, as UTF-8. */
    struct Entry
    {
        juce::String text;
        juce::File file;
    };

    /** Entry names compare by code point, case-sensitive: the archive order. */
    struct NameOrder
    {
        bool operator() (const juce::String& a, const juce::String& b) const noexcept;
    };

    using Entries = std::map<juce::String, Entry, NameOrder>;

    /** Sets the entry (an archive path such as "network/peers.txt") to a text;
        a later add of the same name wins. */
    void add (const juce::String& name, const juce::String& text);

    /** Sets the entry to a copy of a file, read when the archive is written. */
    void addFile (const juce::String& name, const juce::File& file);

    const Entries& getEntries() const noexcept { return entries; }
    juce::StringArray getEntryNames() const;

    /** Writes the archive: every entry deflated at level 9, in entry order, text
        entries stamped with `textTime`, file entries with their own time and
        their bytes as they are now. A file entry whose file has gone (or is a
        folder) is left out.

        The archive is written beside the target under a temporary name and
        moved over the target only when complete, so a failed save leaves an
        earlier file at the target untouched. Returns false on any failure. */
    bool writeArchive (const juce::File& target, juce::Time textTime) const;

private:
    Entries entries;
};

} // namespace vq_networking
