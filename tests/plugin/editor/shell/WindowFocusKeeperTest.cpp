#include "plugin/editor/shell/PluginEditor.h"

#include <gtest/gtest.h>

#include "OwnDisplayRun.h"
#include "TestSupport.h"
#include "plugin/editor/InstanceEditorFixture.h"

/* A plug-in window inside a host's hears of its focus only after the press
   that gave a field the keys: the framework moves the display's focus itself
   during the press. On the window's first focus it then hands the keys to the
   editor; the field a user is typing into must keep them. */

TEST (WindowFocusKeeper, TheWindowsLateFirstFocusLeavesTheKeysWithTheFieldAPressGaveThemTo)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    // No other test's window may take the display's focus meanwhile.
    if (vq_test::ranOnADisplayOfItsOwn())
        return;

    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    auto editor = klom_test::openSoftwareEditor (*instance);
    ASSERT_NE (editor, nullptr);

    // Any field of the editor: one more, where the test can press it.
    juce::TextEditor field;
    editor->addAndMakeVisible (field);
    field.setBounds (10, 10, 200, 24);

    editor->addToDesktop (0);
    editor->setVisible (true);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);

    // The display's focus on the window (it takes it once the window shows).
    vq_test::pumpUntil (
        [&]
        {
            peer->grabFocus();
            return peer->isFocused();
        });
    ASSERT_TRUE (peer->isFocused());

    // The press gives the field the keys; the window's first focus-in comes after.
    field.grabKeyboardFocus();
    ASSERT_TRUE (field.hasKeyboardFocus (false));
    peer->handleFocusGain();

    EXPECT_TRUE (field.hasKeyboardFocus (false))
        << "the keys went to "
        << (juce::Component::getCurrentlyFocusedComponent() == editor.get() ? "the editor" : "another component");

    // What is typed reaches the field.
    peer->handleKeyPress (juce::KeyPress ('a', {}, 'a'));
    EXPECT_EQ (field.getText(), "a");

    // A press elsewhere in the editor still takes the keys from the field.
    const auto at = editor->getLocalBounds().getCentre().toFloat();
    const auto press = [&] (juce::ModifierKeys buttons)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                                juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    };
    press ({});
    press (juce::ModifierKeys::leftButtonModifier);
    press ({});
    EXPECT_FALSE (field.hasKeyboardFocus (false));

    editor->removeChildComponent (&field);
}
