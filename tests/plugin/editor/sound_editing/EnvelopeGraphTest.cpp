#include "plugin/editor/sound_editing/SoundEditor.h"

#include "SoundEditingWorld.h"
#include "plugin/model/params/SamplerParams.h"
#include "ui_toolkit/Mouse.h"

/* The envelope graph on a detached SOUND, 320 x 200 so that reference and
   pixel coordinates are the same: corners read from the parameter records'
   defaults, corner and curve drags, limits, double-clicks and hit tests. */

namespace sound_editing_test
{
namespace
{
    const juce::ModifierKeys left{juce::ModifierKeys::leftButtonModifier};
    const juce::ModifierKeys shift{juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier};
} // namespace

struct EnvelopeGraphWorld : public SoundEditingWorld
{
    void SetUp() override
    {
        SoundEditingWorld::SetUp();
        editor = std::make_unique<SoundEditor> (*instance);
        editor->setSize (400, 480);
        juce::ValueTree source ("SOUND_SOURCE");
        bindSoundEditor (*editor, source, sound, juce::Colours::orange);
        show ("pitch");
    }

    void TearDown() override
    {
        editor.reset();
        SoundEditingWorld::TearDown();
    }

    void show (const juce::String& prefix)
    {
        graph().envelopePrefix = prefix;
        graph().setBounds (0, 0, 320, 200);
    }

    SoundEditor::EnvGraph& graph() { return editor->envelopeGraph; }

    void drag (juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods = left)
    {
        graph().mouseDown (vq_test::mouseAt (graph(), from, mods));
        graph().mouseDrag (vq_test::mouseAt (graph(), to, mods, from));
        graph().mouseUp (vq_test::mouseAt (graph(), to, mods, from));
    }

    juce::Point<float> corner (int n) { return graph().shape().corner[n].toFloat(); }
    juce::Point<float> handle (int k) { return graph().polylines()[(size_t)k][12]; }
    double property (const juce::String& key) { return (double)sound.getProperty (juce::Identifier (key), -99.0); }

