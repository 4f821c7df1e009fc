#pragma once

#include "vq_touchfield/view/gl/PadLightingSettings.h"

#include <cstdint>

/* The sky clock: for any moment the same sun, sky, weather, grading and clouds
   on every computer. Each day gets a variant of the sky from a hash of its
   number; the weather drifts through the hours from hashed noise; the clock sun
   turns a look record into that moment's look. Plain functions, no state. */
namespace vq_touchfield::gl
{
/** How one day's sky differs from the plain keyframes (all neutral for a
    variation of 0 or less). */
struct DayVariant
{
    float clarity = 1.0f;
    float overcastHue = 0.72f;
    float whiteness = 0.0f;
    float vividness = 0.0f;
    float dayFog = 0.0f;
    float cloudCoverFactor = 0.0f;
    float cloudDirection = 60.0f;
    float cloudDarkness = 0.7f;
    float cloudSizeFactor = 1.0f;
    float cloudSpeedFactor = 1.0f;
    bool clearAir = false;

    /** 1 to 6 by the day's draw; 0 for the neutral day. */
    int kind = 0;
};

/** The slowly varying weather of one hour (all neutral without variation). */
struct WeatherState
{
    float skyTintHue = 0.0f;
    float skyTintAmount = 0.0f;
    float sunTintHue = 0.0f;
    float sunTintAmount = 0.0f;
    float gradingMix = 0.0f;
    float skySaturationFactor = 1.0f;
    float sunVisibility = 1.0f;
    float hazeFactor = 1.0f;
    float bounceTarget = 0.5f;
    float bounceMix = 0.0f;
    float fogWarpBase = 0.85f;
    float fogScaleMix = 0.5f;
};

/** A moment on the local clock. */
struct SkyMoment
{
    std::int64_t dayNumber = 0;  // whole local days since 1970-01-01
    float hour = 0.0f;           // local minute of the day / 60
    double hoursSince1970 = 0.0; // whole local minutes since 1970 / 60
};

/** The clock input of a look: its locked minute (when not 0) or `nowMs`, plus
    its clock shift, read in the computer's time zone. */
SkyMoment skyMomentFor (const PadLightingSettings& look, std::int64_t nowMs);

/** The moment of a number of milliseconds since 1970 UTC, in local time. */
SkyMoment localMoment (std::int64_t msSince1970);

/** The draw in [0, 1) that picks a local day's kind of sky. The editor's
    time-of-day words name the day's weather from the same draw, so both must
    come from here. */
float daySkyDraw (std::int64_t dayNumber);

/** The kind of sky of a local day, 1 to 6, from its draw: under 0.22 kind 1,
    under 0.4 kind 2, under 0.58 kind 3, under 0.76 kind 4, under 0.91 kind 5,
    else kind 6. */
int daySkyKind (std::int64_t dayNumber);

float dayCloudiness (std::int64_t dayNumber, float skyVariation);
DayVariant dayVariant (std::int64_t dayNumber, float skyVariation);
WeatherState weather (double hoursSince1970, float cloudiness, float skyVariation);

/** The look with its sun, sky, fog, haze, cloud and bounce fields set for the
    hour of a day with that variant and weather. */
PadLightingSettings clockSun (const PadLightingSettings& look, float hour, const DayVariant& day,
                              const WeatherState& weatherNow);

/** All of the above for one moment: day variant, weather and clock sun. */
PadLightingSettings skyForMoment (const PadLightingSettings& look, std::int64_t nowMs);
} // namespace vq_touchfield::gl
