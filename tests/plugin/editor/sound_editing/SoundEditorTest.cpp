/*
 * Drives a real SoundEditor and checks both ends of it: what it shows, and what it writes into the
 * SOUND tree and the undo history. The fixture creates the instance, then the editor, then binds
 * the editor to the one tree the tests hold, so a property set there reaches the editor and a
 * gesture comes back as a property. Tests prepare that tree with a null undo manager, which keeps
 * their own writes out of the history. Mouse events go straight to the components, while a crop
 * started by its button needs the message loop pumped until the path changes.
 */
#include "plugin/editor/sound_editing/SoundEditor.h"

#include "SoundEditingWorld.h"
#include "plugin/model/files/DataFolders.h"
#include "tests/TestSupport.h"
#include "ui_toolkit/Mouse.h"
#include "ui_toolkit/look/Type.h"

/* The sound editor bound to a detached SOUND: its layout, dimming, hold
   caption, name, crop check, and the fields, heads, switch and selector
   around its controls. */

namespace sound_editing_test
{
// Adds the editor to the base world and records its callbacks: how often the layout changed, and
// the parameter keys for which a menu was asked. No real menu opens here.
struct SoundEditorWorld : public SoundEditingWorld
{
    void SetUp() override
    {
        // The base goes first because the editor is built on the instance it creates. Sizing and
        // binding do not fire onLayoutChanged, so a test that opens one section can expect a count
        // of exactly 1.
        SoundEditingWorld::SetUp();
        editor = std::make_unique<SoundEditor> (*instance);
        editor->onLayoutChanged = [this] { ++layoutChanges; };
        editor->onParamMenu = [this] (const klom::sampler_params::ParamDef& record, juce::Component&)
        { menus.add (record.key); };
        editor->setSize (400, 480);
        bind();
    }

    void TearDown() override
    {
        // The editor was built on a reference to the instance, so it has to go before the base
        // class destroys that instance.
        editor.reset();
        SoundEditingWorld::TearDown();
    }

    void bind()
    {
        // A ValueTree is a handle to shared data, so the editor works on the same SOUND as the
        // fixture's member. The source is a bare parent with an id; the sound is not added to it
        // as a child.
        juce::ValueTree source ("SOUND_SOURCE");
        source.setProperty ("id", "inst", nullptr);
        bindSoundEditor (*editor, source, sound, juce::Colours::orange);
    }

    static juce::Point<float> centreOf (juce::Component& c) { return c.getLocalBounds().getCentre().toFloat(); }

    // Calls mouseDown directly, with a position local to the component. This skips JUCE's hit
    // testing, so even a hidden component can be pressed.
    void press (juce::Component& c, juce::Point<float> at,
                juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        c.mouseDown (vq_test::mouseAt (c, at, mods));
    }

