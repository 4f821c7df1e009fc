/*
 * Drives the time-of-day dial and its caption by calling their mouse handlers and timer callback
 * directly, then checks the tooltip, the session map and the touch field's look settings. The wall
 * clock stands still at a known noon, so dates and lock minutes are exact, and the animation clock
 * moves when a test advances it. A gesture travels from a made-up mouse event through the dial
 * into the session map, where a shift in hours and an optional locked minute give the shown
 * moment. Widening and gliding advance per timer tick, so the tests tick by hand. The last test
 * checks the same parts laid out inside the plugin's editor.
 */
#include "plugin/editor/main/TimeOfDayDial.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/WallClock.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/gl/SkyClock.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"

#include <cstdlib>
#include <ctime>

namespace time_of_day_test
{

/** Thu 05 Mar 2026, 12:00:00 UTC: local day 20517 in UTC. */
constexpr juce::int64 noonMs = 1772712000000;
// Whole minutes since 1970, the unit a lock is stored in: 20517 days of 1440 minutes plus 720 make
// 29545200, with no remainder lost in the division.
constexpr juce::int64 noonMinute = noonMs / 60000;
constexpr juce::int64 noonDay = 20517;

/** Sets the process's time zone for one test and puts the old one back. */
struct ScopedTimeZone
{
    explicit ScopedTimeZone (const char* zone)
    {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may not survive a change of the environment.
        if (const auto* old = std::getenv ("TZ"))
            previous = old;

        setenv ("TZ", zone, 1);
        // The C library keeps its own parsed copy of the zone, so each change of TZ needs a tzset
        // before local times follow it.
        tzset();
    }

    ~ScopedTimeZone()
    {
        if (previous.has_value())
            setenv ("TZ", previous->c_str(), 1);
        else
            unsetenv ("TZ");

        tzset();
    }

    // Empty means TZ was not set at all, which is restored with unsetenv; a TZ set to an empty
    // string is a different state and is put back as such. Because each object keeps what it
    // found, scopes may nest if they end in reverse order.
    std::optional<std::string> previous;
};

/** An instance whose room has a playfield, its touch field and a dial at the
    top right of it, the wall clock standing at noon and the animation clock
    stepped by hand. */
struct DialFixture : public ::testing::Test
{
    void SetUp() override
    {
        // The clock is fixed before the instance exists, so that nothing built below can see the
        // real time.
        klomui::setWallClock (noonMs, false);
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        auto& map = instance->getSessionMap();

        if (!map.getChildWithName (vq_touchfield::IDs::TOUCHFIELD).isValid())
            map.appendChild (juce::ValueTree (vq_touchfield::IDs::TOUCHFIELD), nullptr);

        field = std::make_unique<vq_touchfield::TouchField> (*instance);
        field->setBounds (0, 0, 800, 600);
        dial = std::make_unique<TimeOfDayDial> (*field);
        field->addAndMakeVisible (*dial);
        dial->anchorRight = 700;
        dial->anchorY = 15;
        dial->placeAtAnchor();
    }

    // Takes things down in reverse order of building: the dial was made on the field and the field
    // on the instance, so each must go before what it refers to.
    void TearDown() override
    {
        dial.reset();
        field.reset();
        instance.reset();
        klomui::resetWallClock();
    }

    juce::ValueTree& map() { return instance->getSessionMap(); }

    // Puts the instance in a given clock state without any gesture. A minute of 0 stands for no
    // lock, so the shift then counts from now. The tooltip is rebuilt by hand because the tests do
    // not wait for the dial's own timer.
    void setClock (float shift, juce::int64 minute)
    {
        instance->setSunClock (shift, minute);
        dial->describeTime();
    }

    // The qualified call reads the text stored in the tooltip base class and passes by any
    // override in the dial.
    juce::String tooltip() { return dial->juce::SettableTooltipClient::getTooltip(); }

    juce::MouseEvent event (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const auto now = juce::Time::getCurrentTime();
        // The press position comes from pressedAt, so a drag's distance is measured from the last
        // press(). The final false leaves the was-dragged flag off for drags too; the dial has to
        // tell a drag from a click without it.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, dial.get(),
                                 dial.get(), now, pressedAt, now, 1, false);
    }

    void press (juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        // Stored first, since event() reads it: a press must report itself as its own starting
        // point.
        pressedAt = at;
        dial->mouseDown (event (at, mods));
    }

