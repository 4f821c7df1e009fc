/*
 * Drives an OnboardingOverlay through its steps and checks what a user would see and could click.
 * Tests that need a live overlay build a Stage, hand start() a list of steps, move on through
 * advance(), tick(), a condition or a button click, and then read the card, the index and the step
 * areas. advance() and tick() act at once, while triggerClick() only posts a message, so a test
 * that clicks has to pump the message loop before it looks at the result. The end of a tour
 * arrives through callbacks that Stage writes into one list, which keeps their order.
 */
#include "plugin/editor/help/OnboardingOverlay.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ui_toolkit/look/Tones.h"

#include <memory>
#include <vector>

namespace
{
using Step = OnboardingOverlay::Step;

// Fills in the texts and Skip and leaves the rest at the defaults, so a test shows in its own
// lines what makes its step special.
Step plain (const juce::String& title)
{
    Step step;
    step.title = title;
    step.body = "Body of " + title;
    step.showSkip = true;
    return step;
}

/** An editor-sized window on the (virtual) display with a target and an overlay over it. */
struct Stage
{
    Stage()
    {
        host.setBounds (0, 0, 1216, 704);
        host.addAndMakeVisible (target);
        host.addAndMakeVisible (rollButton);
        target.setBounds (300, 100, 200, 50);
        rollButton.setBounds (900, 600, 40, 40);
        host.addToDesktop (0);
        host.setVisible (true);

        OnboardingOverlay::Targets targets;
        targets.inspector = &target;
        targets.rollButton = &rollButton;
        // Reads the field at call time, so a test can flip deviceConnected while a step is
        // waiting.
        targets.deviceConnected = [this] { return deviceConnected; };
        overlay = std::make_unique<OnboardingOverlay> (std::move (targets));
        overlay->onClosed = [this] { events.push_back ("closed"); };
        overlay->onCompleted = [this] { events.push_back ("completed"); };
        // Added last, so it lies in front of the target and the button, and added without being
        // shown, so that start() has to make it visible.
        host.addChildComponent (*overlay);
        overlay->setBounds (host.getLocalBounds());
    }

    ~Stage()
    {
        // The overlay goes first, while the components and fields that its targets and callbacks
        // refer to still exist.
        overlay.reset();
        host.removeFromDesktop();
    }

    juce::Component host;
    juce::Component target;
    juce::TextButton rollButton{"roll"};
    bool deviceConnected = false;
    std::vector<juce::String> events;
    std::unique_ptr<OnboardingOverlay> overlay;
};
} // namespace

TEST (OnboardingOverlay, CountsStepsEndsWithFinishAndShowsSkipLastOnlyWithoutNext)
{
    Stage stage;
    auto& overlay = *stage.overlay;
    EXPECT_FALSE (overlay.isActive());
    EXPECT_FALSE (overlay.hitTest (10, 10)) << "inactive: takes nothing";

    overlay.start ({});
    EXPECT_FALSE (overlay.isActive()) << "no steps, nothing starts";

    std::vector<Step> steps;

    for (int i = 0; i < 8; ++i)
        steps.push_back (plain ("Step " + juce::String (i + 1)));

    // The same overlay starts after the empty list was refused, so a refused start leaves it
    // usable.
    overlay.start (steps);
    ASSERT_TRUE (overlay.isActive());
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.tooltip.counter, "1 / 8");
    EXPECT_EQ (overlay.tooltip.title, "Step 1");
    EXPECT_EQ (overlay.tooltip.nextButton.getButtonText(), "Next");
    EXPECT_TRUE (overlay.tooltip.skipButton.isVisible());
    EXPECT_TRUE (overlay.tooltip.nextButton.isVisible());

    // Seven clicks lead from step 1 to step 8. They are queued here and take effect in the pump
    // below.
    for (int i = 0; i < 7; ++i)
        overlay.tooltip.nextButton.triggerClick();

    EXPECT_TRUE (vq_test::pumpUntil ([&] { return overlay.tooltip.counter == "8 / 8"; }));
    EXPECT_EQ (overlay.tooltip.nextButton.getButtonText(), "Finish");
    EXPECT_FALSE (overlay.tooltip.skipButton.isVisible()) << "the last step with Next has no Skip";

    // An interactive last step without a label hides Next and shows Skip.
    auto waiting = plain ("Wait");
    waiting.interactive = true;
    // Supplies the target through a callback, where other tests pick one by number with
    // fixedTarget.
    waiting.targetComponents = [&] { return juce::Array<juce::Component*>{&stage.target}; };
    waiting.condition = [] { return false; };
    overlay.start ({plain ("First"), waiting});
    // Calls advance() directly, so the second step is in place without pumping.
    overlay.advance();
    EXPECT_EQ (overlay.tooltip.counter, "2 / 2");
    EXPECT_FALSE (overlay.tooltip.nextButton.isVisible());
    EXPECT_TRUE (overlay.tooltip.skipButton.isVisible());
}

