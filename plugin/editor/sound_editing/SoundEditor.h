#pragma once

#include "plugin/editor/sound_editing/ParamControl.h"
#include "plugin/editor/sound_editing/WaveformView.h"
#include "ui_toolkit/controls/InlineName.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

class PluginProcessor;

/** The editor of one sound of a kit: its name (renamed in place), sample gain
    and pitch fields, the crop button, the waveform with its flags beside a
    start knob, and the AMP, PITCH and FILTER sections, each a column of knobs
    beside its envelope and a row of envelope knobs. Every edit is a property
    of the bound SOUND written at once through the processor's undo manager;
    the editor keeps no copy of the values. Message thread. */
class SoundEditor : public juce::Component, private juce::ValueTree::Listener
{
public:
    explicit SoundEditor (PluginProcessor& processor);
    ~SoundEditor() override;

    /** Listens to the sound (possibly invalid) instead of the one before. The
        host then binds the children: bindSoundEditor. */
    void setSound (juce::ValueTree sound);
    const juce::ValueTree& getSound() const noexcept { return sound; }

    /** The 33 parameter controls in table order, then the start control. */
    std::vector<ParamControl*> paramControls();
    /** The control of a key among the 33; nullptr when none. */
    ParamControl* controlFor (const juce::String& key);

    /** Shows the parameter's value again on its controls and the start
        control, and repaints the views. */
    void refreshParameter (const juce::String& key);

    /** True when the section's envelope plays one-shot (its trigger property,
        absent meaning one-shot). False for a negative section. */
    bool isEnvelopeTriggered (int section) const;
    bool filterEnabled() const;
    int filterType() const;
    /** The sample's file name without folders and extension; "No sample". */
    juce::String sampleName() const;
    /** Whether the flags cut at least a millisecond of the file away; refreshes
        the measured length when the sample path changed. */
    bool canCrop();
    /** Writes what the flags keep as a new FLAC file in "Imported Samples" and
        points the sound at it with its flags over the whole file: one undo step
        "Crop sample". The source file stays; a failure changes nothing. */
    void cropSample();
    /** Opens another section: lays out again and tells the host. */
    void openSectionAt (int section);
    /** Flips the open section's envelope between one-shot and gated. */
    void toggleTriggerMode();
    /** Names the sound: an empty text or the sample's own name removes the label. */
    void commitName (const juce::String& text);

    /** The height a section's left column of knobs needs. */
    static int sectionKnobsHeight (int section);

    void resized() override;
    void paint (juce::Graphics&) override;

    std::function<void()> onLayoutChanged;
    std::function<void (const juce::File&)> onSampleFileDropped;
    std::function<void (const klom::sampler_params::ParamDef&, juce::Component&)> onParamMenu;
    std::function<void (const klom::sampler_params::ParamDef&)> onAmountDragStarted;
    std::function<void (const klom::sampler_params::ParamDef&, float)> onAmountDragged;
    std::function<void()> onAmountDragEnded;
    std::function<void (const klom::sampler_params::ParamDef&)> onAmountReset;

    juce::Colour tint{juce::Colours::white};
    /** 0 AMP, 1 PITCH, 2 FILTER. */
    int openSection = 0;
    /** The live macro offset of each parameter, filled by the host's tint pass. */
    std::map<juce::String, float> modulationOffsets;

    //==============================================================================
    /** A trim of the sample (gain or pitch) shown as a value text and dragged
        vertically like a knob. */
    class TrimField : public juce::Component
    {
    public:
        explicit TrimField (SoundEditor& owner);

        juce::String key;
        juce::String label;
        bool wholeSteps = false;

        float value() const;
        /** Rounds to the field's step, limits to the range and writes. */
        void setValue (float v);
        int naturalWidth() const;
        juce::String valueText() const;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        const klom::sampler_params::ParamDef& record() const;
        juce::String undoName() const;

        SoundEditor& editor;
        float pressValue = 0.0f;
        bool wheelOpen = false;
    };

    /** The head of one section; a press opens it. */
    class TabHead : public juce::Component
    {
    public:
        TabHead (SoundEditor& owner, int sectionIndex);

        const int index;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        SoundEditor& editor;
    };

    /** "Enable filter" and its pill. */
    class FilterSwitch : public juce::Component
    {
    public:
        explicit FilterSwitch (SoundEditor& owner);

        /** The part of the switch that takes presses: the label and the pill. */
        juce::Rectangle<int> activeArea() const;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        SoundEditor& editor;
    };

    /** The LP / HP / BP selector of the filter type. */
    class TypeSeg : public juce::Component
    {
    public:
        explicit TypeSeg (SoundEditor& owner);

        juce::Rectangle<int> segment (int i) const;
        int segmentAt (juce::Point<int> p) const;

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        int hovered = -1;

    private:
        SoundEditor& editor;
    };

    /** The open section's envelope drawn as the sampler plays it (attack,
        decay, an optional hold, release, each with its curve); its corners and
        curves are dragged to reshape it, one undo step per drag, and the
        voices playing the sound show as dots, polled every 33 ms. Works in a
        320 x 200 reference space stretched to the component. */
    class EnvGraph : public juce::Component, private juce::Timer
    {
    public:
        explicit EnvGraph (SoundEditor& owner);
        ~EnvGraph() override;