    void click (juce::Point<float> at)
    {
        press (at);
        dial->mouseUp (event (at));
    }

    /** The face's centre, wherever the dial's width leaves it. */
    juce::Point<float> face() const { return {(float)dial->getWidth() - 13.0f, 13.0f}; }

    /** Widens the dial fully, as the pointer resting on the face does. */
    void widen()
    {
        // The move only sets the widening going; the ticks below carry it out. The limit of 20
        // ticks turns a dial that never widens into a failed assertion instead of an endless loop.
        // The right edge stays at 700 while the width reaches 166, so x becomes 534 and the face's
        // centre moves to x 153 in the dial.
        dial->mouseMove (event (face()));

        for (int tick = 0; tick < 20 && dial->expansion < 1.0f; ++tick)
            dial->timerCallback();

        ASSERT_EQ (dial->expansion, 1.0f);
        ASSERT_EQ (dial->getBounds(), juce::Rectangle<int> (700 - 166, 15, 166, 26));
    }

    // Members are destroyed from the bottom up, so the roots outlast the instance, and the stepped
    // clock outlasts the scope that installs it.
    klom_test::InstanceRoots roots;
    klomui::SteppedTimeSource animationClock{5000.0};
    klomui::ScopedTimeSource animationClockInstalled{animationClock};
    ScopedTimeZone utc{"UTC"};
    std::unique_ptr<PluginProcessor> instance;
    std::unique_ptr<vq_touchfield::TouchField> field;
    std::unique_ptr<TimeOfDayDial> dial;
    juce::Point<float> pressedAt;
};
} // namespace time_of_day_test

using time_of_day_test::DialFixture;
using time_of_day_test::noonDay;
using time_of_day_test::noonMinute;
using time_of_day_test::noonMs;

TEST_F (DialFixture, DescribesTheShownMomentItsStateAndTheDayPart)
{
    const juce::String drag = ". Drag or scroll to change (Shift: faster), click to ";
    const juce::String cloudy = " - a cloudy day"; // Thursday's sky

    struct Case
    {
        float shift;
        juce::int64 minute;
        juce::String expected;
    };

    // The shown moment is the shift added to the lock, or to now without one: a lock at 11:00 and
    // 24 hours give Friday 11:00. The click hint depends on finer limits than the minute shown:
    // 0.0005 hours is 1.8 seconds and still offers the lock, while 0.002 hours is 7.2 seconds and
    // offers the way back. A lock at this very minute still reads as locked.
    for (const auto& c : std::vector<Case>{
             {0.0f, 0, "Thu 05 Mar 2026, 12:00 (now)" + cloudy + drag + "lock it here"},
             // Seconds of shift round to no minute: "now", yet not at now.
             {0.002f, 0, "Thu 05 Mar 2026, 12:00 (now)" + cloudy + drag + "travel back to now"},
             {0.0005f, 0, "Thu 05 Mar 2026, 12:00 (now)" + cloudy + drag + "lock it here"},
             {1.5f, 0, "Thu 05 Mar 2026, 13:30 (held by hand)" + cloudy + drag + "travel back to now"},
             {12.0f, 0,
              "Fri 06 Mar 2026, 00:00 (held by hand, tomorrow) - a violet-dusk day" + drag + "travel back to now"},
             {-12.25f, 0,
              "Wed 04 Mar 2026, 23:45 (held by hand, yesterday) - a clear day" + drag + "travel back to now"},
             {72.0f, 0,
              "Sun 08 Mar 2026, 12:00 (held by hand, in 3 days) - a cloudy day" + drag + "travel back to now"},
             {-48.0f, 0,
              "Tue 03 Mar 2026, 12:00 (held by hand, 2 days ago) - a misty day" + drag + "travel back to now"},
             {0.0f, noonMinute, "Thu 05 Mar 2026, 12:00 (locked)" + cloudy + drag + "travel back to now"},
             {24.0f, noonMinute - 60,
              "Fri 06 Mar 2026, 11:00 (locked, tomorrow) - a violet-dusk day" + drag + "travel back to now"},
         })
    {
        setClock (c.shift, c.minute);
        EXPECT_EQ (tooltip(), c.expected) << c.shift << " " << c.minute;
    }
}

