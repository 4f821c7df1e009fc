/*
 * Converts lighting looks between JSON, single keyed values and a flat text form. One table pairs
 * each key with a member pointer, and reading, setting and writing all walk it, so a field added
 * there takes part in all three. JSON must carry the expected format name; absent keys keep the
 * struct's defaults. The flat text from toString() is a different format, which the JSON reader
 * does not accept.
 */
#include "vq_touchfield/view/gl/PadLightingSettings.h"

#if !VQ_BRIDGE_BUILD
#include <BinaryData.h>
#endif

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>
#include <limits>

namespace vq_touchfield::gl
{
namespace
{
    const char* const formatName = "KLOM pad lighting preset";

    /** One keyed field: its name and the member it fills (a float or an int). */
    struct KeyedField
    {
        const char* key;
        float PadLightingSettings::*floatField = nullptr;
        int PadLightingSettings::*intField = nullptr;
    };

    // Each helper sets one pointer and leaves the other null. The loops below test floatField and
    // otherwise use intField unchecked, so an entry needs exactly one of them.
    constexpr KeyedField f (const char* key, float PadLightingSettings::*member) { return {key, member, nullptr}; }
    constexpr KeyedField i (const char* key, int PadLightingSettings::*member) { return {key, nullptr, member}; }

    using P = PadLightingSettings;

    // The order of the text form, and the order in which a look text is read.
    constexpr std::array<KeyedField, 60> keyedFields{
        f ("idleIntensity", &P::idleIntensity),
        f ("activeGain", &P::activeGain),
        f ("bloomSpread", &P::bloomSpread),
        f ("exposure", &P::exposure),
        f ("fogAmount", &P::fogAmount),
        f ("fogScale", &P::fogScale),
        f ("fogSpeed", &P::fogSpeed),
        f ("fogWarp", &P::fogWarp),
        f ("fogContrast", &P::fogContrast),
        f ("grainAmount", &P::grainAmount),
        f ("grainSizePx", &P::grainSizePx),
        f ("grainSpeed", &P::grainSpeed),
        f ("neonDepth", &P::neonDepth),
        f ("neonRate", &P::neonRate),
        i ("neonStartup", &P::neonStartup),
        f ("hazeAmount", &P::hazeAmount),
        f ("hazeSpread", &P::hazeSpread),
        f ("hazeNoise", &P::hazeNoise),
        f ("hazeFromFog", &P::hazeFromFog),
        f ("alCloudCover", &P::alCloudCover),
        f ("alCloudSize", &P::alCloudSize),
        f ("alCloudSpeed", &P::alCloudSpeed),
        f ("alCloudDirection", &P::alCloudDirection),
        f ("alCloudDarkness", &P::alCloudDarkness),
        f ("alFalloff", &P::alFalloff),
        i ("alDownscale", &P::alDownscale),
        f ("alBounce", &P::alBounce),
        f ("padBump", &P::padBump),
        f ("bumpNoise", &P::bumpNoise),
        f ("triggerLight", &P::triggerLight),
        f ("levelReact", &P::levelReact),
        f ("soundRipple", &P::soundRipple),
        f ("rippleFrequency", &P::rippleFrequency),
        f ("rippleTreble", &P::rippleTreble),
        f ("levelSpill", &P::levelSpill),
        f ("alSunIntensity", &P::alSunIntensity),
        f ("alSunAngle", &P::alSunAngle),
        f ("alSunSoftness", &P::alSunSoftness),
        i ("alSunColour", &P::alSunColour),
        f ("alSkyIntensity", &P::alSkyIntensity),
        i ("alSkyColour", &P::alSkyColour),
        f ("alSkyGradient", &P::alSkyGradient),
        i ("alSunFromClock", &P::alSunFromClock),
        f ("alSunClockShiftHours", &P::alSunClockShiftHours),
        i ("alSunClockLockedMinute", &P::alSunClockLockedMinute),
        f ("alSkyVariation", &P::alSkyVariation),
        i ("alShadows", &P::alShadows),
        i ("effectsOn", &P::effectsOn),
        i ("showGesturePictos", &P::showGesturePictos),
        i ("alToneCurve", &P::alToneCurve),
        f ("alInkGlow", &P::alInkGlow),
        f ("trailEmission", &P::trailEmission),
        f ("trailRadiusPx", &P::trailRadiusPx),
        f ("trailLag", &P::trailLag),
        i ("trailSource", &P::trailSource),
        f ("trailInkFloor", &P::trailInkFloor),
        f ("trailWarmth", &P::trailWarmth),
        i ("trailPadTint", &P::trailPadTint),
        i ("trailSunTint", &P::trailSunTint),
        f ("trailKeepHue", &P::trailKeepHue),
    };

