#pragma once

#include <juce_core/juce_core.h>

/** Element types and property names of the trees that tree sync carries and
    that room previews are made of.

    Every constant holds its own name as text except sessionState, which is the
    sync id of the session map and keeps the spelling that peers put on the wire.
*/
namespace vq_networking::IDs
{
//==============================================================================
// Carried sync state: a replicated tree with its vector clock
inline const juce::Identifier VT_SYNC_STATE{"VT_SYNC_STATE"};
inline const juce::Identifier identifier{"identifier"};
inline const juce::Identifier VECTOR_CLOCK{"VECTOR_CLOCK"};
inline const juce::Identifier PEER{"PEER"};
inline const juce::Identifier uuid{"uuid"};
inline const juce::Identifier value{"value"};
inline const juce::Identifier STATE{"STATE"};
inline const juce::Identifier peerUuid{"peerUuid"};

inline const juce::Identifier sessionState{"session-state"};

//==============================================================================
// Room previews
inline const juce::Identifier ROOM_PREVIEW{"ROOM_PREVIEW"};
inline const juce::Identifier PEERS{"PEERS"};
inline const juce::Identifier CONTENT{"CONTENT"};
inline const juce::Identifier room{"room"};
inline const juce::Identifier name{"name"};
inline const juce::Identifier hostName{"hostName"};
inline const juce::Identifier dawName{"dawName"};
inline const juce::Identifier isSessionHolder{"isSessionHolder"};
} // namespace vq_networking::IDs
