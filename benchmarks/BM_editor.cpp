// Opening and closing the plug-in editor with OpenGL off (construction, first
// layout, one paint into a 1216 x 704 image, destruction; goal: under 50 ms),
// the route switch's 250 ms tick with nothing changed (goal: under 0.05 ms),
// and the help overlay's tick (goal: under 20 us).
// Opens sockets and windows' worth of components: run it through
// scripts/private-net under a virtual display.

#include "EditorInstance.h"
#include "MessageThreadMain.h"
#include "plugin/editor/help/OnboardingOverlay.h"

#include "plugin/editor/main/RouteSwitch.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/editor/tracing/TimingTrace.h"
#include "plugin/model/placement/PlayfieldGrid.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/look/Type.h"

#include "tests/ScopedEnvironment.h"
#include "tests/TestSupport.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
/** The run's instance, with OpenGL off. */
PluginProcessor& instance()
{
    static auto& processor = []() -> PluginProcessor&
    {
        auto& made = vq_bench::editorInstance();
        Settings::load()->tree.setProperty ("enableOpenGL", false, nullptr);
        return made;
    }();
    return processor;
}

void BM_EditorOpenPaintClose (benchmark::State& state)
{
    auto& processor = instance();
    juce::Image image (juce::Image::ARGB, 1216, 704, true);

    for (auto _ : state)
    {
        auto editor = std::make_unique<PluginEditor> (processor);
        {
            juce::Graphics g (image);
            editor->paintEntireComponent (g, false);
        }
        editor.reset();
    }

    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}
BENCHMARK (BM_EditorOpenPaintClose)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void BM_RouteSwitchIdleTick (benchmark::State& state)
{
    RouteSwitch routeSwitch (instance());
    routeSwitch.stopTimer();

    for (auto _ : state)
        routeSwitch.timerCallback();
}
BENCHMARK (BM_RouteSwitchIdleTick)->Unit (benchmark::kMicrosecond);

// One 100 ms tick of a help step whose target is two components on a window
// (target area, card placement, condition), with one target moving before every
// tick so that the card is placed again each time, and with nothing moving. No
// painting. Goal: under 20 us.
void BM_onboardingTick (benchmark::State& state)
{
    juce::Component host, first, second;
    host.setBounds (0, 0, 1216, 704);
    host.addAndMakeVisible (first);
    host.addAndMakeVisible (second);
    first.setBounds (860, 40, 356, 40);
    second.setBounds (860, 80, 356, 560);
    host.addToDesktop (0);
    host.setVisible (true);

    OnboardingOverlay overlay ({});
    host.addAndMakeVisible (overlay);
    overlay.setBounds (host.getLocalBounds());

    OnboardingOverlay::Step step;
    step.title = "Device tab";
    step.body = "Open the app on your device.";
    step.interactive = true;
    step.showSkip = true;
    step.targetComponents = [&] { return juce::Array<juce::Component*>{&first, &second}; };
    step.condition = [] { return false; };
    overlay.start ({step, step});

    const bool moving = state.range (0) != 0;
    auto y = 80;

    for (auto _ : state)
    {
        if (moving)
        {
            state.PauseTiming();
            y = y == 80 ? 90 : 80;
            second.setTopLeftPosition (860, y);
            state.ResumeTiming();
        }

        overlay.tick();
    }

    host.removeFromDesktop();
}
// Argument 1: a target moves before every tick; 0: nothing moves.
BENCHMARK (BM_onboardingTick)->Arg (1)->Arg (0)->Unit (benchmark::kMicrosecond);

// The display level with four live look-and-feels (the editor's and three
// more), alternating 2.0 and 0.5; beside it the framework doing the same writes
// on four plain look-and-feels: a colour scheme and 43 colours each. Goal: at
// most 1.5 times the bare writes.
void BM_displayLevel (benchmark::State& state)
{
    auto& processor = instance();
    PluginEditor editor (processor);
    klomui::KlomLookAndFeel second, third, fourth;
    auto level = 2.0f;

    for (auto _ : state)
    {
        editor.setDisplayLevel (level);
        level = level == 2.0f ? 0.5f : 2.0f;
    }

    editor.setDisplayLevel (1.0f);
}
BENCHMARK (BM_displayLevel)->Unit (benchmark::kMicrosecond);

