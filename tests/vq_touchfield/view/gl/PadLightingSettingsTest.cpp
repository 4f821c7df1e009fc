/*
 * Pins down how a lighting look travels: JSON text becomes a settings record, the record becomes
 * one line of key=value entries, and that line goes out as an OSC string or through a sender
 * driven by ticks. Two starting records matter throughout, the look read from the embedded
 * resource and the default-constructed record, and their values differ so that a test can tell
 * them apart. The expected line for the resource look is shared by the column, message and sender
 * tests. A changed resource value, key order or number format therefore fails all three.
 */
#include "vq_touchfield/view/gl/PadLightingSettings.h"
#include "vq_touchfield/view/gl/PadLightingMessage.h"
#include "vq_touchfield/view/gl/PadLightingSender.h"

#include <gtest/gtest.h>

#include <BinaryData.h>

using vq_touchfield::gl::PadLightingSettings;

namespace
{
// Whole numbers go through the same six-digit format as floats, so the sky colour 0xCA8D50, which
// is 13274448, stands here as 1.32744e+07. The entry order is that of the writer, not that of the
// resource.
const char* const builtInText =
    "mode=3;idleIntensity=0.1;activeGain=1.1;bloomSpread=0.79;exposure=1.87;fogAmount=0;"
    "fogScale=9.2;fogSpeed=0.07;fogWarp=1.6;fogContrast=1.6;grainAmount=0.11;grainSizePx=1;"
    "grainSpeed=0.13;neonDepth=0.2;neonRate=0.5;neonStartup=1;hazeAmount=0.71;hazeSpread=1.6;"
    "hazeNoise=0.37;hazeFromFog=0;alCloudCover=0.36;alCloudSize=2.6;alCloudSpeed=1;"
    "alCloudDirection=60;alCloudDarkness=0.6;alFalloff=0.35;alDownscale=4;alBounce=0.99;"
    "padBump=2;bumpNoise=1;triggerLight=0;levelReact=1;soundRipple=0.5;rippleFrequency=0.5;"
    "rippleTreble=1.5;levelSpill=0;alSunIntensity=0.12;alSunAngle=45;alSunSoftness=21.5;"
    "alSunColour=6.90826e+06;alSkyIntensity=0.06;alSkyColour=1.32744e+07;alSkyGradient=0.5;"
    "alSunFromClock=1;alSunClockShiftHours=0;alSunClockLockedMinute=0;alSkyVariation=0.8;"
    "alShadows=1;effectsOn=1;showGesturePictos=1;alToneCurve=1;alInkGlow=0;trailEmission=1.6;"
    "trailRadiusPx=8;trailLag=0;trailSource=1;trailInkFloor=0.25;trailWarmth=0.52;"
    "trailPadTint=1;trailSunTint=1;trailKeepHue=1";

// Both arguments are pasted in unescaped: fields must be ready JSON members such as "exposure": 2,
// without the outer braces, and format must hold no quotes.
juce::String lookText (const juce::String& format, const juce::String& fields)
{
    return "{\"format\": \"" + format + "\", \"version\": 1, \"fields\": {" + fields + "}}";
}

juce::String resourceText()
{
    return juce::String::createStringFromData (BinaryData::defaultPadLighting_json,
                                               BinaryData::defaultPadLighting_jsonSize);
}
} // namespace

TEST (PadLightingSettings, TheBuiltInLookReadsAndWritesItsColumn)
{
    const auto look = PadLightingSettings::fromJson();
    const auto text = look.toString();

    EXPECT_EQ (text, builtInText);
    // One entry more than the 60 resource fields checked below.
    EXPECT_EQ (juce::StringArray::fromTokens (text, ";", "").size(), 61);
    EXPECT_EQ (look.mode, 3);
    // These three members have no entry in the text, so only a direct check covers them.
    EXPECT_EQ (look.debugView, 0);
    EXPECT_EQ (look.skyDrivesFog, 1);
    EXPECT_EQ (look.skyDrivesClouds, 1);
    // The record keeps the exact colour; digits are lost only when it is written as text.
    EXPECT_EQ (look.alSkyColour, 0xCA8D50);
    EXPECT_EQ (look.alSunColour, 0x696969);
    EXPECT_EQ (look.alDownscale, 4);

    // The resource holds 60 fields, with the trail's hue before its two tints.
    const auto root = juce::JSON::parse (resourceText());
    EXPECT_EQ (root["format"].toString(), "KLOM pad lighting preset");
    EXPECT_EQ ((int)root["version"], 1);
    // The reference points into an object that root keeps alive, so root has to outlive it.
    const auto& fields = root["fields"].getDynamicObject()->getProperties();
    // Stops the test before the fixed positions below are read from a shorter list.
    ASSERT_EQ (fields.size(), 60);
    // The text ends with the two tints and then the hue, so this order shows that the output does
    // not follow the resource.
    EXPECT_EQ (fields.getName (57).toString(), "trailKeepHue");
    EXPECT_EQ (fields.getName (58).toString(), "trailPadTint");
    EXPECT_EQ (fields.getName (59).toString(), "trailSunTint");

    // The text overload reads the same resource text to the same record.
    EXPECT_EQ (PadLightingSettings::fromJson (resourceText()), look);
}

