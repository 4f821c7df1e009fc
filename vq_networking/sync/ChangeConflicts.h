#pragma once

#include "vq_networking/sync/ChangeAddress.h"

namespace vq_networking
{

/** Whether a received change and one of this peer's own concurrent changes
    touch the same thing: a whole tree, one node above the other, the same
    children, or the same property of one node. */
bool changesOverlap (const ChangeAddress& received, const ChangeAddress& own);

/** Whether an own concurrent insertion, removal or move of children renumbered
    the children that a received change's path or indexes rely on: applied as
    it came, the received change would land on another child. */
bool changeShifts (const ChangeAddress& own, const ChangeAddress& received);

} // namespace vq_networking