TEST_F (DialFixture, TheWeatherOfADayIsTheSkyTheRendererPicks)
{
    // Days and their weather as the hash of the day number gives them.
    const std::vector<std::pair<juce::int64, juce::String>> days{
        {20514, "a classic day"}, {20515, "a misty day"},       {20516, "a clear day"},
        {20517, "a cloudy day"},  {20518, "a violet-dusk day"}, {20522, "an overcast day"},
    };

    for (const auto& [day, words] : days)
    {
        // Whole days from noon land on the same hour of the wanted day, so 20514 becomes a shift
        // of -72 hours. These multiples of 24 are exact in a float.
        setClock ((float)(day - noonDay) * 24.0f, 0);
        EXPECT_TRUE (tooltip().contains (" - " + words + ". ")) << day << ": " << tooltip();
        EXPECT_EQ (TimeOfDayDial::weatherWords (TimeOfDayDial::weatherKindOfDay (day)), words) << day;

        // The renderer's own kind of that day: 2 is the words' classic day.
        const auto sky = vq_touchfield::gl::dayVariant (day, 1.0f).kind;
        // The renderer numbers its kinds differently from the words: 2 maps to 0, 1 stays 1, and
        // from 3 upward each is one less, so 4 becomes 3. A change to either numbering has to be
        // matched here and in the dial.
        EXPECT_EQ (sky == 2 ? 0 : (sky == 1 ? 1 : sky - 1), TimeOfDayDial::weatherKindOfDay (day)) << day;
    }

    // Before 1970 the days count on below zero.
    EXPECT_EQ (TimeOfDayDial::weatherKindOfDay (-1), 3);
    // The moment just before the epoch belongs to day -1. This needs division that rounds down;
    // cutting toward zero would give day 0.
    EXPECT_EQ (TimeOfDayDial::localDay (-1), -1);

    // Kinds outside 0 to 5 fall back to the classic words rather than reading past the list.
    for (const auto kind : {-1, 6, 100})
        EXPECT_EQ (TimeOfDayDial::weatherWords (kind), "a classic day");
}

TEST_F (DialFixture, DayPartsFollowLocalDaysInTheProcessTimeZone)
{
    // 12:00 UTC is 23:00 in a zone eleven hours ahead: two hours on is tomorrow there.
    time_of_day_test::ScopedTimeZone ahead ("XXX-11");
    // The same moment is 14:00 on Thursday in UTC, which would carry no day part, so "tomorrow"
    // shows that days are counted in local time. A POSIX zone string has its sign reversed, hence
    // -11 for a zone ahead. The inner zone ends with the test body and leaves UTC set again.
    setClock (2.0f, 0);
    EXPECT_TRUE (tooltip().startsWith ("Fri 06 Mar 2026, 01:00 (held by hand, tomorrow)")) << tooltip();
    setClock (-2.0f, 0);
    EXPECT_TRUE (tooltip().startsWith ("Thu 05 Mar 2026, 21:00 (held by hand)")) << tooltip();
}

