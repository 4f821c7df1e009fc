/*
 * Shows one sample's waveform and lets the user move its start and end flags, zoom, pan and drop
 * in another file. Positions are fractions of the whole file from 0 to 1, and the visible window
 * runs from viewStart to viewEnd. setSound() picks the sample and requests its peaks, and the
 * timer collects them later and polls the voices for playback markers. Mouse and menu input ends
 * either in setStart() or setEnd(), which write to the sound's tree with undo, or in setWindow(),
 * which changes the view alone.
 */
#include "plugin/editor/sound_editing/WaveformView.h"

#include "plugin/engine/voice/KlomSamplerVoice.h"
#include "plugin/model/library/PeakCache.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/controls/PopupClick.h"
#include "ui_toolkit/prompts/Menu.h"

#include <cmath>

namespace
{
constexpr double longestPlay = 15.0; // seconds of sample a note plays at most

enum DragKind
{
    noDrag = 0,
    startFlagDrag,
    endFlagDrag,
    panView,
    moveWindow,
    windowLeftEdge,
    windowRightEdge
};

enum MenuItem
{
    // Numbering starts at 1 because JUCE uses 0 for a menu closed without a choice.
    startHere = 1,
    endHere,
    zoomIn,
    zoomOut,
    fitFlags,
    showWhole
};

/** Whether two marker positions tell the same: both absent, or both present
    and within the tolerance. */
bool samePosition (float a, float b, float tolerance)
{
    if ((a < 0.0f) != (b < 0.0f))
        return false;

    return a < 0.0f || std::abs (a - b) <= tolerance;
}
} // namespace

WaveformView::WaveformView (PluginProcessor& owner)
    : processor (owner)
    , peakCache (klom::PeakCache::instance())
    , formats (Formats::shared())
{
    startTimer (33);
}

WaveformView::~WaveformView() { stopTimer(); }

void WaveformView::setSound (juce::ValueTree newSound, juce::String newSourceId, int note)
{
    sound = std::move (newSound);
    soundSourceId = std::move (newSourceId);
    playingNote = note;
    // A negative marker means there is nothing to show.
    playhead = -1.0f;
    lastStart = -1.0f;

    const auto path = sound.getProperty ("samplePath").toString();

    // Setting a sound with the same path keeps the zoom window and the loaded peaks.
    if (path != samplePath)
    {
        samplePath = path;
        viewStart = 0.0f;
        viewEnd = 1.0f;
        file = path.isNotEmpty() ? processor.sampleFileOf (path) : juce::File();
        overview.clear();
        fine.reset();
        duration = 0.0;
        // Forgets a request for the previous file, so the timer will not load its peaks into this
        // view.
        pendingKey.clear();

        if (path.isNotEmpty() && file.existsAsFile())
        {
            const auto key = klom::waveform::peakKey (file);

            // Peaks that are already known appear at once; otherwise the timer asks for this key
            // until the worker has stored them.
            if (!takeResult (key))
            {
                pendingKey = key;
                formats->request (file, key);
            }
        }
    }

    repaint();
}

// True means the job has finished, not that the file was readable. An unreadable file leaves the
// overview empty, fine null and the duration 0, and the mouse handlers treat an empty overview as
// nothing to edit.
bool WaveformView::takeResult (const juce::String& key)
{
    klom::waveform::PeakResult result;

    if (!formats->find (key, result))
        return false;

    overview = std::move (result.overview);
    fine = std::move (result.fine);
    duration = fine != nullptr ? (double)fine->length / std::max (fine->sampleRate, 1.0) : 0.0;
    return true;
}

//==============================================================================
float WaveformView::storedFraction (const char* property, float fallback) const
{
    return sound.hasProperty (property) ? (float)(double)sound.getProperty (property) : fallback;
}

float WaveformView::startFlag() const { return juce::jlimit (0.0f, 1.0f, storedFraction ("sampleStart", 0.0f)); }

