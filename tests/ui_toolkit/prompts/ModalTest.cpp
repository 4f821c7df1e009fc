/*
 * Tests a prompt that covers its parent with a veil and centres a card on it. show() takes over a
 * set of options and a result callback; keys, buttons, a click on the veil or close() end the
 * prompt, and the callback then gets the answer and the text. The fixture records those answers in
 * a list, so the tests can check both their content and their number. One modal serves a whole
 * window, so showing a second prompt first answers the open one, and confirm and showModalNotice
 * find the modal from a component inside the window.
 */
#include "ui_toolkit/prompts/Modal.h"

#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/look/WrappedText.h"

#include "ui_toolkit/Mouse.h"
#include "ui_toolkit/Pixels.h"

#include <gmock/gmock.h>

namespace
{
struct Answer
{
    bool confirmed;
    juce::String text;
    bool operator== (const Answer&) const = default;
};

// Google Test finds this by argument type and uses it to print an Answer when a match fails.
void PrintTo (const Answer& answer, std::ostream* os)
{
    *os << (answer.confirmed ? "true, \"" : "false, \"") << answer.text << "\"";
}

struct ModalFixture : testing::Test
{
    ModalFixture()
    {
        editor.setSize (800, 600);
        editor.addChildComponent (modal);
    }

    std::function<void (bool, juce::String)> record()
    {
        return [this] (bool confirmed, juce::String text) { answers.push_back ({confirmed, text}); };
    }

    // Fields not set here keep their defaults, which give the prompt a CANCEL and an OK button and
    // no text field.
    klomui::ModalOptions notice (const juce::String& initialText = {})
    {
        klomui::ModalOptions options;
        options.title = "Title";
        options.message = "Message";
        options.initialText = initialText;
        return options;
    }

    juce::Component editor;
    // Declared after editor, so it is destroyed first and leaves a parent that still exists.
    klomui::Modal modal;
    std::vector<Answer> answers;
};
} // namespace

TEST_F (ModalFixture, CoversItsParentWithTheCardCentred)
{
    struct Case
    {
        int parentWidth;
        bool withField;
        juce::Rectangle<int> card;
    };

    // The card is 400 wide and centred: (800 - 400) / 2 = 200 across and (600 - 124) / 2 = 238
    // down. The text field adds 44, giving a height of 168 and (600 - 168) / 2 = 216.
    for (const auto& c : std::vector<Case>{
             {800, false, {200, 238, 400, 124}},
             {800, true, {200, 216, 400, 168}},
             {300, false, {0, 238, 400, 124}}, // narrower than the card: it starts at the left edge
         })
    {
        editor.setSize (c.parentWidth, 600);
        auto options = notice();
        options.withTextField = c.withField;
        modal.show (std::move (options), record());

        EXPECT_EQ (modal.getBounds(), juce::Rectangle<int> (0, 0, c.parentWidth, 600));
        EXPECT_EQ (modal.card.getBounds(), c.card) << c.parentWidth << " " << c.withField;
        EXPECT_EQ (modal.textField.isVisible(), c.withField);
        modal.close (false);
    }

    modal.show (notice(), record());
    editor.setSize (500, 300);
    EXPECT_EQ (modal.getBounds(), juce::Rectangle<int> (0, 0, 500, 300)) << "resizing keeps the veil over the editor";
    modal.resized();
    EXPECT_EQ (modal.card.getBounds(), juce::Rectangle<int> (50, 88, 400, 124));
}