TEST_F (DialFixture, DragsAndTheWheelShiftTheClockLockedAtTheFirstTouch)
{
    struct Case
    {
        // An offset from the face's centre, not a position in the dial.
        juce::Point<float> to;
        juce::ModifierKeys mods;
        double hours;
    };

    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

    // One pixel is 0.96 steps and a step is 5 minutes, or 30 with Shift. So 150 pixels are 144
    // steps, which is 12 hours or 72; -3 pixels are -2.88 steps, rounded to -3, a quarter of an
    // hour back. The last case runs into the limit of 8760 hours, 365 days.
    for (const auto& c : std::vector<Case>{
             {{150.0f, 0.0f}, juce::ModifierKeys::leftButtonModifier, 12.0},
             {{150.0f, 0.0f}, shift, 72.0},
             {{0.0f, -150.0f}, juce::ModifierKeys::leftButtonModifier, 12.0}, // up counts as right
             {{-3.0f, 0.0f}, juce::ModifierKeys::leftButtonModifier, -3.0 / 12.0},
             {{0.7f, 0.0f}, juce::ModifierKeys::leftButtonModifier, 1.0 / 12.0}, // 0.672 steps round to one
             {{0.5f, 0.0f}, juce::ModifierKeys::leftButtonModifier, 0.0},        // 0.48 steps round to none
             {{100000.0f, 0.0f}, shift, 8760.0},
         })
    {
        setClock (0.0f, 0);
        press (face(), c.mods);
        dial->mouseDrag (event (face() + c.to, c.mods));
        dial->mouseUp (event (face() + c.to, c.mods));

        // A missing property reads as 0, so the half-pixel case holds whether the shift is stored
        // as zero or left out.
        EXPECT_NEAR ((double)map()[vq_touchfield::IDs::sunClockShiftHours], c.hours, 1e-5) << c.to.toString();
        // The type is checked apart from the value, since the comparison below would also accept a
        // double. The lock is expected even where the drag rounds to no step at all.
        EXPECT_TRUE (map()[vq_touchfield::IDs::sunClockLockedMinute].isInt64());
        EXPECT_EQ ((juce::int64)map()[vq_touchfield::IDs::sunClockLockedMinute], noonMinute);
        EXPECT_FALSE (dial->travelling) << "a drag is no click";
    }

    // The wheel: 15 minutes a notch, 3 hours with Shift, the lock kept.
    setClock (1.0f, noonMinute - 5);
    // The quarter-hour steps are exact in binary, so plain equality works: 1 goes to 1.25, then
    // 4.25, then back to 4. The last turn has no vertical part, and the horizontal one takes its
    // place.
    juce::MouseWheelDetails notch{0.0f, 0.2f, false, false, false};
    dial->mouseWheelMove (event (face(), {}), notch);
    EXPECT_DOUBLE_EQ ((double)map()[vq_touchfield::IDs::sunClockShiftHours], 1.25);
    dial->mouseWheelMove (event (face(), juce::ModifierKeys::shiftModifier), notch);
    EXPECT_DOUBLE_EQ ((double)map()[vq_touchfield::IDs::sunClockShiftHours], 4.25);
    notch.deltaY = 0.0f;
    notch.deltaX = -0.2f;
    dial->mouseWheelMove (event (face(), {}), notch);
    EXPECT_DOUBLE_EQ ((double)map()[vq_touchfield::IDs::sunClockShiftHours], 4.0);
    // A lock already present is kept: the wheel does not move it to the current minute.
    EXPECT_EQ ((juce::int64)map()[vq_touchfield::IDs::sunClockLockedMinute], noonMinute - 5);
}

TEST_F (DialFixture, ClicksLockAtNowAndGlideBackOverTheirLength)
{
    // At now a click locks the clock at the current minute.
    setClock (0.0f, 0);
    click (face());
    EXPECT_EQ ((juce::int64)map()[vq_touchfield::IDs::sunClockLockedMinute], noonMinute);
    // No shift means no property, not a stored zero; the end of a glide is checked the same way.
    EXPECT_FALSE (map().hasProperty (vq_touchfield::IDs::sunClockShiftHours));
    EXPECT_FALSE (dial->travelling);

    // A lock at the current minute is now already: the next click only unlocks.
    click (face());
    EXPECT_FALSE (map().hasProperty (vq_touchfield::IDs::sunClockLockedMinute));
    EXPECT_FALSE (dial->travelling);

    struct Case
    {
        float shift;
        juce::int64 minute;
        float seconds;
    };

    // The lengths fit one second plus one for every twelve hours, at most eight: 3 hours give 1.25
    // and 12 give 2, while 8760 would far exceed the limit in either direction.
    for (const auto& c : std::vector<Case>{
             {12.0f, 0, 2.0f},
             {8760.0f, 0, 8.0f},
             {-8760.0f, 0, 8.0f},
             {0.0f, noonMinute - 720, 2.0f}, // locked twelve hours back: the same glide
             {3.0f, 0, 1.25f},
         })
    {
        setClock (c.shift, c.minute);
        click (face());
        ASSERT_TRUE (dial->travelling) << c.shift;
        EXPECT_FLOAT_EQ (dial->travelSeconds, c.seconds) << c.shift;
        EXPECT_EQ (dial->getTimerInterval(), 16);
        // The lock goes as soon as the glide starts, and its distance from now becomes part of the
        // shift to travel. A lock twelve hours back with no shift therefore glides like a plain
        // shift of -12 hours.
        EXPECT_FALSE (map().hasProperty (vq_touchfield::IDs::sunClockLockedMinute));
        const auto from = dial->travelFromHours;

        // Half way the smoothstep has covered half the shift.
        animationClock.advance (c.seconds * 500.0);
        dial->timerCallback();
        // The tolerance grows with the distance, because the shifts run from 3 to 8760 hours.
        EXPECT_NEAR ((double)map()[vq_touchfield::IDs::sunClockShiftHours], from * 0.5, std::abs (from) * 1e-5);
        EXPECT_TRUE (dial->travelling);
        EXPECT_EQ (dial->getTimerInterval(), 16);

        animationClock.advance (c.seconds * 500.0);
        dial->timerCallback();
        EXPECT_FALSE (dial->travelling);
        EXPECT_FALSE (map().hasProperty (vq_touchfield::IDs::sunClockShiftHours));
        // Once nothing moves, the timer drops from a tick every 16 ms to one every 10 seconds.
        EXPECT_EQ (dial->getTimerInterval(), 10000);
    }

    // A double click is back to now at once.
    setClock (5.0f, noonMinute - 30);
    dial->mouseDoubleClick (event (face()));
    EXPECT_FALSE (map().hasProperty (vq_touchfield::IDs::sunClockShiftHours));
    EXPECT_FALSE (map().hasProperty (vq_touchfield::IDs::sunClockLockedMinute));
}