    std::unique_ptr<SoundEditor> editor;
    int layoutChanges = 0;
    juce::StringArray menus;
};

TEST_F (SoundEditorWorld, TallEditorLayout)
{
    // The column right of x = 92 takes the rest of the width, 400 - 92 = 308. Downwards, the graph
    // ends at 185 + 110 = 295, and the knobs follow 8 pixels below it at 303.
    EXPECT_EQ (editor->waveform.getBounds(), juce::Rectangle<int> (92, 30, 308, 104));
    EXPECT_EQ (editor->sectionRow.getY(), 146);
    EXPECT_EQ (editor->envelopeGraph.getBounds(), juce::Rectangle<int> (92, 185, 308, 110));
    EXPECT_EQ (editor->controlFor ("gainAttack")->getY(), 303);
    EXPECT_EQ (editor->controlFor ("gainAttack")->getBottom(), 383);
    EXPECT_TRUE (editor->controlFor ("gainDb")->isVisible());
    EXPECT_TRUE (editor->controlFor ("pan")->isVisible());
    EXPECT_FALSE (editor->controlFor ("pitchFinetune")->isVisible());
    EXPECT_FALSE (editor->filterSwitch.isVisible());

    sound.setProperty ("filterEnabled", true, nullptr);
    // Section 2 is FILTER. Its switch takes 24 pixels and a gap of 8 before the graph, which moves
    // from 185 to 217. With the type selector in between, the knobs end at 473, still inside the
    // height of 480.
    editor->openSectionAt (2);
    EXPECT_EQ (editor->filterSwitch.getY(), 185);
    EXPECT_EQ (editor->filterSwitch.getHeight(), 24);
    EXPECT_EQ (editor->envelopeGraph.getY(), 217);
    EXPECT_EQ (editor->envelopeGraph.getBottom(), 327);
    EXPECT_EQ (editor->typeSelector.getY(), 348);
    EXPECT_EQ (editor->typeSelector.getBottom(), 372);
    EXPECT_EQ (editor->controlFor ("filterAttack")->getY(), 393);
    EXPECT_EQ (editor->controlFor ("filterRelease")->getBottom(), 473);
    EXPECT_EQ (editor->controlFor ("filterCutoff")->getAlpha(), 1.0f);
}

TEST_F (SoundEditorWorld, NarrowAndEmptyEditorsLayOut)
{
    // 80 pixels are less than the 92 at which the right-hand column starts, so the widths there
    // must stop at 0 and not turn negative.
    editor->setSize (80, 300);
    EXPECT_EQ (editor->waveform.getWidth(), 0);
    EXPECT_EQ (editor->envelopeGraph.getWidth(), 0);
    EXPECT_EQ (editor->controlFor ("gainRelease")->getWidth(), 0);

    // Without a sound the waveform takes the full width and all the height but the bottom line: 96
    // + a gap of 8 + 16 for the box = 120.
    editor->setSound ({});
    editor->setSize (300, 120);
    EXPECT_EQ (editor->waveform.getBounds(), juce::Rectangle<int> (0, 0, 300, 96));
    EXPECT_EQ (editor->noSampleBox, juce::Rectangle<int> (0, 104, 300, 16));
    EXPECT_FALSE (editor->heads[0].isVisible());
    EXPECT_FALSE (editor->gainField.isVisible());
}

TEST_F (SoundEditorWorld, SectionHeadsOpenSectionsOnce)
{
    press (editor->heads[1], centreOf (editor->heads[1]));
    EXPECT_EQ (editor->openSection, 1);
    EXPECT_EQ (layoutChanges, 1);
    EXPECT_TRUE (editor->controlFor ("pitchFinetune")->isVisible());
    EXPECT_TRUE (editor->controlFor ("pitchEnvAmount")->isVisible());
    EXPECT_EQ (editor->envelopeGraph.envelopePrefix, "pitch");

    // Pressing the head of the section that is already open must not report another layout change.
    press (editor->heads[1], centreOf (editor->heads[1]));
    EXPECT_EQ (layoutChanges, 1);

    // A popup press never switches sections. Only the FILTER head has a parameter to offer, so the
    // GAIN head adds nothing to the menus.
    press (editor->heads[0], centreOf (editor->heads[0]), rightButton);
    press (editor->heads[2], centreOf (editor->heads[2]), rightButton);
    EXPECT_EQ (editor->openSection, 1);
    EXPECT_EQ (menus, juce::StringArray ("filterEnabled"));
}

TEST_F (SoundEditorWorld, FilterSwitchOpensFilterAndDimsWhenOff)
{
    auto& toggle = editor->filterSwitch;
    editor->openSectionAt (1);
    // The switch shows only in FILTER; pressed from elsewhere (as a host
    // could), it still switches on and opens FILTER.
    toggle.setBounds (0, 0, 300, 24);
    // The press lands 10 pixels from the right end, on the pill. Opening FILTER lays the switch
    // out again, which is why the later presses work from its current width and not from 300.
    press (toggle, {290.0f, 12.0f});
    EXPECT_TRUE ((bool)sound["filterEnabled"]);
    EXPECT_EQ (editor->openSection, 2);
    EXPECT_EQ (undo().getUndoDescription(), "Filter on");

    // Switching off leaves FILTER open, so the dimmed controls stay in view.
    press (toggle, {toggle.getWidth() - 10.0f, 12.0f});
    EXPECT_FALSE ((bool)sound["filterEnabled"]);
    EXPECT_EQ (editor->openSection, 2);
    EXPECT_EQ (undo().getUndoDescription(), "Filter off");

    for (juce::Component* c :
         {(juce::Component*)editor->controlFor ("filterCutoff"), (juce::Component*)&editor->envelopeGraph,
          (juce::Component*)&editor->typeSelector, (juce::Component*)editor->controlFor ("filterDecay")})
    {
        // Dimming is more than looks: neither the component nor its children may take clicks, or a
        // control of the disabled filter could still be edited.
        EXPECT_FLOAT_EQ (c->getAlpha(), 0.2f);
        bool self = true, children = true;
        c->getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self || children);
    }