void BM_displayLevelBareWrites (benchmark::State& state)
{
    std::array<juce::LookAndFeel_V4, 4> looks;
    std::array<juce::Colour, 2> colours{juce::Colour (0xFF3E3E40), juce::Colour (0xFF030304)};
    size_t which = 0;

    for (auto _ : state)
    {
        const auto c = colours[which];
        which ^= 1;

        for (auto& look : looks)
        {
            look.setColourScheme ({c, c, c, c, c, c, c, c, c});

            for (int id = 0; id < 43; ++id)
                look.setColour (0x1000100 + id, c);
        }
    }
}
BENCHMARK (BM_displayLevelBareWrites)->Unit (benchmark::kMicrosecond);

// The interface timing trace. Off (the variable unset, as here): a scope beside
// an empty inlined call, goal under 2 ns more. On: a scope writing its line
// beside std::fprintf of the same line to a buffered FILE*, goal at most 1.5x.
[[gnu::always_inline]] inline void emptyCall (const char* name) { benchmark::DoNotOptimize (name); }

void BM_timingScopeOffEmptyCall (benchmark::State& state)
{
    for (auto _ : state)
        emptyCall ("paint");
}
BENCHMARK (BM_timingScopeOffEmptyCall)->Unit (benchmark::kNanosecond);

void BM_timingScopeOff (benchmark::State& state)
{
    for (auto _ : state)
    {
        const klom::ui::TimingScope scope ("paint");
        benchmark::DoNotOptimize (scope.name);
    }
}
BENCHMARK (BM_timingScopeOff)->Unit (benchmark::kNanosecond);

struct TraceFile
{
    vq_test::TemporaryFolder temp{"klom-bench-trace"};
    juce::File file = temp / "trace.txt";
};

void BM_timingScopeOn (benchmark::State& state)
{
    TraceFile trace;
    vq_test::ScopedEnvironment variable ("KLOM_UI_TIMING", trace.file.getFullPathName().toRawUTF8());
    auto* record = klom::ui::timingScopeOpen();

    if (record == nullptr)
    {
        state.SkipWithError ("the trace file cannot be opened");
        return;
    }

    for (auto _ : state)
        const klom::ui::TimingScope scope ("paint.editOverlay", record);
}
BENCHMARK (BM_timingScopeOn)->Unit (benchmark::kNanosecond);

void BM_timingScopeOnFprintf (benchmark::State& state)
{
    TraceFile trace;
    auto* file = std::fopen (trace.file.getFullPathName().toRawUTF8(), "w");
    std::vector<char> buffer (32768);
    std::setvbuf (file, buffer.data(), _IOFBF, buffer.size());
    double start = 1523.44;

    for (auto _ : state)
    {
        std::fprintf (file, "%.1f %s %.3f\n", start, "paint.editOverlay", 2.7816);
        start += 0.001;
    }

    std::fclose (file);
}
BENCHMARK (BM_timingScopeOnFprintf)->Unit (benchmark::kNanosecond);

