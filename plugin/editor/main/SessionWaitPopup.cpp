/*
 * Shows a small waiting panel whose visibility, text and height follow from queries its owner
 * supplies. Each timer tick first asks whether waiting is over, and otherwise reads all answers
 * into one State that decides whether to show. paint() reads a State of its own, and textsFor()
 * turns it into words without touching the component. When the panel appears, disappears or
 * changes height, the parent is laid out again.
 */
#include "plugin/editor/main/SessionWaitPopup.h"

#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/Type.h"

#include <cmath>

namespace
{
// The panel keeps its own dark colours whatever the display level: it sits
// over the playfield's picture, not over the interface's surfaces.
const juce::Colour background (0xCC0B0B0Cu);
const juce::Colour border = juce::Colours::white.withAlpha ((juce::uint8)0x10);
const juce::Colour ringColour (0xFF2C2C30u);
const juce::Colour arcColour (0xFFF3F3F5u);
const juce::Colour titleColour (0xFFF3F3F5u);
const juce::Colour subtitleColour (0xFFCDCDD3u);

constexpr int margin = 16;
constexpr int spinnerSize = 32;
constexpr float verticalRadius = 12.0f;
constexpr double turnMs = 900.0;
constexpr float pointStep = 0.05f;
constexpr int fullSentenceLines = 5;

/** Points of the ellipse from one angle over a span, every pointStep radians and at the end. */
juce::Path ellipseArc (juce::Point<float> centre, float rx, float ry, float from, float span)
{
    // Angle 0 points right and grows clockwise, as y runs downwards. A quarter turn of 1.571 gets
    // 31 points at steps of 0.05 and then its exact end, so the last piece is shorter.
    juce::Path path;
    const auto at = [&] (float angle)
    { return juce::Point<float> (centre.x + rx * std::cos (angle), centre.y + ry * std::sin (angle)); };

    path.startNewSubPath (at (from));

    for (float step = pointStep; step < span; step += pointStep)
        path.lineTo (at (from + step));

    path.lineTo (at (from + span));
    return path;
}
} // namespace

SessionWaitPopup::SessionWaitPopup()
{
    // Clicks pass through to whatever lies beneath the panel.
    setInterceptsMouseClicks (false, false);
    startTimer (33);
}

SessionWaitPopup::~SessionWaitPopup() { stopTimer(); }

juce::Point<int> SessionWaitPopup::getNaturalSize (klomui::SizeHint)
{
    // Asks the query directly, so a layout made between two ticks already gets the right height.
    return {naturalWidth, (roomFull && roomFull()) ? fullHeight : naturalHeight};
}

SessionWaitPopup::State SessionWaitPopup::currentState() const
{
    State state;
    state.lookingForSession = lookingForSession && lookingForSession();
    state.roomFull = roomFull && roomFull();

    // Left absent without a query, which textsFor() takes as rooms being enabled.
    if (roomsEnabled)
        state.roomsEnabled = roomsEnabled();

    state.room = room ? room() : 0;
    state.progress = warmupProgress ? warmupProgress() : std::pair<int, int> (0, 0);
    return state;
}

SessionWaitPopup::Texts SessionWaitPopup::textsFor (const State& state)
{
    const auto compiled = juce::String (state.progress.first);
    const auto toCompile = juce::String (state.progress.second);

    // A full room outranks the other states, since neither finding a session nor finishing the
    // shaders would let this instance play.
    if (state.roomFull)
    {
        if (state.roomsEnabled.value_or (true))
            return {"This room is full",
                    "A room can hold up to 16 KLOM instances, one per MIDI channel, and 16 are already playing in "
                    "room " +
                        juce::String (state.room) + ". Pick another room, or remove a KLOM from this one."};

        return {"This session is full",
                "A session can hold up to 16 KLOM instances, one per MIDI channel, and 16 are already playing. "
                "Remove a KLOM from this session to make room for this one."};
    }

    if (state.lookingForSession)
    {
        if (state.progress.second > 0)
            return {"Looking for a session...",
                    "and preparing graphics " + compiled + " / " + toCompile + " (first launch only)"};

        return {"Looking for a session...", "joining one if KLOM is already running nearby"};
    }

    // Also the result when nothing is going on, as "0 / 0"; tick() keeps the panel hidden then.
    return {"Preparing graphics... " + compiled + " / " + toCompile,
            "first launch only, or after a graphics driver update"};
}

