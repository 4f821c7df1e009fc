// The plug-in editor on whatever OpenGL the machine has (Mesa's llvmpipe under a
// virtual display without a GPU), in a window of 1216 x 704 and 1600 x 1000:
// - the process's processor use while nothing moves, OpenGL on and off in the
//   same run (goal: on at most 3 times off, and at most 30 % of one core);
// - click to paint: a click on a button over the playfield, posted from another
//   thread, until the first frame after the button's new picture went to the
//   renderer (OpenGL on) or until the window's repaint (off), with the lit look
//   kept drawing by a moving touch; 20 clicks (goal: p95 within 150 ms);
// - closing the editor while it draws (goal: within 1 s).
// The renderer string is printed. Opens sockets and windows: run it through
// scripts/private-net under a virtual display.

#include "EditorInstance.h"
#include "MessageThreadMain.h"

#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"
#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"
#include "vq_touchfield/view/pacing/ComponentOverlay.h"

#include "tests/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace
{
PluginProcessor& instance() { return vq_bench::editorInstance(); }

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

double processCpuMs()
{
    timespec t{};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1.0e6;
}

void pump (double ms)
{
    const auto end = nowMs() + ms;

    while (nowMs() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const auto index = std::min (values.size() - 1, (size_t)std::ceil (p * (double)values.size()) - 1);
    return values[index];
}

/** The editor in a window of its own, OpenGL as asked, settled: the session
    joined, the shaders warmed and (with OpenGL) the playfield's renderer made
    and its start-up drawn. */
struct OpenEditor
{
    OpenEditor (bool openGL, int width, int height)
    {
        auto& processor = instance();
        Settings::load()->tree.setProperty ("enableOpenGL", openGL, nullptr);
        editor = std::make_unique<PluginEditor> (processor);
        editor->setSize (width, height);
        editor->addToDesktop (0);
        editor->setVisible (true);

        auto& field = editor->mainLayer.touchField;

        if (openGL)
        {
            vq_test::pumpUntil ([&] { return field.getRenderer() != nullptr; }, 120000);

            if (auto* renderer = field.getRenderer())
            {
                renderer->afterFrame = [this, renderer]
                {
                    lastFrameEndMs = nowMs();
                    lastFrameNumber = renderer->getFramesRendered();
                };

                vq_test::pumpUntil ([&] { return renderer->getFramesRendered() > 0; }, 60000);
                name = renderer->getRendererName();
            }
        }

        // The start-up (shader builds, the first bake, the fades) is over.
        pump (6000.0);
    }

    ~OpenEditor()
    {
        if (editor != nullptr)
            close();
    }

    /** Milliseconds the editor's destruction took. */
    double close()
    {
        const auto start = nowMs();
        editor.reset();
        return nowMs() - start;
    }

    juce::String rendererName() const { return name.isNotEmpty() ? name : juce::String ("(OpenGL off)"); }

    std::unique_ptr<PluginEditor> editor;
    juce::String name;
    std::atomic<double> lastFrameEndMs{0.0};
    std::atomic<int> lastFrameNumber{0};
};

void BM_EditorIdleCpu (benchmark::State& state)
{
    const auto openGL = state.range (0) != 0;
    OpenEditor open (openGL, (int)state.range (1), (int)state.range (2));
    double percent = 0.0;
    int frames = 0;

    for (auto _ : state)
    {
        auto* renderer = open.editor->mainLayer.touchField.getRenderer();
        const auto framesBefore = renderer != nullptr ? renderer->getFramesRendered() : 0;
        const auto cpuBefore = processCpuMs();
        const auto start = nowMs();
        pump (5000.0);
        percent = (processCpuMs() - cpuBefore) / (nowMs() - start) * 100.0;
        frames = renderer != nullptr ? renderer->getFramesRendered() - framesBefore : 0;
    }

    state.counters["cpu_pct_of_one_core"] = percent;
    state.counters["frames_per_s"] = frames / 5.0;
    state.SetLabel (open.rendererName().toStdString());
    std::printf ("idle %s %lldx%lld on \"%s\": %.1f %% of one core, %.1f frames/s\n", openGL ? "GL on " : "GL off",
                 (long long)state.range (1), (long long)state.range (2), open.rendererName().toRawUTF8(), percent,
                 frames / 5.0);
}
BENCHMARK (BM_EditorIdleCpu)
    ->Args ({0, 1216, 704})
    ->Args ({1, 1216, 704})
    ->Args ({0, 1600, 1000})
    ->Args ({1, 1600, 1000})
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

/** Clicks the gesture pictogram button over the playfield 20 times, each click
    posted from another thread, while a touch moves over the field every tick. */
void BM_EditorClickToPaint (benchmark::State& state)
{
    const auto openGL = state.range (0) != 0;
    const auto keepOpenGL = state.range (1) != 0;
    OpenEditor open (openGL, 1216, 704);
    auto& editor = *open.editor;
    auto& field = editor.mainLayer.touchField;

    // Measures the lit look itself, where the editor would fall back to the plain one.
    if (keepOpenGL)
        field.onRateUnusable = nullptr;
    auto& button = editor.mainLayer.gesturePictoButton;
    std::vector<double> latencies;

    // The lit look kept drawing: a touch moving over the field.
    struct Mover : juce::Timer
    {
        explicit Mover (vq_touchfield::TouchField& f)
            : field (f)
        {
        }

        void timerCallback() override
        {
            ++step;
            const juce::Point<float> at (field.getWidth() * 0.3f + (float)(step % 120) * 2.0f,
                                         field.getHeight() * 0.5f + (float)(step % 40));
            field.touchMove (7, at, 1.0f, juce::Time::getCurrentTime());
        }

        vq_touchfield::TouchField& field;
        int step = 0;
    } mover (field);

    field.touchDown (7, field.getLocalBounds().getCentre().toFloat(), 1.0f, juce::Time::getCurrentTime());
    mover.startTimer (16);
    pump (1000.0);

    for (auto _ : state)
    {
        for (int click = 0; click < 20; ++click)
        {
            std::atomic<double> postedMs{0.0}, handledMs{0.0};
            std::atomic<int> overlayPaintsAtClick{-1};
            auto* overlay = field.getComponentOverlay();

            std::thread poster (
                [&]
                {
                    postedMs = nowMs();
                    juce::MessageManager::callAsync (
                        [&]
                        {
                            auto* peer = editor.getPeer();
                            const auto at = peer->getComponent().getLocalPoint (
                                &button, button.getLocalBounds().getCentre().toFloat());
                            const auto send = [&] (juce::ModifierKeys mods)
                            {
                                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                                        juce::MouseInputSource::defaultPressure, 0.0f,
                                                        juce::Time::currentTimeMillis());
                            };
                            overlayPaintsAtClick = overlay != nullptr ? overlay->getPaintCount() : 0;
                            send ({});
                            send (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
                            send ({});

                            if (overlay == nullptr)
                                peer->performAnyPendingRepaintsNow();

                            handledMs = nowMs();
                        });
                });
            poster.join();

            vq_test::pumpUntil ([&] { return handledMs.load() > 0.0; }, 20000);

            if (overlay == nullptr || field.getRenderer() == nullptr)
            {
                latencies.push_back (handledMs - postedMs);
            }
            else
            {
                // The button's new picture handed to the renderer, then the frame after it.
                vq_test::pumpUntil (
                    [&] {
                        return field.getRenderer() == nullptr ||
                               field.getComponentOverlay()->getPaintCount() > overlayPaintsAtClick;
                    },
                    20000);

                if (auto* renderer = field.getRenderer())
                {
                    const auto framesAtHandOver = renderer->getFramesRendered();
                    vq_test::pumpUntil (
                        [&]
                        { return field.getRenderer() == nullptr || open.lastFrameNumber.load() > framesAtHandOver; },
                        20000);
                    latencies.push_back (open.lastFrameEndMs - postedMs);
                }
            }

            pump (150.0);
        }
    }

    mover.stopTimer();
    field.touchUp (7, field.getLocalBounds().getCentre().toFloat(), juce::Time::getCurrentTime());

    const auto p50 = percentile (latencies, 0.5), p95 = percentile (latencies, 0.95);
    const auto fellBack = openGL && field.getRenderer() == nullptr;
    const auto& pacer = field.getFramePacer();
    const auto keptShown = field.getRenderer() != nullptr ? field.getRenderer()->getKeptPicturesShown() : 0;
    std::printf ("renderer \"%s\": frame cost %.1f ms, interval %.0f ms, %d frames showed the kept picture%s\n",
                 open.rendererName().toRawUTF8(), pacer.getAverageCostMs(), pacer.getIntervalMs(), keptShown,
                 fellBack ? "; the plain drawn look was chosen during the clicks" : "");
    const auto closeMs = open.close();
    state.counters["click_p50_ms"] = p50;
    state.counters["click_p95_ms"] = p95;
    state.counters["close_ms"] = closeMs;
    std::printf ("click to paint %s: p50 %.1f ms, p95 %.1f ms over %zu clicks; close %.1f ms\n",
                 openGL ? (keepOpenGL ? "GL on, kept" : "GL on ") : "GL off", p50, p95, latencies.size(), closeMs);
}
// {OpenGL, keep OpenGL even where the editor would fall back to the plain look}
BENCHMARK (BM_EditorClickToPaint)
    ->Args ({0, 0})
    ->Args ({1, 0})
    ->Args ({1, 1})
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27723", 0);

    return vq_bench::runOnTheMessageThread (argc, argv);
}
