/*
 * Paints the sample strip from the state the view already holds; nothing here changes that state.
 * The paint routine fills the background, then draws a hint when there is no overview, the
 * magnified window when zoomed, or else the whole file, with the drop outline last. Both waveform
 * routines work in the same order: waveform, shading outside the flags, flags, play-start marker,
 * voice markers. Positions are file fractions turned into x inside a 6-pixel margin, and later
 * drawing covers earlier.
 */
#include "plugin/editor/sound_editing/WaveformView.h"

#include "plugin/editor/tracing/TimingTrace.h"
#include "plugin/model/library/PeakCache.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

using klomui::tone;

namespace
{
// Laid over the waveform rather than replacing it, so trimmed audio stays visible but dimmed, at
// about 67% black.
const juce::Colour shade = juce::Colours::black.withAlpha ((juce::uint8)0xAB);

void dashedLine (juce::Graphics& g, float x, float top, float bottom)
{
    const float dashes[] = {3.0f, 3.0f};
    g.drawDashedLine ({x, top, x, bottom}, dashes, 2, 1.0f);
}

void triangle (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path path;
    path.addTriangle (a, b, c);
    g.fillPath (path);
}
} // namespace

void WaveformView::paint (juce::Graphics& g)
{
    // Must stay a named local: its destructor ends the measurement, which also covers the early
    // return below.
    const klom::ui::TimingScope timing ("paint.waveform");
    g.setColour (tone (0));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    // paintOverview relies on this test, since it indexes the vector without checking for an empty
    // one.
    if (overview.empty())
    {
        g.setColour (dragHover ? tone (9) : tone (8));
        g.setFont (klomui::font (klomui::Text::caption, false));
        g.drawText ("Drop a WAV to set the sample", getLocalBounds(), juce::Justification::centred, true);
        paintDropOutline (g);
        return;
    }

    if (isZoomed())
        paintZoomed (g);
    else
        paintOverview (g);

    paintDropOutline (g);
}

// The dark 4-pixel band goes first and the 2-pixel line over its middle, leaving a 1-pixel edge on
// each side that keeps the flag readable on a bright waveform. Both reach 3 pixels above and below
// the wave area.
void WaveformView::paintFlag (juce::Graphics& g, float x, int height)
{
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8)0x80));
    g.fillRect (x - 2.0f, 3.0f, 4.0f, (float)(height + 6));
    g.setColour (tone (6));
    g.fillRect (x - 1.0f, 3.0f, 2.0f, (float)(height + 6));
}

void WaveformView::paintVoiceMarkers (juce::Graphics& g, int height, float playStartX)
{
    const auto w = (float)areaWidth();
    const auto bottom = (float)(height + 6);

    if (lastStart >= 0.0f)
    {
        const auto x = xOf (lastStart);

        // A last start within 1.5 pixels of the play-start marker is left out so the two don't
        // blur together: with the marker at 100, one at 101 is skipped and one at 102 drawn. The
        // half pixel at either end tolerates rounding at the borders.
        if (x >= 5.5f && x <= w + 6.5f && std::abs (x - playStartX) >= 1.5f)
        {
            g.setColour (tone (6).withAlpha ((juce::uint8)0x99));
            g.drawLine (x, 6.0f, x, bottom, 1.0f);
            triangle (g, {x, 6.0f}, {x + 9.0f, 10.5f}, {x, 15.0f});
        }
    }

    if (playhead >= 0.0f && playhead <= 1.0f)
    {
        const auto x = xOf (playhead);
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x80));
        g.drawLine (x, 6.0f, x, bottom, 1.5f);
    }
}

void WaveformView::paintOverview (juce::Graphics& g)
{
    const auto W = areaWidth();
    const auto H = areaHeight();
    const auto start = startFlag();
    const auto end = playableEnd();
    const auto xs = xOf (start);
    const auto xe = xOf (end);
    const auto playStart = juce::jlimit (0.0f, 1.0f, (float)(double)sound.getProperty ("playStart", 0.0));
    // playStart is a fraction of the stretch between start and playable end, not of the file. With
    // start 0.2, end 0.6 and playStart 0.5 the marker stands at 0.4 of the file, x = 206 for a
    // width of 500.
    const auto markerX = 6.0f + (start + playStart * (end - start)) * (float)W;

    if (colour.has_value())
    {
        peakCache->drawWaveform (g, {6, 6, W, H}, file, colour->withAlpha ((juce::uint8)0xE6), this);
        g.setColour (shade);
        g.fillRect (6.0f, 6.0f, std::max (0.0f, start * (float)W), (float)H);
        g.fillRect (xe, 6.0f, std::max (0.0f, (float)(W + 6) - xe), (float)H);
        paintFlag (g, xs, H);
        paintFlag (g, xe, H);

        g.setColour (juce::Colours::white);
        dashedLine (g, markerX, 6.0f, (float)(H + 6));
        triangle (g, {markerX - 5.0f, 5.0f}, {markerX + 5.0f, 5.0f}, {markerX, 11.0f});
    }
    else
    {
        const auto count = (int)overview.size();

        for (int i = 0; i < W; ++i)
        {
            const auto c = ((float)i + 0.5f) / (float)W;
            // The column's centre c stays below 1, so the truncated index stays inside the vector.
            const auto entry = overview[(size_t)(c * (float)(count - 1))];
            // A full peak fills 92% of the height; silence still gets a 1-pixel line.
            const auto half = std::max (entry * 0.46f * (float)H, 0.5f);
            g.setColour (c >= start && c <= end ? tone (7) : tone (8).withAlpha ((juce::uint8)0x59));
            g.fillRect ((float)(6 + i), 6.0f + (float)H / 2.0f - half, 1.0f, half * 2.0f);
        }

        g.setColour (tone (9));
        for (const auto x : {xs, xe})
        {
            g.drawLine (x, 6.0f, x, (float)(H + 6), 1.5f);
            g.fillRoundedRectangle (x - 3.5f, 6.0f, 7.0f, 7.0f, 1.5f);
        }

        g.setColour (tone (6));
        // Starts at 14, just below the flag heads, which end at 13.
        g.drawLine (markerX, 14.0f, markerX, (float)(H + 6), 1.0f);
    }

    paintVoiceMarkers (g, H, markerX);
}

