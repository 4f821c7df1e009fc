/*
 * Tests the popup shown while an instance cannot be played yet: its texts, when it shows and
 * hides, how it gets laid out, and what it paints. The popup asks its owner through callbacks such
 * as ready, roomFull and warmupProgress, and each tick of its timer turns the answers into
 * visibility and height. The tests set those callbacks and call tick() themselves, so they need no
 * message loop. Once ready has answered true, the popup hides, stops its timer and ignores ticks
 * until the timer is started again.
 */
#include "plugin/editor/main/SessionWaitPopup.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/layout/Layout.h"

#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"

namespace
{
using State = SessionWaitPopup::State;

/** A parent that counts its layouts. */
struct CountingParent : juce::Component
{
    // The tests give this parent no size, so the count rises only when the popup asks for a
    // layout.
    void resized() override { ++layouts; }
    int layouts = 0;
};

/** True when any pixel of the area is near the colour. */
bool anyPixelNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    // Each colour channel may differ by up to 7: a red of 243 accepts 236 to 250. The alpha limit
    // of 200 rules out untouched pixels, but the popup's background at 0xCC, which is 204, passes
    // it and is told apart by colour alone.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);

            if (std::abs (p.getRed() - colour.getRed()) < 8 && std::abs (p.getGreen() - colour.getGreen()) < 8 &&
                std::abs (p.getBlue() - colour.getBlue()) < 8 && p.getAlpha() > 200)
                return true;
        }

    return false;
}

// Paints straight into a cleared image, without a window. The size is set first because painting
// depends on it, and pixels that paint() leaves out stay fully transparent.
juce::Image paintPopup (SessionWaitPopup& popup, int width, int height)
{
    popup.setSize (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    popup.paint (g);
    return image;
}
} // namespace

TEST (SessionWaitPopup, SaysWhyTheInstanceCannotBePlayedYet)
{
    struct Row
    {
        const char* name;
        State state;
        SessionWaitPopup::Texts expected;
    };

    const juce::String roomSentence =
        "A room can hold up to 16 KLOM instances, one per MIDI channel, and 16 are already playing in room 3. Pick "
        "another room, or remove a KLOM from this one.";
    const juce::String sessionSentence =
        "A session can hold up to 16 KLOM instances, one per MIDI channel, and 16 are already playing. Remove a KLOM "
        "from this session to make room for this one.";

    // The rows fix an order of precedence: a full room wins over looking, and looking wins over
    // compiling. An unanswered rooms query gives the room wording, the same as rooms switched on.
    // The room number is printed as it comes, even when negative.
    const Row rows[] = {
        {"full, rooms on", {true, true, true, 3, {3, 12}}, {"This room is full", roomSentence}},
        {"full, no rooms query", {false, true, std::nullopt, 3, {}}, {"This room is full", roomSentence}},
        {"full, rooms off", {true, true, false, 3, {}}, {"This session is full", sessionSentence}},
        {"looking, compiling",
         {true, false, true, 1, {3, 12}},
         {"Looking for a session...", "and preparing graphics 3 / 12 (first launch only)"}},
        {"looking, nothing to compile",
         {true, false, true, 1, {}},
         {"Looking for a session...", "joining one if KLOM is already running nearby"}},
        {"compiling",
         {false, false, true, 1, {5, 9}},
         {"Preparing graphics... 5 / 9", "first launch only, or after a graphics driver update"}},
        {"negative numbers",
         {false, true, true, -2, {}},
         {"This room is full", roomSentence.replace ("room 3.", "room -2.")}},
    };

    for (const auto& row : rows)
        EXPECT_EQ (SessionWaitPopup::textsFor (row.state), row.expected) << row.name;

    // The popup asks its queries; empty ones answer false, 0 and (0, 0).
    SessionWaitPopup popup;
    // With no callback set the popup is neither full nor looking, so the texts fall through to the
    // graphics wording with 0 / 0.
    EXPECT_EQ (SessionWaitPopup::textsFor (popup.currentState()).title, "Preparing graphics... 0 / 0");
    popup.roomFull = [] { return true; };
    popup.room = [] { return 3; };
    // The rooms query is still empty here, which is why the sentence speaks of a room and not of a
    // session.
    EXPECT_EQ (SessionWaitPopup::textsFor (popup.currentState()).subtitle, roomSentence);
}

