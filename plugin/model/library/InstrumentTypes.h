#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The instrument type vocabulary shared by the inspector, the instrument card
    and the library: the 17 built-in types with their badges, display names
    without their leading type word, and names made unique by a badge. Type
    texts are compared normalised: CR, LF and TAB as blanks, trimmed, lower case. */
namespace klom
{
/** A type text as compared: CR, LF and TAB as blanks, trimmed, lower case. */
juce::String normalisedInstrumentType (const juce::String& type);

/** The 17 built-in types, in the order of type menus and tabs. */
const juce::StringArray& builtInInstrumentTypes();

/** The badge of the normalised type: the table's for a built-in type, else its
    first two characters upper-cased (empty for an empty type). */
juce::String instrumentTypeBadge (const juce::String& type);

/** The name without a leading type word followed by a blank, "-" or "_"
    ("Kick_808" of type kick gives "808"); the name itself when the type does
    not lead it or nothing would be left. */
juce::String instrumentNameWithoutType (const juce::String& name, const juce::String& type);

struct InstrumentNameEntry
{
    juce::String name;
    juce::String type;
};

/** One display name per entry, in order: the name without its type word, and
    " · " + the type's badge where that display name occurs twice or more in
    the range (ignoring case) and the badge is not empty. */
std::vector<juce::String> disambiguatedInstrumentNames (const InstrumentNameEntry* first,
                                                        const InstrumentNameEntry* last);

/** The type keys menus and tabs offer for these type texts: the built-in
    types (all of them when asked, else those in use) in their order, then the
    other keys in use in order of first appearance; lower case, no repeats. */
void instrumentTypeChoices (juce::StringArray& output, const juce::String* types, int count, bool allBuiltIn);
} // namespace klom
