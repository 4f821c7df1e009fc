/*
 * Tests the macro model kept under a sound source: a MACROS node holding numbered MACRO nodes,
 * whose MAPPING children tie the macro to a parameter of a sound. Edits go through addMacro,
 * mapParameter, copyMappings and autoName, and the lookups are then asked what the tree holds. The
 * first test runs a table of cases, each on a new source with its own undo manager, and checks
 * that one undo step restores the source. The second feeds hand-written XML to compare two lookups
 * that must agree.
 */
#include "plugin/model/macros/Macros.h"
#include "plugin/model/IDs.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include <functional>

namespace K = klom::IDs;
using namespace klom::macros;

namespace
{
// Starts without a MACROS node, so the first edit has to create it.
juce::ValueTree soundSource() { return juce::ValueTree (vq_touchfield::IDs::SOUND_SOURCE, {{K::id, "inst_1"}}); }

// Keeps the order of the tree and does not sort, so the result also shows where a macro was
// inserted. A source without macros gives an empty list.
std::vector<int> macroIds (const juce::ValueTree& source)
{
    std::vector<int> ids;

    for (const auto& child : source.getChildWithName (K::MACROS))
        ids.push_back (child[K::id]);

    return ids;
}

// Gives an empty string both for a missing macro and for a macro without a name, so tests that
// must tell these apart use hasProperty.
juce::String nameOf (const juce::ValueTree& source, int n) { return findMacro (source, n)[K::name].toString(); }
juce::String nameByOf (const juce::ValueTree& source, int n) { return findMacro (source, n)[K::nameBy].toString(); }

ParamRef ref (int sound, const char* key) { return {sound, key}; }
} // namespace