    std::unique_ptr<SoundEditor> editor;
};

TEST_F (EnvelopeGraphWorld, CornersOfTheReadDefaults)
{
    EXPECT_NEAR (SoundEditor::EnvGraph::xOfTime (1.0), 15.36, 0.005);
    EXPECT_NEAR (SoundEditor::EnvGraph::xOfTime (100.0), 107.76, 0.005);
    EXPECT_NEAR (SoundEditor::EnvGraph::xOfTime (2000.0), 284.30, 0.005);
    EXPECT_NEAR (SoundEditor::EnvGraph::timeAtX (306.0), 8000.0, 0.5);

    sound.setProperty ("pitchEnvTrigger", 0, nullptr);
    EXPECT_NEAR (corner (0).x, 15.36, 0.005);
    EXPECT_NEAR (corner (1).x, 108.40, 0.005);
    EXPECT_NEAR (corner (3).x, 157.24, 0.005);
    EXPECT_EQ (corner (1).y, 164.0f);

    // The gain envelope reads its 200 ms decay and release, as the sampler plays them.
    show ("gain");
    EXPECT_NEAR (corner (1).x, 157.24, 0.005);
    EXPECT_NEAR (corner (1).y, 88.0, 0.005);
}

TEST_F (EnvelopeGraphWorld, CornerDragsWriteTimesAndLevels)
{
    drag (corner (0), {320.0f, 12.0f});
    EXPECT_EQ (property ("pitchAttack"), 2000.0);
    EXPECT_EQ (undoNames()[0], "Sound envelope");

    // The decay is the time at the mouse minus the attack, and its level the
    // sustain (gated, so that no hold corner lies on the decay corner).
    sound.setProperty ("pitchAttack", 1.0, nullptr);
    sound.setProperty ("pitchEnvTrigger", 0, nullptr);
    const auto x = (float)SoundEditor::EnvGraph::xOfTime (251.0);
    drag (corner (1), {x, 164.0f - 152.0f * 0.25f});
    EXPECT_NEAR (property ("pitchDecay"), 250.0, 0.5);
    EXPECT_NEAR (property ("pitchSustain"), 0.25, 0.001);

    // With a macro offset the corner stands at the moved time, and a drag
    // writes the value that the offset moves to the mouse.
    editor->modulationOffsets["pitchDecay"] = 0.1f;
    const auto* decay = klom::sampler_params::findParam ("pitchDecay");
    const auto moved = klom::sampler_params::modulate (*decay, 250.0f, 0.1f);
    EXPECT_NEAR (corner (1).x, SoundEditor::EnvGraph::xOfTime (1.0 + moved), 0.01);
    drag (corner (1), {(float)SoundEditor::EnvGraph::xOfTime (1.0 + moved), corner (1).y});
    const auto inverse =
        klom::sampler_params::valueAt (*decay, klom::sampler_params::positionOf (*decay, moved) - 0.1f);
    EXPECT_NEAR (property ("pitchDecay"), inverse, 1.0);
}

TEST_F (EnvelopeGraphWorld, HandleDragsBendCurvesWithinLimits)
{
    struct Case
    {
        int curve;
        float y;
        double written; // -99: removed
    };

    // The decay runs from level 1 to the sustain 0: its mid-level is y 88.
    for (const auto& c : {Case{1, 88.0f, -99.0}, Case{1, 12.0f, 1.0}, Case{1, 164.0f, -1.0}, Case{0, 12.0f, 1.0}})
    {
        sound.removeAllProperties (nullptr);
        sound.setProperty ("soundId", 1, nullptr);
        const auto from = handle (c.curve);
        drag (from, {from.x, c.y});
        const auto key = c.curve == 0 ? "pitchAttackCurve" : "pitchDecayCurve";
        EXPECT_EQ (property (key), c.written) << c.curve << " " << c.y;

        if (c.written != -99.0)
        {
            EXPECT_EQ (undoNames()[0], "Envelope curve");
        }
    }

    // Shift on the line: 0.35 of the height up adds 1, from where it was.
    sound.setProperty ("pitchDecayCurve", 0.2, nullptr);
    const auto onLine = graph().polylines()[1][6];
    drag (onLine, onLine.translated (0.0f, -35.0f), shift);
    EXPECT_NEAR (property ("pitchDecayCurve"), 0.7, 1.0e-9);
}

TEST_F (EnvelopeGraphWorld, CurvesRoundAndStraighten)
{
    struct Case
    {
        double asked, written;
    };

    for (const auto& c :
         {Case{0.02, -99.0}, Case{-0.029, -99.0}, Case{1.7, 1.0}, Case{-0.456, -0.46}, Case{0.125, 0.13}})
    {
        graph().setCurve (3, c.asked);
        EXPECT_EQ (property ("pitchReleaseCurve"), c.written) << c.asked;
    }

    // A double-click straightens a bent curve as its own step; a straight one starts none.
    graph().setCurve (1, 0.5);
    undo().clearUndoHistory();
    const auto onDecay = graph().polylines()[1][6];
    graph().mouseDoubleClick (vq_test::mouseAt (graph(), onDecay));
    EXPECT_EQ (property ("pitchDecayCurve"), -99.0);
    EXPECT_EQ (undoNames(), juce::StringArray ("Straighten envelope"));

    graph().mouseDoubleClick (vq_test::mouseAt (graph(), graph().polylines()[1][6]));
    EXPECT_EQ (undoNames().size(), 1);
}

TEST_F (EnvelopeGraphWorld, HoldCornerTakesTheTieAndTilts)
{
    show ("gain");
    // One-shot with no hold: corners 1 and 2 coincide; a press takes 2.
    EXPECT_EQ (graph().pointAt (corner (1)), 2);
    drag (corner (2), {200.0f, 50.0f});
    EXPECT_NEAR (property ("gainHold"), SoundEditor::EnvGraph::timeAtX (200.0) - 201.0, 0.5);
    EXPECT_NEAR (property ("gainHoldTilt"), 0.25, 1.0e-9);
    EXPECT_EQ (property ("gainSustain"), -99.0);

    // Gated, corner 2 cannot be grabbed and no hold is drawn.
    sound.setProperty ("gainEnvTrigger", 0, nullptr);
    EXPECT_EQ (graph().pointAt (corner (1)), 1);
    EXPECT_EQ (corner (2), corner (1));
}

TEST_F (EnvelopeGraphWorld, HitTestsPreferCornersAndLaterHandles)
{
    // Nothing near: no corner, curve or handle, and a press starts no step.
    EXPECT_EQ (graph().pointAt ({300.0f, 20.0f}), -1);
    EXPECT_EQ (graph().handleAt ({300.0f, 20.0f}), -1);
    graph().mouseDown (vq_test::mouseAt (graph(), {300.0f, 20.0f}));
    EXPECT_EQ (graph().draggedPoint, -1);
    EXPECT_EQ (graph().draggedCurve, -1);
    EXPECT_TRUE (undoNames().isEmpty());

    // The decay's handle and line.
    EXPECT_EQ (graph().handleAt (handle (1)), 1);
    EXPECT_EQ (graph().curveAt (handle (1)), 1);

    // A press at a corner that a handle also reaches drags the corner: a
    // short level decay puts its handle a few pixels from the attack corner.
    sound.setProperty ("pitchSustain", 1.0, nullptr);
    sound.setProperty ("pitchDecay", 5.0, nullptr);
    EXPECT_EQ (graph().handleAt (corner (0)), 1);
    graph().mouseDown (vq_test::mouseAt (graph(), corner (0)));
    EXPECT_EQ (graph().draggedPoint, 0);
    EXPECT_EQ (graph().draggedCurve, -1);
}

TEST_F (EnvelopeGraphWorld, PaintsWithMarkersAndCurveText)
{
    graph().voiceMarkers = {{1, 0.5f, 0.5f}, {3, 0.2f, 1.5f}};
    sound.setProperty ("pitchDecayCurve", 0.35, nullptr);
    graph().draggedCurve = 1;
    juce::Image image (juce::Image::ARGB, 320, 200, true);
    juce::Graphics g (image);
    graph().paint (g);
    // The first marker sits half way along the decay, at level 0.5.
    const auto x = (corner (0).x + corner (1).x) / 2.0f;
    EXPECT_EQ (image.getPixelAt (juce::roundToInt (x), 88), juce::Colours::white);
}
} // namespace sound_editing_test

namespace sound_editing_test
{
/* Voice markers from an engine that renders: a playing note of the shown
   sound stands in its attack or decay; another note shows nothing. */
TEST_F (EnvelopeGraphWorld, MarkersFollowARenderingEngine)
{
    const auto file = samples().getChildFile ("voice.wav");
    writeWav (file, 48000, 48000.0);

    vq_test::EngineSession session;
    auto& playing = installVoiceEngine (session, file);

    show ("gain");
    graph().soundSourceId = "voices";
    graph().playingNote = 40;
    graph().pollVoices();
    EXPECT_TRUE (graph().voiceMarkers.empty());

    playing.handleNoteOn (vq_test::noteOn (40));
    vq_test::renderBlocks (playing, 8, 512, nullptr);
    graph().pollVoices();
    ASSERT_EQ (graph().voiceMarkers.size(), 1u);
    EXPECT_GE (graph().voiceMarkers[0].stage, 0);
    EXPECT_LE (graph().voiceMarkers[0].stage, 3);

    graph().playingNote = 41;
    graph().pollVoices();
    EXPECT_TRUE (graph().voiceMarkers.empty());

    const std::scoped_lock hold (instance->enginesLock);
    instance->engines.erase ("voices");
}
} // namespace sound_editing_test
