/*
 * Gives drawing code its colours, singly by index or grouped into fill, outline and text for a
 * role. In a plug-in build, tone reads one shared working copy, which applyDisplayLevel rewrites
 * from the constant table before it tells the live look-and-feels. In a bridge build it reads the
 * constant table directly and there is no display level. Role colours are put together again on
 * each call, so they need no refresh of their own when the level changes.
 */
#include "ui_toolkit/look/Tones.h"

#include "ui_toolkit/look/KlomLookAndFeel.h"
#include "ui_toolkit/look/Tokens.h"

#include <array>
#include <cmath>

namespace klomui
{
namespace
{
#if !VQ_BRIDGE_BUILD
    struct WorkingTones
    {
        WorkingTones()
        {
            for (size_t i = 0; i < tokens::tones.size(); ++i)
                colours[i] = juce::Colour (tokens::tones[i]);
        }

        std::array<juce::Colour, tokens::tones.size()> colours;
        float level = 1.0f;
    };

    // Message thread only, like everything that draws.
    WorkingTones& working()
    {
        static WorkingTones tones;
        return tones;
    }

    // A power curve on the channel scaled to 0..1: the ends 0 and 255 stay put and the values
    // between move. At level 2 the exponent is 0.5, so 64 becomes 128 while 200 only becomes 226.
    juce::uint8 raiseChannel (juce::uint8 channel, float level)
    {
        // Nearest with halves to even: the default rounding mode of nearbyint.
        const auto raised = 255.0 * std::pow (channel / 255.0, 1.0 / (double)level);
        return (juce::uint8)juce::jlimit (0.0, 255.0, std::nearbyint (raised));
    }
#endif
} // namespace

juce::Colour tone (int index)
{
    jassert (index >= 0 && index < (int)tokens::tones.size());
    // The assertion vanishes in release builds, so the clamp is what keeps the read inside the
    // table there: -1 gives tone 0.
    index = juce::jlimit (0, (int)tokens::tones.size() - 1, index);

#if VQ_BRIDGE_BUILD
    return juce::Colour (tokens::tones[(size_t)index]);
#else
    return working().colours[(size_t)index];
#endif
}

RoleColours coloursFor (Role role)
{
    const auto none = juce::Colour (0x00000000);

    switch (role)
    {
    case Role::inverse:
        return {tone (9), tone (9), tone (0)};
    case Role::outlined:
        return {none, tone (5), tone (6)};
    case Role::quiet:
        return {none, none, tone (7)};
    case Role::alert:
        return {none, tone (10), tone (6)};
    case Role::accent:
        return {none, tone (11), tone (6)};
    case Role::segment:
        return {none, none, tone (8)};
    case Role::sunken:
#if VQ_BRIDGE_BUILD
        // The bridge has no darker well than its window: its sunken fields take the widget surface.
        return {juce::Colour (0xFF212124), none, tone (6)};
#else
        return {tone (0), none, tone (6)};
#endif
    case Role::neutral:
    case Role::filled:
    default:
        return {tone (4), tone (5), tone (6)};
    }
}

// Role has int as its fixed underlying type, so casting an unlisted number is well defined and it
// lands in the default case.
RoleColours coloursFor (int role) { return coloursFor (static_cast<Role> (role)); }

#if !VQ_BRIDGE_BUILD
void applyDisplayLevel (float level)
{
    auto& state = working();

    if (level == state.level)
        return;

    state.level = level;

    // Each pass starts from the designed tone, never from the last working one, so rounding does
    // not pile up and level 1 restores the palette exactly.
    for (size_t i = 0; i < tokens::tones.size(); ++i)
    {
        const auto designed = juce::Colour (tokens::tones[i]);

        if (level == 1.0f)
        {
            state.colours[i] = designed;
            continue;
        }

        state.colours[i] =
            juce::Colour (raiseChannel (designed.getRed(), level), raiseChannel (designed.getGreen(), level),
                          raiseChannel (designed.getBlue(), level), designed.getAlpha());
    }

    // Runs after the whole table is rewritten, so a look-and-feel reading tone() here cannot meet
    // a mix of two levels.
    for (auto* lookAndFeel : KlomLookAndFeel::instances())
        lookAndFeel->applyTones();
}

float displayLevel() { return working().level; }
#endif
} // namespace klomui