// The longest playable stretch as a fraction of the file: 0.25 for a 60 second sample, and 1 while
// the duration is unknown.
float WaveformView::playableLength() const { return duration > longestPlay ? (float)(longestPlay / duration) : 1.0f; }

// The stored sampleLengthRatio is read as an end position, not as a length. With a 60 second
// sample, a start of 0.5 and a stored end of 1.0, the result is 0.75, because the 15 second limit
// comes first.
float WaveformView::playableEnd() const
{
    const auto start = startFlag();
    const auto end = juce::jlimit (start, 1.0f, storedFraction ("sampleLengthRatio", 1.0f));
    return std::min (start + playableLength(), end);
}

// The narrowest window shows 20 ms, which is 0.002 of a 10 second sample. Without a duration it is
// the whole file, which rules out zooming.
float WaveformView::minSpan() const
{
    return duration > 0.0 ? juce::jlimit (0.0001f, 1.0f, (float)(0.02 / duration)) : 1.0f;
}

// Keeps the flags 2 ms apart, or 0.0005 of the file while the duration is unknown.
float WaveformView::minGap() const { return duration > 0.0 ? (float)(0.002 / duration) : 0.0005f; }

void WaveformView::writeFraction (const char* property, float value)
{
    sound.setProperty (property, (double)value, &processor.undoManager);
}

void WaveformView::closeUndoStep() { processor.undoManager.beginNewTransaction(); }

void WaveformView::setStart (float f)
{
    if (!sound.isValid())
        return;

    // The old start and end must be read before the first write, since playableEnd() is worked out
    // from the stored start.
    const auto old = juce::jlimit (0.0f, 1.0f, storedFraction ("sampleStart", 0.0f));
    const auto gap = minGap();
    const auto end = playableEnd();
    const auto start = juce::jlimit (0.0f, std::max (1.0f - gap, 0.0f), f);
    // Passing the end flag pushes it along, keeping the length that plays.
    const auto newEnd = start > end - gap ? std::min (start + std::max (end - old, gap), 1.0f)
                                          : std::min (start + playableLength(), end);
    writeFraction ("sampleStart", start);
    writeFraction ("sampleLengthRatio", newEnd);
}

void WaveformView::setEnd (float f)
{
    if (!sound.isValid())
        return;

    const auto start = startFlag();
    // The end stays between the minimum gap and the playable length. In a 60 second sample
    // starting at 0.1, a request for 0.9 gives 0.35.
    const auto lo = std::min (start + minGap(), 1.0f);
    const auto hi = std::min (start + playableLength(), 1.0f);
    writeFraction ("sampleLengthRatio", f < lo ? lo : (f > hi ? hi : f));
}

//==============================================================================
int WaveformView::waveHeight() const noexcept
{
    const auto h = areaHeight();
    // Zooming gives up to 24 pixels of the height to the strip, and a smaller area yields 0 rather
    // than a negative height.
    return isZoomed() ? h - std::min (h, 24) : h;
}

// The wave begins 6 pixels from the left. With a window of 0.25 to 0.75 and a width of 400,
// fraction 0.5 lands at 206. The division relies on setWindow() keeping the span above zero.
float WaveformView::xOf (float fraction) const
{
    return 6.0f + (fraction - viewStart) / (viewEnd - viewStart) * (float)areaWidth();
}

// The inverse of xOf(), limited to the file. The width is taken as at least 1 so that an empty
// area does not divide by zero.
float WaveformView::fractionAt (float x) const
{
    const auto span = viewEnd - viewStart;
    return juce::jlimit (0.0f, 1.0f, (x - 6.0f) / (float)std::max (areaWidth(), 1) * span + viewStart);
}

// Accepts 3 pixels above and below the strip, which makes it easier to hit.
bool WaveformView::inStrip (juce::Point<float> p) const
{
    return p.x >= 6.0f && p.x < 6.0f + (float)areaWidth() && p.y >= (float)(stripTop() - 3) &&
           p.y < (float)(stripTop() + stripHeight() + 3);
}

