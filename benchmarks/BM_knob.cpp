// Painting the editor's knob (four macro rings, value line and caption) beside
// a plain rotary juce::Slider of the same size drawn by LookAndFeel_V4.

#include "ui_toolkit/knob/Knob.h"

#include "MessageThreadMain.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Shared by both benchmarks so that they paint the same number of pixels; the pixel read back at
// (30, 30) must stay inside.
constexpr int width = 60;
constexpr int height = 80;

// Paints the component with its children straight into the image, so no window is needed. The
// Graphics object ends with the call, before the caller reads a pixel.
void paintInto (juce::Component& component, juce::Image& image)
{
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
}

void BM_KnobWithFourRings (benchmark::State& state)
{
    Knob knob;
    knob.configure (
        "Cutoff", [] (float value) { return juce::String (value, 2) + " Hz"; }, 0.0f, 1.0f, 0.5f, 0.0);
    knob.dial.setValue (0.4, juce::dontSendNotification);
    knob.modulations = {{0.3f, 0.5f, juce::Colour (0xFFE5484D), true},
                        {-0.2f, 0.8f, juce::Colour (0xFF3BC9DB), false},
                        {0.15f, 0.3f, juce::Colour (0xFF2885FF), false},
                        {-0.4f, 1.0f, juce::Colour (0xCCEDEDEF), false}};
    knob.setSize (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);

    for (auto _ : state)
    {
        // Without clearing, half-transparent edges would build up from pass to pass. Both
        // benchmarks pay for it.
        image.clear (image.getBounds());
        paintInto (knob, image);
        benchmark::DoNotOptimize (image.getPixelAt (30, 30));
    }
}
BENCHMARK (BM_KnobWithFourRings);

void BM_RotarySliderV4 (benchmark::State& state)
{
    // Declared before the slider, so it is destroyed after it.
    juce::LookAndFeel_V4 look;
    juce::Slider slider (juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&look);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.4, juce::dontSendNotification);
    slider.setSize (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true);

    for (auto _ : state)
    {
        image.clear (image.getBounds());
        paintInto (slider, image);
        benchmark::DoNotOptimize (image.getPixelAt (30, 30));
    }

    // JUCE expects a look to be detached from its components before it is destroyed.
    slider.setLookAndFeel (nullptr);
}
BENCHMARK (BM_RotarySliderV4);
} // namespace

int main (int argc, char** argv) { return vq_bench::runOnTheMessageThread (argc, argv); }