// Ready outranks looking: both answer true, yet the popup hides, stops its timer and calls
// onHidden.
TEST (SessionWaitPopup, ReadyOnTheFirstTickHidesItForGoodAndTellsTheEditorOnce)
{
    CountingParent parent;
    SessionWaitPopup popup;
    parent.addChildComponent (popup);
    EXPECT_TRUE (popup.isTimerRunning());
    // An interval of 33 ms gives about 30 ticks a second.
    EXPECT_EQ (popup.getTimerInterval(), 33);

    // Both start as true, so finding false proves that the popup turned mouse clicks off for
    // itself and its children.
    bool interceptsSelf = true, interceptsChildren = true;
    popup.getInterceptsMouseClicks (interceptsSelf, interceptsChildren);
    EXPECT_FALSE (interceptsSelf);
    EXPECT_FALSE (interceptsChildren);

    int hidden = 0;
    popup.lookingForSession = [] { return true; };
    popup.ready = [] { return true; };
    popup.onHidden = [&] { ++hidden; };

    popup.tick();
    EXPECT_FALSE (popup.isVisible());
    EXPECT_FALSE (popup.isTimerRunning());
    EXPECT_EQ (hidden, 1);

    // Looking still answers true, so a popup that went on deciding would show itself on this tick.
    popup.ready = [] { return false; };
    popup.tick();
    EXPECT_FALSE (popup.isVisible()) << "nothing restarts it";
    EXPECT_EQ (hidden, 1);
}

// A running timer is what allows tick() to decide. The owner restarts it to bring the popup back,
// while onHidden remains a one-time message.
TEST (SessionWaitPopup, AFinishedPopupDecidesAnewOnlyWhenItsOwnerStartsItsTimerAgain)
{
    CountingParent parent;
    SessionWaitPopup popup;
    parent.addChildComponent (popup);

    int hidden = 0;
    bool ready = true, full = false;
    popup.ready = [&] { return ready; };
    popup.roomFull = [&] { return full; };
    popup.onHidden = [&] { ++hidden; };

    popup.tick();
    ASSERT_TRUE (popup.isFinished());
    ASSERT_EQ (hidden, 1);

    // The room turns out to be full later: the owner starts the timer again.
    ready = false;
    full = true;
    popup.tick();
    EXPECT_FALSE (popup.isVisible()) << "a stray tick without the timer changes nothing";

    popup.startTimer (33);
    popup.tick();
    EXPECT_TRUE (popup.isVisible());
    EXPECT_TRUE (popup.isTimerRunning());
    // The full-room text gives a height of 120 instead of the usual 64; the width stays at 340.
    EXPECT_EQ (popup.getNaturalSize ({}), juce::Point<int> (340, 120));
    EXPECT_EQ (SessionWaitPopup::textsFor (popup.currentState()).title, "This room is full");

    // Back in a session: hidden and stopped again, the editor told only the first time.
    ready = true;
    full = false;
    popup.tick();
    EXPECT_FALSE (popup.isVisible());
    EXPECT_FALSE (popup.isTimerRunning());
    EXPECT_EQ (hidden, 1);
}

// The parent is laid out when the popup shows, hides or changes height, and left alone on other
// ticks. The expected counts trace this: shown 1, unchanged 1, grown to 120 gives 2, back to 64
// gives 3, hidden 4.
TEST (SessionWaitPopup, ShowsWhileWaitingAndLaysItsParentOutWhenItsHeightChanges)
{
    CountingParent parent;
    SessionWaitPopup popup;
    parent.addChildComponent (popup);

    bool looking = true, full = false;
    std::pair<int, int> progress{0, 0};
    popup.lookingForSession = [&] { return looking; };
    popup.roomFull = [&] { return full; };
    popup.warmupProgress = [&] { return progress; };
    popup.ready = [] { return false; };

    EXPECT_EQ (popup.getNaturalSize ({}), juce::Point<int> (340, 64));

    popup.tick();
    EXPECT_TRUE (popup.isVisible());
    EXPECT_EQ (parent.layouts, 1);

    popup.tick();
    EXPECT_EQ (parent.layouts, 1) << "no change, no new layout";

    full = true;
    popup.tick();
    EXPECT_EQ (popup.getNaturalSize ({}), juce::Point<int> (340, 120));
    EXPECT_EQ (parent.layouts, 2) << "the room-full state changed the height";

    full = false;
    looking = false;
    progress = {5, 9};
    // Neither full nor looking any more, but progress 5 of 9 is reason enough to stay. With (0, 0)
    // there is nothing left to compile, and the popup hides although ready is still false.
    popup.tick();
    EXPECT_TRUE (popup.isVisible()) << "still compiling";
    EXPECT_EQ (parent.layouts, 3);

    progress = {0, 0};
    popup.tick();
    EXPECT_FALSE (popup.isVisible());
    EXPECT_TRUE (popup.isTimerRunning()) << "hidden, but ticking until ready";
    EXPECT_EQ (parent.layouts, 4);

    // A toolkit frame is laid out by the toolkit.
    juce::Component frame;
    klomui::column (frame);
    frame.setSize (400, 300);
    SessionWaitPopup framed;
    klomui::place (frame, framed).width (klomui::Size::natural()).height (klomui::Size::natural());
    // Hidden at the start, so the tick has to show it and get a height of 64 from the frame
    // without a resized() of the parent's own.
    framed.setVisible (false);
    framed.lookingForSession = [] { return true; };
    framed.tick();
    EXPECT_TRUE (framed.isVisible());
    EXPECT_EQ (framed.getHeight(), 64);
}

