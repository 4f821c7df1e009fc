/*
 * Checks a table that pairs identifier constants with the text each should hold, which is the
 * constant's own name except for sessionState.
 */
#include "vq_networking/IDs.h"

#include "IdentifierTableCheck.h"

TEST (NetworkingIDs, EveryConstantHoldsItsOwnNameExceptTheSessionSyncId)
{
    // A constant is checked only if it has a row here. The sessionState row spells out its text
    // because a hyphen cannot appear in a C++ name, so the name cannot supply it.
    vq_test::expectEveryEntryHoldsItsText ({
        VQ_ID_ENTRY (vq_networking::IDs, VT_SYNC_STATE),
        VQ_ID_ENTRY (vq_networking::IDs, identifier),
        VQ_ID_ENTRY (vq_networking::IDs, VECTOR_CLOCK),
        VQ_ID_ENTRY (vq_networking::IDs, PEER),
        VQ_ID_ENTRY (vq_networking::IDs, uuid),
        VQ_ID_ENTRY (vq_networking::IDs, value),
        VQ_ID_ENTRY (vq_networking::IDs, STATE),
        VQ_ID_ENTRY (vq_networking::IDs, peerUuid),
        VQ_ID_ENTRY_AS (vq_networking::IDs, sessionState, "session-state"),
        VQ_ID_ENTRY (vq_networking::IDs, ROOM_PREVIEW),
        VQ_ID_ENTRY (vq_networking::IDs, PEERS),
        VQ_ID_ENTRY (vq_networking::IDs, CONTENT),
        VQ_ID_ENTRY (vq_networking::IDs, room),
        VQ_ID_ENTRY (vq_networking::IDs, name),
        VQ_ID_ENTRY (vq_networking::IDs, hostName),
        VQ_ID_ENTRY (vq_networking::IDs, dawName),
        VQ_ID_ENTRY (vq_networking::IDs, isSessionHolder),
    });
}
