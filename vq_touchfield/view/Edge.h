#pragma once

namespace vq_touchfield
{
/** The side of a widget through which a touch path entered it (y grows
    downwards): not the kit model's gesture numbers. */
enum class Edge : int
{
    left = 0,
    right = 1,
    top = 2,
    bottom = 3
};
} // namespace vq_touchfield