    EXPECT_FLOAT_EQ (toggle.getAlpha(), 1.0f);

    // The hold caption does nothing while the filter is off.
    editor->toggleTriggerMode();
    EXPECT_FALSE (sound.hasProperty ("filterEnvTrigger"));

    // Left of the label nothing happens; a popup press on the pill opens its menu.
    press (toggle, {2.0f, 12.0f});
    EXPECT_FALSE ((bool)sound["filterEnabled"]);
    press (toggle, {toggle.getWidth() - 10.0f, 12.0f}, rightButton);
    EXPECT_EQ (menus, juce::StringArray ("filterEnabled"));
    EXPECT_FALSE ((bool)sound["filterEnabled"]);
}

TEST_F (SoundEditorWorld, HoldCaptionSwitchesGatedPlay)
{
    auto* hold = editor->controlFor ("gainHold");
    // The sound has no gainEnvTrigger yet, and a missing value counts as hold on: the caption is
    // filled, the hold bar is drawn and sustain is dimmed to 0.4.
    ASSERT_TRUE (hold->knob.onLabelClick != nullptr);
    EXPECT_TRUE (hold->knob.labelFilled);
    EXPECT_FLOAT_EQ (editor->controlFor ("gainSustain")->getAlpha(), 0.4f);
    EXPECT_FALSE (editor->holdBar.isEmpty());

    hold->knob.onLabelClick (vq_test::mouseAt (hold->knob, {40.0f, 70.0f}));
    // The value has to be stored as a real bool; the cast on the next line alone would also accept
    // a 0 or an empty value.
    EXPECT_TRUE (sound["gainEnvTrigger"].isBool());
    EXPECT_FALSE ((bool)sound["gainEnvTrigger"]);
    EXPECT_EQ (undo().getUndoDescription(), "Hold off: gated");
    EXPECT_FLOAT_EQ (editor->controlFor ("gainSustain")->getAlpha(), 1.0f);
    EXPECT_TRUE (editor->holdBar.isEmpty());
    EXPECT_FALSE (hold->knob.labelFilled);
    EXPECT_EQ (layoutChanges, 1);
}

TEST_F (SoundEditorWorld, NameCommitsTrimmedOrFallsBack)
{
    // The shown name falls back in steps: the file name without folder and extension, or "No
    // sample" when there is no path.
    EXPECT_EQ (editor->sampleName(), "No sample");
    sound.setProperty ("samplePath", "USER_LIB/Drums/Kick 01.wav", nullptr);
    EXPECT_EQ (editor->sampleName(), "Kick 01");

    // The rows run in order on the same sound. "Kick 01" equals the fallback name, so it clears
    // the "Snare" left by the row before instead of storing a copy that would no longer follow the
    // sample.
    const struct
    {
        const char* typed;
        const char* label; // empty: no label
    } cases[] = {{"  Snare  ", "Snare"}, {"Kick 01", ""}, {"   ", ""}, {"", ""}, {"Hat", "Hat"}};

    for (const auto& c : cases)
    {
        editor->commitName (c.typed);
        EXPECT_EQ (sound["label"].toString(), juce::String (c.label)) << c.typed;
        EXPECT_EQ (undo().getUndoDescription(), "Name sound");
    }

    sound.removeProperty ("samplePath", nullptr);
    // Now the fallback is "No sample", so typing just that removes the "Hat" label set by the last
    // row.
    editor->commitName ("No sample");
    EXPECT_FALSE (sound.hasProperty ("label"));
}

