#pragma once

#include "ui_toolkit/layout/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <utility>

/** The small dark panel over the playfield while the instance cannot be
    played yet: still looking for (or joining) a session, the room already
    full, or shaders being compiled on first launch. It hides itself and stops
    its timer once its ready query answers true, telling onHidden the first
    time; an owner that starts the timer again has it decide anew. The editor
    fills the queries; an empty one answers false, 0 or (0, 0). Message
    thread only. */
class SessionWaitPopup : public juce::Component, public klomui::Measurable, public juce::Timer
{
public:
    SessionWaitPopup();
    ~SessionWaitPopup() override;

    void paint (juce::Graphics&) override;
    /** 340 wide; 120 high while the room is full (the longer sentence), else 64. */
    juce::Point<int> getNaturalSize (klomui::SizeHint) override;

    std::function<bool()> ready;
    std::function<bool()> lookingForSession;
    std::function<bool()> roomFull;
    std::function<int()> room;
    std::function<bool()> roomsEnabled;
    /** (shaders compiled, shaders to compile). */
    std::function<std::pair<int, int>()> warmupProgress;
    std::function<void()> onHidden;

    /** What the popup says for one set of answers. */
    struct Texts
    {
        juce::String title;
        juce::String subtitle;

        bool operator== (const Texts&) const = default;
    };

    struct State
    {
        bool lookingForSession = false;
        bool roomFull = false;
        /** Absent: there is no rooms-enabled query. */
        std::optional<bool> roomsEnabled;
        int room = 0;
        std::pair<int, int> progress{0, 0};
    };

    static Texts textsFor (const State& state);

    /** The answers of the queries now. */
    State currentState() const;

    /** One tick of the 33 ms timer; public so that tests can step it. */
    void tick();

    bool isFinished() const noexcept { return finished; }

    static constexpr int naturalWidth = 340;
    static constexpr int naturalHeight = 64;
    static constexpr int fullHeight = 120;

    void timerCallback() override { tick(); }

private:
    void relayoutParent();

    bool lastRoomFull = false;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SessionWaitPopup)
};