void SessionWaitPopup::tick()
{
    // Once finished it waits for its owner: only a timer started again (the
    // main layer does so when the room turns out to be full later) brings it
    // back to deciding whether to show.
    if (finished && !isTimerRunning())
        return;

    if (ready && ready())
    {
        // The timer stops before the owner is told, so an onHidden that starts it again is not
        // undone here.
        stopTimer();
        setVisible (false);

        // finished is set here and not cleared again, so onHidden is called at most once, even if
        // a restarted timer brings the panel back and it hides a second time.
        if (!std::exchange (finished, true) && onHidden)
            onHidden();

        return;
    }

    const auto state = currentState();
    const auto shouldShow = state.lookingForSession || state.progress.second > 0 || state.roomFull;

    // A change of roomFull counts even while the panel stays visible, because it switches the
    // height between 64 and 120.
    if (shouldShow != isVisible() || state.roomFull != lastRoomFull)
    {
        setVisible (shouldShow);
        lastRoomFull = state.roomFull;
        relayoutParent();
    }

    // Needed on every tick: the spinner's angle comes from the clock at the time of painting.
    repaint();
}

void SessionWaitPopup::relayoutParent()
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return;

    // The natural height may have changed; a parent that is no toolkit frame
    // places its children in resized().
    if ((bool)parent->getProperties()[klomui::detail::id::frame])
        klomui::layout (*parent);
    else
        parent->resized();
}

void SessionWaitPopup::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const auto state = currentState();

    g.setColour (background);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    g.setColour (border);
    // Half a pixel inwards, with the radius reduced by the same half, so the one pixel line lies
    // wholly inside the background's edge.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 5.5f, 1.0f);

    // At the natural width of 340 the spinner gets its full 32, so r is (32 - 8) / 2 = 12 and the
    // centre is at (32, 32), halfway down a panel 64 high. In a narrow panel s shrinks, and at 8
    // or less no ring is drawn.
    const auto s = juce::jmax (0, juce::jmin (spinnerSize, getWidth() - 2 * margin));
    const auto r = (s - 8) / 2.0f;

    if (r > 0.0f)
    {
        const juce::Point<float> centre (20.0f + r, 32.0f);
        g.setColour (ringColour);
        g.strokePath (ellipseArc (centre, r, verticalRadius, 0.0f, juce::MathConstants<float>::twoPi),
                      juce::PathStrokeType (2.0f));

        // A full room shows the still ring alone, as no progress is under way.
        if (!state.roomFull)
        {
            // The clock sets the angle, so late ticks don't slow the spin: 225 ms into a turn of
            // 900 it stands at a quarter. The whole turns are removed in double, before the
            // narrowing to float, to keep the motion smooth.
            const auto turns = juce::Time::getMillisecondCounterHiRes() / turnMs;
            const auto start = (float)(juce::MathConstants<double>::twoPi * (turns - std::floor (turns)));
            g.setColour (arcColour);
            g.strokePath (ellipseArc (centre, r, verticalRadius, start, juce::MathConstants<float>::halfPi),
                          juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    // For a width of 340 this leaves 340 - 32 - 32 = 276; less the gap of 12, the text runs from x
    // = 60 for 264 pixels and ends at the right margin.
    const auto column = getWidth() - 2 * margin - s;
    const auto gap = juce::jmin (12, column);
    const auto left = margin + s + gap;
    const auto width = column - gap;
    const auto titleHeight = juce::jmax (0, juce::jmin (16, getHeight() - 2 * margin));
    const auto texts = textsFor (state);

    g.setColour (titleColour);
    g.setFont (klomui::font (klomui::Text::body, false));
    g.drawText (texts.title, left, margin, width, titleHeight, juce::Justification::bottomLeft, true);

    const juce::Rectangle<int> subtitleBox (left, margin + titleHeight, width,
                                            (getHeight() - 2 * margin) - titleHeight);
    g.setColour (subtitleColour);
    g.setFont (klomui::font (klomui::Text::caption, false));

    // The full-room sentence wraps within 120 - 32 - 16 = 72 pixels; the other subtitles get one
    // line, cut with an ellipsis if too long.
    if (state.roomFull)
        g.drawFittedText (texts.subtitle, subtitleBox, juce::Justification::topLeft, fullSentenceLines);
    else
        g.drawText (texts.subtitle, subtitleBox, juce::Justification::topLeft, true);
}