TEST_F (SoundEditorWorld, CropNeedsAMillisecondCut)
{
    const auto at48 = samples().getChildFile ("a48.wav");
    const auto at44 = samples().getChildFile ("a44.wav");
    writeWav (at48, 48000, 48000.0);
    writeWav (at44, 44100, 44100.0);

    // The cut has to reach about a millisecond at the file's own rate. At 48 kHz that is 48
    // frames, so 47 are too few. At 44.1 kHz a millisecond is 44.1 frames; 44 (0.998 ms) are
    // enough and 43 (0.975 ms) are not.
    const struct
    {
        const juce::File& file;
        double length;
        int startFrames;
        bool croppable;
    } cases[] = {{at48, 48000, 0, false},
                 {at48, 48000, 47, false},
                 {at48, 48000, 48, true},
                 {at44, 44100, 43, false},
                 {at44, 44100, 44, true}};

    for (const auto& c : cases)
    {
        sound.setProperty ("samplePath", c.file.getFullPathName(), nullptr);
        // sampleStart is a fraction of the file, so the frame count is divided by the length: 48 /
        // 48000 = 0.001.
        sound.setProperty ("sampleStart", c.startFrames / c.length, nullptr);
        EXPECT_EQ (editor->canCrop(), c.croppable) << c.file.getFileName() << " " << c.startFrames;
        EXPECT_TRUE (editor->cropButton.isVisible());
        EXPECT_EQ (editor->cropButton.isEnabled(), c.croppable);
    }

    // The cache belongs to the path: the file is not read again while it stays.
    writeWav (at44, 100, 44100.0);
    // Changing the start makes the editor check again, and it must still find the 44100 frames of
    // the first read, not the 100 now on disk.
    sound.setProperty ("sampleStart", 0.0, nullptr);
    EXPECT_EQ (editor->cropLength, 44100);

    sound.setProperty ("samplePath", samples().getChildFile ("missing.wav").getFullPathName(), nullptr);
    EXPECT_FALSE (editor->canCrop());
    EXPECT_FALSE (editor->cropButton.isVisible());
}

TEST_F (SoundEditorWorld, CropPointsTheSoundAtANewFileAsOneUndoStep)
{
    const auto source = samples().getChildFile ("Kick.wav");
    writeWav (source, 44100, 44100.0, 2);
    sound.setProperty ("samplePath", source.getFullPathName(), nullptr);
    sound.setProperty ("sampleStart", 0.25, nullptr);
    sound.setProperty ("sampleLengthRatio", 0.75, nullptr);
    ASSERT_TRUE (editor->cropButton.isEnabled());

    // triggerClick only posts a message, so the crop has not run when it returns. The changed path
    // is the sign that it has.
    editor->cropButton.triggerClick();
    vq_test::pumpUntil ([&] { return sound["samplePath"].toString() != source.getFullPathName(); }, 5000);

    const auto cropped = klom::importedSamplesFolder().getChildFile ("Kick_crop.flac");
    EXPECT_TRUE (cropped.existsAsFile());
    EXPECT_EQ (sound["samplePath"].toString(), cropped.getFullPathName());
    // The new file holds just the kept part, so the flags must span all of it; the old ones would
    // cut it a second time.
    EXPECT_EQ ((double)sound["sampleStart"], 0.0);
    EXPECT_EQ ((double)sound["sampleLengthRatio"], 1.0);
    EXPECT_EQ (undoNames(), juce::StringArray ({"Crop sample"}));
    EXPECT_FALSE (editor->cropButton.isEnabled()) << "the flags now keep the whole file";

    // One undo has to bring back path, start and end together, since the old flags only fit the
    // old file. The file stays on disk, so redo can point at it again.
    undo().undo();
    EXPECT_EQ (sound["samplePath"].toString(), source.getFullPathName());
    EXPECT_EQ ((double)sound["sampleStart"], 0.25);
    EXPECT_EQ ((double)sound["sampleLengthRatio"], 0.75);
    EXPECT_TRUE (cropped.existsAsFile()) << "the new file stays";
    undo().redo();
    EXPECT_EQ (sound["samplePath"].toString(), cropped.getFullPathName());

    // A vanished source changes nothing.
    sound.setProperty ("samplePath", samples().getChildFile ("gone.wav").getFullPathName(), nullptr);
    // Called directly because the crop button is hidden for a missing file.
    editor->cropSample();
    EXPECT_EQ (undoNames(), juce::StringArray ({"Crop sample"}));
}

namespace
{
    /** A WAV of integer samples that sweep the whole range of the depth, each
        channel on a phase of its own; the samples, left-justified in 32 bits, as
        a reader gives them. */
    std::vector<std::vector<int>> writeIntegerWav (const juce::File& file, int frames, int channels, int bits)
    {
        std::vector<std::vector<int>> samples ((size_t)channels, std::vector<int> ((size_t)frames));
        const auto top = (juce::int64)1 << (bits - 1);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < frames; ++i)
            {
                // 7919 is odd, so at 16 bits the remainder runs through all 65536 values before it
                // repeats. Frame 0 of channel 0 gives -32768 and frame 5 gives 39595 - 32768 =
                // 6827. Values stay within -top and top - 1, so the shift to the top of 32 bits
                // still fits an int.
                const auto value = ((juce::int64) (i + 1000 * c) * 7919) % (2 * top) - top;
                samples[(size_t)c][(size_t)i] = (int)(value << (32 - bits));
            }

