#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <string>
#include <vector>

namespace klom
{
class SampleIndex;
}

/** The sample index made ready for the browser's search: every sample's shown
    name and path, its name upper-cased once for matching, in natural name
    order. It is rebuilt only when the index publishes new entries, so that a
    keystroke neither copies the index nor sorts its matches again: matches
    taken in this order are already sorted. A search whose every earlier word
    lies inside one of its own words narrows the previous matches instead of
    looking at every sample again. Message thread. (Its body lives with the
    browser's, in SampleBrowser.cpp.) */
class SampleNameSearch
{
public:
    struct Record
    {
        juce::String name;
        juce::String file;
        /** The shown name upper-cased as the framework's case-blind search does it, in UTF-8. */
        std::string folded;
        bool inFactory = false;
    };

    enum Scope
    {
        outsideFactory = 0,
        factoryOnly = 1,
        everything = 2
    };

    /** Brings the records up to the index's current entries; the factory
        folder marks which of them are factory samples. */
    void update (const klom::SampleIndex& index, const juce::String& factoryFolder);

    /** The positions of the records of the scope whose shown name holds every
        word, ignoring case, in name order. A search of no words matches all. */
    const std::vector<std::uint32_t>& find (const juce::StringArray& words, int scope);

    const Record& record (std::uint32_t position) const { return records[position]; }
    size_t size() const noexcept { return records.size(); }

    /** The text a name or a word is compared as. */
    static std::string fold (const juce::String& text);

    /** How often the records were rebuilt from the index. */
    int rebuilds = 0;

private:
    bool narrows (const std::vector<std::string>& words, int scope) const;

    bool built = false;
    juce::uint64 generation = 0;
    juce::String factoryPath;
    std::vector<Record> records;

    bool hasLast = false;
    int lastScope = 0;
    std::vector<std::string> lastWords;
    std::vector<std::uint32_t> matches;
};