TEST (PadLightingSettings, TheCompiledRecordIsTheFallback)
{
    // The compiled values are far from the resource's, for example alFalloff 8 against 0.35, which
    // makes it plain which record a call returned.
    const PadLightingSettings compiled;
    EXPECT_EQ (compiled.mode, 3);
    EXPECT_EQ (compiled.alFalloff, 8.0f);
    EXPECT_EQ (compiled.alSkyColour, 0x7ABBFF);
    EXPECT_EQ (compiled.alSunColour, 0xFFECDF);
    EXPECT_TRUE (compiled.toString().startsWith ("mode=3;idleIntensity=1.2;activeGain=12;"));

    // Another format (case, a trailing blank, missing, not a text) is no look.
    for (const auto& text :
         {lookText ("klom pad lighting preset", "\"idleIntensity\": 5"),
          lookText ("KLOM pad lighting preset ", "\"idleIntensity\": 5"),
          juce::String ("{\"fields\": {\"idleIntensity\": 5}}"),
          juce::String ("{\"format\": 7, \"fields\": {\"idleIntensity\": 5}}"), juce::String ("not json at all")})
    {
        SCOPED_TRACE (text);
        // The strict reader reports a rejected text as no value, while fromJson answers with the
        // resource look. Had the 5 for idleIntensity slipped through, the second comparison would
        // fail, since the resource holds 0.1.
        EXPECT_FALSE (PadLightingSettings::fromJsonText (text).has_value());
        EXPECT_EQ (PadLightingSettings::fromJson (text), PadLightingSettings::fromJson());
    }

    EXPECT_EQ (PadLightingSettings::fromJson (""), PadLightingSettings::fromJson());
    EXPECT_EQ (PadLightingSettings::fromJson ("   \n"), PadLightingSettings::fromJson());

    // A look without "fields" is the compiled record with mode 3.
    auto noFields = PadLightingSettings::fromJsonText ("{\"format\": \"KLOM pad lighting preset\"}");
    // The format alone makes a look valid; members without a value then keep their compiled
    // defaults instead of taking those of the resource.
    ASSERT_TRUE (noFields.has_value());
    EXPECT_EQ (*noFields, compiled);
}

