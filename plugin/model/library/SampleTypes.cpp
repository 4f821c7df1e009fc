/*
 * Finds the type word of a sample, first from the stored overrides and otherwise from the words in
 * its names. typeFor() looks up the override under typesMutex, releases the lock, and passes the
 * file and folder names to guessTypeFromName(), which splits them into words and tries one keyword
 * section after another. Setting or clearing an override changes memory and the generation only,
 * so writeOverrides() must follow to save it. A separate queue under the same mutex records paths
 * waiting for a type.
 */
#include "plugin/model/library/SampleTypes.h"

#include "plugin/model/library/TextLines.h"

#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace klom
{
namespace
{
    // The word must be in lower case, because splitWords() lowers the names it is compared with.
    // Both views point at string literals, so a type handed out stays valid.
    struct Keyword
    {
        std::string_view word;
        std::string_view type;
    };

    // The main section: drums, percussion, bass and effects, in matching order.
    constexpr Keyword mainKeywords[] = {
        {"bassdrum", "kick"},  {"basedrum", "kick"},  {"kickdrum", "kick"},   {"kick", "kick"},
        {"kik", "kick"},       {"kck", "kick"},       {"bd", "kick"},         {"kd", "kick"},
        {"gc", "kick"},        {"grosse", "kick"},    {"sidestick", "snare"}, {"rimshot", "snare"},
        {"snare", "snare"},    {"claire", "snare"},   {"snr", "snare"},       {"rim", "snare"},
        {"sd", "snare"},       {"sn", "snare"},       {"rs", "snare"},        {"openhat", "hat"},
        {"closedhat", "hat"},  {"hihat", "hat"},      {"hihats", "hat"},      {"charley", "hat"},
        {"hat", "hat"},        {"hh", "hat"},         {"hhat", "hat"},        {"hhc", "hat"},
        {"hho", "hat"},        {"oh", "hat"},         {"ch", "hat"},          {"handclap", "clap"},
        {"clap", "clap"},      {"snap", "clap"},      {"clp", "clap"},        {"cp", "clap"},
        {"floortom", "tom"},   {"tomtom", "tom"},     {"tom", "tom"},         {"tm", "tom"},
        {"ride", "ride"},      {"rd", "ride"},        {"crash", "cymbal"},    {"splash", "cymbal"},
        {"china", "cymbal"},   {"cymbale", "cymbal"}, {"cymbal", "cymbal"},   {"cym", "cymbal"},
        {"gong", "cymbal"},    {"tamtam", "cymbal"},  {"cr", "cymbal"},       {"tambourine", "perc"},
        {"woodblock", "perc"}, {"cowbell", "perc"},   {"shaker", "shaker"},   {"shak", "shaker"},
        {"maraca", "shaker"},  {"egg", "shaker"},     {"cabasa", "perc"},     {"triangle", "perc"},
        {"conga", "perc"},     {"bongo", "perc"},     {"clave", "perc"},      {"guiro", "perc"},
        {"perc", "perc"},      {"tamb", "perc"},      {"block", "perc"},      {"bell", "perc"},
        {"cajon", "perc"},     {"djembe", "perc"},    {"timbale", "perc"},    {"agogo", "perc"},
        {"cb", "perc"},        {"sub", "bass"},       {"bass", "bass"},       {"noise", "fx"},
        {"sweep", "fx"},       {"riser", "fx"},       {"impact", "fx"},       {"reverse", "fx"},
        {"vinyl", "fx"},       {"glitch", "fx"},      {"foley", "fx"},        {"fx", "fx"},
    };

    // The sections from here on are tried in this order, each only when the ones before it found
    // nothing in any name they look at. "Chord Bass" is therefore a bass.
    constexpr Keyword chordKeywords[] = {
        {"chord", "chord"}, {"chords", "chord"}, {"progression", "chord"}, {"prog", "chord"}, {"stab", "chord"},
    };

    // A row of three letters or fewer does not match as a prefix, so "arp" does not cover
    // "arpeggio", which has its own row.
    constexpr Keyword leadKeywords[] = {
        {"lead", "lead"},    {"pluck", "lead"}, {"arp", "lead"},  {"arpeggio", "lead"}, {"melody", "lead"},
        {"melodic", "lead"}, {"hook", "lead"},  {"riff", "lead"}, {"solo", "lead"},
    };

    constexpr Keyword voiceKeywords[] = {
        {"voice", "voice"}, {"vocal", "voice"},  {"vox", "voice"},   {"shout", "voice"},
        {"yell", "voice"},  {"scream", "voice"}, {"adlib", "voice"}, {"chant", "voice"},
    };

    // Looked for in the file name only, so a folder called "Loops" gives its files no type.
    constexpr Keyword samplesKeywords[] = {
        {"sample", "samples"},  {"loop", "samples"},    {"songstarter", "samples"}, {"piano", "samples"},
        {"keys", "samples"},    {"rhodes", "samples"},  {"wurlitzer", "samples"},   {"organ", "samples"},
        {"guitar", "samples"},  {"strings", "samples"}, {"brass", "samples"},       {"flute", "samples"},
        {"violin", "samples"},  {"cello", "samples"},   {"harp", "samples"},        {"choir", "samples"},
        {"pad", "samples"},     {"synth", "samples"},   {"texture", "samples"},     {"atmosphere", "samples"},
        {"ambient", "samples"}, {"drone", "samples"},
    };

    // Adding or dropping a keyword stops the build until these counts are changed with it.
    static_assert (std::size (mainKeywords) == 84);
    static_assert (std::size (mainKeywords) + std::size (chordKeywords) + std::size (leadKeywords) +
                       std::size (voiceKeywords) + std::size (samplesKeywords) ==
                   128);

    // Types that rule each other out in one file name. Bass, perc and fx are not among them, so
    // "Kick Bass" is no conflict and becomes a kick.
    constexpr std::string_view conflictTypes[] = {"kick", "snare", "hat", "clap", "tom", "cymbal", "shaker"};

    // Letters and case as the "C" locale has them: ASCII only, whatever the
    // process locale is, so a sample gets the same type in every host.
    bool isLetter (juce::juce_wchar c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool isUpper (juce::juce_wchar c) { return c >= 'A' && c <= 'Z'; }
    bool isLower (juce::juce_wchar c) { return c >= 'a' && c <= 'z'; }
    // The cast to char loses nothing, because splitWords() passes in ASCII letters only.
    char toLower (juce::juce_wchar c) { return (char)(isUpper (c) ? c + ('a' - 'A') : c); }

    using Words = std::vector<std::string>;

    // Cuts at anything that is not an ASCII letter and at case changes, dropping empty pieces:
    // "TR808HiHat" gives "tr", "hi" and "hat".
    Words splitWords (const juce::String& text)
    {
        Words words;
        std::string current;
        juce::juce_wchar previous = 0;

        const auto finish = [&]
        {
            if (!current.empty())
                words.push_back (std::move (current));

            // A moved-from string has unspecified content, so it is cleared before it is filled
            // again.
            current.clear();
        };

        for (auto p = text.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (!isLetter (c))
            {
                finish();
                // Remembering the separator keeps both case rules from firing on the letter that
                // follows it.
                previous = c;
                continue;
            }

            // At the end of the text this reads the terminating null, which is not lower case, so
            // the last capital of "KickFX" stays with the one before it.
            const auto next = *p;

            // Cuts before a capital that follows a small letter, and before the last capital of a
            // run when a small letter comes next: "FXRiser" gives "fx" and "riser".
            if ((isLower (previous) && isUpper (c)) || (isUpper (previous) && isUpper (c) && isLower (next)))
                finish();

            current.push_back (toLower (c));
            previous = c;
        }

        finish();
        return words;
    }

    // The result points into the given word, which must outlive it. Words under three letters stay
    // whole, so "rs" keeps its "s" while "hats" becomes "hat".
    std::string_view singularOf (const std::string& word)
    {
        if (word.size() >= 3 && word.back() == 's')
            return std::string_view (word).substr (0, word.size() - 1);

        return word;
    }

    template <size_t N>
    std::string_view matchSection (const Words& words, const Keyword (&rows)[N])
    {
        // The order of the words goes before the order of the rows: "Bass Perc" is a bass although
        // the perc rows stand earlier in the table.
        for (const auto& word : words)
        {
            const auto singular = singularOf (word);

            // A word matches whole, without its final "s", or by starting with a keyword of at
            // least four letters. So "bassline" matches "bass", but "hatred" does not match "hat".
            for (const auto& row : rows)
                if (word == row.word || singular == row.word ||
                    (row.word.size() > 3 && std::string_view (word).substr (0, row.word.size()) == row.word))
                    return row.type;
        }

        return {};
    }

    /** True when the words name two or more different drum types by exact keywords. */
    bool namesConflictingTypes (const Words& words)
    {
        // Holds each drum type once, so "Kick BD" counts as one type and "Kick Snare" as two.
        std::vector<std::string_view> found;

        for (const auto& word : words)
        {
            const auto singular = singularOf (word);

            for (const auto& row : mainKeywords)
            {
                if (word != row.word && singular != row.word)
                    continue;

                // A ride counts as a cymbal here, so "Ride Crash" names one type and is no
                // conflict.
                const auto type = row.type == "ride" ? std::string_view ("cymbal") : row.type;

                if (std::find (std::begin (conflictTypes), std::end (conflictTypes), type) !=
                        std::end (conflictTypes) &&
                    std::find (found.begin(), found.end(), type) == found.end())
                    found.push_back (type);
            }
        }

        return found.size() >= 2;
    }

    /** The word lists of one guess, each distinct text split once. */
    class WordCache
    {
    public:
        // The reference is valid as long as the cache lives; guessTypeFromName() holds the file's
        // words while further names are added. An empty list is cached like any other.
        const Words& of (const juce::String& text)
        {
            for (const auto& entry : entries)
                if (entry.first == text)
                    return entry.second;

            entries.emplace_back (text, splitWords (text));
            return entries.back().second;
        }

    private:
        // A deque: the word lists handed out stay where they are as entries are added.
        std::deque<std::pair<juce::String, Words>> entries;
    };

    // The words have to agree with those readFile() tests for. It reads anything but "user" and
    // "removed" as automatic, which covers "auto".
    const char* modeWord (SampleTypes::Mode mode)
    {
        switch (mode)
        {
        case SampleTypes::Mode::user:
            return "user";
        case SampleTypes::Mode::removed:
            return "removed";
        case SampleTypes::Mode::automatic:
            break;
        }

        return "auto";
    }
} // namespace

// The second string needs one space for each of the three characters, as the two are paired by
// position.
juce::String sanitizeTsvField (const juce::String& text) { return text.replaceCharacters ("\r\n\t", "   ").trim(); }

SampleTypes::SampleTypes (const juce::File& dataFolderToUse)
    : dataFolder (dataFolderToUse)
{
    readFile();
}

// Called only by the constructor, before another thread can reach the object, so it takes no lock.
void SampleTypes::readFile()
{
    const auto file = dataFolder.getChildFile (fileName);

    if (!file.existsAsFile())
        return;

    // Lines end at LF, CR LF or CR; empty fields count, so a line is split at every TAB.
    const auto text = file.loadFileAsString().replace ("\r\n", "\n").replaceCharacter ('\r', '\n');

    for (const auto& line : juce::StringArray::fromTokens (text, "\n", ""))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");

        // Also skips blank lines, such as the one writeOverrides() leaves when it has no entry to
        // write.
        if (fields.size() < 3)
            continue;

        Override entry;
        entry.mode = fields[0] == "user" ? Mode::user : (fields[0] == "removed" ? Mode::removed : Mode::automatic);
        entry.type = sanitizeTsvField (fields[1]);
        // When a path occurs on several lines, the last one wins.
        overrides[fields[2]] = entry;
    }
}

SampleTypes::Result SampleTypes::typeFor (const juce::File& file) const
{
    {
        const std::lock_guard lock (typesMutex);
        const auto found = overrides.find (file.getFullPathName());

        if (found != overrides.end())
        {
            // An empty type set by the user is an answer too: the origin is setByUser and no guess
            // follows. An automatic entry falls through to the guess.
            if (found->second.mode == Mode::user)
                return {found->second.type, setByUser};

            if (found->second.mode == Mode::removed)
                return {{}, removedByUser};
        }
    }

    const auto folder = file.getParentDirectory();
    juce::StringArray further;
    auto current = folder;

    // Adds up to three names, nearest first. For "/a/b/c/d/e/x.wav" the holding folder is "e",
    // this list becomes "d", "c", "b", and "a" is not used.
    for (int i = 0; i < 3; ++i)
    {
        const auto above = current.getParentDirectory();

        // The root of the file system is its own parent: its name is no word.
        if (above.getParentDirectory().getFullPathName().equalsIgnoreCase (above.getFullPathName()))
            break;

        further.add (above.getFileName());
        current = above;
    }

    const auto type = guessTypeFromName (file.getFileNameWithoutExtension(), folder.getFileName(), further);
    return type.isNotEmpty() ? Result{type, guessed} : Result{};
}

void SampleTypes::setOverride (const juce::File& file, Mode mode, const juce::String& type)
{
    const std::lock_guard lock (typesMutex);
    overrides[file.getFullPathName()] = Override{mode, sanitizeTsvField (type)};
    // Raised after the entry has changed and still under the lock, so whoever sees the new number
    // finds the new entry.
    ++generation;
}

void SampleTypes::clearOverride (const juce::File& file)
{
    const std::lock_guard lock (typesMutex);
    overrides.erase (file.getFullPathName());
    ++generation;
}

void SampleTypes::clearPending()
{
    const std::lock_guard lock (typesMutex);
    // Both containers must be emptied together: a path left only in pendingPaths would be refused
    // from then on.
    pending.clear();
    pendingPaths.clear();
}

void SampleTypes::requestType (const juce::String& path)
{
    // A type removed by the user has an origin as well, so such a file is not queued. typeFor()
    // locks typesMutex itself, so this must run without holding it.
    if (!juce::File::isAbsolutePath (path) || typeFor (juce::File (path)).origin != none)
        return;

    queueTypeReading (path);
}

void SampleTypes::queueTypeReading (const juce::String& path)
{
    if (!juce::File::isAbsolutePath (path))
        return;

    const std::lock_guard lock (typesMutex);

    // Tests for and records the path in one step. A path already waiting keeps its place.
    if (!pendingPaths.insert (path).second)
        return;

    // With 4000 paths waiting, the oldest leaves before the new one is added, so the queue does
    // not grow past maxPending. It is erased from the set first, while front() still refers to it,
    // and can be requested again later.
    while ((int)pending.size() >= maxPending)
    {
        pendingPaths.erase (pending.front());
        pending.pop_front();
    }

    pending.push_back (path);
}

juce::StringArray SampleTypes::pendingTypeRequests() const
{
    const std::lock_guard lock (typesMutex);
    juce::StringArray paths;

    for (const auto& path : pending)
        paths.add (path);

    return paths;
}

void SampleTypes::writeOverrides()
{
    juce::String text;

    {
        // The text is put together under the lock, and the slower file work follows after it is
        // released.
        const std::lock_guard lock (typesMutex);

        for (const auto& [path, entry] : overrides)
        {
            // Such a path would break the line apart, or forge a line of its own.
            if (path.containsAnyOf ("\r\n\t"))
                continue;

            // Mode, type and path must keep this order, which readFile() expects as fields 0, 1
            // and 2.
            text << modeWord (entry.mode) << "\t" << entry.type << "\t" << path << "\r\n";
        }
    }

    // With nothing to write, the file gets one blank line, which replaces the old entries and is
    // skipped on reading.
    if (text.isEmpty())
        text = "\r\n";

    dataFolder.createDirectory();
    replaceFileThroughHiddenTemporary (dataFolder.getChildFile (fileName), text);
}

juce::StringArray SampleTypes::wordsOf (const juce::String& text)
{
    juce::StringArray result;

    for (const auto& word : splitWords (text))
        result.add (juce::String (word.c_str()));

    return result;
}

// The section counts for more than the place of the name: a file "Chord 1" in a folder "Bass" is a
// bass, because the main section is tried on all the names before the chord section is tried on
// any.
juce::String SampleTypes::guessTypeFromName (const juce::String& fileName, const juce::String& folderName,
                                             const juce::StringArray& furtherFolderNames)
{
    WordCache cache;
    const auto& fileWords = cache.of (fileName);

    // Checked on the file name alone, and it ends the guess: "Kick Snare Loop" gets no type, even
    // from its folders or from "loop".
    if (namesConflictingTypes (fileWords))
        return {};

    // Tries one section on the file name, then the holding folder, then the further folders going
    // outward, and returns the first match. With foldersToo false it stops after the file name.
    const auto inNames = [&] (const auto& rows, bool foldersToo) -> std::string_view
    {
        if (const auto type = matchSection (fileWords, rows); !type.empty())
            return type;

        if (!foldersToo)
            return {};

        if (const auto type = matchSection (cache.of (folderName), rows); !type.empty())
            return type;

        for (const auto& name : furtherFolderNames)
            if (const auto type = matchSection (cache.of (name), rows); !type.empty())
                return type;

        return {};
    };

    auto type = inNames (mainKeywords, true);

    if (type.empty())
        type = inNames (chordKeywords, true);

    if (type.empty())
        type = inNames (leadKeywords, true);

    if (type.empty())
        type = inNames (voiceKeywords, true);

    // The folders are left out here: "Take 3" in a folder "Piano" stays without a type, while
    // "Piano 3" becomes "samples".
    if (type.empty())
        type = inNames (samplesKeywords, false);

    return juce::String (type.data(), type.size());
}

std::map<juce::String, SampleTypes::Override> SampleTypes::copyOverrides() const
{
    const std::lock_guard lock (typesMutex);
    // The copy is made before the lock is released, so the caller can walk it while overrides
    // change.
    return overrides;
}
} // namespace klom