        struct VoiceMarker
        {
            int stage = 0;
            float phase = 0.0f;
            float level = 0.0f;
        };

        /** "gain", "pitch" or "filter"; empty before the editor's layout. */
        juce::String envelopePrefix;
        juce::String soundSourceId;
        int playingNote = -1;
        std::vector<VoiceMarker> voiceMarkers;

        int hoveredPoint = -1, draggedPoint = -1;
        int draggedCurve = -1, hoveredCurve = -1;
        bool curveGrabbedByHandle = false;
        float curveAtDragStart = 0.0f;

        /** The reference X of a time in ms, and the time at a reference X. */
        static double xOfTime (double ms);
        static double timeAtX (double x);

        /** The four corners in reference coordinates, with their stages' start
            times, the sustain position and the level at the end of the hold. */
        struct Shape
        {
            juce::Point<double> corner[4];
            double stageStart[4]{};
            double sustain = 0.0;
            double holdEnd = 0.0;
            double tilt = 0.0;
            double curve[3]{}; // attack, decay, release
            bool triggered = true;
        };

        Shape shape() const;
        /** The value the graph shows: the stored one moved by the macros. */
        double displayed (const juce::String& name, double fallback) const;
        /** The value to store so that the graph shows v. */
        double storedFor (const juce::String& key, double v) const;
        int envelopeIndex() const;

        /** Corner (0..3), curve (0, 1, 3) or handle under a pixel position; -1 for none. */
        int pointAt (juce::Point<float> p) const;
        int curveAt (juce::Point<float> p) const;
        int handleAt (juce::Point<float> p) const;

        void setCurve (int stage, double c);
        void setHoldTilt (double t);
        /** Reads the voices of the engine once (the timer's work). */
        void pollVoices();

        /** The three curves' 25 points each (attack, decay, release) in pixels. */
        const std::array<std::vector<juce::Point<float>>, 3>& polylines();

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override;
        juce::Point<float> toPixels (juce::Point<double> reference) const;
        juce::ValueTree soundNode() const;
        void write (const juce::String& key, double value);
        /** Writes a curve or tilt rounded to hundredths, removing it near 0. */
        void writeSmall (const juce::String& name, double value, double limited);
        double levelAtMouse (float y) const;

        SoundEditor& editor;
        std::array<std::vector<juce::Point<float>>, 3> lines;
        std::array<double, 13> linesKey{};
        bool linesValid = false;
    };

    // The children, reachable by the host and the tests.
    WaveformView waveform;
    InlineName nameField;
    std::vector<std::unique_ptr<ParamControl>> controls;
    juce::StringArray controlKeys;
    std::unique_ptr<ParamControl> startControl;
    TrimField gainField{*this};
    TrimField pitchField{*this};
    juce::TextButton cropButton{"CROP"};
    TabHead heads[3]{{*this, 0}, {*this, 1}, {*this, 2}};
    TypeSeg typeSelector{*this};
    FilterSwitch filterSwitch{*this};
    EnvGraph envelopeGraph{*this};

    /** The rectangles the editor paints itself; empty when not used. */
    juce::Rectangle<int> noSampleBox, leftBox, startBox, sectionRow, holdBar;

    /** The sample path last measured for the crop button, and its file's length
        in frames and rate; 0 when unknown. */
    juce::String cropPath;
    juce::int64 cropLength = 0;
    double cropRate = 0.0;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void hookAmountDrag (ParamControl& control);
    void wireControl (ParamControl& control, const juce::String& refreshedKey);
    void afterSectionChange();
    void updateCropButton();
    /** Gives a component its dimmed look and makes it ignore clicks, or undoes it. */
    static void setDimmed (juce::Component& component, bool dimmed);
    juce::UndoManager& undo();

    void layoutEmpty();
    int layoutNameRow();
    /** The start box and the waveform below the name row; returns their bottom. */
    int layoutWaveformRow (int nameBottom);
    /** The three section heads in their row below y; returns the row's bottom. */
    int layoutSectionHeads (int y);
    /** The open section below y: its left column, envelope column and hold switch. */
    void layoutBody (int y);
    /** The open section's knobs stacked in the middle of the left box. */
    void layoutLeftColumn (juce::Rectangle<int> box, bool dimmed);
    /** The filter switch, the envelope graph, the filter type and the row of stage knobs. */
    void layoutEnvelopeColumn (juce::Rectangle<int> area, bool dimmed);
    /** The five envelope stage knobs side by side, 12 px apart. */
    void layoutStageKnobs (juce::Rectangle<int> row, bool dimmed);
    /** The hold knob's caption as the one-shot switch, and the bar it shows between hold and sustain. */
    void layoutHoldSwitch (bool dimmed);

    PluginProcessor& processor;
    juce::ValueTree sound;

    JUCE_DECLARE_NON_COPYABLE (SoundEditor)
};

/** Binds an editor and its children to a sound as its host shows it: the
    editor, its tint, the waveform (with the instrument's id and the sound's
    note), the envelope graph's voices, every control with its dial style;
    then lays the editor out again and repaints it. */
void bindSoundEditor (SoundEditor& editor, const juce::ValueTree& soundSource, const juce::ValueTree& sound,
                      juce::Colour colour);
