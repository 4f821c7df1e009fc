/*
 * Drives single parameter controls through their list, knob, switch and text entry, and compares
 * the sound's properties and the undo history afterwards. A control is made for a parameter key
 * and does nothing to a sound until setSound() binds it. Starting values are set without an undo
 * manager, so a step found in the history comes from the control. Knob drags and typed entries are
 * checked after the message loop has run briefly.
 */
#include "plugin/editor/sound_editing/ParamControl.h"

#include "SoundEditingWorld.h"
#include "ui_toolkit/Mouse.h"

/* One parameter control bound to a SOUND: what it shows, what it writes and
   under which undo step. */

namespace sound_editing_test
{
namespace params = klom::sampler_params;

struct ParamControlWorld : public SoundEditingWorld
{
    // Makes a control that is not yet bound to a sound. The result of findParam() is dereferenced
    // unchecked, so the key must be that of an existing parameter.
    std::unique_ptr<ParamControl> controlOf (const char* key)
    {
        auto control = std::make_unique<ParamControl> (*instance, *params::findParam (key));
        control->setBounds (0, 0, 80, 80);
        return control;
    }
};

TEST_F (ParamControlWorld, ChoiceShowsTheStoredEntryAndWritesTheChosenOne)
{
    sound.setProperty ("filterType", 2, nullptr);
    auto control = controlOf ("filterType");
    control->setSound (sound);

    // List IDs are the stored index plus one, since a JUCE combo box uses 0 for no selection:
    // stored 2 shows as ID 3, and choosing ID 2 below stores 1.
    EXPECT_EQ (control->choiceList.getSelectedId(), 3);
    EXPECT_EQ (control->shownText(), "BP");
    EXPECT_FALSE (undo().canUndo());

    control->choiceList.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (sound["filterType"].isInt());
    EXPECT_EQ ((int)sound["filterType"], 1);
    EXPECT_EQ (undo().getUndoDescription(), "Set type");
}

TEST_F (ParamControlWorld, IntegerKnobWritesWholeNumbersWithinAnInt)
{
    auto control = controlOf ("chokeGroup");
    control->setSound (sound);

    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The last value is one more
    // than an int can hold and is limited to the largest int.
    const struct
    {
        float written;
        int stored;
    } cases[] = {{2.5f, 2}, {3.5f, 4}, {0.4f, 0}, {2147483648.0f, 2147483647}};

    for (const auto& c : cases)
    {
        control->write (c.written);
        EXPECT_TRUE (sound["chokeGroup"].isInt()) << c.written;
        EXPECT_EQ ((int)sound["chokeGroup"], c.stored) << c.written;
    }
}

TEST_F (ParamControlWorld, SwitchPressFlipsTheDefaultAndNamesTheStep)
{
    auto control = controlOf ("gainEnvTrigger");
    control->setSound (sound);
    EXPECT_TRUE (control->isSwitchOn());
    EXPECT_EQ (control->shownText(), "1-shot");

    // Nothing is stored yet, so the press writes the opposite of the default, which is on.
    control->mouseDown (vq_test::mouseAt (*control, {40.0f, 20.0f}));
    EXPECT_TRUE (sound["gainEnvTrigger"].isBool());
    EXPECT_FALSE ((bool)sound["gainEnvTrigger"]);
    EXPECT_EQ (control->shownText(), "gated");
    EXPECT_EQ (undo().getUndoDescription(), "Toggle mode");
}

TEST_F (ParamControlWorld, UnboundControlWritesNothing)
{
    auto control = controlOf ("gainEnvTrigger");
    control->mouseDown (vq_test::mouseAt (*control, {40.0f, 20.0f}));
    control->write (1.0f);
    // The default of this parameter is on, but without a sound the switch reads as off.
    EXPECT_FALSE (control->isSwitchOn());
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (ParamControlWorld, KnobDragIsOneUndoStep)
{
    sound.setProperty ("gainAttack", 10.0, nullptr);
    auto control = controlOf ("gainAttack");
    control->setSound (sound);
    auto& dial = control->knob.dial;
    const auto centre = dial.getLocalBounds().getCentre().toFloat();

    dial.mouseDown (vq_test::mouseAt (dial, centre));

    for (int step = 1; step <= 5; ++step)
        dial.mouseDrag (vq_test::mouseAt (dial, centre.translated (0.0f, -12.0f * (float)step),
                                          juce::ModifierKeys::leftButtonModifier, centre));

    dial.mouseUp (
        vq_test::mouseAt (dial, centre.translated (0.0f, -60.0f), juce::ModifierKeys::leftButtonModifier, centre));
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    // Without this check a drag that changed nothing would also pass the comparison after the
    // undo.
    ASSERT_GT ((double)sound["gainAttack"], 10.0);
    ASSERT_EQ (undo().getUndoDescriptions().size(), 1);
    undo().undo();
    EXPECT_DOUBLE_EQ ((double)sound["gainAttack"], 10.0);
}

TEST_F (ParamControlWorld, SkewedKnobsShowTheirCentreAtTheMiddle)
{
    const struct
    {
        const char* key;
        const char* middle;
    } cases[] = {{"filterCutoff", "632Hz"}, {"gainRelease", "250ms"}, {"gainDb", "-24.0dB"}};

    for (const auto& c : cases)
    {
        auto control = controlOf (c.key);
        auto& dial = control->knob.dial;
        dial.setValue (dial.proportionOfLengthToValue (0.5), juce::dontSendNotification);
        EXPECT_EQ (control->knob.valueText(), c.middle) << c.key;
        // The dial and positionOf() must put a value at the same place on the scale.
        EXPECT_NEAR (dial.valueToProportionOfLength (dial.getValue()),
                     params::positionOf (*params::findParam (c.key), (float)dial.getValue()), 1.0e-5)
            << c.key;
    }
}

TEST_F (ParamControlWorld, TypedEntryReadsTheUnit)
{
    auto control = controlOf ("gainRelease");
    control->setSound (sound);
    control->knob.startTyping();
    // The parameter is kept in milliseconds, so the typed unit has to scale the number: 1.5 s
    // becomes 1500.
    control->knob.editor.setText ("1.5 s", juce::dontSendNotification);
    control->knob.commitTyping();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_NEAR ((double)sound["gainRelease"], 1500.0, 0.01);
}
} // namespace sound_editing_test