TEST (OnboardingOverlay, CardGoesBelowAboveLeftOrRightOfItsTarget)
{
    struct Row
    {
        const char* name;
        juce::Rectangle<int> target;
        int cardHeight;
        juce::Point<int> expected;
    };

    // The card is 400 wide, keeps 20 px from the target and from the overlay's edges, and tries
    // below, above, left, right. First row: x = 300 + 100 - 200 = 200, y = 100 + 50 + 20 = 170.
    // Fourth row: right of the target would be x 1020, clamped to 1216 - 400 - 20 = 796, which
    // still covers a strip 204 wide; left, clamped to 20, would cover 320, and below or above the
    // full 400.
    const Row rows[] = {
        {"room below: centred 20 under", {300, 100, 200, 50}, 200, {200, 170}},
        {"reaching the bottom: above", {300, 600, 200, 104}, 200, {200, 380}},
        {"whole height: left when it is free", {500, 0, 200, 704}, 200, {80, 252}},
        {"every side overlaps: the least (right)", {100, 0, 900, 704}, 200, {796, 252}},
        {"all overlap alike: the earlier (below)", {0, 0, 1216, 704}, 200, {408, 484}},
        {"no target: centred", {}, 200, {408, 252}},
        {"no target, tall card: centred", {}, 450, {408, 127}},
        {"near the left edge: clamped to 20", {0, 100, 40, 40}, 200, {20, 160}},
    };

    for (const auto& row : rows)
        EXPECT_EQ (OnboardingOverlay::placeCard (row.target, 1216, 704, row.cardHeight), row.expected) << row.name;

    // Centring gives x = (400 - 400) / 2 = 0. The left limit of 20 wins although the card then
    // runs past the right edge; y is (300 - 200) / 2 = 50.
    EXPECT_EQ (OnboardingOverlay::placeCard ({}, 400, 300, 200), juce::Point<int> (20, 50)) << "narrow overlay";
}

TEST (OnboardingOverlay, CardHeightFollowsPicturesAndNote)
{
    Stage stage;
    auto& overlay = *stage.overlay;
    auto images = plain ("Images");
    images.showsImages = true;
    auto imagesAndNote = images;
    imagesAndNote.note = "Same Wi-Fi";
    overlay.start ({plain ("Plain"), images, imagesAndNote});

    // A plain card is 200 high, pictures bring it to 400 and a note adds another 50. placeCard
    // gets this height, so a change here also moves the card.
    EXPECT_EQ (overlay.tooltip.getHeight(), 200);
    EXPECT_EQ (overlay.tooltip.getWidth(), 400);
    overlay.advance();
    EXPECT_EQ (overlay.tooltip.getHeight(), 400);
    overlay.advance();
    EXPECT_EQ (overlay.tooltip.getHeight(), 450);
    EXPECT_TRUE (overlay.tooltip.codeA.isValid());
    EXPECT_EQ (overlay.tooltip.codeA.getWidth(), 1280);
    EXPECT_EQ (overlay.tooltip.badgeB.getWidth(), 479);
    EXPECT_EQ (overlay.tooltip.badgeB.getHeight(), 142);

    // The card paints its texts and pictures without trouble; the veil leaves
    // the card's own area to the card.
    juce::Image image (juce::Image::ARGB, 400, 450, true);
    juce::Graphics g (image);
    // Calling paint() directly draws the card's own content without its child buttons, and needs
    // no window.
    overlay.tooltip.paint (g);
    EXPECT_EQ (image.getPixelAt (200, 5), klomui::tone (1));
}