// The edit overlay's edit-mode paint of 256 pads (16 instruments of 16, each
// with a name, an edge and a shake), grid 0.025, a list selection of 64, into a
// 1000 x 800 software image; beside it a bare loop drawing the same outlines,
// pills, texts and grid lines from a prepared vector. Goal: at most 1.5 times
// the bare loop and under 8 ms a paint.
juce::ValueTree benchMap()
{
    juce::ValueTree plugin ("PLUGIN");

    for (int g = 0; g < 16; ++g)
    {
        juce::ValueTree group ("GROUP");

        for (int p = 0; p < 16; ++p)
        {
            const int i = g * 16 + p;
            juce::ValueTree pad ("PAD");
            pad.setProperty ("widgetId", i + 1, nullptr)
                .setProperty ("x", 0.0125 + 0.0625 * (i % 16), nullptr)
                .setProperty ("y", 0.0125 + 0.0625 * (i / 16), nullptr)
                .setProperty ("width", 0.05, nullptr)
                .setProperty ("height", 0.05, nullptr)
                .setProperty ("padName", "Pad " + juce::String (i + 1), nullptr);
            pad.appendChild (juce::ValueTree ("TOP"), nullptr);
            juce::ValueTree shake ("SHAKE_X");
            shake.appendChild (juce::ValueTree ("UP"), nullptr);
            pad.appendChild (shake, nullptr);
            group.appendChild (pad, nullptr);
        }

        group.appendChild (juce::ValueTree ("SOUND_SOURCE").setProperty ("id", "inst_" + juce::String (g), nullptr),
                           nullptr);
        plugin.appendChild (group, nullptr);
    }

    return plugin;
}

struct OverlayBench
{
    OverlayBench()
    {
        field.setBounds (0, 0, 1000, 800);
        overlay.setBounds (0, 0, 1000, 800);
        overlay.ownPluginNode = [this] { return map; };
        overlay.setEditMode (true);
        overlay.selectionKind = EditOverlay::SelectionKind::List;

        for (int i = 1; i <= 64; ++i)
            overlay.padIds.push_back (i);

        klom::playfield::gridStep = 0.025f;
    }

    juce::ValueTree map = benchMap();
    vq_touchfield::TouchField field{instance()};
    EditOverlay overlay{instance(), field};
};

void BM_EditOverlayPaint (benchmark::State& state)
{
    OverlayBench bench;

    // Argument 0: no selection, so no veil (to see what the veil costs).
    if (state.range (0) == 0)
        bench.overlay.selectionKind = EditOverlay::SelectionKind::None;

    juce::Image image (juce::Image::ARGB, 1000, 800, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        bench.overlay.paint (g);
    }
}
BENCHMARK (BM_EditOverlayPaint)->Arg (1)->Arg (0)->Unit (benchmark::kMillisecond);

void BM_EditOverlayPaintBare (benchmark::State& state)
{
    OverlayBench bench;
    struct Item
    {
        juce::Rectangle<float> rect;
        juce::String name;
        bool selected;
    };
    std::vector<Item> items;

    for (const auto& pad : bench.overlay.collectPads())
        items.push_back ({bench.overlay.mapRectToView (pad.bounds), pad.padName, pad.widgetId <= 64});

    juce::Image image (juce::Image::ARGB, 1000, 800, true);
    const auto font = klomui::font (klomui::Text::caption, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.setFont (font);

        for (int x = 0; x <= 1000; x += 20)
        {
            g.setColour (juce::Colour (0x4C2A46B0));
            g.fillRect (x, 0, 1, 800);
        }

        for (int y = 0; y <= 800; y += 16)
        {
            g.setColour (juce::Colour (0x4C2A46B0));
            g.fillRect (0, y, 1000, 1);
        }

        for (const auto& item : items)
        {
            g.setColour (juce::Colours::white.withAlpha ((juce::uint8) (item.selected ? 0xB2 : 0x40)));
            g.drawRect (item.rect, item.selected ? 2.0f : 1.0f);
            g.setColour (juce::Colour (0xD90F0F10));
            g.fillRoundedRectangle (item.rect.getX() + 4, item.rect.getY() + 4, 40.0f, 16.0f, 3.0f);
            g.setColour (juce::Colour (0xFFF3F3F5));
            g.drawText (item.name, juce::Rectangle<float> (item.rect.getX() + 9, item.rect.getY() + 4, 30.0f, 16.0f),
                        juce::Justification::centredLeft, true);
        }
    }
}
BENCHMARK (BM_EditOverlayPaintBare)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27722", 0);

    return vq_bench::runOnTheMessageThread (argc, argv);
}