    /** The member's value, or nothing when the object lacks it. */
    const juce::var* findMember (const juce::var& fields, const juce::Identifier& key)
    {
        // A var that holds no object, such as a missing "fields" entry, yields nothing here, so
        // each key then counts as absent.
        if (auto* object = fields.getDynamicObject())
            return object->getProperties().getVarPointer (key);

        return nullptr;
    }

    const juce::var* findMember (const juce::var& fields, const char* key)
    {
        return findMember (fields, juce::Identifier (key));
    }

    /** The keys as identifiers, made once: making one looks its text up in a pool. */
    const std::array<juce::Identifier, keyedFields.size()>& keyIdentifiers()
    {
        // A function-local static is initialised once, even with several threads calling. Its
        // order follows keyedFields, because parseLook uses one index for both arrays.
        static const auto identifiers = []
        {
            std::array<juce::Identifier, keyedFields.size()> made;

            for (size_t i = 0; i < keyedFields.size(); ++i)
                made[i] = juce::Identifier (keyedFields[i].key);

            return made;
        }();
        return identifiers;
    }

    bool isHexColourText (const juce::var& value) { return value.isString() && value.toString().startsWithChar ('#'); }

    int hexColour (const juce::var& value)
    {
        // The digits after '#' are read as ARGB, so a six-digit "#ff8000" has alpha 0, while an
        // eight-digit colour with a high alpha becomes a negative int. The bits are what matters,
        // not the sign.
        return (int)juce::Colour::fromString (value.toString().substring (1)).getARGB();
    }

    /** Truncates toward zero; values no int can hold end at its limits (NaN at 0). */
    int truncateToInt (double value)
    {
        // NaN fails both range tests below and would reach the cast, where converting it is
        // undefined.
        if (std::isnan (value))
            return 0;

        // Casting a double outside the int range is undefined as well, hence the limits before the
        // cast. Values inside lose their fraction: 3.9 gives 3 and -3.9 gives -3.
        if (value >= (double)std::numeric_limits<int>::max())
            return std::numeric_limits<int>::max();

        if (value <= (double)std::numeric_limits<int>::min())
            return std::numeric_limits<int>::min();

        return (int)value;
    }

    void readMember (const juce::var& member, float& value)
    {
        // The same colour notation is accepted for float fields; anything else goes through the
        // var's own conversion to a number.
        value = isHexColourText (member) ? (float)hexColour (member) : (float)(double)member;
    }

    void readMember (const juce::var& member, int& value)
    {
        value = isHexColourText (member) ? hexColour (member) : truncateToInt ((double)member);
    }

