#pragma once

#include <atomic>

namespace klom
{
/** The playfield grid step in map units, shared by every instance of the
    process: the edit overlay's grid-size control sets it, device frames snap
    to it. */
inline std::atomic<float> playfieldGridStep{0.025f};
} // namespace klom
