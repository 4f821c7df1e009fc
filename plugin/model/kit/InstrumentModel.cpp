/*
 * Reads an instrument's tree to give its colour, its pads in stacking order and a hash of its
 * content. The colour is tried in steps, each used when the one before finds nothing: stored text,
 * type word, hash of the id. Lookups hand back handles to the nodes of the tree passed in, while
 * the fingerprint strips links from a copy, so the map keeps its own.
 */
#include "plugin/model/kit/InstrumentModel.h"

#include "plugin/model/IDs.h"
#include "plugin/model/kit/InstrumentChokes.h"
#include "plugin/model/kit/TreeNumbers.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/model/palette/Palette.h"
#include "vq_touchfield/IDs.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

namespace klom
{
namespace
{
    namespace TF = vq_touchfield::IDs;
    namespace K = klom::IDs;

    // `rgb` holds no alpha; instrumentTypeColour adds it. Words must be lower case, because the
    // text compared with them is lowered first.
    struct TypeColour
    {
        const char* word;
        juce::uint32 rgb;
    };

    constexpr TypeColour typeColours[] = {
        {"kick", 0xFD004B},   {"snare", 0xFC6C00},  {"clap", 0xFFA900},  {"tom", 0xFAE000},  {"hat", 0x0FFF9A},
        {"ride", 0x00DFFE},   {"cymbal", 0x00ACFC}, {"fx", 0x4F79FF},    {"bits", 0x955BFF}, {"perc", 0xE400FC},
        {"shaker", 0xE400FC}, {"bass", 0xFF04A9},   {"chord", 0xABFA00}, {"lead", 0x00FCE6}, {"voice", 0x80004F},
    };
} // namespace

std::optional<juce::uint32> instrumentTypeColour (const juce::var& type)
{
    // Characters are swapped by position, so the two strings must stay equally long.
    const auto word = type.toString().replaceCharacters ("\r\n\t", "   ").trim().toLowerCase();

    for (const auto& entry : typeColours)
        if (word == entry.word)
            return 0xff000000u | entry.rgb;

    return std::nullopt;
}

std::optional<juce::Colour> instrumentTypeIndex (const juce::String& type)
{
    if (const auto colour = instrumentTypeColour (type))
        return juce::Colour (*colour);

    return std::nullopt;
}

juce::uint32 instrumentHashColour (const juce::String& text)
{
    // Taking the remainder in each round keeps h below 65536, so h * 31 plus a character fits in
    // 32 bits. "ab" gives 97 * 31 + 98 = 3105, a hue of about 0.047; empty text gives hue 0.
    juce::uint32 h = 0;

    for (auto p = text.getCharPointer(); !p.isEmpty();)
        h = (h * 31u + (juce::uint32)p.getAndAdvance()) % 65536u;

    const auto colour = juce::Colour::fromHSV ((float)h / 65535.0f, 0.85f, 1.0f, 1.0f);
    return palette::nearestByHue (colour.getARGB());
}

// The padding matters when the alpha is below 0x10: 0x00ff0000 prints as "ff0000" and becomes
// "00ff0000".
juce::String colourText8 (juce::uint32 argb) { return juce::String::toHexString ((int)argb).paddedLeft ('0', 8); }

juce::uint32 instrumentColour (const juce::ValueTree& soundSource)
{
    // The digits are taken without adding alpha, so a stored "ff0000" yields 0x00ff0000.
    if (const auto text = soundSource[K::color].toString(); text.isNotEmpty())
        return (juce::uint32)text.getHexValue32();

    if (const auto colour = instrumentTypeColour (soundSource[TF::type]))
        return *colour;

    return instrumentHashColour (soundSource[TF::id].toString());
}

juce::ValueTree groupOfInstrument (const juce::ValueTree& tree, const juce::String& id)
{
    // Only direct `GROUP` children are candidates, and a group counts by the one sound source the
    // search returns for it.
    for (const auto& child : tree)
        if (child.hasType (TF::GROUP))
            if (const auto source = findChildOfTypeRecursively (child, TF::SOUND_SOURCE);
                source.isValid() && source[TF::id].toString() == id)
                return child;

    return {};
}

std::vector<juce::ValueTree> padsOf (const juce::ValueTree& group)
{
    // The keys are read once per pad: a stored number is often text, and
    // reading it in every comparison would parse it again and again.
    struct Keyed
    {
        int z, widget;
        juce::ValueTree pad;
    };

    std::vector<Keyed> keyed;

    for (const auto& child : group)
        if (child.hasType (TF::PAD))
            keyed.push_back ({treeInt (child[TF::zOrder], 0), treeInt (child[TF::widgetId], 0), child});

    // The sort has to be stable so that pads equal in both keys keep their child order, which
    // padNumberOf relies on for steady numbers.
    std::stable_sort (keyed.begin(), keyed.end(),
                      [] (const Keyed& a, const Keyed& b) { return a.z != b.z ? a.z < b.z : a.widget < b.widget; });

    std::vector<juce::ValueTree> pads;
    pads.reserve (keyed.size());

    for (auto& entry : keyed)
        pads.push_back (std::move (entry.pad));

    return pads;
}

juce::String instrumentFingerprint (const juce::ValueTree& group)
{
    if (!group.isValid())
        return {};

    auto copy = group.createCopy();
    stripInstrumentLinks (copy);
    const auto text = copy.toXmlString();

    // Unsigned arithmetic wraps like the signed hash it stands for, without overflow.
    juce::uint64 h = 0;

    // For "ab" this gives 97 * 101 + 98 = 9895. Longer text wraps modulo 2^64, and the signed
    // conversion below can make the printed number negative.
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        h = h * 101u + (juce::uint64)p.getAndAdvance();

    return juce::String ((juce::int64)h);
}
} // namespace klom