// Checks the popup inside the real main layer, where the height must follow the natural size on
// the tick that changes it.
TEST (SessionWaitPopup, TheMainLayerPlacesItAtItsNaturalSize)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
    // Declared after the instance and so destroyed before it, as an editor must not outlive its
    // processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    auto* made = dynamic_cast<PluginEditor*> (editor.get());
    ASSERT_NE (made, nullptr);

    auto& popup = made->mainLayer.sessionWaitPopup;
    bool full = false;
    // These replace the popup's queries, so the test decides its state and not the session.
    popup.ready = [] { return false; };
    popup.lookingForSession = [] { return true; };
    popup.roomFull = [&] { return full; };

    popup.tick();
    EXPECT_TRUE (popup.isVisible());
    EXPECT_EQ (popup.getWidth(), 340);
    EXPECT_EQ (popup.getHeight(), 64);

    full = true;
    popup.tick();
    EXPECT_EQ (popup.getHeight(), 120) << "laid out again when the room became full";
}

TEST (SessionWaitPopup, PaintsARingWithATurningArcAndOnlyTheRingWhileTheRoomIsFull)
{
    SessionWaitPopup popup;
    popup.lookingForSession = [] { return true; };

    auto image = paintPopup (popup, 340, 64);
    // The square for the ring covers 18 to 46 in both directions. The text begins further right,
    // and the strip from x 49 to 58 must stay free of its colour.
    const juce::Rectangle<int> spinner (18, 18, 29, 29);
    EXPECT_TRUE (anyPixelNear (image, spinner, juce::Colour (0xFFF3F3F5))) << "the arc";
    EXPECT_TRUE (anyPixelNear (image, spinner, juce::Colour (0xFF2C2C30))) << "the ring";
    EXPECT_EQ (image.getPixelAt (5, 60).getAlpha(), 0xCC) << "translucent background";
    EXPECT_TRUE (anyPixelNear (image, {60, 16, 200, 16}, juce::Colour (0xFFF3F3F5))) << "title in the text column";
    EXPECT_FALSE (anyPixelNear (image, {49, 0, 10, 64}, juce::Colour (0xFFF3F3F5))) << "the gap before the text";

    // Looking still answers true, so the missing arc is due to the full room alone.
    popup.roomFull = [] { return true; };
    image = paintPopup (popup, 340, 120);
    EXPECT_FALSE (anyPixelNear (image, spinner, juce::Colour (0xFFF3F3F5))) << "no arc while full";
    EXPECT_TRUE (anyPixelNear (image, spinner, juce::Colour (0xFF2C2C30))) << "still ring";
    // This area starts at y 64, below the bottom of the normal popup, so text found here can only
    // come from the extra lines.
    EXPECT_TRUE (anyPixelNear (image, {60, 64, 264, 40}, juce::Colour (0xFFCDCDD3)))
        << "the sentence runs onto further lines";

    // 40 px wide: no room for a ring; the text column still starts after the square.
    popup.roomFull = nullptr;
    // An empty roomFull counts as false, so the popup is back in its looking state, where a ring
    // would be painted if there were room.
    image = paintPopup (popup, 40, 64);
    EXPECT_FALSE (anyPixelNear (image, {0, 0, 40, 64}, juce::Colour (0xFF2C2C30)));
}