// Every zoom and pan passes through here. The span is limited first because the range allowed for
// the start depends on it: a start of 0.9 with a span of 0.2 becomes the window 0.8 to 1.0.
void WaveformView::setWindow (float start, float span)
{
    span = juce::jlimit (minSpan(), 1.0f, span);
    viewStart = juce::jlimit (0.0f, 1.0f - span, start);
    viewEnd = viewStart + span;
    repaint();
}

void WaveformView::zoomAround (float anchor, float factor)
{
    const auto span = viewEnd - viewStart;
    // Limited here as well as in setWindow(), so that the start is worked out from the span that
    // will be used. Zooming 0.2 to 0.6 by 0.5 around 0.3 gives 0.25 to 0.45, and 0.3 stays a
    // quarter of the way across.
    const auto newSpan = juce::jlimit (minSpan(), 1.0f, span * factor);
    setWindow (anchor - (anchor - viewStart) / span * newSpan, newSpan);
}

void WaveformView::showAll() { setWindow (0.0f, 1.0f); }

void WaveformView::fitToFlags()
{
    const auto start = startFlag();
    const auto end = playableEnd();
    // Leaves 6 percent of the playing range free on each side, so the flags do not sit on the
    // window's edge.
    const auto margin = (end - start) * 0.06f;
    const auto lo = std::max (start - margin, 0.0f);
    const auto hi = std::min (end + margin, 1.0f);

    if (hi - lo >= 0.999f)
        return;

    const auto span = juce::jlimit (minSpan(), 1.0f, hi - lo);
    setWindow (std::min (lo, 1.0f - span), span);
}

//==============================================================================
void WaveformView::mouseDown (const juce::MouseEvent& e)
{
    if (overview.empty())
        return;

    const auto p = e.position;
    const auto f = fractionAt (p.x);

    if (klomui::isPopupClick (e) || e.mods.isCtrlDown())
    {
        if (sound.isValid())
            showFlagMenu (f);
        return;
    }

    // Pans and window moves are measured from these values at the press, not from the previous
    // event, so limits reached on the way do not build up an offset.
    dragOrigin = p;
    originStart = viewStart;
    originSpan = viewEnd - viewStart;
    const auto w = (float)std::max (areaWidth(), 1);

    if (isZoomed() && inStrip (p))
    {
        // The strip maps the whole file to the width, so these edges do not go through xOf(),
        // which follows the zoom.
        const auto a = 6.0f + viewStart * (float)areaWidth();
        const auto b = 6.0f + viewEnd * (float)areaWidth();

        if (std::abs (p.x - a) < 7.0f)
            dragKind = windowLeftEdge;
        else if (std::abs (p.x - b) < 7.0f)
            dragKind = windowRightEdge;
        else
        {
            if (p.x < a || p.x > b)
            {
                // A press outside the window centres it there first. The origin is then read back,
                // because setWindow() may have shifted the start at the file's ends.
                setWindow ((p.x - 6.0f) / w - originSpan / 2.0f, originSpan);
                originStart = viewStart;
            }

            dragKind = moveWindow;
        }
        return;
    }

    // A flag can be grabbed only while it lies within the visible area, give or take a pixel. One
    // scrolled out of view gets an infinite distance and so loses every comparison below.
    const auto reach = [this] (float x) { return x >= 5.0f && x <= (float)areaWidth() + 7.0f; };
    const auto xs = xOf (startFlag());
    const auto xe = xOf (playableEnd());
    const auto ds = reach (xs) ? std::abs (p.x - xs) : std::numeric_limits<float>::infinity();
    const auto de = reach (xe) ? std::abs (p.x - xe) : std::numeric_limits<float>::infinity();

    // The nearer flag within 12 pixels wins, and a tie goes to the start flag.
    if (ds <= 12.0f && ds <= de)
        dragKind = startFlagDrag;
    else if (de < ds && de <= 12.0f)
        dragKind = endFlagDrag;
    else
        dragKind = isZoomed() ? panView : noDrag;

    // The grabbed flag jumps to the pointer at once, even if no drag follows.
    if (dragKind == startFlagDrag)
        setStart (f);
    else if (dragKind == endFlagDrag)
        setEnd (f);

    repaint();
}