TEST (OnboardingOverlay, ClicksReachTheTargetOfAnInteractiveOrPassThroughStepOnly)
{
    Stage stage;
    auto& overlay = *stage.overlay;
    auto pointing = plain ("Pointing");
    // Number 1 stands for the inspector target, which Stage sets to its 200 by 50 component;
    // number 3, used further down, stands for the roll button.
    pointing.fixedTarget = 1;
    auto passing = pointing;
    passing.passThrough = true;
    auto waiting = pointing;
    waiting.interactive = true;
    waiting.condition = [] { return false; };
    overlay.start ({pointing, passing, waiting});

    EXPECT_EQ (overlay.getSteps()[0].targetArea, juce::Rectangle<int> (300, 100, 200, 50));
    EXPECT_TRUE (overlay.hitTest (350, 120)) << "plain step: the veil takes it";
    EXPECT_EQ (stage.host.getComponentAt (350, 120), &overlay);
    EXPECT_TRUE (overlay.hitTest (5, 5));
    // Taken on the first step and used again on the second. That holds because both steps have the
    // same target and card height, so the card does not move.
    const auto card = overlay.tooltip.getBounds();
    EXPECT_TRUE (overlay.hitTest (card.getCentreX(), card.getCentreY()));

    overlay.advance();
    EXPECT_FALSE (overlay.hitTest (350, 120)) << "pass-through";
    EXPECT_EQ (stage.host.getComponentAt (350, 120), &stage.target) << "the click reaches the target";
    EXPECT_EQ (stage.host.getComponentAt (card.getCentreX(), card.getCentreY()), &overlay.tooltip);
    // x 295 is 5 px left of the target, between its edge at 300 and the outline 8 px out. Only the
    // target's own area lets clicks through.
    EXPECT_TRUE (overlay.hitTest (295, 120)) << "the outline's margin is veil";

    overlay.advance();
    EXPECT_FALSE (overlay.hitTest (350, 120)) << "interactive";
    EXPECT_TRUE (overlay.hitTest (700, 500));

    // A target that hides leaves the step without an area, and the timer follows.
    stage.target.setVisible (false);
    // Runs the timer's work by hand, so the new area is there without waiting.
    overlay.tick();
    EXPECT_TRUE (overlay.getSteps()[2].targetArea.isEmpty());
    EXPECT_TRUE (overlay.hitTest (350, 120));
    EXPECT_EQ (overlay.tooltip.getPosition(), juce::Point<int> (408, 252));
    EXPECT_TRUE (overlay.tooltip.skipButton.isVisible()) << "nothing to click and no Next: Skip stays";

    stage.target.setVisible (true);
    overlay.tick();
    EXPECT_EQ (overlay.getSteps()[2].targetArea, juce::Rectangle<int> (300, 100, 200, 50));
}

TEST (OnboardingOverlay, WaitingStepsAdvanceOnTheirConditionOrOnTheRollButton)
{
    Stage stage;
    auto& overlay = *stage.overlay;
    bool unlocked = false;

    auto waitUnlock = plain ("Unlock");
    waitUnlock.interactive = true;
    // Applies when the condition already holds as the step appears; the last part of this test
    // shows the effect.
    waitUnlock.demoteWhenMet = true;
    waitUnlock.condition = [&] { return unlocked; };
    auto waitRoll = plain ("Roll");
    waitRoll.interactive = true;
    // Kind 2 waits for a click on the roll button and kind 1, below, for deviceConnected, so
    // neither step needs a condition of its own.
    waitRoll.waitKind = 2;
    waitRoll.fixedTarget = 3;
    auto waitDevice = plain ("Device");
    waitDevice.interactive = true;
    waitDevice.waitKind = 1;

    overlay.start ({waitUnlock, waitRoll, waitDevice, plain ("End")});
    EXPECT_FALSE (overlay.tooltip.nextButton.isVisible()) << "waits: no Next";
    overlay.tick();
    EXPECT_EQ (overlay.currentIndex(), 0);

    // Advances through its own timer once the condition holds.
    unlocked = true;
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return overlay.currentIndex() == 1; }));
    // The overlay listens to the roll button just while this step is showing. A tick does not move
    // the step on; the click does.
    EXPECT_TRUE (overlay.listening);
    overlay.tick();
    EXPECT_EQ (overlay.currentIndex(), 1);

    // The click reaches the button (its area lets it through) and moves on.
    EXPECT_FALSE (overlay.hitTest (920, 620));
    stage.rollButton.triggerClick();
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return overlay.currentIndex() == 2; }));
    EXPECT_FALSE (overlay.listening);

    stage.deviceConnected = true;
    overlay.tick();
    EXPECT_EQ (overlay.currentIndex(), 3);

    // Met when shown: demoted to a plain step with Next.
    overlay.start ({plain ("Start"), waitUnlock, plain ("End")});
    // unlocked is still true from the first half, so the condition is met as soon as this step
    // appears.
    overlay.advance();
    EXPECT_EQ (overlay.currentIndex(), 1);
    // The demotion changes the overlay's own list of steps. The local waitUnlock went in as a copy
    // and stays interactive.
    EXPECT_FALSE (overlay.getSteps()[1].interactive);
    EXPECT_TRUE (overlay.tooltip.nextButton.isVisible());
    overlay.tick();
    EXPECT_EQ (overlay.currentIndex(), 1) << "a plain step waits for Next";
}

