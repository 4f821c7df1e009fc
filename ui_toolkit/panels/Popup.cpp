/*
 * Opens call-out popups and keeps each one alive until its modal state ends. showPopup creates a
 * PopupCallback that holds both content and box, then hands it to the modal manager, which deletes
 * it at the end. Until then its timer watches the host application and dismisses the box when the
 * host is left. One shared look draws every box.
 */
#include "ui_toolkit/panels/Popup.h"

#include "platform/ApplicationActive.h"
#include "ui_toolkit/look/Surfaces.h"
#include "ui_toolkit/look/Tones.h"

namespace klomui
{
namespace
{
    PopupCallOutLook& sharedPopupLook()
    {
        static PopupCallOutLook look;
        return look;
    }

    bool hostIsActive()
    {
        // In an app extension sandbox the host always counts as active, so there the timer never
        // closes a popup.
        static const bool sandboxed = juce::SystemStats::isRunningInAppExtensionSandbox();
        return sandboxed || platform::isApplicationActive();
    }
} // namespace

void PopupCallOutLook::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics& g, const juce::Path& path,
                                                 juce::Image&)
{
    const auto r = path.getBounds();
    paintSoftShadow (g, r);

    g.setColour (tone (1));
    g.fillRoundedRectangle (r, 6.0f);

    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x10));
    // The half pixel inset keeps the 1 px stroke within the card, and the radius shrinks with it
    // from 6 to 5.5.
    g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, std::max (r.getWidth() - 1.0f, 0.0f),
                            std::max (r.getHeight() - 1.0f, 0.0f), 5.5f, 1.0f);
}

int PopupCallOutLook::getCallOutBoxBorderSize (const juce::CallOutBox&) { return 24; }

float PopupCallOutLook::getCallOutBoxCornerSize (const juce::CallOutBox&) { return 6.0f; }

// content is declared before box, so it exists when the box is built around it and is destroyed
// after the box.
PopupCallback::PopupCallback (std::unique_ptr<juce::Component> contentToOwn, juce::Rectangle<int> area)
    : content (std::move (contentToOwn))
    , box (*content, area, nullptr)
{
}

PopupCallback::~PopupCallback()
{
    stopTimer();
    // The box points at its look; it must forget it before the shared look could go.
    box.setLookAndFeel (nullptr);
}

void PopupCallback::modalStateFinished (int) {}

void PopupCallback::timerCallback()
{
    // Being inactive counts only after an active tick, so a popup opened before the host is
    // reported active stays open.
    if (hostIsActive())
        seenActive = true;
    else if (seenActive)
        box.dismiss();
}

juce::CallOutBox& showPopup (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area,
                             juce::LookAndFeel* lookAndFeel)
{
    auto& look = sharedPopupLook();

    if (lookAndFeel != nullptr)
        content->setLookAndFeel (lookAndFeel);

    auto* callback = new PopupCallback (std::move (content), area);
    auto& box = callback->box;
    box.setVisible (true);
    // The last argument stops the manager from deleting the box itself: the box is a member of the
    // callback and goes with it.
    box.enterModalState (true, callback, false);
    callback->startTimer (PopupCallback::pollIntervalMs);
    box.setLookAndFeel (&look);
    box.setArrowSize (0.0f);
    return box;
}
} // namespace klomui
