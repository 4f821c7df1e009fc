#pragma once

#include "vq_touchfield/map/PeerValues.h"

namespace klom
{
/** A tree value read as an int that saturates at the int range instead of
    overflowing; a value that is not a number reads as 0, a missing one (void)
    as the fallback. Values come from files and other peers. Text is read as a
    number first, so "1e12" saturates like the double it names. */
inline int treeInt (const juce::var& value, int fallback)
{
    if (value.isVoid())
        return fallback;

    if (value.isInt() || value.isBool())
        return (int)value;

    return vq_touchfield::peerValueInt (juce::var ((double)value));
}
} // namespace klom