TEST (OnboardingOverlay, AConditionTrueWhenALabelledStepAppearsMustFirstTurnFalse)
{
    Stage stage;
    auto& overlay = *stage.overlay;
    bool held = true;
    auto labelled = plain ("Labelled");
    labelled.interactive = true;
    // A label keeps Next visible on a waiting step, so the user can go on by hand before the
    // condition is met.
    labelled.buttonLabel = "Got it";
    labelled.condition = [&] { return held; };
    overlay.start ({labelled, plain ("End")});

    // Remembers that the condition held at the start. While it is set, a true condition does not
    // count, or the step would vanish before it could be read.
    EXPECT_TRUE (overlay.metOnShow);
    EXPECT_EQ (overlay.tooltip.nextButton.getButtonText(), "Got it");
    EXPECT_TRUE (overlay.tooltip.nextButton.isVisible());
    overlay.tick();
    EXPECT_EQ (overlay.currentIndex(), 0);
    held = false;
    // This tick is needed to see the false value. If held went false and true again between two
    // ticks, the step would stay.
    overlay.tick();
    held = true;
    overlay.tick();
    EXPECT_EQ (overlay.currentIndex(), 1);
}

TEST (OnboardingOverlay, SkipClosesOnlyAndFinishCompletesThenCloses)
{
    Stage stage;
    auto& overlay = *stage.overlay;
    overlay.start ({plain ("One"), plain ("Two")});
    overlay.tooltip.skipButton.triggerClick();
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return !overlay.isActive(); }));
    // Skip reports the closing but no completion, so an owner can tell the two endings apart.
    EXPECT_EQ (stage.events, std::vector<juce::String>{"closed"});
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isWatching());
    EXPECT_FALSE (overlay.hitTest (10, 10));

    stage.events.clear();
    overlay.start ({plain ("One"), plain ("Two")});
    overlay.advance();
    // The second call comes on the last step, where advancing means finishing.
    overlay.advance();
    EXPECT_EQ (stage.events, (std::vector<juce::String>{"completed", "closed"}));
    EXPECT_FALSE (overlay.isActive());
}

TEST (OnboardingOverlay, VeilDarkensAllButTheTargetAndOutlinesIt)
{
    Stage stage;
    auto& overlay = *stage.overlay;
    auto pointing = plain ("Pointing");
    pointing.fixedTarget = 1;
    overlay.start ({pointing});

    // Starts out fully transparent, so the alpha read below comes from the overlay's paint alone.
    juce::Image image (juce::Image::ARGB, 1216, 704, true);
    {
        juce::Graphics g (image);
        overlay.paint (g);
    }

    // A point far from both the target and the card, so it shows the bare veil.
    const auto veil = image.getPixelAt (50, 650);
    EXPECT_EQ (veil.getAlpha(), 0xCC);
    // Alpha is checked on its own above and set to full here, so that just the colour is compared.
    EXPECT_EQ (veil.withAlpha ((juce::uint8)0xFF), klomui::tone (0));
    EXPECT_EQ (image.getPixelAt (400, 125).getAlpha(), 0) << "the target stays clear";
    // The target's top edge is at y 100, so the outline is met at 100 - 8 = 92.
    EXPECT_EQ (image.getPixelAt (400, 92), klomui::tone (9)) << "outline 8 px out";
}
