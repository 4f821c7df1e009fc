#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace vq_touchfield::gl
{
/** The look record of the lit touch field: one flat set of named numbers for
    pad glow, fog, haze, grain, neon, the analytic light (sun, sky, clouds,
    bounce, falloff), pad reactions to sound and the touch trail. Copied by value
    from the editor into each touch field and on into its renderer.

    The member initialisers are the compiled look, used where the built-in text
    is unusable or lacks a key. Colours are packed 0xRRGGBB integers. */
struct PadLightingSettings
{
    int mode = 3;
    int debugView = 0;
    float idleIntensity = 1.2f;
    float activeGain = 12.0f;
    float bloomSpread = 1.0f;
    float exposure = 1.0f;
    float fogAmount = 0.0f;
    float fogScale = 3.0f;
    float fogSpeed = 0.05f;
    float fogContrast = 1.0f;
    float fogWarp = 2.5f;
    float grainAmount = 0.0f;
    float grainSizePx = 1.0f;
    float grainSpeed = 0.0f;
    float neonDepth = 0.2f;
    float neonRate = 0.5f;
    int neonStartup = 1;
    float hazeAmount = 0.0f;
    float hazeSpread = 3.0f;
    float hazeNoise = 1.0f;
    float hazeFromFog = 0.0f;
    float alFalloff = 8.0f;
    float alSunIntensity = 0.0f;
    float alSunAngle = 45.0f;
    float alSunSoftness = 6.0f;
    float alSkyIntensity = 0.0f;
    int alSkyColour = 0x7ABBFF;
    float alSkyGradient = 0.5f;
    int alSunFromClock = 1;
    float alSunClockShiftHours = 0.0f;
    int alSunClockLockedMinute = 0;
    float alSkyVariation = 1.0f;
    int skyDrivesFog = 1;
    float alCloudCover = 0.0f;
    float alCloudSize = 0.8f;
    float alCloudSpeed = 1.0f;
    float alCloudDirection = 60.0f;
    float alCloudDarkness = 0.7f;
    int skyDrivesClouds = 1;
    int alShadows = 1;
    int effectsOn = 1;
    int showGesturePictos = 1;
    int alToneCurve = 0;
    float alInkGlow = 0.1f;
    int alSunColour = 0xFFECDF;
    int alDownscale = 2;
    float alBounce = 0.5f;
    float padBump = 1.0f;
    float bumpNoise = 1.0f;
    float triggerLight = 1.0f;
    float levelReact = 1.0f;
    float soundRipple = 1.0f;
    float rippleFrequency = 1.0f;
    float rippleTreble = 2.5f;
    float levelSpill = 0.5f;
    float trailEmission = 1.0f;
    float trailRadiusPx = 40.0f;
    float trailLag = 0.75f;
    int trailSource = 1;
    float trailInkFloor = 0.25f;
    float trailWarmth = 0.55f;
    int trailPadTint = 0;
    int trailSunTint = 0;
    float trailKeepHue = 0.5f;

    /** The built-in look (the plug-in's resource text), with mode 3. */
    static PadLightingSettings fromJson();

    /** A look text of the built-in form ("format" "KLOM pad lighting preset",
        "fields"); an empty or unusable text, or one of another format, gives
        the built-in look. Missing fields keep the compiled values. */
    static PadLightingSettings fromJson (const juce::String& jsonText);

    /** The record a look text of the built-in form gives, or nothing when its
        "format" is not exactly the look's (a text that does not parse included). */
    static std::optional<PadLightingSettings> fromJsonText (const juce::String& jsonText);

    /** One member of a "fields" object into the record; an absent member leaves
        the value as it is. A text starting with "#" is read as a hex colour. */
    static void readFloat (const juce::var& fields, const char* key, float& value);
    static void readInt (const juce::var& fields, const char* key, int& value);

    /** The one-line text form: "mode=3;idleIntensity=0.1;..." with the 60 keyed
        fields in their fixed order, each written as a double with at most six
        significant digits. */
    juce::String toString() const;

    /** The same text for a given record. */
    static juce::String toString (const PadLightingSettings& settings) { return settings.toString(); }

    /** Sets one field by its key in the text form (or "mode") from a number, or
        a text starting with "#" for a colour; false for an unknown key. */
    bool setField (const juce::String& key, const juce::var& value);

    bool operator== (const PadLightingSettings&) const = default;
};

/** Appends "key=value" to the list, the value written as a double. */
void writeFloat (juce::StringArray& entries, const char* key, float value);
void writeInt (juce::StringArray& entries, const char* key, int value);
} // namespace vq_touchfield::gl
