// How fast the plug-in editor answers on whatever OpenGL the machine has
// (Mesa's llvmpipe under a virtual display without a GPU), OpenGL on and off
// in the same run, in a window of 1216 x 704:
// - a click on the DEVICES and EDIT tabs until the tab strip shows it and the
//   message thread is free again (goal: p95 within 150 ms);
// - opening and closing the settings room and the preset room: how long the
//   message thread was held at worst (goal: no stall over 100 ms), and until
//   the screen is settled: the room painted and, with OpenGL, the first frame
//   of the view that draws then (goal: settings opened whole within 250 ms,
//   the preset room within 0.5 s);
// - a press on a pad until the first frame drawn after it is finished (goal:
//   p95 within 100 ms);
// - finishing a tour until the playfield's next frame.
// Each row prints p50, p95 and max over its runs, and the frame cost of each GL
// view as the pacer measured it. The lit look is kept even where the editor
// would choose the plain one, so that what is measured is the lit look.
// Opens sockets and windows: run it through scripts/private-net under a
// virtual display.

#include "EditorInstance.h"
#include "MessageThreadMain.h"

#include "plugin/editor/help/OnboardingOverlay.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"
#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"

#include "tests/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{
PluginProcessor& instance() { return vq_bench::editorInstance(); }

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