void WaveformView::mouseDrag (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto w = (float)std::max (areaWidth(), 1);

    switch (dragKind)
    {
    case startFlagDrag:
        setStart (fractionAt (p.x));
        repaint();
        break;
    case endFlagDrag:
        setEnd (fractionAt (p.x));
        repaint();
        break;
    case panView:
        // The window moves against the pointer, so the wave follows the hand. Scaling by the span
        // keeps the movement equal to the pointer's at any zoom.
        setWindow (originStart - (p.x - dragOrigin.x) / w * originSpan, originSpan);
        break;
    case moveWindow:
    {
        // In the strip, sideways movement counts in fractions of the whole file, and vertical
        // movement zooms around the centre: about 46 pixels down doubles the span, and the same
        // distance up halves it.
        const auto centre = originStart + originSpan / 2.0f + (p.x - dragOrigin.x) / w;
        const auto span = juce::jlimit (minSpan(), 1.0f, originSpan * std::exp (0.015f * (p.y - dragOrigin.y)));
        setWindow (centre - span / 2.0f, span);
        break;
    }
    case windowLeftEdge:
    {
        const auto g = juce::jlimit (0.0f, 1.0f, (p.x - 6.0f) / w);
        // The right edge stays fixed, and the left one stops where the window would become
        // narrower than minSpan().
        const auto start = std::min (g, viewEnd - minSpan());
        setWindow (start, viewEnd - start);
        break;
    }
    case windowRightEdge:
    {
        const auto g = juce::jlimit (0.0f, 1.0f, (p.x - 6.0f) / w);
        const auto end = std::max (g, viewStart + minSpan());
        setWindow (viewStart, end - viewStart);
        break;
    }
    default:
        break;
    }
}

void WaveformView::mouseUp (const juce::MouseEvent&)
{
    // The flag changes of one press, drag and release undo as one step.
    if (dragKind == startFlagDrag || dragKind == endFlagDrag)
        closeUndoStep();

    dragKind = noDrag;
}

void WaveformView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (klomui::isPopupClick (e) || e.mods.isCtrlDown() || overview.empty())
        return;

    if (isZoomed())
        showAll();
    else
        fitToFlags();
}

void WaveformView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (overview.empty())
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    const auto span = viewEnd - viewStart;

    if (e.mods.isShiftDown() || std::abs (wheel.deltaX) > std::abs (wheel.deltaY))
    {
        // Takes whichever axis carries the movement, since shift with the wheel may arrive on
        // either. A delta of 0.2 moves the window by a tenth of its span.
        if (isZoomed())
            setWindow (viewStart + (wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY) * span * -0.5f, span);
        return;
    }

    const auto factor = std::exp (-1.5f * wheel.deltaY);

    // Zooming out has no effect when the whole file is shown, so the event goes on to the parent,
    // which may scroll.
    if (!isZoomed() && factor >= 1.0f)
    {
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }

    // Over the strip, the pointer marks a place in the whole file, held within the window;
    // elsewhere it marks the fraction under it in the zoomed wave.
    const auto anchor =
        isZoomed() && inStrip (e.position)
            ? juce::jlimit (viewStart, viewEnd, (e.position.x - 6.0f) / (float)std::max (areaWidth(), 1))
            : fractionAt (e.position.x);
    zoomAround (anchor, factor);
}

//==============================================================================
juce::PopupMenu WaveformView::flagMenu (float f) const
{
    const auto span = viewEnd - viewStart;
    juce::PopupMenu menu;
    menu.addItem (startHere, "Start here", f < 0.999f);
    menu.addItem (endHere, "End here", f > startFlag() + 0.005f);
    // The one percent margin absorbs rounding at the closest zoom, and also disables the item
    // while the duration is unknown.
    menu.addItem (zoomIn, "Zoom in", span > 1.01f * minSpan());
    menu.addItem (zoomOut, "Zoom out", isZoomed());
    menu.addItem (fitFlags, "Fit to flags");

    if (isZoomed())
        menu.addItem (showWhole, "Show all");

    return menu;
}

