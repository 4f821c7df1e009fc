#include "plugin/editor/library/SampleNameSearch.h"

#include "plugin/editor/library/SampleBrowser.h"
#include "plugin/model/library/NaturalOrder.h"
#include "plugin/model/library/SampleIndex.h"

#include <algorithm>
#include <string_view>

std::string SampleNameSearch::fold (const juce::String& text)
{
    // The framework's case-blind search compares characters upper-cased one by
    // one; comparing texts upper-cased the same way finds the same places, and
    // a UTF-8 text holds another exactly where its characters do.
    return text.toUpperCase().toStdString();
}

void SampleNameSearch::update (const klom::SampleIndex& index, const juce::String& factoryFolder)
{
    // The generation is read before the entries: entries newer than the number
    // only make the next update rebuild once more.
    const auto current = index.getGeneration();

    if (built && current == generation && factoryFolder == factoryPath)
        return;

    const auto entries = index.copyEntries();
    const auto prefix = factoryFolder.isEmpty() || factoryFolder.endsWithChar ('/') ? factoryFolder : factoryFolder + "/";

    std::vector<Record> fresh;
    std::vector<std::pair<klom::NaturalKey, std::uint32_t>> keys;
    fresh.reserve (entries.size());
    keys.reserve (entries.size());

    for (const auto& entry : entries)
    {
        Record record;
        record.name = SampleBrowser::shownName (entry.name);
        record.file = entry.file.getFullPathName();
        record.folded = fold (record.name);
        record.inFactory =
            prefix.isNotEmpty() && record.file.length() > prefix.length() && record.file.startsWith (prefix);
        keys.emplace_back (klom::NaturalKey (record.name), (std::uint32_t)fresh.size());
        fresh.push_back (std::move (record));
    }

    // Stable, as the browser's sort of a result: a subset taken in this order
    // is the order that sorting the subset itself gives.
    std::stable_sort (keys.begin(), keys.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    records.clear();
    records.reserve (fresh.size());

    for (const auto& key : keys)
        records.push_back (std::move (fresh[key.second]));

    built = true;
    generation = current;
    factoryPath = factoryFolder;
    hasLast = false;
    matches.clear();
    ++rebuilds;
}

bool SampleNameSearch::narrows (const std::vector<std::string>& words, int scope) const
{
    if (!hasLast || scope != lastScope)
        return false;

    // What holds every new word holds every earlier word lying inside one of them.
    return std::all_of (lastWords.begin(), lastWords.end(),
                        [&words] (const std::string& earlier)
                        {
                            return std::any_of (words.begin(), words.end(), [&earlier] (const std::string& word)
                                                { return word.find (earlier) != std::string::npos; });
                        });
}

const std::vector<std::uint32_t>& SampleNameSearch::find (const juce::StringArray& words, int scope)
{
    std::vector<std::string> folded;

    for (const auto& word : words)
        if (word.isNotEmpty())
            folded.push_back (fold (word));

    const auto fits = [&] (const Record& record)
    {
        if ((scope == factoryOnly && !record.inFactory) || (scope == outsideFactory && record.inFactory))
            return false;

        const std::string_view name (record.folded);
        return std::all_of (folded.begin(), folded.end(),
                            [name] (const std::string& word) { return name.find (word) != std::string_view::npos; });
    };

    if (narrows (folded, scope))
    {
        // Narrowed in place: the kept positions stay in name order.
        matches.erase (std::remove_if (matches.begin(), matches.end(),
                                       [&] (std::uint32_t position) { return !fits (records[position]); }),
                       matches.end());
    }
    else
    {
        matches.clear();

        for (std::uint32_t i = 0; i < (std::uint32_t)records.size(); ++i)
            if (fits (records[i]))
                matches.push_back (i);
    }

    hasLast = true;
    lastScope = scope;
    lastWords = std::move (folded);
    return matches;
}