TEST (MacroModel, EdgeCases)
{
    const struct
    {
        const char* what;
        // The check gets the tree by reference together with the undo manager its edits should go
        // through.
        std::function<void (juce::ValueTree&, juce::UndoManager&)> check;
    } cases[] = {
        {"macro 5 goes between 2 and 7; adding 2 again returns it",
         [] (juce::ValueTree& s, juce::UndoManager& um)
         {
             addMacro (s, 7, &um);
             const auto two = addMacro (s, 2, &um);
             addMacro (s, 5, &um);
             EXPECT_EQ (macroIds (s), (std::vector<int>{2, 5, 7}));
             // Comparing trees tests for the same node, so an equal copy would fail here.
             EXPECT_EQ (addMacro (s, 2, &um), two);
             EXPECT_EQ (macroIds (s), (std::vector<int>{2, 5, 7}));
             // All the macros share one MACROS node; a second one would raise this count.
             EXPECT_EQ (s.getNumChildren(), 1);
         }},
        {"mapping twice returns the first mapping, amount kept",
         [] (juce::ValueTree& s, juce::UndoManager& um)
         {
             const auto first = mapParameter (s, 1, ref (3, "gainDb"), &um, 0.25f);
             ASSERT_TRUE (first.isValid());
             // The new amount of -0.9 is ignored: a repeated request is a lookup and does not
             // update the mapping.
             EXPECT_EQ (mapParameter (s, 1, ref (3, "gainDb"), &um, -0.9f), first);
             EXPECT_FLOAT_EQ ((float)first[K::amount], 0.25f);
             EXPECT_EQ (mappingsOf (s, 1).size(), 1u);
         }},
        {"amounts are limited; bad references and macro numbers are refused",
         [] (juce::ValueTree& s, juce::UndoManager& um)
         {
             // Amounts are held to -1 to 1, so 3 becomes 1 and -7 becomes -1, and the mapping is
             // still made.
             EXPECT_FLOAT_EQ ((float)mapParameter (s, 1, ref (1, "pan"), &um, 3.0f)[K::amount], 1.0f);
             EXPECT_FLOAT_EQ ((float)mapParameter (s, 2, ref (1, "pan"), &um, -7.0f)[K::amount], -1.0f);
             // Macro numbers run from 1 to 8, which puts 0 and 9 just outside.
             EXPECT_FALSE (mapParameter (s, 0, ref (1, "gainDb"), &um).isValid());
             EXPECT_FALSE (mapParameter (s, 9, ref (1, "gainDb"), &um).isValid());
             EXPECT_FALSE (mapParameter (s, 1, ref (-1, "gainDb"), &um).isValid());
             EXPECT_FALSE (mapParameter (s, 1, ref (1, ""), &um).isValid());
             // The refused calls left no empty macro behind for 0 or 9.
             EXPECT_EQ (macroIds (s), (std::vector<int>{1, 2}));
         }},
        {"a parameter driven by four macros refuses a fifth, returns an existing one",
         [] (juce::ValueTree& s, juce::UndoManager& um)
         {
             for (int n = 1; n <= 4; ++n)
                 ASSERT_TRUE (mapParameter (s, n, ref (2, "filterCutoff"), &um, 0.5f).isValid());

             // The limit has to be tested before macro 5 is created, or the refusal would leave an
             // empty macro in the tree.
             EXPECT_FALSE (mapParameter (s, 5, ref (2, "filterCutoff"), &um).isValid());
             // The search for an existing mapping comes before the limit; otherwise a parameter
             // already at four could no longer be looked up this way.
             EXPECT_EQ (mapParameter (s, 3, ref (2, "filterCutoff"), &um), mappingsOf (s, 3)[0]);
             EXPECT_EQ (macrosDriving (s, ref (2, "filterCutoff")), (std::vector<int>{1, 2, 3, 4}));
             EXPECT_FALSE (findMacro (s, 5).isValid());
             // Another parameter of the same sound is free.
             EXPECT_TRUE (mapParameter (s, 5, ref (2, "filterResonance"), &um).isValid());
         }},
        {"naming chain Cutoff +1, Cutoff +1 2, Cutoff +1 3",
         [] (juce::ValueTree& s, juce::UndoManager& um)
         {
             // The name is the word of the first mapping plus the number of further words, so
             // cutoff and resonance give Cutoff +1. A name already taken by another macro gets a
             // number, starting at 2.
             for (const int n : {1, 2, 3})
             {
                 mapParameter (s, n, ref (n, "filterCutoff"), &um);
                 mapParameter (s, n, ref (n, "filterResonance"), &um);
                 autoName (s, n, &um);
             }

             EXPECT_EQ (nameOf (s, 1), "Cutoff +1");
             EXPECT_EQ (nameOf (s, 2), "Cutoff +1 2");
             EXPECT_EQ (nameOf (s, 3), "Cutoff +1 3");
             EXPECT_EQ (nameByOf (s, 3), "auto");
             // Renaming a macro whose name is already its own changes nothing.
             autoName (s, 2, &um);
             // A macro's own name must not count as taken. If it did, Cutoff +1 with 2 and 3 would
             // all be in use and this one would move on to 4.
             EXPECT_EQ (nameOf (s, 2), "Cutoff +1 2");
         }},
        {"one word; repeated words counted once; unknown keys name themselves",
         [] (juce::ValueTree& s, juce::UndoManager& um)
         {
             // Two sounds but the same key, so there is one distinct word and no +1.
             mapParameter (s, 1, ref (1, "gainDb"), &um);
             mapParameter (s, 1, ref (2, "gainDb"), &um);
             autoName (s, 1, &um);
             EXPECT_EQ (nameOf (s, 1), "Level");
             // A key without a known word is used as the word itself, with a capital first letter.
             mapParameter (s, 2, ref (1, "wobble"), &um);
             autoName (s, 2, &um);
             EXPECT_EQ (nameOf (s, 2), "Wobble");
         }},
        {"user names and names without nameBy are kept",
         [] (juce::ValueTree& s, juce::UndoManager& um)
         {
             addMacro (s, 1, &um).setProperty (K::name, "Mine", nullptr).setProperty (K::nameBy, "user", nullptr);
             // A name without nameBy could have come from anywhere, so it is treated like one
             // typed by the user and is not marked afterwards.
             addMacro (s, 2, &um).setProperty (K::name, "Old", nullptr);
             mapParameter (s, 1, ref (1, "gainDb"), &um);
             mapParameter (s, 2, ref (1, "pan"), &um);
             autoName (s, 1, &um);
             autoName (s, 2, &um);
             EXPECT_EQ (nameOf (s, 1), "Mine");
             EXPECT_EQ (nameOf (s, 2), "Old");
             EXPECT_EQ (nameByOf (s, 2), "");
         }},
        {"removing every mapping of an automatically named macro removes its name",
         [] (juce::ValueTree& s, juce::UndoManager& um)
         {
             auto mapping = mapParameter (s, 4, ref (1, "gainDb"), &um);
             autoName (s, 4, &um);
             EXPECT_EQ (nameOf (s, 4), "Level");
             // Removing the mapping directly does not touch the name, which is why autoName has to
             // be called again.
             findMacro (s, 4).removeChild (mapping, &um);
             autoName (s, 4, &um);
             EXPECT_FALSE (findMacro (s, 4).hasProperty (K::name));
             EXPECT_FALSE (findMacro (s, 4).hasProperty (K::nameBy));
         }},
        {"references: text form, and stored texts that match nothing",
         [] (juce::ValueTree& s, juce::UndoManager& um)
         {
             // The stored form is the sound id, a slash and the key.
             EXPECT_EQ (mapParameter (s, 1, ref (7, "gainDb"), &um)[K::parameter].toString(), "7/gainDb");
             EXPECT_EQ (parseParamRef ("12/filterCutoff"), ref (12, "filterCutoff"));
             // Only the first slash separates, so a key may contain further ones.
             EXPECT_EQ (parseParamRef ("3/a/b"), ref (3, "a/b"));
             // The part before the slash must be digits and nothing else: a sign, a space, a
             // trailing letter or a missing number gives sound id -1.
             for (const char* bad : {"7a/gainDb", "/gainDb", "gainDb", "", "-1/gainDb", " 7/gainDb"})
                 EXPECT_EQ (parseParamRef (bad).soundId, -1) << bad;

             auto macro = findMacro (s, 1);
             // Added past mapParameter, which would not store such a text. It must not be read as
             // sound 7; macro 1 is found through its proper mapping.
             macro.appendChild (juce::ValueTree (K::MAPPING, {{K::parameter, "7x/gainDb"}}), nullptr);
             EXPECT_EQ (macrosDriving (s, ref (7, "gainDb")), (std::vector<int>{1}));
             EXPECT_TRUE (macrosDriving (s, ref (7, "x")).empty());
         }},
        {"copyMappings 3 -> 9 keeps 9's mapping, adds the others, names the macro",
         [] (juce::ValueTree& s, juce::UndoManager& um)
         {
             mapParameter (s, 2, ref (3, "gainDb"), &um, 0.5f);
             mapParameter (s, 2, ref (3, "filterCutoff"), &um, -0.25f);
             mapParameter (s, 2, ref (9, "gainDb"), &um, 0.1f);
             mapParameter (s, 5, ref (4, "pan"), &um, 0.3f);
             // Sound 9 already has gainDb at 0.1 in macro 2, so the 0.5 from sound 3 is not
             // copied. Only filterCutoff is added, at the end and with its own amount, which makes
             // four mappings.
             copyMappings (s, 3, 9, &um);

             const auto mappings = mappingsOf (s, 2);
             ASSERT_EQ (mappings.size(), 4u);
             EXPECT_EQ (mappings[2][K::parameter].toString(), "9/gainDb");
             EXPECT_FLOAT_EQ ((float)mappings[2][K::amount], 0.1f);
             EXPECT_EQ (mappings[3][K::parameter].toString(), "9/filterCutoff");
             EXPECT_FLOAT_EQ ((float)mappings[3][K::amount], -0.25f);
             // Four mappings but only two distinct words, Level and Cutoff.
             EXPECT_EQ (nameOf (s, 2), "Level +1");
             EXPECT_EQ (mappingsOf (s, 5).size(), 1u);
             EXPECT_FALSE (findMacro (s, 5).hasProperty (K::name)); // nothing added: not renamed
         }},
        {"lookups without macros",
         [] (juce::ValueTree& s, juce::UndoManager&)
         {
             EXPECT_FALSE (findMacro (s, 1).isValid());
             EXPECT_EQ (macroValue (s, 1), 0.0f);
             EXPECT_TRUE (mappingsOf (s, 1).empty());
             EXPECT_FALSE (findMacro ({}, 1).isValid());
             // The lookups above only read; none of them may create a MACROS node.
             EXPECT_EQ (s.getNumChildren(), 0);
             addMacro (s, 3, nullptr).setProperty (K::value, 0.75f, nullptr);
             EXPECT_FLOAT_EQ (macroValue (s, 3), 0.75f);
             // Macro 2 does not exist, and a missing macro reads as 0.
             EXPECT_EQ (macroValue (s, 2), 0.0f);
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::UndoManager undo;
        auto source = soundSource();
        const auto before = source.toXmlString();
        // Puts all edits of the case into one transaction, so the single undo below has to take
        // back everything.
        undo.beginNewTransaction();
        // A failed ASSERT inside the check leaves only the lambda, so the undo comparison still
        // runs.
        c.check (source, undo);

        // Each case's edits are one undo step away from the empty source.
        if (undo.canUndo())
        {
            undo.undo();
            // Edits made with a null undo manager vanish as well, because they sit inside nodes
            // whose creation is undone.
            EXPECT_EQ (source.toXmlString(), before);
        }
    }
}

TEST (MacroModel, MappedMacrosAnswerAsTheirMappingListsDo)
{
    // Macro 2 twice (the first, unmapped, is the one found), 3 mapped, 9 and
    // 0 out of range, a MAPPING-less 5, and a mapped 8 after a stray child.
    const auto source = juce::ValueTree::fromXml (
        "<SOUND_SOURCE id=\"inst_1\"><MACROS>"
        "<MACRO id=\"2\"/><MACRO id=\"2\"><MAPPING parameter=\"1/gainDb\"/></MACRO>"
        "<MACRO id=\"3\"><NOTE/><MAPPING parameter=\"1/pan\"/></MACRO>"
        "<MACRO id=\"9\"><MAPPING parameter=\"1/pan\"/></MACRO><MACRO id=\"0\"><MAPPING parameter=\"1/pan\"/></MACRO>"
        "<MACRO id=\"5\"><NOTE/></MACRO><NOTE id=\"6\"><MAPPING parameter=\"1/pan\"/></NOTE>"
        "<MACRO id=\"8\"><MAPPING parameter=\"1/pan\"/></MACRO>"
        "</MACROS></SOUND_SOURCE>");
    // Properties read from XML are text, so the ids here also test that a macro number is compared
    // as a number.
    ASSERT_TRUE (source.isValid());

    // A source without macros and an invalid tree must give all false in both lookups.
    for (const auto& s : {source, soundSource(), juce::ValueTree()})
    {
        const auto mapped = mappedMacros (s);

        for (int n = 1; n <= numMacros; ++n)
            EXPECT_EQ (mapped[(size_t)(n - 1)], !mappingsOf (s, n).empty()) << n;
    }

    // Only indices 2 and 7 are true, which are macros 3 and 8. Comparing with a fixed result also
    // catches a mistake shared by both lookups.
    EXPECT_EQ (mappedMacros (source),
               (std::array<bool, numMacros>{false, false, true, false, false, false, false, true}));
}