// The bar is logarithmic: the value is 0.1 times 2560 to the power of the position along the
// track. At x 69 that position is (69 - 32) / 74 = 0.5, giving about 5.06. Presses at 2 and 111,
// beyond the ends, are held to the nearest end.
TEST_F (DialFixture, TheFalloffBarRunsFromATenthTo256)
{
    widen();

    // The track runs from x 32 over 74 px.
    for (const auto& [x, falloff] : std::vector<std::pair<float, double>>{
             {2.0f, 0.1}, {32.0f, 0.1}, {69.0f, 0.1 * std::sqrt (2560.0)}, {106.0f, 256.0}, {111.0f, 256.0}})
    {
        press ({x, 13.0f});
        dial->mouseUp (event ({x, 13.0f}));
        EXPECT_NEAR ((double)map()[vq_touchfield::IDs::lightFalloff], falloff, falloff * 1e-5) << x;
        EXPECT_NEAR (field->lookSettings.alFalloff, falloff, falloff * 1e-5) << x;
    }

    // A drag follows the pointer.
    press ({32.0f, 13.0f});
    dial->mouseDrag (event ({106.0f, 13.0f}));
    EXPECT_NEAR ((double)map()[vq_touchfield::IDs::lightFalloff], 256.0, 1e-3);
    dial->mouseUp (event ({106.0f, 13.0f}));
    EXPECT_FALSE (dial->draggingFalloff);

    // In the classic look a press does nothing.
    auto look = field->lookSettings;
    look.mode = 0;
    field->pushLightSettings (look);
    press ({32.0f, 13.0f});
    EXPECT_FALSE (dial->draggingFalloff);
    // A press at x 32 would have written 0.1 in a lit look, so the unchanged 256 shows it was
    // ignored.
    EXPECT_NEAR ((double)map()[vq_touchfield::IDs::lightFalloff], 256.0, 1e-3);
}

TEST_F (DialFixture, TheLookToggleRoundTripsTheLitMode)
{
    widen();
    const juce::Point<float> toggle (125.0f, 13.0f);

    // The order of the pairs matters. Starting from the classic look, the first click must bring
    // back the lit mode used last, which is the 3 left by the pair before.
    for (const auto& [before, remembered] : std::vector<std::pair<int, int>>{{2, 2}, {3, 3}, {0, 3}})
    {
        auto look = field->lookSettings;
        look.mode = before;
        field->pushLightSettings (look);

        click (toggle);
        const auto switched = field->lookSettings.mode;
        EXPECT_EQ (switched, before != 0 ? 0 : remembered) << before;
        click (toggle);
        EXPECT_EQ (field->lookSettings.mode, before != 0 ? before : 0) << before;
    }

    // A press on the toggle released elsewhere switches nothing.
    const auto mode = field->lookSettings.mode;
    press (toggle);
    dial->mouseUp (event (face()));
    EXPECT_EQ (field->lookSettings.mode, mode);
}

TEST_F (DialFixture, HandWritesPutTheSunOnTheClock)
{
    auto look = field->lookSettings;
    look.alSunFromClock = 0;
    field->pushLightSettings (look);
    // Setting the clock on the instance does not touch the look; it takes a gesture on the dial to
    // switch the sun over to the clock.
    setClock (0.0f, 0);
    EXPECT_EQ (field->lookSettings.alSunFromClock, 0);

    click (face());
    EXPECT_EQ (field->lookSettings.alSunFromClock, 1);
}