    /** The record read from a look text, or nothing when the text is not of the look's format. */
    std::optional<PadLightingSettings> parseLook (const juce::String& text)
    {
        const auto root = juce::JSON::parse (text);

        // Text that is not valid JSON gives an empty var, whose "format" is no string, so it is
        // rejected here too. The type test also refuses a non-string value that merely prints the
        // same.
        if (root["format"].toString() != formatName || !root["format"].isString())
            return std::nullopt;

        // Starts from the defaults, so a look text may name only the fields it changes; keys not
        // in the table are ignored.
        PadLightingSettings params;
        const auto& fields = root["fields"];

        const auto& identifiers = keyIdentifiers();

        for (size_t index = 0; index < keyedFields.size(); ++index)
        {
            const auto& field = keyedFields[index];
            const auto* member = findMember (fields, identifiers[index]);

            if (member == nullptr)
                continue;

            if (field.floatField != nullptr)
                readMember (*member, params.*field.floatField);
            else
                readMember (*member, params.*field.intField);
        }

        // A look read from JSON is set to mode 3, whatever the text says; mode is not in the
        // table. Only setField can choose another.
        params.mode = 3;
        return params;
    }
} // namespace

void PadLightingSettings::readFloat (const juce::var& fields, const char* key, float& value)
{
    // A missing key leaves `value` as the caller set it, so the caller's default stands.
    if (const auto* member = findMember (fields, key))
        readMember (*member, value);
}

void PadLightingSettings::readInt (const juce::var& fields, const char* key, int& value)
{
    if (const auto* member = findMember (fields, key))
        readMember (*member, value);
}

#if !VQ_BRIDGE_BUILD
PadLightingSettings PadLightingSettings::fromJson()
{
    const auto text = juce::String::createStringFromData (BinaryData::defaultPadLighting_json,
                                                          BinaryData::defaultPadLighting_jsonSize);
    // If the embedded look does not parse, the struct's own defaults are used, so this always
    // returns a look.
    return parseLook (text).value_or (PadLightingSettings{});
}

// Blank text and text of the wrong format both end at the embedded look. Callers that need to know
// whether the text was accepted use fromJsonText instead.
PadLightingSettings PadLightingSettings::fromJson (const juce::String& jsonText)
{
    if (jsonText.trim().isEmpty())
        return fromJson();

    if (auto params = parseLook (jsonText))
        return *params;

    return fromJson();
}
#endif

std::optional<PadLightingSettings> PadLightingSettings::fromJsonText (const juce::String& jsonText)
{
    // No fallback here: an empty result tells the caller that the text was refused.
    return parseLook (jsonText);
}

void writeFloat (juce::StringArray& entries, const char* key, float value)
{
    entries.add (juce::String (key) + "=" + juce::String ((double)value));
}

void writeInt (juce::StringArray& entries, const char* key, int value)
{
    // Written through double like the float fields, so both kinds share one number format. A
    // double holds any 32-bit int exactly, including packed colours.
    entries.add (juce::String (key) + "=" + juce::String ((double)value));
}

bool PadLightingSettings::setField (const juce::String& key, const juce::var& value)
{
    // Handled apart because the table has no entry for mode, which toString() also writes
    // separately.
    if (key == "mode")
    {
        readMember (value, mode);
        return true;
    }

    for (const auto& field : keyedFields)
    {
        // Keys are compared exactly, including case. An unknown key runs through the table and
        // returns false with the look unchanged.
        if (key != field.key)
            continue;

        if (field.floatField != nullptr)
            readMember (value, this->*field.floatField);
        else
            readMember (value, this->*field.intField);

        return true;
    }

    return false;
}

juce::String PadLightingSettings::toString() const
{
    // Fields follow in table order after mode, as in "mode=3;idleIntensity=...". The fixed order
    // gives equal looks equal text, which PadLightingSender relies on to detect a change.
    juce::StringArray entries;
    // One more than the table, for the mode entry.
    entries.ensureStorageAllocated ((int)keyedFields.size() + 1);
    entries.add ("mode=" + juce::String (mode));

    for (const auto& field : keyedFields)
    {
        if (field.floatField != nullptr)
            writeFloat (entries, field.key, this->*field.floatField);
        else
            writeInt (entries, field.key, this->*field.intField);
    }

    return entries.joinIntoString (";");
}
} // namespace vq_touchfield::gl