TEST_F (ModalFixture, ALongMessageShowsWholeAndGrowsTheCard)
{
    // The three messages cover paragraphs with a blank line between them, a long path, and a run
    // of 120 letters that offers no place to wrap.
    const juce::String report = "Saved as \"KLOM diagnostics 2026-12-19 18-30.zip\".\n\nPlease email it to the "
                                "VANTORQUELL team, with a few words on what you were doing and what went wrong.";
    const juce::String path = "It wouldn't open from here. It is at /usr/local/share/VANTORQUELL/KLOM/"
                              "KLOM_userGuide.pdf";
    const juce::String unbroken = "It is at /" + juce::String::repeatedString ("x", 120) + ".pdf";

    for (const auto& message : {report, path, unbroken})
    {
        auto options = notice();
        options.message = message;
        modal.show (std::move (options), record());

        const auto strip = modal.messageStrip.getBounds();
        const auto font = klomui::font (klomui::Text::body, false);
        const auto laidOut = klomui::wrappedLayout (message, font, juce::Colours::white, (float)strip.getWidth(),
                                                    juce::Justification::centredTop);
        EXPECT_GE ((float)strip.getHeight(), laidOut.getHeight()) << message;
        EXPECT_GE (strip.getHeight(), 40);

        for (int i = 0; i < laidOut.getNumLines(); ++i)
        {
            const auto& line = laidOut.getLine (i);
            const auto extent = line.getLineBoundsX();
            // A centred line that is too wide sticks out on both sides, so both ends are checked.
            EXPECT_GE (extent.getStart(), 0.0f) << message << " line " << i;
            EXPECT_LE (extent.getEnd(), (float)strip.getWidth()) << message << " line " << i;
        }

        // Newlines are removed on both sides because the report already has some of its own.
        EXPECT_EQ (klomui::breakLongWords (message, font, (float)strip.getWidth()).removeCharacters ("\n"),
                   message.removeCharacters ("\n"))
            << "nothing is lost, only line breaks added";
        // The parts around the message add up to 84, so the minimum strip of 40 gives the 124 px
        // card seen with a short message.
        EXPECT_EQ (modal.card.getHeight(), 24 + 16 + strip.getHeight() + 16 + 28) << message;
        modal.close (true);
    }
}

TEST_F (ModalFixture, ButtonsFollowTheOptions)
{
    auto options = notice();
    options.cancelText = {};
    options.danger = true;
    options.confirmText = "DELETE";
    modal.show (std::move (options), record());

    EXPECT_FALSE (modal.cancelButton.isVisible());
    EXPECT_EQ (modal.confirmButton.getButtonText(), "DELETE");
    EXPECT_EQ ((int)modal.confirmButton.getProperties()[klomui::detail::id::role], 5);
    EXPECT_EQ ((int)modal.cancelButton.getProperties()[klomui::detail::id::role], 3);
    EXPECT_EQ (modal.confirmButton.getBounds().getCentreX(), modal.buttonRow.getWidth() / 2)
        << "a single button sits in the middle of the row";

    // Shown over the open prompt without closing it, so the hidden cancel button, the caption and
    // the danger role must all be set back.
    modal.show (notice(), record());
    EXPECT_TRUE (modal.cancelButton.isVisible());
    EXPECT_EQ (modal.cancelButton.getButtonText(), "CANCEL");
    EXPECT_EQ (modal.confirmButton.getButtonText(), "OK");
    EXPECT_EQ ((int)modal.confirmButton.getProperties()[klomui::detail::id::role], 2);
    // Two 112 px buttons with a gap of 16 take 240 of the 400 px row: (400 - 240) / 2 = 80, then
    // 80 + 112 + 16 = 208.
    EXPECT_EQ (modal.cancelButton.getBounds(), juce::Rectangle<int> (80, 0, 112, 28));
    EXPECT_EQ (modal.confirmButton.getBounds(), juce::Rectangle<int> (208, 0, 112, 28));
}

TEST_F (ModalFixture, ReplacingAPromptAnswersTheFirstWithFalseBeforeTheSecondShows)
{
    auto first = notice ("first text");
    first.withTextField = true;
    // Starts as true, so the check passes only if the first callback ran and still saw the old
    // options.
    bool secondShownWhenFirstAnswered = true;
    modal.show (std::move (first),
                [&] (bool confirmed, juce::String text)
                {
                    answers.push_back ({confirmed, text});
                    secondShownWhenFirstAnswered = modal.options.title == "Second";
                });

    auto second = notice();
    second.title = "Second";
    modal.show (std::move (second), record());

    EXPECT_THAT (answers, testing::ElementsAre (Answer{false, "first text"}));
    EXPECT_FALSE (secondShownWhenFirstAnswered);
    EXPECT_TRUE (modal.isVisible());
    EXPECT_EQ (modal.options.title, "Second");
}

