#pragma once

#include "vq_touchfield/IDs.h"

#include <array>

namespace vq_touchfield
{
/** The name a peer carries while its definition has not arrived yet. Peer
    names are compared with it before a peer can count as alone or be ranked
    as a session holder. */
inline const juce::String definitionPendingName{"Waiting..."};

namespace room_preview
{
    /** The properties of each pad that a room preview copies, in the order
        they are copied. */
    inline const std::array<juce::Identifier, 8> drawnProperties{IDs::x,      IDs::y,        IDs::width,  IDs::height,
                                                                 IDs::colour, IDs::bgColour, IDs::corner, IDs::border};
} // namespace room_preview
} // namespace vq_touchfield