void pump (double ms)
{
    const auto end = nowMs() + ms;

    while (nowMs() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

struct Figures
{
    std::vector<double> values;

    void add (double v) { values.push_back (v); }

    double at (double p) const
    {
        if (values.empty())
            return 0.0;

        auto sorted = values;
        std::sort (sorted.begin(), sorted.end());
        const auto index = std::min (sorted.size() - 1, (size_t)std::max (0.0, std::ceil (p * sorted.size()) - 1));
        return sorted[index];
    }

    juce::String text() const
    {
        return juce::String::formatted ("p50 %7.1f  p95 %7.1f  max %7.1f ms (%d)", at (0.5), at (0.95), at (1.0),
                                        (int)values.size());
    }
};

/** The longest the message thread left a posted call waiting, measured from
    another thread that posts one every 5 ms. */
class StallWatch
{
public:
    StallWatch()
        : poster ([this] { run(); })
    {
    }

    ~StallWatch()
    {
        stop = true;
        poster.join();
    }

    void restart() { worst = 0.0; }
    double worstMs() const { return worst.load(); }

private:
    void run()
    {
        while (!stop.load())
        {
            auto posted = std::make_shared<double> (nowMs());
            auto answered = std::make_shared<std::atomic<bool>> (false);
            juce::MessageManager::callAsync (
                [this, posted, answered]
                {
                    answered->store (true);
                    const auto waited = nowMs() - *posted;

                    if (waited > worst.load())
                        worst = waited;
                });

            while (!answered->load() && !stop.load())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (1));

                // A wait still going on counts while it lasts.
                const auto waited = nowMs() - *posted;

                if (waited > worst.load())
                    worst = waited;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    std::atomic<bool> stop{false};
    std::atomic<double> worst{0.0};
    std::thread poster;
};

/** Counts frames of a field's renderer drawn to the end, the rasterizer's work included. */
int framesOf (vq_touchfield::TouchField& field)
{
    auto* renderer = field.getRenderer();
    return renderer != nullptr ? renderer->getFramesFinished() : -1;
}

struct OpenEditor
{
    explicit OpenEditor (bool openGL)
        : gl (openGL)
    {
        auto& processor = instance();
        Settings::load()->tree.setProperty ("enableOpenGL", openGL, nullptr);
        editor = std::make_unique<PluginEditor> (processor);
        editor->setSize (1216, 704);
        editor->addToDesktop (0);
        editor->setVisible (true);

        for (auto* field : fields())
            field->onRateUnusable = nullptr;

        auto& field = editor->mainLayer.touchField;

        if (openGL)
        {
            vq_test::pumpUntil ([&] { return field.getRenderer() != nullptr; }, 120000);
            vq_test::pumpUntil ([&] { return framesOf (field) > 0; }, 60000);

            if (auto* renderer = field.getRenderer())
                name = renderer->getRendererName();
        }

        // The start-up (shader builds, the first bake, the fades) is over.
        pump (6000.0);
    }

    std::vector<vq_touchfield::TouchField*> fields()
    {
        return {&editor->mainLayer.touchField, &editor->settingsRoom.logoStage, &editor->presetRoom.screen.field};
    }

    /** Posts a real click at a point of `target` from another thread. */
    void click (juce::Component& target, juce::Point<int> at)
    {
        auto* peer = editor->getPeer();
        const auto inPeer = peer->getComponent().getLocalPoint (&target, at.toFloat());
        const auto send = [&] (juce::ModifierKeys mods)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                                    juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
        };
        send ({});
        send (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
        send ({});
    }

    /** Runs `action` posted from another thread; the time from the post until
        the message thread answers a call posted after it, and `shown` holds. */
    double postedUntilAnswered (std::function<void()> action, std::function<bool()> shown)
    {
        std::atomic<double> postedMs{0.0};
        std::atomic<bool> answered{false};
        std::thread poster (
            [&]
            {
                postedMs = nowMs();
                juce::MessageManager::callAsync (action);
                juce::MessageManager::callAsync ([&] { answered = true; });
            });
        poster.join();
        vq_test::pumpUntil ([&] { return answered.load() && shown(); }, 20000);
        return nowMs() - postedMs;
    }

    /** Pumps until `settled` holds; the time from `since`. */
    double settleTime (double since, std::function<bool()> settled)
    {
        vq_test::pumpUntil (settled, 20000);
        return nowMs() - since;
    }

    bool gl;
    std::unique_ptr<PluginEditor> editor;
    juce::String name;
};

void printCosts (OpenEditor& open)
{
    const char* names[] = {"playfield", "logo stage", "preset stage"};
    int i = 0;

    for (auto* field : open.fields())
    {
        const auto& pacer = field->getFramePacer();
        std::printf ("  frame cost of the %s: %.1f ms (interval %.0f ms)\n", names[i++], pacer.getAverageCostMs(),
                     pacer.getIntervalMs());
    }
}

void BM_EditorRooms (benchmark::State& state)
{
    const auto openGL = state.range (0) != 0;
    OpenEditor open (openGL);
    auto& editor = *open.editor;
    auto& main = editor.mainLayer.touchField;
    StallWatch stalls;
    double playfieldCostMs = 0.0, playfieldIntervalMs = 0.0;
    Figures tabs, settingsOpenStall, settingsOpenSettled, settingsCloseStall, settingsCloseSettled, presetOpenStall,
        presetOpenSettled, presetCloseStall, presetCloseSettled, press, tourEnd;

    // The lit look kept drawing while the tabs are clicked: a touch moving over the field.
    struct Mover : juce::Timer
    {
        explicit Mover (vq_touchfield::TouchField& f)
            : field (f)
        {
        }

        void timerCallback() override
        {
            ++step;
            field.touchMove (7, {field.getWidth() * 0.3f + (float)(step % 120) * 2.0f, field.getHeight() * 0.8f}, 1.0f,
                             juce::Time::getCurrentTime());
        }

        vq_touchfield::TouchField& field;
        int step = 0;
    };

    for (auto _ : state)
    {
        // Presses on the first pad, with the lit look kept drawing by a touch elsewhere.
        Mover mover (main);
        main.touchDown (7, {main.getWidth() * 0.3f, main.getHeight() * 0.8f}, 1.0f, juce::Time::getCurrentTime());
        mover.startTimer (16);
        pump (500.0);
        const auto widgets = main.getStageWidgets();

        if (!widgets.empty())
        {
            auto* pad = widgets.front();
            const auto centre = main.getLocalPoint (pad, pad->getLocalBounds().getCentre()).toFloat();

            for (int i = 0; i < 20; ++i)
            {
                auto* renderer = main.getRenderer();
                const auto begun = renderer != nullptr ? renderer->getFramesBegun() : 0;
                const auto start = nowMs();
                main.touchDown (1, centre, 1.0f, juce::Time::getCurrentTime());

                if (renderer == nullptr)
                {
                    editor.getPeer()->performAnyPendingRepaintsNow();
                    press.add (nowMs() - start);
                }
                else
                {
                    // The first frame begun after the press draws it lit.
                    vq_test::pumpUntil ([&] { return renderer->getFramesFinished() > begun; }, 20000);
                    press.add (nowMs() - start);
                }

                main.touchUp (1, centre, juce::Time::getCurrentTime());
                pump (300.0 + (i % 5) * 37.0);
            }
        }

        mover.stopTimer();
        main.touchUp (7, {}, juce::Time::getCurrentTime());
        playfieldCostMs = main.getFramePacer().getAverageCostMs();
        playfieldIntervalMs = main.getFramePacer().getIntervalMs();
        pump (1000.0);

        // DEVICES and EDIT, ten times each.
        auto& strip = editor.mainLayer.tabStrip;
        const auto devices = strip.labels.indexOf ("DEVICES");
        const auto edit = strip.labels.indexOf ("EDIT");

        if (devices >= 0 && edit >= 0)
        {
            for (int i = 0; i < 20; ++i)
            {
                const auto index = i % 2 == 0 ? devices : edit;
                tabs.add (open.postedUntilAnswered ([&, index]
                                                    { open.click (strip, strip.tabBounds (index).getCentre()); },
                                                    [&, index] { return strip.selected == index; }));
                pump (400.0);
            }
        }

        const auto roomRuns = [&] (juce::Component& room, std::function<void()> show, std::function<void()> hide,
                                   vq_touchfield::TouchField& stage, Figures& openStall, Figures& openSettled,
                                   Figures& closeStall, Figures& closeSettled)
        {
            for (int run = 0; run < 5; ++run)
            {
                // Opening: the room painted, and its stage's first frame when it draws with OpenGL.
                stalls.restart();
                auto start = nowMs();
                const auto framesBefore = framesOf (stage);
                show();
                editor.getPeer()->performAnyPendingRepaintsNow();
                juce::ignoreUnused (framesBefore);
                openSettled.add (open.settleTime (
                    start, [&] { return !open.gl || (stage.getRenderer() != nullptr && framesOf (stage) > 0); }));
                pump (1500.0);
                openStall.add (stalls.worstMs());

                // Closing: the playfield back, painted, and its first frame with OpenGL.
                stalls.restart();
                start = nowMs();
                hide();
                editor.getPeer()->performAnyPendingRepaintsNow();
                closeSettled.add (open.settleTime (
                    start, [&] { return !open.gl || (main.getRenderer() != nullptr && framesOf (main) > 0); }));
                pump (1500.0);
                closeStall.add (stalls.worstMs());
                juce::ignoreUnused (room);
            }
        };

        roomRuns (
            editor.settingsRoom, [&] { editor.settingsRoom.refreshUpdates (0); }, [&] { editor.settingsRoom.close(); },
            editor.settingsRoom.logoStage, settingsOpenStall, settingsOpenSettled, settingsCloseStall,
            settingsCloseSettled);
        roomRuns (
            editor.presetRoom, [&] { editor.presetRoom.open(); }, [&] { editor.presetRoom.close(); },
            editor.presetRoom.screen.field, presetOpenStall, presetOpenSettled, presetCloseStall, presetCloseSettled);

        // A tour's last card finished: until the playfield's next frame.
        for (int i = 0; i < 3; ++i)
        {
            editor.startHelpChapter (0, false);
            pump (1500.0);
            const auto start = nowMs();

            if (editor.onboardingOverlay != nullptr)
                editor.onboardingOverlay->close();

            // The playfield's window shows what lay under it until its first frame is drawn.
            editor.getPeer()->performAnyPendingRepaintsNow();
            tourEnd.add (open.settleTime (
                start, [&] { return !open.gl || (main.getRenderer() != nullptr && framesOf (main) > 0); }));
            pump (1000.0);
        }
    }

    const auto label = openGL ? "GL on " : "GL off";
    std::printf ("%s on \"%s\"\n", label, open.name.isNotEmpty() ? open.name.toRawUTF8() : "(OpenGL off)");
    std::printf ("  DEVICES/EDIT tab click until shown      %s  goal p95 <= 150\n", tabs.text().toRawUTF8());
    std::printf ("  settings room close: worst stall        %s  goal <= 100\n", settingsCloseStall.text().toRawUTF8());
    std::printf ("  settings room close: settled            %s\n", settingsCloseSettled.text().toRawUTF8());
    std::printf ("  settings room open: worst stall         %s  goal <= 100\n", settingsOpenStall.text().toRawUTF8());
    std::printf ("  settings room open: whole (stage drawn) %s  goal <= 250\n", settingsOpenSettled.text().toRawUTF8());
    std::printf ("  preset room open: worst stall           %s  goal <= 100\n", presetOpenStall.text().toRawUTF8());
    std::printf ("  preset room open: settled               %s  goal <= 500\n", presetOpenSettled.text().toRawUTF8());
    std::printf ("  preset room close: worst stall          %s  goal <= 100\n", presetCloseStall.text().toRawUTF8());
    std::printf ("  preset room close: settled              %s  goal <= 500\n", presetCloseSettled.text().toRawUTF8());
    std::printf ("  pad press until its frame is drawn      %s  goal p95 <= 100\n", press.text().toRawUTF8());
    std::printf ("  tour finished until the first frame     %s\n", tourEnd.text().toRawUTF8());
    std::printf ("  frame cost of the playfield during the presses: %.1f ms (interval %.0f ms)\n", playfieldCostMs,
                 playfieldIntervalMs);
    printCosts (open);
    std::fflush (stdout);
    state.counters["tab_p95_ms"] = tabs.at (0.95);
    state.counters["press_p95_ms"] = press.at (0.95);
}
BENCHMARK (BM_EditorRooms)->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27724", 0);

    return vq_bench::runOnTheMessageThread (argc, argv);
}
