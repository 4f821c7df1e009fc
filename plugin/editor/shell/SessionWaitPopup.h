#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

/** The panel shown over the playfield while the instance cannot be played yet.
    For now it only holds the editor's queries and shows nothing. */
class SessionWaitPopup : public juce::Component
{
public:
    SessionWaitPopup()
    {
        setInterceptsMouseClicks (false, false);
        setVisible (false);
    }

    std::function<bool()> isReady;
    std::function<bool()> isLookingForSession;
    std::function<bool()> isRoomFull;
    std::function<int()> room;
    std::function<bool()> roomsEnabled;
    std::function<std::pair<int, int>()> warmupProgress;
    std::function<void()> onHidden;
};