void WaveformView::applyMenuChoice (int id, float f)
{
    // Checked again because the sound can change while the menu is open.
    if (!sound.isValid())
        return;

    switch (id)
    {
    case startHere:
        setStart (f);
        closeUndoStep();
        repaint();
        break;
    case endHere:
        setEnd (f);
        closeUndoStep();
        repaint();
        break;
    case zoomIn:
        zoomAround (f, 0.5f);
        break;
    case zoomOut:
        zoomAround (f, 2.0f);
        break;
    case fitFlags:
        fitToFlags();
        break;
    case showWhole:
        showAll();
        break;
    default:
        break;
    }
}

void WaveformView::showFlagMenu (float f)
{
    // The choice arrives after this method has returned, and the view may be gone by then; the
    // pointer turns null in that case.
    juce::Component::SafePointer<WaveformView> view (this);
    klomui::showMenu (flagMenu (f), juce::PopupMenu::Options().withTargetComponent (this),
                      [view, f] (int id)
                      {
                          if (view != nullptr)
                              view->applyMenuChoice (id, f);
                      });
}

//==============================================================================
bool WaveformView::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (juce::File (path).hasFileExtension (dropExtensions))
            return true;

    return false;
}

void WaveformView::fileDragEnter (const juce::StringArray&, int, int)
{
    dragHover = true;
    repaint();
}

void WaveformView::fileDragExit (const juce::StringArray&)
{
    dragHover = false;
    repaint();
}

void WaveformView::filesDropped (const juce::StringArray& files, int, int)
{
    dragHover = false;
    repaint();

    // Takes the first file with an accepted extension and ignores the rest.
    for (const auto& path : files)
    {
        if (const juce::File dropped (path); dropped.hasFileExtension (dropExtensions))
        {
            if (onFileDropped)
                onFileDropped (dropped);
            return;
        }
    }
}

//==============================================================================
void WaveformView::timerCallback()
{
    if (pendingKey.isNotEmpty() && takeResult (pendingKey))
    {
        pendingKey.clear();
        repaint();
    }

    pollVoices();
}

void WaveformView::pollVoices()
{
    if (overview.empty() || playingNote < 0 || soundSourceId.isEmpty())
        return;

    // The playhead marker follows the furthest active voice on this note. The start marker follows
    // the voice with the highest start order, whether or not it is still active.
    auto furthest = -1.0f;
    auto latest = -1.0f;
    juce::uint32 latestOrder = 0;
    auto anyStart = false;

    {
        const std::scoped_lock hold (processor.enginesLock);
        const auto engine = processor.engines.find (soundSourceId);

        if (engine == processor.engines.end() || engine->second == nullptr)
            return;

        // The engine stays while the registry lock is held; the voices'
        // published fields are atomics, loaded without the synthesiser lock.
        for (const auto& glance : engine->second->glanceAtVoices())
        {
            const auto& voice = *glance.voice;

            if (glance.active && glance.playingNote == playingNote)
                furthest = std::max (furthest, voice.playhead.load (std::memory_order_relaxed));

            const auto start = voice.startPosition.load (std::memory_order_relaxed);
            const auto order = voice.startOrder.load (std::memory_order_relaxed);

            if (voice.startNoteNumber.load (std::memory_order_relaxed) == playingNote && start >= 0.0f &&
                (!anyStart || order > latestOrder))
            {
                anyStart = true;
                latestOrder = order;
                latest = start;
            }
        }
    }

    // The stored markers change only together with a repaint, so slow movement adds up until it
    // passes the tolerance.
    if (samePosition (furthest, playhead, 0.001f) && samePosition (latest, lastStart, 0.0005f))
        return;

    playhead = furthest;
    lastStart = latest;
    repaint();
}