TEST_F (ModalFixture, KeysAndClicksCloseAsTheUserExpects)
{
    using K = juce::KeyPress;
    using M = juce::ModifierKeys;

    struct Case
    {
        const char* name;
        std::function<void (klomui::Modal&)> act;
        std::optional<bool> answer; // empty: still open
    };

    // Plain Return and Escape answer, but with the modifiers tried here they do nothing.
    // keyPressed still returns true for keys it ignores, which keeps them from travelling on to
    // the components behind.
    const std::vector<Case> cases{
        {"Return", [] (auto& m) { EXPECT_TRUE (m.keyPressed (K (K::returnKey))); }, true},
        {"Shift+Return", [] (auto& m) { EXPECT_TRUE (m.keyPressed (K (K::returnKey, M::shiftModifier, 0))); }, {}},
        {"Escape", [] (auto& m) { EXPECT_TRUE (m.keyPressed (K (K::escapeKey))); }, false},
        {"Ctrl+Escape", [] (auto& m) { EXPECT_TRUE (m.keyPressed (K (K::escapeKey, M::ctrlModifier, 0))); }, {}},
        {"Alt+Escape", [] (auto& m) { EXPECT_TRUE (m.keyPressed (K (K::escapeKey, M::altModifier, 0))); }, {}},
        {"a letter", [] (auto& m) { EXPECT_TRUE (m.keyPressed (K ('a'))); }, {}},
        {"click in the card",
         [] (auto& m) {
             // The card spans x 200 to 600 and y 238 to 362, so this point lies inside it, while
             // (20, 20) in the next case lies on the veil.
             m.mouseDown (vq_test::mouseAt (m, {210.0f, 300.0f}));
         },
         {}},
        {"click on the veil",
         [] (auto& m) {
             m.mouseDown (vq_test::mouseAt (m, {20.0f, 20.0f}));
         },
         false},
        {"confirm button", [] (auto& m) { m.confirmButton.triggerClick(); }, true},
        {"cancel button", [] (auto& m) { m.cancelButton.triggerClick(); }, false},
    };

    for (const auto& c : cases)
    {
        answers.clear();
        modal.show (notice ("kept"), record());
        c.act (modal);

        // triggerClick posts a message, so a button acts once the loop has run; the key and mouse
        // calls act at once.
        if (juce::String (c.name).endsWith ("button"))
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        if (c.answer.has_value())
            EXPECT_THAT (answers, testing::ElementsAre (Answer{*c.answer, "kept"})) << c.name;
        else
            EXPECT_TRUE (answers.empty() && modal.isVisible()) << c.name;

        // Ends the cases that stay open; the answer this adds is dropped by the clear at the top
        // of the loop.
        modal.close (false);
    }
}

TEST_F (ModalFixture, CloseWhileHiddenCallsNothing)
{
    int visibility = 0;
    modal.onVisibilityChanged = [&] { ++visibility; };
    modal.close (true);
    EXPECT_TRUE (answers.empty());
    EXPECT_EQ (visibility, 0);

    modal.show (notice(), record());
    modal.close (true);
    // Only the first close counts: one answer, and two visibility calls, for show and hide.
    modal.close (true);
    EXPECT_EQ (answers.size(), 1u);
    EXPECT_EQ (visibility, 2);
    EXPECT_EQ (modal.onResult, nullptr);
}

TEST_F (ModalFixture, TheCallbackMayOpenTheNextPrompt)
{
    modal.show (notice(),
                [this] (bool, juce::String)
                {
                    auto next = notice();
                    next.title = "Next";
                    modal.show (std::move (next), record());
                });
    // The callback runs inside close() and opens a new prompt there. Hiding and clearing must
    // therefore be finished before the callback is called, or they would wipe out the new prompt.
    modal.close (true);
    EXPECT_TRUE (modal.isVisible());
    EXPECT_EQ (modal.options.title, "Next");
    EXPECT_TRUE (answers.empty());
}

TEST_F (ModalFixture, TextChangesAreReportedAfterUserEditsOnly)
{
    std::vector<juce::String> changes;
    auto options = notice ("Kick");
    options.withTextField = true;
    options.onTextChange = [&] (const juce::String& text) { changes.push_back (text); };
    modal.show (std::move (options), record());
    EXPECT_TRUE (changes.empty()) << "the initial text is no edit";

    // Position 4 is the end of Kick, so the insertion gives Kick 2. The editor reports the change
    // through a message, hence the pump.
    modal.textField.setCaretPosition (4);
    modal.textField.insertTextAtCaret (" 2");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_THAT (changes, testing::ElementsAre ("Kick 2"));

    modal.close (true);
    EXPECT_THAT (answers, testing::ElementsAre (Answer{true, "Kick 2"}));
    // The hook refers to the local changes and must not stay in the modal after closing.
    EXPECT_EQ (modal.options.onTextChange, nullptr);
}