        file.getParentDirectory().createDirectory();
        juce::WavAudioFormat wav;
        // The path must be new, because a FileOutputStream continues at the end of an existing
        // file. The writer owns the stream and completes the header when it is destroyed, so the
        // file is whole once this function has returned.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, (unsigned int)channels, bits, {}, 0));
        std::vector<const int*> pointers;

        for (const auto& channel : samples)
            pointers.push_back (channel.data());

        // write takes a list of channel pointers that ends in a null pointer.
        pointers.push_back (nullptr);
        writer->write (pointers.data(), frames);
        return samples;
    }
} // namespace

TEST_F (SoundEditorWorld, CropCopiesTheKeptFramesBitForBit)
{
    for (const int bits : {16, 24})
    {
        SCOPED_TRACE (juce::String (bits) + " bits");
        const auto source = samples().getChildFile ("Sweep" + juce::String (bits) + ".wav");
        constexpr int frames = 88200;
        const auto written = writeIntegerWav (source, frames, 2, bits);
        sound.setProperty ("samplePath", source.getFullPathName(), nullptr);
        sound.setProperty ("sampleStart", 0.25, nullptr);
        // sampleLengthRatio marks where the kept part ends, counted from the start of the file.
        // 0.25 to 0.75 of 88200 frames keeps frames 22050 to 66149, which is half the file.
        sound.setProperty ("sampleLengthRatio", 0.75, nullptr);
        ASSERT_TRUE (editor->cropButton.isEnabled());
        editor->cropButton.triggerClick();
        vq_test::pumpUntil ([&] { return sound["samplePath"].toString() != source.getFullPathName(); }, 5000);

        const juce::File cropped (sound["samplePath"].toString());
        // Stops here if the wait ran out, since the path would then still name the source.
        ASSERT_NE (cropped, source);
        juce::FlacAudioFormat flac;
        std::unique_ptr<juce::AudioFormatReader> reader (
            flac.createReaderFor (new juce::FileInputStream (cropped), true));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ ((int)reader->bitsPerSample, bits);
        ASSERT_EQ (reader->lengthInSamples, frames / 2);

        std::vector<std::vector<int>> read (2, std::vector<int> ((size_t)frames / 2));
        int* pointers[] = {read[0].data(), read[1].data(), nullptr};
        ASSERT_TRUE (reader->read (pointers, 2, 0, frames / 2, false));
        // Differences are counted so that a bad crop gives one message and not one for each of
        // 88200 samples. Frame i of the crop is compared with frame i + 22050 of the source.
        int differing = 0;

        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < (size_t)frames / 2; ++i)
                differing += read[c][i] != written[c][i + (size_t)frames / 4] ? 1 : 0;

        EXPECT_EQ (differing, 0) << "of " << frames << " samples";
    }
}

TEST_F (SoundEditorWorld, TrimFieldsDragAndReadTheirUnits)
{
    auto& pitch = editor->pitchField;
    auto& gain = editor->gainField;
    const juce::Point<float> at{10.0f, 9.0f};

    // 50 pixels up give 16 dB, so 500 down would pass far below -24, where the field has to stop.
    // Shift makes the pitch drag finer: the same 40 pixels give 1.6 instead of 6. Pitch shows two
    // decimals only when it is not whole, gain always shows one.
    const struct
    {
        SoundEditor::TrimField& field;
        float up;
        bool shift;
        double value;
        const char* text;
    } cases[] = {{pitch, 40.0f, false, 6.0, "+6 ST"},
                 {pitch, 40.0f, true, 1.6, "+1.60 ST"},
                 {gain, 50.0f, false, 16.0, "16.0 DB"},
                 {gain, -500.0f, false, -24.0, "-24.0 DB"}};

    for (const auto& c : cases)
    {
        // Each drag starts from 0, so the result depends on the distance alone and not on the row
        // before.
        c.field.setValue (0.0f);
        const auto mods = c.shift ? vq_test::shiftDrag : juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        c.field.mouseDown (vq_test::mouseAt (c.field, at));
        c.field.mouseDrag (vq_test::mouseAt (c.field, at.translated (0.0f, -c.up), mods, at));
        c.field.mouseUp (vq_test::mouseAt (c.field, at.translated (0.0f, -c.up), mods, at));
        EXPECT_NEAR ((double)sound[c.field.key], c.value, 1.0e-6) << c.text;
        EXPECT_EQ (c.field.valueText(), c.text);
        EXPECT_EQ (undo().getUndoDescription(), &c.field == &gain ? "Sample gain" : "Sample pitch");
    }

    pitch.mouseDoubleClick (vq_test::mouseAt (pitch, at));
    EXPECT_EQ ((double)sound["samplePitch"], 0.0);
    EXPECT_EQ (pitch.valueText(), "0 ST");
    EXPECT_EQ (undo().getUndoDescription(), "Sample pitch");

    pitch.setValue (-0.25f);
    EXPECT_EQ (pitch.valueText(), "-0.25 ST");

    // The label keeps its room at the widest value.
    const auto font = klomui::font (klomui::Text::caption, false);
    EXPECT_GE (gain.naturalWidth(),
               (int)std::ceil (font.getStringWidthFloat ("GAIN ")) +
                   (int)std::ceil (klomui::font (klomui::Text::caption, true).getStringWidthFloat ("-24.0 DB")) + 12);
}