TEST (PadLightingSettings, MembersAreConvertedByTheirKind)
{
    // One row per conversion: the JSON members to read, a predicate on the resulting record and a
    // label for the failure trace.
    struct Case
    {
        const char* fields;
        std::function<bool (const PadLightingSettings&)> check;
        const char* what;
    };

    // A text starting with # is read as hex whatever the member's type, so "#10" gives 16 even in
    // a float. Numbers bound for an int are cut toward zero and held at the int limit, so 1e300
    // gives 2147483647. A present key with an array or object writes 0, unlike an absent key,
    // which leaves the compiled value. The keys mode and debugView are ignored.
    const Case cases[] = {
        {"\"alSkyColour\": \"#FF\"", [] (auto& p) { return p.alSkyColour == 0xFF; }, "two hex digits"},
        {"\"alSkyColour\": \"#ca8d50\"", [] (auto& p) { return p.alSkyColour == 0xCA8D50; }, "six hex digits"},
        {"\"alSunColour\": \"#zz12\"", [] (auto& p) { return p.alSunColour == 0x12; }, "other characters skipped"},
        {"\"alFalloff\": \"#10\"", [] (auto& p) { return p.alFalloff == 16.0f; }, "hex into a float"},
        {"\"alToneCurve\": \"12.9\"", [] (auto& p) { return p.alToneCurve == 12; }, "12.9 text into an int"},
        {"\"alToneCurve\": 12.9", [] (auto& p) { return p.alToneCurve == 12; }, "12.9 into an int"},
        {"\"alToneCurve\": -12.9", [] (auto& p) { return p.alToneCurve == -12; }, "toward zero"},
        {"\"alDownscale\": 4.0", [] (auto& p) { return p.alDownscale == 4; }, "4.0 into an int"},
        {"\"alDownscale\": 1e300", [] (auto& p) { return p.alDownscale == 2147483647; }, "beyond an int"},
        {"\"exposure\": \"2.5\"", [] (auto& p) { return p.exposure == 2.5f; }, "a number text"},
        {"\"exposure\": [1, 2]", [] (auto& p) { return p.exposure == 0.0f; }, "an array"},
        {"\"exposure\": {\"a\": 1}", [] (auto& p) { return p.exposure == 0.0f; }, "an object"},
        {"\"mode\": 7, \"debugView\": 1", [] (auto& p) { return p.mode == 3 && p.debugView == 0; }, "keyless"},
        {"\"exposure\": 2", [] (auto& p) { return p.idleIntensity == 1.2f; }, "absent keeps compiled"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto look = PadLightingSettings::fromJsonText (lookText ("KLOM pad lighting preset", c.fields));
        ASSERT_TRUE (look.has_value());
        EXPECT_TRUE (c.check (*look));
    }
}

TEST (PadLightingSettings, TheTextKeepsSixSignificantDigits)
{
    PadLightingSettings a;
    auto b = a;
    // Both values are written as 1.23457, yet the records differ, because equality compares the
    // members and not their text.
    a.exposure = 1.234567f;
    b.exposure = 1.234568f;
    EXPECT_NE (a, b);
    EXPECT_EQ (a.toString(), b.toString());

    a.mode = -2;
    EXPECT_TRUE (a.toString().startsWith ("mode=-2;"));
    // Separators stand only between entries, so splitting the text at each semicolon yields no
    // empty last entry.
    EXPECT_FALSE (a.toString().endsWith (";"));

    juce::StringArray entries;
    // 0x696969 is 6908265, seven digits, so even an integer entry loses its last one.
    vq_touchfield::gl::writeInt (entries, "alSunColour", 0x696969);
    vq_touchfield::gl::writeFloat (entries, "idleIntensity", 0.1f);
    EXPECT_EQ (entries.joinIntoString (";"), "alSunColour=6.90826e+06;idleIntensity=0.1");
}

TEST (PadLightingSettings, TheMessageCarriesTheTextAsOneString)
{
    const vq_touchfield::gl::PadLightingMessage message (PadLightingSettings::fromJson());
    EXPECT_EQ (message.getAddressPattern().toString(), "/padLighting");
    ASSERT_EQ (message.size(), 1);
    // The type has to be settled before getString reads the argument as a string.
    ASSERT_TRUE (message[0].isString());
    EXPECT_EQ (message[0].getString(), builtInText);
}

TEST (PadLightingSender, SendsOnChangeAndOnTheTwentiethQuietTick)
{
    auto look = PadLightingSettings::fromJson();
    juce::StringArray sent;
    // The sender gets a callback for the look rather than a copy, so the assignments to look
    // further down reach it on its next tick.
    vq_touchfield::gl::PadLightingSender sender ([&] { return look; },
                                                 [&] (const juce::String& text) { sent.add (text); });

    // With nothing sent before, the first tick counts as a change.
    EXPECT_TRUE (sender.tick());
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (sent[0], builtInText);

    // Nineteen unchanged ticks stay silent and the twentieth repeats the same text, so a receiver
    // that missed it or started late still gets the look.
    for (int i = 0; i < 19; ++i)
        EXPECT_FALSE (sender.tick()) << i;

    EXPECT_TRUE (sender.tick());
    EXPECT_EQ (sent.size(), 2);

    // A change goes out on the next tick and restarts the count.
    for (int i = 0; i < 5; ++i)
        sender.tick();

    look.exposure = 3.0f;
    EXPECT_TRUE (sender.tick());
    // Index 2 is the third send, after the first tick and the quiet repeat.
    EXPECT_TRUE (sent[2].contains (";exposure=3;"));

    // A change below the text's precision is no change.
    look.exposure = 3.0000001f;
    EXPECT_FALSE (sender.tick());

    // The quiet tick above and these 18 make 19, so the next is the twentieth since the change.
    // Had the five ticks before the change still counted, a send would have come inside this loop.
    for (int i = 0; i < 18; ++i)
        EXPECT_FALSE (sender.tick());

    EXPECT_TRUE (sender.tick());
    EXPECT_EQ (sent.size(), 4);
}

TEST (PadLightingSettings, AReceivedMessageGivesBackItsText)
{
    const vq_touchfield::gl::PadLightingMessage sent ("mode=3;exposure=2");
    const auto bytes = sent.toMemoryBlock();
    // Parsing works on the address and argument type alone; this short text holds just two entries
    // and still comes back unchanged.
    const auto received = vq_touchfield::gl::PadLightingMessage::fromMessage (sent);
    ASSERT_TRUE (received.has_value());
    EXPECT_EQ (received->text, "mode=3;exposure=2");
    EXPECT_GT (bytes.getSize(), 0u);

    // The right address with an integer argument is refused.
    EXPECT_FALSE (vq_touchfield::gl::PadLightingMessage::fromMessage (
                      vq_networking::OSCMessage (juce::OSCAddressPattern ("/padLighting"), (juce::int32)3))
                      .has_value());
    // A longer address that merely starts with the right one is refused too, so the match covers
    // the whole pattern.
    EXPECT_FALSE (vq_touchfield::gl::PadLightingMessage::fromMessage (
                      vq_networking::OSCMessage (juce::OSCAddressPattern ("/padLightingX"), juce::String ("a")))
                      .has_value());
}