TEST_F (ModalFixture, SharedContentIsShownAndReleasedOnClose)
{
    auto content = std::make_shared<juce::Component>();
    content->setSize (100, 50);
    auto options = notice();
    options.content = content;
    modal.show (std::move (options), record());

    EXPECT_EQ (content->getParentComponent(), &modal.contentHolder);
    EXPECT_TRUE (modal.contentHolder.isVisible());
    // One reference here and one in the modal; options was moved from and holds none.
    EXPECT_EQ (content.use_count(), 2);
    EXPECT_EQ (modal.card.getHeight(), 124 + 16 + 50) << "the content adds its natural height";

    modal.close (false);
    EXPECT_EQ (content.use_count(), 1);
    EXPECT_EQ (content->getParentComponent(), nullptr);

    auto again = notice();
    again.content = content;
    {
        // Destroyed while still open, so releasing the content can't depend on the caller having
        // closed it.
        klomui::Modal shortLived;
        editor.addChildComponent (shortLived);
        shortLived.show (std::move (again), record());
        EXPECT_EQ (content.use_count(), 2);
    }
    EXPECT_EQ (content.use_count(), 1) << "the modal's destruction lets go of it";
    EXPECT_EQ (content->getParentComponent(), nullptr);
}

TEST_F (ModalFixture, PaintsTheVeilAndTheFieldLine)
{
    auto options = notice();
    options.withTextField = true;
    modal.show (std::move (options), record());

    vq_test::Canvas canvas (800, 600);
    canvas.paint ([&] (juce::Graphics& g) { modal.paintEntireComponent (g, false); });
    const auto& image = canvas.image;
    // 0xF2 is an alpha of 242 out of 255, so the expected colour is taken from the canvas with the
    // same fill, not from the plain tone.
    EXPECT_EQ (image.getPixelAt (5, 5), canvas.filledWith (klomui::tone (0).withAlpha ((juce::uint8)0xF2)));
    // The field's bounds are relative to the card; adding the card's position turns them into
    // modal coordinates.
    const auto field = modal.textField.getBounds() + modal.card.getPosition();
    EXPECT_EQ (image.getPixelAt (field.getCentreX() - 120, field.getBottom() - 1).getARGB(),
               klomui::tone (8).getARGB());
}

TEST (Confirm, FindsTheWindowsModalOrDoesNothing)
{
    juce::Component window, screen, deep;
    klomui::Modal modal;
    window.setSize (600, 400);
    window.addAndMakeVisible (screen);
    screen.addAndMakeVisible (deep);
    int confirmed = 0;

    // No modal is in the window yet, so the call has no effect and the hook doesn't run.
    klomui::confirm (
        deep, "Delete", "Sure?", "DELETE", [&] { ++confirmed; }, true);
    EXPECT_EQ (klomui::findModal (window), nullptr);

    window.addChildComponent (modal);
    EXPECT_EQ (klomui::findModal (window), &modal);
    // The search also works when it starts at the modal itself, and confirm starts it from a
    // component two levels down.
    EXPECT_EQ (klomui::findModal (modal), &modal);

    klomui::confirm (
        deep, "Delete", "Sure?", "DELETE", [&] { ++confirmed; }, true);
    ASSERT_TRUE (modal.isVisible());
    EXPECT_EQ (modal.options.cancelText, "CANCEL");
    EXPECT_EQ (modal.options.confirmText, "DELETE");
    EXPECT_TRUE (modal.options.danger);
    modal.close (false);
    EXPECT_EQ (confirmed, 0);

    klomui::confirm (
        deep, "Delete", "Sure?", "DELETE", [&] { ++confirmed; }, true);
    modal.close (true);
    EXPECT_EQ (confirmed, 1);

    klomui::confirm (deep, "Delete", "Sure?", "DELETE", nullptr, false);
    modal.close (true); // an empty hook is skipped
}

TEST_F (ModalFixture, ANoticeShowsItsTextsWithOnlyAnOkButton)
{
    juce::Component inner;
    editor.addAndMakeVisible (inner);

    klomui::showModalNotice (inner, "Save failed", "The instrument couldn't be written to /x.");

    EXPECT_TRUE (modal.isVisible());
    EXPECT_EQ (modal.options.title, "Save failed");
    EXPECT_EQ (modal.options.message, "The instrument couldn't be written to /x.");
    EXPECT_EQ (modal.confirmButton.getButtonText(), "OK");
    EXPECT_FALSE (modal.cancelButton.isVisible());
    modal.close (true);
    EXPECT_FALSE (modal.isVisible());
}
