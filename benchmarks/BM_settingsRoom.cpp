// Opening the settings room on its settings page: the page brought up to date
// (refreshUpdates(0)) and the room's first paint into an image at 1216 x 704,
// its stage drawing in software, beside a plain component holding as many
// labels and text buttons laid out with a FlexBox and painted into an image of
// the same size. Goal: the room costs at most 2 times the plain component.
// Opens sockets: run it through scripts/private-net under a virtual display.

#include "EditorInstance.h"
#include "MessageThreadMain.h"

#include "plugin/editor/settings/SettingsRoom.h"
#include "plugin/processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
constexpr int roomWidth = 1216, roomHeight = 704;

/** How many text blocks and buttons the room holds: the plain component gets as many. */
struct Counts
{
    int labels = 0, buttons = 0;
};

Counts countOf (juce::Component& c)
{
    Counts counts;

    for (auto* child : c.getChildren())
    {
        const auto inner = countOf (*child);
        counts.labels += inner.labels;
        counts.buttons += inner.buttons;
    }

    if (dynamic_cast<SettingsRoom::Prose*> (&c) != nullptr || dynamic_cast<klomui::Switch*> (&c) != nullptr)
        ++counts.labels;
    else if (dynamic_cast<juce::TextButton*> (&c) != nullptr)
        ++counts.buttons;

    return counts;
}

/** The baseline: labels and buttons in a wrapping FlexBox column. */
struct PlainPage : juce::Component
{
    explicit PlainPage (Counts counts)
    {
        for (int i = 0; i < counts.labels; ++i)
            addAndMakeVisible (labels.add (new juce::Label ({}, "A line of text in the page " + juce::String (i))));

        for (int i = 0; i < counts.buttons; ++i)
            addAndMakeVisible (buttons.add (new juce::TextButton ("BUTTON " + juce::String (i))));
    }

    void resized() override
    {
        juce::FlexBox box;
        box.flexDirection = juce::FlexBox::Direction::row;
        box.flexWrap = juce::FlexBox::Wrap::wrap;

        for (auto* label : labels)
            box.items.add (juce::FlexItem (*label).withWidth (480.0f).withHeight (22.0f).withMargin (2.0f));

        for (auto* button : buttons)
            box.items.add (juce::FlexItem (*button).withWidth (112.0f).withHeight (28.0f).withMargin (2.0f));

        box.performLayout (getLocalBounds());
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    juce::OwnedArray<juce::Label> labels;
    juce::OwnedArray<juce::TextButton> buttons;
};

struct RoomOnLayer
{
    RoomOnLayer()
        : room (vq_bench::editorInstance())
    {
        layer.setBounds (0, 0, roomWidth, roomHeight);
        layer.addChildComponent (room);
        // Every section open once, so that all of them were laid out before.
        room.refreshUpdates (2);
    }

    ~RoomOnLayer() { layer.removeAllChildren(); }

    juce::Component layer;
    SettingsRoom room;
};

void BM_PlainFlexPageOpen (benchmark::State& state)
{
    RoomOnLayer measured;
    const auto counts = countOf (measured.room);
    juce::Image image (juce::Image::ARGB, roomWidth, roomHeight, true);

    for (auto _ : state)
    {
        PlainPage page (counts);
        page.setBounds (0, 0, roomWidth, roomHeight);
        juce::Graphics g (image);
        page.paintEntireComponent (g, false);
    }

    state.counters["labels"] = counts.labels;
    state.counters["buttons"] = counts.buttons;
}
BENCHMARK (BM_PlainFlexPageOpen)->Unit (benchmark::kMicrosecond);

void BM_SettingsRoomOpen (benchmark::State& state)
{
    RoomOnLayer held;
    auto& room = held.room;
    juce::Image image (juce::Image::ARGB, roomWidth, roomHeight, true);

    for (auto _ : state)
    {
        state.PauseTiming();
        room.close();
        state.ResumeTiming();

        room.refreshUpdates (0);
        juce::Graphics g (image);
        room.paintEntireComponent (g, false);
    }

    if (room.logoStage.getRenderer() != nullptr)
        state.SkipWithError ("the stage must draw in software here");
}
BENCHMARK (BM_SettingsRoomOpen)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27731", 0);

    return vq_bench::runOnTheMessageThread (argc, argv);
}
