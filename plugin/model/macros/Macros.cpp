/*
 * Looks up and edits the macro nodes below a sound source. Each query goes back to the tree, so
 * there is no cache to keep in step. A mapping names its parameter as text, which is parsed into a
 * reference before it is compared. Adding a mapping goes through the checks for duplicates and the
 * macro limit, and creates the nodes it needs only after they pass. Copying and removing mappings
 * also refresh the automatic name, while mapParameter leaves that to its caller.
 */
#include "plugin/model/macros/Macros.h"

#include "plugin/model/IDs.h"
#include "plugin/model/kit/TreeNumbers.h"
#include "plugin/model/params/SamplerParams.h"
#include "vq_touchfield/map/CanonicalOrder.h"

#include <cmath>
#include <limits>

namespace klom::macros
{
namespace
{
    namespace K = klom::IDs;

    juce::ValueTree macrosOf (const juce::ValueTree& soundSource) { return soundSource.getChildWithName (K::MACROS); }

    int macroId (const juce::ValueTree& macro) { return klom::treeInt (macro[K::id], 0); }

    ParamRef referenceOf (const juce::ValueTree& mapping) { return parseParamRef (mapping[K::parameter].toString()); }

    // The word for a parameter is its label, or its key when the parameter is not found, with the
    // first letter in upper case.
    juce::String wordFor (const ParamRef& reference)
    {
        const auto* def = sampler_params::findParam (reference.key);
        const auto word = def != nullptr ? def->label : reference.key;

        if (word.isEmpty())
            return word;

        return word.substring (0, 1).toUpperCase() + word.substring (1);
    }
} // namespace

ParamRef parseParamRef (const juce::String& text)
{
    const int slash = text.indexOfChar ('/');

    // Catches both a text without a slash (-1) and one that starts with it (0).
    if (slash <= 0)
        return {};

    const auto digits = text.substring (0, slash);

    if (!digits.containsOnly ("0123456789"))
        return {};

    // Saturate instead of wrapping: an absurd id simply matches no sound.
    juce::int64 value = 0;

    // The cap applies after each digit, so the next multiplication by ten stays far inside 64
    // bits. "99999999999/x" gives 2147483647.
    for (const auto c : digits)
        value = juce::jmin<juce::int64> (value * 10 + (c - '0'), std::numeric_limits<int>::max());

    // Only the first slash separates: "12/a/b" gives sound 12 and key "a/b". "12/" gives an empty
    // key, which isValid rejects.
    return {(int)value, text.substring (slash + 1)};
}

juce::ValueTree findMacro (const juce::ValueTree& soundSource, int n)
{
    for (const auto& child : macrosOf (soundSource))
        if (child.hasType (K::MACRO) && macroId (child) == n)
            return child;

    return {};
}

float macroValue (const juce::ValueTree& soundSource, int n)
{
    const auto macro = findMacro (soundSource, n);
    return macro.hasProperty (K::value) ? (float)macro[K::value] : 0.0f;
}

std::vector<juce::ValueTree> mappingsOf (const juce::ValueTree& soundSource, int n)
{
    std::vector<juce::ValueTree> result;

    // When the macro is missing, the loop runs over an invalid tree, which has no children.
    for (const auto& child : findMacro (soundSource, n))
        if (child.hasType (K::MAPPING))
            result.push_back (child);

    return result;
}

std::array<bool, numMacros> mappedMacros (const juce::ValueTree& soundSource)
{
    // The first MACRO with an id is the one `findMacro` finds for it.
    std::array<bool, numMacros> mapped{};
    std::array<bool, numMacros> seen{};

    for (const auto& child : macrosOf (soundSource))
    {
        if (!child.hasType (K::MACRO))
            continue;

        const auto n = macroId (child);

        if (n < 1 || n > numMacros || seen[(size_t)(n - 1)])
            continue;

        // Marked before the mappings are looked at: if the first macro with this id has none, a
        // later duplicate that has some must not count.
        seen[(size_t)(n - 1)] = true;

        for (const auto& mapping : child)
            if (mapping.hasType (K::MAPPING))
            {
                mapped[(size_t)(n - 1)] = true;
                break;
            }
    }

    return mapped;
}

std::vector<int> macrosDriving (const juce::ValueTree& soundSource, const ParamRef& reference)
{
    std::vector<int> result;

    for (int n = 1; n <= numMacros; ++n)
        for (const auto& mapping : mappingsOf (soundSource, n))
            if (referenceOf (mapping) == reference)
            {
                // One match is enough; going on could list the macro twice and distort the count
                // that mapParameter compares with its limit.
                result.push_back (n);
                break;
            }

    return result;
}

juce::ValueTree addMacro (juce::ValueTree soundSource, int n, juce::UndoManager* undoManager)
{
    if (auto existing = findMacro (soundSource, n); existing.isValid())
        return existing;

    auto macros = macrosOf (soundSource);

    if (!macros.isValid())
    {
        macros = juce::ValueTree (K::MACROS);
        // The new node is not in the tree yet, so this needs no undo step; adding it below is the
        // recorded change.
        vq_touchfield::canonicalise (macros, nullptr);
        soundSource.addChild (macros, vq_touchfield::canonicalInsertionIndex (soundSource, macros), undoManager);
    }

    // Starts at the end for the case that no higher id follows. With ids 1, 3 and 5, a new 4 goes
    // to index 2.
    int index = macros.getNumChildren();

    for (int i = 0; i < macros.getNumChildren(); ++i)
    {
        const auto child = macros.getChild (i);

        if (child.hasType (K::MACRO) && macroId (child) >= n)
        {
            index = i;
            break;
        }
    }

    // The number is not checked against 1..8 here; mapParameter does that before it calls.
    juce::ValueTree macro (K::MACRO, {{K::id, n}});
    macros.addChild (macro, index, undoManager);
    return macro;
}

juce::ValueTree mapParameter (juce::ValueTree soundSource, int n, const ParamRef& reference,
                              juce::UndoManager* undoManager, float amount)
{
    if (!reference.isValid() || n < 1 || n > numMacros)
        return {};

    for (const auto& mapping : mappingsOf (soundSource, n))
        if (referenceOf (mapping) == reference)
            return mapping;

    // An existing mapping has returned above, so this counts other macros only. With 1 to 4
    // driving the parameter, macro 5 is refused, and nothing has been added to the tree.
    if ((int)macrosDriving (soundSource, reference).size() >= maxMacrosPerParameter)
        return {};

    // NaN would pass through jlimit, as its comparisons are false, so any amount that is not
    // finite becomes 0.
    const auto limited = std::isfinite (amount) ? juce::jlimit (-1.0f, 1.0f, amount) : 0.0f;
    juce::ValueTree mapping (K::MAPPING, {{K::parameter, reference.toString()}, {K::amount, limited}});
    addMacro (soundSource, n, undoManager).appendChild (mapping, undoManager);
    return mapping;
}

void autoName (juce::ValueTree soundSource, int n, juce::UndoManager* undoManager)
{
    auto macro = findMacro (soundSource, n);

    if (!macro.isValid())
        return;

    const auto nameBy = macro[K::nameBy].toString();
    const auto name = macro[K::name].toString();

    // A name without a nameBy mark is kept as if the user had given it; only an empty or an "auto"
    // name is replaced.
    if (nameBy == "user" || !(name.isEmpty() || nameBy == "auto"))
        return;

    juce::StringArray words;

    // Equal words count once: the same parameter of two sounds gives "Cutoff", not "Cutoff +1".
    for (const auto& mapping : mappingsOf (soundSource, n))
        words.addIfNotAlreadyThere (wordFor (referenceOf (mapping)));

    juce::String base;

    if (words.size() == 1)
        base = words[0];
    else if (words.size() > 1)
        base = words[0] + " +" + juce::String (words.size() - 1);

    if (base.isEmpty())
    {
        macro.removeProperty (K::name, undoManager);
        macro.removeProperty (K::nameBy, undoManager);
        return;
    }

    juce::StringArray taken;

    // The macro's own name is left out, or it would clash with itself and gain a number when
    // renamed.
    for (int other = 1; other <= numMacros; ++other)
        if (other != n)
            if (const auto otherName = findMacro (soundSource, other)[K::name].toString(); otherName.isNotEmpty())
                taken.add (otherName);

    auto finalName = base;

    // At most seven names are taken, so the search ends. With "Cutoff" and "Cutoff 2" in use it
    // gives "Cutoff 3".
    for (int k = 2; taken.contains (finalName); ++k)
        finalName = base + " " + juce::String (k);

    if (finalName != name)
        macro.setProperty (K::name, finalName, undoManager);

    if (nameBy != "auto")
        macro.setProperty (K::nameBy, "auto", undoManager);
}

void copyMappings (juce::ValueTree soundSource, int from, int to, juce::UndoManager* undoManager)
{
    for (int n = 1; n <= numMacros; ++n)
    {
        bool added = false;

        // The list is a copy made beforehand, so mappings appended in the loop are not visited.
        for (const auto& mapping : mappingsOf (soundSource, n))
        {
            const auto source = referenceOf (mapping);

            if (source.soundId != from)
                continue;

            const ParamRef target{to, source.key};
            bool present = false;

            // mapParameter would return an existing mapping as a valid tree, which would count as
            // added and rename the macro for nothing.
            for (const auto& existing : mappingsOf (soundSource, n))
                if (referenceOf (existing) == target)
                    present = true;

            if (present)
                continue;

            const auto amount = (float)mapping[K::amount];
            added |= mapParameter (soundSource, n, target, undoManager, juce::jlimit (-1.0f, 1.0f, amount)).isValid();
        }

        if (added)
            autoName (soundSource, n, undoManager);
    }
}

void unmapParameter (juce::ValueTree mapping, juce::UndoManager* undoManager)
{
    // The parent must be fetched first, because the mapping has none once it is removed.
    auto macro = mapping.getParent();

    if (!macro.isValid())
        return;

    macro.removeChild (mapping, undoManager);

    if (auto owner = macro.getParent().getParent(); owner.isValid())
        autoName (owner, treeInt (macro[K::id], 0), undoManager);
}
} // namespace klom::macros
