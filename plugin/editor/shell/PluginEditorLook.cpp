// The editor's display settings: theme mode, display level, UI scale, the
// fill-screen state with its drag watch, and the settings preview's look.

#include "platform/WorkArea.h"
#include "plugin/editor/shell/EditorLook.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/look/Tones.h"

#include <cmath>

namespace
{
const juce::Identifier darkModeKey{"darkMode"};

std::vector<juce::Rectangle<int>> userAreas()
{
    std::vector<juce::Rectangle<int>> areas;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        areas.push_back (display.userArea);

    return areas;
}

/** Sets and clears the editor's guard around its own moves of the host window. */
struct GuardScope
{
    // The destructor sets the flag to false rather than to its earlier value, so this must be used
    // only where the flag is known to be clear, as in componentMovedOrResized, which returns early
    // when it is set.
    explicit GuardScope (bool& flagToUse)
        : flag (flagToUse)
    {
        flag = true;
    }
    ~GuardScope() { flag = false; }

    bool& flag;
};
} // namespace

void PluginEditor::setDarkMode (int mode)
{
    themeMode = mode;

    // Unchanged values notify nobody, so the editor's own listener does not loop.
    if (settings->tree.isValid())
        settings->tree.setProperty (darkModeKey, mode, nullptr);

    repaint();
}

void PluginEditor::setDisplayLevel (float level)
{
    if (level == klomui::displayLevel())
        return;

    // The new level has to be in place before the look-and-feel change is sent, because components
    // react to that message by reading their look again.
    klomui::applyDisplayLevel (level);
    sendLookAndFeelChange();
    repaint();
}

float PluginEditor::getDisplayLevel() const { return klomui::displayLevel(); }

void PluginEditor::setUiScale (float requested)
{
    // Clamping comes before the comparison, so a request beyond the limits does nothing when the
    // scale already stands at that limit.
    const auto scale = klom::editor_look::clampUiScale (requested);

    if (scale == uiScale)
        return;

    // Stored before the limits change, since a new minimum can resize the editor at once and that
    // layout must already use the new scale.
    uiScale = scale;
    setResizeLimits (juce::roundToInt (designWidth * scale), juce::roundToInt (designHeight * scale), maxWidth,
                     maxHeight);
    // Called directly because the editor's size may stay the same, in which case no layout would
    // follow from the limits alone.
    resized();
    repaint();
}

// Picks the display by the area it shares with the bounds, using the fillDisplays callback as the
// source when one is set. The result is empty only when there are no displays.
std::optional<PluginEditor::FillDisplay> PluginEditor::fillDisplayOf (juce::Rectangle<int> bounds) const
{
    std::vector<FillDisplay> displays;

    if (fillDisplays)
        displays = fillDisplays();
    else
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            displays.push_back ({display.totalArea, platform::userAreaOf (display)});

    std::optional<FillDisplay> best;
    // Starting below zero lets a display with no overlap still be chosen, so a window lying
    // outside all of them gets an answer too.
    std::int64_t bestArea = -1;

    for (const auto& display : displays)
    {
        const auto overlap = bounds.getIntersection (display.total);
        // The cast widens the first factor, so the product is computed in 64 bits.
        const auto area = overlap.isEmpty() ? 0 : (std::int64_t)overlap.getWidth() * overlap.getHeight();

        if (area >= bestArea)
        {
            bestArea = area;
            best = display;
        }
    }

    return best;
}

// Switches between filled and normal size in two ways: without a window of its own the editor
// resizes itself and relies on windowFilled, otherwise it moves the window and judges the state
// from the window's real bounds.
void PluginEditor::toggleFillScreen()
{
    auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());

    if (window == nullptr || window == static_cast<juce::Component*> (this))
    {
        // Inside a host's window: the editor itself grows, and the host follows.
        if (windowFilled)
        {
            setSize ((int)std::nearbyint (designWidth * (double)uiScale),
                     (int)std::nearbyint (designHeight * (double)uiScale));
            windowFilled = false;
            return;
        }

        const auto display = fillDisplayOf (getScreenBounds());

        if (!display)
            return;

        boundsBeforeFill = getBounds();
        windowFilled = true;
        const auto& user = display->user;
        // Each side is the user area less a margin, but never below the design size. A user area
        // of 1920 by 1040 gives 1904 by 960 if the design is smaller than that.
        setSize (user.getWidth() <= designWidth + 16 ? designWidth : user.getWidth() - 16,
                 user.getHeight() <= designHeight + 80 ? designHeight : user.getHeight() - 80);
        return;
    }

    // While the guard is set, FillMoveWatch ignores the moves made here. The earlier value is put
    // back at the end, so a call made under an outer guard does not clear it.
    const auto wasInProgress = guard;
    guard = true;
    // Looked up before full screen is left, because leaving it changes the window's bounds.
    const auto display = fillDisplayOf (window->getScreenBounds());

    if (window->isFullScreen() || (display && window->getScreenBounds() == display->user))
    {
        if (window->isFullScreen())
            window->setFullScreen (false);

        if (display)
        {
            const auto& user = display->user;
            // What the window adds around the editor: a 1000 by 730 window holding a 1000 by 700
            // editor gives 0 by 30.
            const juce::Point<int> frame (window->getWidth() - getWidth(), window->getHeight() - getHeight());
            const auto size =
                klom::editor_look::restoredWindowSize (frame, {user.getWidth(), user.getHeight()}, uiScale);
            window->setBounds (user.getCentreX() - size.x / 2, user.getCentreY() - size.y / 2, size.x, size.y);
        }

        windowFilled = false;
    }
    else if (display)
    {
        boundsBeforeFill = window->getBounds();
        windowFilled = true;
        window->setBounds (display->user);
    }

    guard = wasInProgress;
}

// Reacts to a pure move of a filled window, as when the user drags it away, by shrinking it once.
// Resizes, guarded moves and windows that are not filled are ignored.
void PluginEditor::FillMoveWatch::componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized)
{
    if (wasResized || !wasMoved)
        return;

    auto* window = dynamic_cast<juce::ResizableWindow*> (owner.getTopLevelComponent());

    if (window == nullptr || window == static_cast<juce::Component*> (&owner) || owner.guard || !owner.windowFilled)
        return;

    juce::ignoreUnused (component);
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    const auto bounds = klom::editor_look::shrinkDraggedFill (
        window->getScreenBounds(), {owner.getWidth(), owner.getHeight()}, userAreas(), mouse, owner.uiScale);

    // Cleared even when no new bounds came back, so further moves of the same drag return early.
    owner.windowFilled = false;

    if (bounds)
    {
        GuardScope scope (owner.guard);
        window->setBounds (*bounds);
    }
}

void PluginEditor::prepareSettingsPreview()
{
    auto& preview = settingsRoom.logoStage;
    const auto prepared =
        klom::editor_look::settingsPreviewLook (vq_touchfield::gl::PadLightingSettings::fromJson(),
                                                juce::Time::currentTimeMillis(), settingsRoom.previewExposure);
    settingsRoom.previewLook = prepared.record;

    {
        // The look is computed before the lock is taken, so the spin lock is held just for the
        // copy.
        const juce::SpinLock::ScopedLockType lock (settingsRoom.sunLock);
        settingsRoom.previewSun = prepared.sun;
    }

    if (!glAttachment.isAttached (preview))
        preview.oneShotRequest = true;

    // The settings are pushed before the preview is attached, so they are already there when it
    // starts to draw.
    preview.pushLightSettings (prepared.pushed);
    glAttachment.attach (preview);

    for (auto& frame : settingsRoom.previewFrames)
        frame->repaint();
}