void WaveformView::paintZoomed (juce::Graphics& g)
{
    const auto W = areaWidth();
    const auto h = waveHeight();
    const auto span = viewEnd - viewStart;
    const auto start = startFlag();
    const auto end = playableEnd();
    const auto drawColour = colour.value_or (tone (7)).withAlpha ((juce::uint8)0xE6);

    // Until fine peaks arrive only the waveform is missing; flags, markers and strip are still
    // drawn.
    if (fine != nullptr)
    {
        g.setColour (drawColour);
        const auto length = (double)fine->length;

        for (int i = 0; i < W; ++i)
        {
            // Neighbouring columns share a boundary, so no stretch is skipped. With viewStart
            // 0.25, span 0.5, length 1000 and W 500, column 0 covers 250 to 251.
            const auto a = ((double)viewStart + (double)i / W * span) * length;
            const auto b = ((double)viewStart + (double)(i + 1) / W * span) * length;
            const auto half = std::max (fine->peakBetween (a, b) * 0.46f * (float)h, 0.5f);
            g.fillRect ((float)(6 + i), 6.0f + (float)h / 2.0f - half, 1.0f, half * 2.0f);
        }
    }

    const auto left = 6.0f;
    const auto right = 6.0f + (float)W;
    const auto xs = xOf (start);
    const auto xe = xOf (end);
    g.setColour (shade);
    // Flags can lie outside the window, so both shades are clamped to it; a start flag beyond the
    // right edge shades the full width.
    if (xs > left)
        g.fillRect (left, 6.0f, std::min (xs, right) - left, (float)h);
    if (xe < right)
        g.fillRect (std::max (xe, left), 6.0f, right - std::max (xe, left), (float)h);

    for (const auto x : {xs, xe})
        if (x >= left && x <= right)
            paintFlag (g, x, h);

    const auto playStart = juce::jlimit (0.0f, 1.0f, (float)(double)sound.getProperty ("playStart", 0.0));
    const auto markerX = xOf (start + playStart * (end - start));

    if (markerX >= left && markerX <= right)
    {
        g.setColour (tone (6));
        g.drawLine (markerX, 6.0f, markerX, (float)(h + 6), 1.0f);
    }

    paintVoiceMarkers (g, h, markerX);

    // The strip: the whole file with the zoom window over it.
    const auto top = stripTop();
    const auto stripH = stripHeight();
    peakCache->drawWaveform (g, {6, top, W, stripH}, file, drawColour, this);
    const auto a = 6.0f + viewStart * (float)W;
    // The strip maps the whole file, so it doesn't use xOf. A window of 0.001 on 500 pixels would
    // be half a pixel wide; the minimum of 2 keeps it visible.
    const auto b = std::max (6.0f + viewEnd * (float)W, a + 2.0f);
    const juce::Rectangle<float> window (a, (float)top, b - a, (float)stripH);
    g.setColour (tone (6).withAlpha ((juce::uint8)0x24));
    g.fillRect (window);
    g.setColour (tone (6));
    g.drawRect (window, 1.5f);
    const auto mid = (float)top + (float)stripH / 2.0f;
    g.fillRect (a - 3.5f, mid - 3.5f, 7.0f, 7.0f);
    g.fillRect (b - 3.5f, mid - 3.5f, 7.0f, 7.0f);

    for (const auto f : {start, end})
    {
        const auto x = 6.0f + f * (float)W - 0.5f;
        g.drawLine (x, (float)top, x, (float)(top + stripH), 1.0f);
    }
}

void WaveformView::paintDropOutline (juce::Graphics& g)
{
    if (!dragHover)
        return;

    g.setColour (tone (9));
    // The inset keeps the whole 1.5-pixel stroke inside the component's bounds.
    g.drawRoundedRectangle (1.5f, 1.5f, (float)std::max (getWidth() - 3, 0), (float)std::max (getHeight() - 3, 0), 6.0f,
                            1.5f);
}
