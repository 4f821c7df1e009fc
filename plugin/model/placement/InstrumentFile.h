#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <unordered_map>
#include <vector>

/** Instrument trees and the "*.instrument.xml" files that hold them: reading
    one, and listing the usable files of a folder through a per-file cache. */
namespace klom::instrument_file
{
/** A point in map units. */
struct Vec2
{
    float x = 0.0f;
    float y = 0.0f;
};

/** What an instrument tree holds: its group and the hints of its layout. */
struct Contents
{
    bool ok = false;
    int version = 0;
    juce::String name, type, colour;
    juce::String origin = "center";
    Vec2 anchor, bounds, padRef;
    bool hasAnchor = false, hasBounds = false, hasPadRef = false;
    /** A detached deep copy of the tree's `GROUP`; invalid when not ok. */
    juce::ValueTree group;
};

/** One line of the instrument library. */
struct Entry
{
    juce::String file;
    juce::String name, type, colour;
    int padCount = 0;

    bool operator== (const Entry&) const = default;
};

/** What the listing remembers of one file, so that unchanged files are not read again. */
struct CacheRecord
{
    juce::int64 timeMs = 0;
    juce::int64 size = -1;
    bool ok = false;
    Entry entry;
};

/** Records by full path, compared exactly. */
using FileCache = std::unordered_map<juce::String, CacheRecord>;

/** Reads a point text: two numbers separated by a blank, x first. False
    (and the point (0, 0)) when the text is empty or has no blank. */
bool readPoint (const juce::String& text, Vec2& point);

/** Reads a `KLOM_INSTRUMENT` tree held in memory; the tree is not changed.
    Not ok for another root or without a `GROUP`. */
Contents parse (const juce::ValueTree& instrument);

/** Reads an instrument file (through the guarded XML reader) and parses it.
    The group arrives without its links: no output bus, no cut lists, no choke
    sends. Not ok when the file is missing or broken. */
Contents read (const juce::File& file);

/** What a listing shows of an instrument file, read from its parsed elements
    without building the instrument's tree: the same name, type, colour and
    pad count as `read` gives. False when `read` would not be ok. */
bool summarise (const juce::XmlElement& root, const juce::String& path, Entry& entry);

/** The modification time in milliseconds (nanoseconds kept) and the size in
    bytes; 0 and 0 for a path that cannot be examined. */
std::pair<juce::int64, juce::int64> fileStamp (const juce::File& file);

/** The usable instrument files directly in the folder (regular files only),
    sorted by full path without regard to case, reading only those whose time
    or size changed since the cache saw them. One listing of the folder gives
    every file's time and size. The caller serialises use of the cache. */
std::vector<Entry> scanFolder (const juce::File& folder, FileCache& cache);
} // namespace klom::instrument_file
