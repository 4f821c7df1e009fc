/*
 * Tests a call-out popup at three levels: the box shown on the desktop, the polling callback that
 * dismisses it, and the look that paints it. The content reports its own destruction through a
 * bool, which is how the tests tell when a popup is really gone. Dismissal travels through the
 * message queue, so the tests pump the dispatch loop between an action and its check.
 */
#include "ui_toolkit/panels/Popup.h"

#include "platform/ApplicationActive.h"
#include "ui_toolkit/look/Tones.h"

#include <gmock/gmock.h>

namespace
{
// The flag outlives the component, so a test can still read it once the content is gone; it must
// be declared before the content.
struct TrackedContent : juce::Component
{
    explicit TrackedContent (bool& deleted)
        : deleted (deleted)
    {
        setSize (120, 80);
    }
    ~TrackedContent() override { deleted = true; }
    bool& deleted;
};

// Tests the condition before pumping, so one that already holds returns at once; otherwise
// messages run in 10 ms slices until it holds or the timeout passes.
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}
} // namespace

TEST (Popup, OwnsItsContentWithoutArrowAndBorder24)
{
    platform::ScopedApplicationActive active (true);
    bool deleted = false;
    juce::LookAndFeel_V4 editorLook;
    auto content = std::make_unique<TrackedContent> (deleted);
    // Taken before the move, which empties content. The pointer is valid until the box is
    // dismissed.
    auto* raw = content.get();

    auto& box = klomui::showPopup (std::move (content), {400, 300, 20, 20}, &editorLook);
    EXPECT_EQ (raw->getParentComponent(), &box);
    EXPECT_EQ (&raw->getLookAndFeel(), &editorLook);
    EXPECT_NE (dynamic_cast<klomui::PopupCallOutLook*> (&box.getLookAndFeel()), nullptr);
    EXPECT_TRUE (box.isOnDesktop());
    EXPECT_TRUE (box.isCurrentlyModal());
    EXPECT_EQ (raw->getPosition(), juce::Point<int> (24, 24)) << "no arrow: the border alone surrounds the content";
    EXPECT_EQ (box.getWidth(), 120 + 48);
    EXPECT_EQ (box.getHeight(), 80 + 48);

    box.dismiss();
    EXPECT_TRUE (waitFor ([&] { return deleted; })) << "the content goes with the box";
}

TEST (Popup, ClosesOnceTheHostIsLeftAfterItWasActive)
{
    platform::ScopedApplicationActive active (false);
    bool deleted = false;
    auto& box = klomui::showPopup (std::make_unique<TrackedContent> (deleted), {400, 300, 1, 1}, nullptr);
    juce::ignoreUnused (box);

    // Opened while the host is in the background: it waits to have seen it active.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (700);
    EXPECT_FALSE (deleted);

    active.set (true);
    // 450 ms leaves room for two polls of 200 ms, so the active state is seen before it is
    // withdrawn.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (450);
    EXPECT_FALSE (deleted);

    active.set (false);
    EXPECT_TRUE (waitFor ([&] { return deleted; }));
}

TEST (PopupCallback, DismissesOnlyAfterSeeingTheHostActive)
{
    platform::ScopedApplicationActive active (false);
    bool deleted = false;
    juce::Component parent;
    parent.setBounds (0, 0, 600, 400);
    {
        klomui::PopupCallback callback (std::make_unique<TrackedContent> (deleted), {300, 200, 1, 1});
        // The last argument keeps the modal manager from deleting the box on dismissal, since the
        // callback owns it.
        callback.box.enterModalState (false, nullptr, false);
        const auto pump = [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); };

        // Calling the poll by hand avoids waiting for the 200 ms interval; pump then delivers a
        // dismissal if one was posted.
        callback.timerCallback();
        pump();
        EXPECT_FALSE (callback.seenActive);
        EXPECT_TRUE (callback.box.isCurrentlyModal()) << "never active: stays open";

        active.set (true);
        callback.timerCallback();
        pump();
        EXPECT_TRUE (callback.seenActive);
        EXPECT_TRUE (callback.box.isCurrentlyModal());

        active.set (false);
        callback.timerCallback();
        pump();
        EXPECT_FALSE (callback.box.isCurrentlyModal()) << "left after being active: dismissed";
        EXPECT_EQ (klomui::PopupCallback::pollIntervalMs, 200);
        EXPECT_FALSE (deleted);
    }
    EXPECT_TRUE (deleted) << "the callback owns the content";
}

TEST (PopupCallOutLook, DrawsACardWithShadowAndFaintOutline)
{
    klomui::PopupCallOutLook look;
    juce::Component content;
    content.setSize (60, 40);
    juce::Component parent;
    parent.setBounds (0, 0, 400, 300);
    juce::CallOutBox box (content, {150, 100, 10, 10}, &parent);
    EXPECT_EQ (look.getCallOutBoxBorderSize (box), 24);
    EXPECT_EQ (look.getCallOutBoxCornerSize (box), 6.0f);

    // Cleared to transparent, so alpha at a pixel can come only from the drawing. The outline
    // spans x 40 to 140 and y 40 to 120, which puts y 130 ten pixels below the card.
    juce::Image image (juce::Image::ARGB, 200, 200, true);
    juce::Image cache;
    juce::Path outline;
    outline.addRectangle (40.0f, 40.0f, 100.0f, 80.0f);
    {
        juce::Graphics g (image);
        look.drawCallOutBoxBackground (box, g, outline, cache);
    }
    EXPECT_EQ (image.getPixelAt (90, 80), klomui::tone (1)) << "the card";
    EXPECT_GT (image.getPixelAt (90, 130).getAlpha(), 0) << "shadow below";
    const auto edge = image.getPixelAt (90, 40);
    EXPECT_GT (edge.getBrightness(), klomui::tone (1).getBrightness()) << "the white outline lifts the top edge";
    EXPECT_EQ (image.getPixelAt (40, 40).getAlpha() < 255, true) << "rounded corner";
}