TEST_F (SoundEditorWorld, WheelVisitOverTheGainFieldIsOneStep)
{
    auto& gain = editor->gainField;
    gain.setValue (0.0f);
    // setValue may leave a step of its own; clearing it lets the final check count only what the
    // wheel did.
    undo().clearUndoHistory();
    const auto at = vq_test::mouseAt (gain, {10.0f, 9.0f});

    // Two turns of 0.1 add 1.4 dB each, making 2.8. With shift, a turn of -0.1 takes off only 0.2,
    // leaving 2.6.
    gain.mouseWheelMove (at, vq_test::wheel (0.1f));
    gain.mouseWheelMove (at, vq_test::wheel (0.1f));
    EXPECT_NEAR ((double)sound["sampleGainDb"], 2.8, 1.0e-6);
    gain.mouseWheelMove (vq_test::mouseAt (gain, {10.0f, 9.0f}, vq_test::shiftDrag), vq_test::wheel (-0.1f));
    EXPECT_NEAR ((double)sound["sampleGainDb"], 2.6, 1.0e-6);
    // Leaving the field ends the visit. The three turns before it must share one undo step, so a
    // single undo goes back to 0.
    gain.mouseExit (at);

    EXPECT_EQ (undo().getUndoDescriptions(), juce::StringArray ("Sample gain"));
    undo().undo();
    EXPECT_EQ ((double)sound["sampleGainDb"], 0.0);
}

TEST_F (SoundEditorWorld, TypeSelectorWritesOnlyAChange)
{
    sound.setProperty ("filterEnabled", true, nullptr);
    sound.setProperty ("filterType", 1, nullptr);
    editor->openSectionAt (2);
    auto& selector = editor->typeSelector;

    // Segment 1 is already the type. The history was cleared in SetUp and the properties bypassed
    // it, so any step found here would come from this press.
    press (selector, selector.segment (1).getCentre().toFloat());
    EXPECT_FALSE (undo().canUndo());

    press (selector, selector.segment (2).getCentre().toFloat());
    EXPECT_EQ ((int)sound["filterType"], 2);
    EXPECT_EQ (undo().getUndoDescription(), "Filter type");

    press (selector, selector.segment (0).getCentre().toFloat(), rightButton);
    EXPECT_EQ (menus, juce::StringArray ("filterType"));
    EXPECT_EQ ((int)sound["filterType"], 2);
}

TEST_F (SoundEditorWorld, ControlsOfOneParameterFollowEachOther)
{
    // The start control beside the waveform and the control found by key both show playStart.
    // Writing through one must move the dial of the other.
    editor->controlFor ("playStart")->write (0.25f);
    EXPECT_NEAR (editor->startControl->knob.dial.getValue(), 0.25, 1.0e-6);
    EXPECT_EQ (editor->paramControls().size(), 34u);
}

// Passes if neither paint crashes. resized is called by hand because dropping the sound leaves the
// bounds as they were.
TEST_F (SoundEditorWorld, PaintsWithAndWithoutASound)
{
    juce::Image image (juce::Image::ARGB, 400, 480, true);
    juce::Graphics g (image);
    editor->paintEntireComponent (g, true);
    editor->setSound ({});
    editor->resized();
    editor->paintEntireComponent (g, true);
    SUCCEED();
}
} // namespace sound_editing_test
