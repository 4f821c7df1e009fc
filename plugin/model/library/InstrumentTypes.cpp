/*
 * Turns free-form type texts into keys, badges, display names and menu choices. The functions
 * compare types through normalisedInstrumentType, so that " Kick" and "kick" meet as one key, and
 * take order and badges from one table. Nothing is kept between calls except the list of built-in
 * types, built at its first use.
 */
#include "plugin/model/library/InstrumentTypes.h"

#include "plugin/model/library/SampleTypes.h"

#include <unordered_map>

namespace klom
{
namespace
{
    struct BuiltInType
    {
        const char* type;
        const char* badge;
    };

    // The keys must be lower case, since they are compared with normalised texts; the order here
    // becomes the order of builtInInstrumentTypes.
    constexpr BuiltInType builtInTypes[] = {
        {"kick", "K"},  {"snare", "SN"}, {"hat", "H"},     {"clap", "CL"},    {"tom", "T"},    {"cymbal", "CY"},
        {"ride", "R"},  {"perc", "P"},   {"shaker", "SH"}, {"bass", "B"},     {"chord", "CH"}, {"lead", "L"},
        {"voice", "V"}, {"fx", "FX"},    {"bits", "BT"},   {"samples", "SM"}, {"other", "O"},
    };

    bool isSeparator (juce::juce_wchar c) { return c == ' ' || c == '-' || c == '_'; }
} // namespace

juce::String normalisedInstrumentType (const juce::String& type) { return sanitizeTsvField (type).toLowerCase(); }

const juce::StringArray& builtInInstrumentTypes()
{
    static const juce::StringArray types = []
    {
        juce::StringArray list;

        for (const auto& entry : builtInTypes)
            list.add (entry.type);

        return list;
    }();

    return types;
}

juce::String instrumentTypeBadge (const juce::String& type)
{
    const auto key = normalisedInstrumentType (type);

    for (const auto& entry : builtInTypes)
        if (key == entry.type)
            return entry.badge;

    // Short keys are fine: "pad" gives "PA", "x" gives "X" and an empty key gives an empty badge.
    return key.substring (0, 2).toUpperCase();
}

juce::String instrumentNameWithoutType (const juce::String& name, const juce::String& type)
{
    const auto key = normalisedInstrumentType (type);
    const int length = key.length();

    // The length test comes before name[length], so a character is there to look at. "Kickdrum" of
    // type kick stays whole, since "d" is no separator, and so does a plain "Kick".
    if (length == 0 || length >= name.length() || !name.substring (0, length).equalsIgnoreCase (key) ||
        !isSeparator (name[length]))
        return name;

    auto rest = name.substring (length);

    // Strips the whole run of separators: "Kick - 808" leaves "808", while "Kick -" leaves nothing
    // and keeps its full name.
    while (rest.isNotEmpty() && (isSeparator (rest[0]) || juce::CharacterFunctions::isWhitespace (rest[0])))
        rest = rest.substring (1);

    return rest.isEmpty() ? name : rest;
}

std::vector<juce::String> disambiguatedInstrumentNames (const InstrumentNameEntry* first,
                                                        const InstrumentNameEntry* last)
{
    std::vector<juce::String> names;

    for (auto* entry = first; entry != last; ++entry)
        names.push_back (instrumentNameWithoutType (entry->name, entry->type));

    std::vector<juce::String> result = names;

    // Names counted once each, without regard to case: a long library list
    // must not compare every name with every other.
    std::vector<juce::String> keys;
    std::unordered_map<juce::String, int> counts;

    for (const auto& name : names)
        ++counts[keys.emplace_back (name.toUpperCase())];

    for (size_t i = 0; i < names.size(); ++i)
    {
        // "Kick 808" and "Snare_808" both shorten to "808", count as two and become "808 · K" and
        // "808 · SN".
        const int occurrences = counts[keys[i]];
        const auto badge = instrumentTypeBadge (first[i].type);

        if (occurrences >= 2 && badge.isNotEmpty())
            result[i] << juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) << badge;
    }

    return result;
}

void instrumentTypeChoices (juce::StringArray& output, const juce::String* types, int count, bool allBuiltIn)
{
    // The output is emptied before the types are read, so types must not point into it.
    output.clear();
    juce::StringArray kept;

    for (int i = 0; i < count; ++i)
        if (const auto key = normalisedInstrumentType (types[i]); key.isNotEmpty() && !kept.contains (key))
            kept.add (key);

    for (const auto& type : builtInInstrumentTypes())
        if (allBuiltIn || kept.contains (type))
            output.add (type);

    // The types "pad", "snare", "kick" come out as kick, snare, pad when only those in use are
    // wanted.
    for (const auto& key : kept)
        if (!output.contains (key))
            output.add (key);
}
} // namespace klom
