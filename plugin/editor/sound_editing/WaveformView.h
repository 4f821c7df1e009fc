#pragma once

#include "plugin/editor/sound_editing/WaveformPeaks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

class PluginProcessor;

namespace klom
{
class PeakCache;
}

/** The sound editor's strip of the sample: its waveform with the start and end
    flags that trim it ("sampleStart", "sampleLengthRatio", fractions of the
    file), dragged or set from a menu, a zoom down to 20 ms of audio with a
    strip to steer it, where the sound's voices stand while it plays, and a
    drop target for an audio file. Message thread; the fine peaks of the zoom
    come from one worker thread shared by every view. */
class WaveformView : public juce::Component, public juce::FileDragAndDropTarget, private juce::Timer
{
public:
    using Fine = klom::waveform::Fine;
    using Formats = klom::waveform::Formats;

    explicit WaveformView (PluginProcessor& processor);
    ~WaveformView() override;

    /** Called with a dropped audio file. */
    std::function<void (const juce::File&)> onFileDropped;
    /** The waveform's colour; unset, the view draws its own overview in grey. */
    std::optional<juce::Colour> colour;

    /** Shows a sound: the peaks and the zoom are kept while its sample path is
        the one shown; another path starts over from the whole file. */
    void setSound (juce::ValueTree sound, juce::String soundSourceId, int note);

    /** Takes a computed result of the key; false while there is none. */
    bool takeResult (const juce::String& key);

    /** Moves the start flag, pushing the end flag along when it is passed. */
    void setStart (float fraction);
    /** Moves the end flag, between the start plus the smallest gap and 15 s
        after the start. */
    void setEnd (float fraction);

    float startFlag() const;
    /** Where playback stops: the end flag, or 15 s after the start when sooner. */
    float playableEnd() const;
    /** The smallest span of the zoom: 20 ms of audio; the whole file while the
        length is unknown. */
    float minSpan() const;
    /** The smallest distance between the flags: 2 ms of audio. */
    float minGap() const;
    bool isZoomed() const noexcept { return viewEnd - viewStart < 0.999f; }

    /** The flag menu at a file fraction; the items' ids are those of applyMenuChoice. */
    juce::PopupMenu flagMenu (float fraction) const;
    void applyMenuChoice (int id, float fraction);
    void showFlagMenu (float fraction);
    void fitToFlags();
    void showAll();

    /** The playhead and last start of the sound's note, read from its engine's
        voices; repaints when they moved. */
    void pollVoices();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The extensions a drop accepts. */
    static constexpr const char* dropExtensions = "wav;aif;aiff;flac;ogg;mp3";

    // What the view shows, read by its owner and its tests.
    juce::String samplePath;
    juce::String pendingKey;
    juce::String soundSourceId;
    int playingNote = -1;
    float playhead = -1.0f;
    float lastStart = -1.0f;
    bool dragHover = false;
    std::vector<float> overview;
    float viewStart = 0.0f, viewEnd = 1.0f;
    double duration = 0.0;
    std::shared_ptr<const Fine> fine;

private:
    void timerCallback() override;

    float storedFraction (const char* property, float fallback) const;
    /** The share of the file after which playback stops: 15 s, or all of it. */
    float playableLength() const;
    void writeFraction (const char* property, float value);
    void closeUndoStep();

    int areaWidth() const noexcept { return std::max (getWidth() - 12, 0); }
    int areaHeight() const noexcept { return std::max (getHeight() - 12, 0); }
    int stripHeight() const noexcept { return std::min (areaHeight(), 20); }
    int stripTop() const noexcept { return 6 + areaHeight() - stripHeight(); }
    /** The height of the waveform and flags: less the strip while zoomed. */
    int waveHeight() const noexcept;
    float xOf (float fraction) const;
    float fractionAt (float x) const;
    bool inStrip (juce::Point<float> p) const;
    /** A zoom window of the span clamped to minSpan..1 and its start to 0..1 - span. */
    void setWindow (float start, float span);
    void zoomAround (float anchor, float factor);

    void paintOverview (juce::Graphics&);
    void paintZoomed (juce::Graphics&);
    void paintFlag (juce::Graphics&, float x, int height);
    void paintVoiceMarkers (juce::Graphics&, int height, float playStartX);
    void paintDropOutline (juce::Graphics&);

    PluginProcessor& processor;
    juce::ValueTree sound;
    /** The file the sample path names, resolved once per path. */
    juce::File file;
    std::shared_ptr<klom::PeakCache> peakCache;
    std::shared_ptr<Formats> formats;

    int dragKind = 0;
    juce::Point<float> dragOrigin;
    float originStart = 0.0f, originSpan = 1.0f;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveformView)
    JUCE_DECLARE_NON_COPYABLE (WaveformView)
};