TEST_F (DialFixture, TheCaptionShowsWhileTheDialIsWidened)
{
    TimeOfDayWords words (*dial);
    field->addChildComponent (words);
    words.anchor = {520, 12, 180, 32};

    words.refresh (true);
    EXPECT_FALSE (words.isVisible()) << "folded";

    widen();
    words.refresh (false);
    ASSERT_TRUE (words.isVisible());
    EXPECT_EQ (words.timeText, "12:00");
    EXPECT_EQ (words.stateText, "NOW");
    EXPECT_FALSE (words.stateLit);
    EXPECT_EQ (words.detailText, "cloudy day");
    // The anchor ends at 12 + 32 = 44 and the caption hangs 4 pixels below it. Its right edge is 3
    // pixels past the dial's, at 703, although the anchor itself ends at 700.
    EXPECT_EQ (words.getY(), 48);
    EXPECT_EQ (words.getHeight(), 45);
    EXPECT_EQ (words.getRight(), dial->getRight() + 3);

    setClock (12.0f, 0);
    words.refresh (false);
    EXPECT_EQ (words.timeText, "00:00");
    EXPECT_EQ (words.stateText, "HELD");
    EXPECT_TRUE (words.stateLit);
    // The middle dot is written as its two UTF-8 bytes, so the literal must go through
    // CharPointer_UTF8 to be read as one character.
    EXPECT_EQ (words.detailText, juce::String (juce::CharPointer_UTF8 ("tomorrow \xc2\xb7 violet-dusk day")));

    click (face());
    words.refresh (false);
    EXPECT_EQ (words.stateText, "BACK TO NOW");
    EXPECT_FALSE (words.stateLit);

    setClock (0.0f, noonMinute - 10);
    // Setting the clock does not end the glide begun by the click above, so the flag is cleared by
    // hand; otherwise the caption would still speak of going back.
    dial->travelling = false;
    words.refresh (false);
    EXPECT_EQ (words.stateText, "LOCKED");
    EXPECT_EQ (words.timeText, "11:50");

    words.anchor.setHeight (0);
    words.refresh (true);
    EXPECT_FALSE (words.isVisible());

    // The height is restored so that the hidden dial is the one reason left for the caption to
    // vanish.
    words.anchor.setHeight (32);
    dial->setVisible (false);
    words.refresh (true);
    EXPECT_FALSE (words.isVisible());
}

TEST (TimeOfDayInMainLayer, TheCaptionHangsUnderTheToolsBackdropAsTheDialWidens)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    // Set before the editor is created, so that it is built without an OpenGL context.
    Settings::load()->tree.setProperty ("enableOpenGL", false, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> created (instance->createEditorIfNeeded());
    auto* editor = dynamic_cast<PluginEditor*> (created.get());
    ASSERT_NE (editor, nullptr);

    auto& main = editor->mainLayer;
    auto& dial = main.timeOfDayDial;
    auto& words = main.timeOfDayWords;
    EXPECT_EQ (words.getParentComponent(), &main.touchField);
    EXPECT_TRUE (words.isAlwaysOnTop());
    EXPECT_EQ (words.anchor, main.groupBackdrop.getBounds());
    EXPECT_FALSE (words.isVisible());

    const auto right = dial.getRight();
    EXPECT_EQ (dial.anchorRight, right);
    dial.setVisible (true);
    // The target is set directly instead of by a mouse move; the ticks below then do the same work
    // as in the fixture.
    dial.expandTarget = 1;

    for (int tick = 0; tick < 20 && dial.expansion < 1.0f; ++tick)
        dial.timerCallback();

    // The dial widens to the left; the backdrop follows it and the caption the backdrop.
    EXPECT_EQ (dial.getBounds(), juce::Rectangle<int> (right - 166, dial.anchorY, 166, 26));
    EXPECT_EQ (main.groupBackdrop.getX(), right - 169);
    EXPECT_EQ (words.anchor, main.groupBackdrop.getBounds());
    EXPECT_TRUE (words.isVisible());
    EXPECT_EQ (words.getY(), main.groupBackdrop.getBottom() + 4);
    EXPECT_EQ (words.getRight(), right + 3);

    dial.expandTarget = 0;

    for (int tick = 0; tick < 20 && dial.expansion > 0.0f; ++tick)
        dial.timerCallback();

    EXPECT_EQ (dial.getBounds(), juce::Rectangle<int> (right - 26, dial.anchorY, 26, 26));
    EXPECT_FALSE (words.isVisible());

    // JUCE requires an editor to be deleted before its processor, so the order of these two lines
    // matters.
    created.reset();
    instance.reset();
}
