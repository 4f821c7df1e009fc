#pragma once

#include <utility>
#include <vector>

/** The instrument page of the inspector. For now it only records the gesture
    slots it is asked to focus. */
class InstrumentPage
{
public:
    /** Focuses a gesture slot (gesture, layer) of the selected pad. */
    void focusGestureSlot (int gesture, int layer) { focusedSlots.emplace_back (gesture, layer); }

    std::vector<std::pair<int, int>> focusedSlots;
};
