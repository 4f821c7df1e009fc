/*
 * Runs a guided tour as a dimming layer with a card that measures its own text. Starting a tour,
 * or moving on to another step, enters the step, finds its target area, fills and places the card,
 * and starts a 100 ms timer. Each tick follows the target and, on a waiting step, checks whether
 * to move on, so the timer, the card's Next button and outside callers all meet in the same
 * advance path. Index, active flag and step list are shared by painting, hit testing and the
 * timer, which check them before touching a step.
 */
#include "plugin/editor/help/OnboardingOverlay.h"
#include "plugin/editor/help/TargetLookup.h"

#include "HelpImages.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Surfaces.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

#include <algorithm>
#include <cmath>

//==============================================================================
OnboardingTooltip::OnboardingTooltip()
{
    nextButton.getProperties().set ("klomui.role", 2);
    skipButton.getProperties().set ("klomui.role", 3);
    nextButton.onClick = [this]
    {
        if (onNext)
            onNext();
    };
    skipButton.onClick = [this]
    {
        if (onSkip)
            onSkip();
    };
    addAndMakeVisible (nextButton);
    addAndMakeVisible (skipButton);
}

int OnboardingTooltip::heightFor (bool images, const juce::String& noteText)
{
    if (!images)
        return 200;

    // A note raises the minimum only on a card with images; on a plain card the measured text
    // alone makes room for it.
    return noteText.isEmpty() ? 400 : 450;
}

juce::Font OnboardingTooltip::titleFont() { return klomui::font (klomui::Text::title, true); }

juce::Font OnboardingTooltip::bodyFont() { return klomui::font (klomui::Text::body, false); }

// Both measuring and painting go through here, so the wrapping that sized the card is the wrapping
// that gets drawn. JUCE takes the y of the first baseline, hence the added ascent; the area's
// height is ignored.
juce::GlyphArrangement OnboardingTooltip::arrange (const juce::Font& font, const juce::String& text,
                                                   juce::Rectangle<int> area)
{
    juce::GlyphArrangement glyphs;
    glyphs.addJustifiedText (font, text, (float)area.getX(), (float)area.getY() + font.getAscent(),
                             (float)area.getWidth(), juce::Justification::left);
    return glyphs;
}

namespace
{
/** How high a text wrapped to the width stands: its lines' full height. */
int heightOfText (const juce::Font& font, const juce::String& text, int width)
{
    if (text.isEmpty())
        return 0;

    // The zero height does no harm, because arrange reads only the position and width. With the
    // area starting at 0, the bottom of the glyph box is the text's height.
    const auto glyphs = OnboardingTooltip::arrange (font, text, {0, 0, width, 0});
    return (int)std::ceil (glyphs.getBoundingBox (0, -1, true).getBottom());
}
} // namespace

// Moves y down the card part by part, then fits the height. With a one-line title and a 40 px
// body, no note and no images, the body spans 48 to 88; 88 + 12 + 32 + 16 is 148, so the minimum
// of 200 wins and the buttons sit at 152. A 120 px body ends at 168, giving a height of 228 and
// buttons at 180.
OnboardingTooltip::Layout OnboardingTooltip::layoutFor (const juce::String& titleText, const juce::String& bodyText,
                                                        const juce::String& noteText, bool images)
{
    constexpr int gap = 8, titleHeight = 24, codeRow = 120, badgeRow = 40, noteGap = 10, iconSize = 16, noteIndent = 24,
                  gapAboveButtons = 12;
    const auto inner = width - 2 * margin;

    Layout layout;
    auto y = margin;

    layout.title = {margin, y, inner, std::max (titleHeight, heightOfText (titleFont(), titleText, inner))};
    y = layout.title.getBottom() + gap;

    if (images)
    {
        layout.codes = {margin, y, inner, codeRow};
        y = layout.codes.getBottom() + gap;
        layout.badges = {margin, y, inner, badgeRow};
        y = layout.badges.getBottom() + gap;
    }

    layout.body = {margin, y, inner, heightOfText (bodyFont(), bodyText, inner)};
    y = layout.body.getBottom();

    if (noteText.isNotEmpty())
    {
        y += noteGap;
        layout.noteIcon = {margin, y, iconSize, iconSize};
        layout.note = {margin + noteIndent, y, inner - noteIndent,
                       std::max (iconSize, heightOfText (bodyFont(), noteText, inner - noteIndent))};
        y = layout.note.getBottom();
    }

    // The buttons close the card: under the last line, or at the foot of a
    // card that its least height makes taller.
    layout.height = std::max (y + gapAboveButtons + buttonRowHeight + margin, heightFor (images, noteText));
    layout.buttonRow = {margin, layout.height - margin - buttonRowHeight, inner, buttonRowHeight};
    return layout;
}

// Skip takes the left end of the row and Next the right, at most 100 px each. In the 368 px row
// Skip starts at 16 and Next at 284, which leaves the middle for the counter. A hidden Next keeps
// its old bounds.
void OnboardingTooltip::resized()
{
    const auto row = layout().buttonRow;
    const auto skipWidth = std::min (row.getWidth(), 100);

    skipButton.setBounds (row.withWidth (skipWidth));

    if (nextVisible)
    {
        const auto nextWidth = std::min (row.getWidth() - skipWidth, 100);
        nextButton.setBounds (row.withTrimmedLeft (row.getWidth() - nextWidth));
    }
}

void OnboardingTooltip::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();
    const auto parts = layout();

    g.setColour (klomui::tone (1));
    g.fillRoundedRectangle (0.0f, 0.0f, (float)w, (float)h, 6.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x10));
    g.drawRoundedRectangle (0.5f, 0.5f, (float)w - 1.0f, (float)h - 1.0f, 5.5f, 1.0f);

    g.setColour (klomui::tone (6));
    arrange (titleFont(), title, parts.title).draw (g);

    g.setFont (klomui::font (klomui::Text::caption, false));
    g.setColour (klomui::tone (7));
    g.drawText (counter, parts.buttonRow, juce::Justification::centred, true);

    if (showsImages)
    {
        const auto cx = parts.codes.getCentreX();
        const auto drawFitted = [&] (const juce::Image& image, juce::Rectangle<int> area)
        {
            if (image.isValid() && !area.isEmpty())
                g.drawImage (image, area.toFloat(), juce::RectanglePlacement::centred);
        };

        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        const auto codeY = parts.codes.getY(), codeRow = parts.codes.getHeight();
        drawFitted (codeA, {cx - 132, codeY, 120, codeRow});
        drawFitted (codeB, {cx + 12, codeY, 120, codeRow});
        const auto badgeY = parts.badges.getY(), badgeRow = parts.badges.getHeight();
        drawFitted (badgeA, {cx - 147, badgeY, 150, badgeRow});
        drawFitted (badgeB, {cx - 3, badgeY, 150, badgeRow});
    }

    g.setColour (klomui::tone (6));
    arrange (bodyFont(), body, parts.body).draw (g);

    if (note.isNotEmpty())
    {
        g.setColour (klomui::tone (7));
        drawIcon (g, "wifi", parts.noteIcon.toFloat());
        g.setColour (klomui::tone (6));
        arrange (bodyFont(), note, parts.note).draw (g);
    }
}

//==============================================================================
namespace
{
// The image cache decodes the embedded data once and hands out the shared image while it stays
// cached, so rebuilding an overlay need not decode it again.
juce::Image helpImage (const void* data, int size) { return juce::ImageCache::getFromMemory (data, size); }
} // namespace

OnboardingOverlay::OnboardingOverlay (Targets targetsToUse)
    : targets (std::move (targetsToUse))
{
    tooltip.codeA = helpImage (HelpImages::appCodeA_png, HelpImages::appCodeA_pngSize);
    tooltip.codeB = helpImage (HelpImages::appCodeB_png, HelpImages::appCodeB_pngSize);
    tooltip.badgeA = helpImage (HelpImages::storeBadgeA_png, HelpImages::storeBadgeA_pngSize);
    tooltip.badgeB = helpImage (HelpImages::storeBadgeB_png, HelpImages::storeBadgeB_pngSize);

    setInterceptsMouseClicks (true, true);
    setAlwaysOnTop (true);
    addAndMakeVisible (tooltip);
    tooltip.onNext = [this] { advance(); };
    tooltip.onSkip = [this] { close(); };
}

OnboardingOverlay::~OnboardingOverlay()
{
    // The button may outlive the overlay, so the listener has to come off before the overlay is
    // gone.
    setListening (false);
    stopTimer();
}

void OnboardingOverlay::start (std::vector<Step> newSteps)
{
    steps = std::move (newSteps);

    if (steps.empty())
        return;

    index = 0;
    // Must be set before the step is entered: showStep starts the timer and the button listener
    // only while active.
    active = true;
    setVisible (true);
    enterStep();
}

// A condition takes precedence over the wait kind. Without a deviceConnected callback, a step of
// wait kind 1 is never satisfied, and neither is a step with no condition and wait kind 0.
bool OnboardingOverlay::stepSatisfied (const Step& step) const
{
    if (step.condition)
        return step.condition();

    if (step.waitKind == 2)
        return clicked;

    if (step.waitKind == 1)
        return targets.deviceConnected ? targets.deviceConnected() : false;

    return false;
}

void OnboardingOverlay::enterStep()
{
    auto& step = steps[(size_t)index];

    // Runs before the satisfaction check and the target lookup, since it may change the editor
    // state that both depend on.
    if (step.onEnter)
        step.onEnter();

    // A waiting step whose wish is already granted becomes a plain one.
    if (step.interactive && step.demoteWhenMet && stepSatisfied (step))
    {
        step.interactive = false;
        step.passThrough = false;
        step.condition = nullptr;
        step.waitKind = 0;
    }

    // A step that has its own button label and is already satisfied stays up to be read. Without a
    // label this is false, and the first tick moves straight on.
    metOnShow = step.interactive && step.buttonLabel.isNotEmpty() && stepSatisfied (step);
    showStep();
}

void OnboardingOverlay::showStep()
{
    if (!validIndex())
        return;

    auto& step = steps[(size_t)index];
    // Stored first because placeTooltip, paint and hitTest all read this saved area rather than
    // computing their own.
    step.targetArea = computeTargetArea (step);

    tooltip.title = step.title;
    tooltip.body = step.body;
    tooltip.note = step.note;
    tooltip.counter = juce::String (index + 1) + " / " + juce::String ((int)steps.size());
    tooltip.showsImages = step.showsImages;

    const bool isLast = index == (int)steps.size() - 1;
    const auto nextText = step.buttonLabel.isNotEmpty() ? step.buttonLabel : juce::String (isLast ? "Finish" : "Next");

    if (tooltip.nextButton.getButtonText() != nextText)
        tooltip.nextButton.setButtonText (nextText);

    placeTooltip();
    tooltip.repaint();

    const bool shouldListen = step.waitKind == 2 && active;

    if (shouldListen != listening)
        setListening (shouldListen);

    if (active)
        startTimer (100);
    else
        stopTimer();

    repaint();
}

// A waiting step shows Next only if it has a button label. On the last step Next already ends the
// tour, so Skip is dropped whenever Next is there.
void OnboardingOverlay::placeTooltip()
{
    if (!validIndex())
        return;

    const auto& step = steps[(size_t)index];
    const bool isLast = index == (int)steps.size() - 1;
    tooltip.nextVisible = !step.interactive || step.buttonLabel.isNotEmpty();
    tooltip.skipVisible = isLast ? (step.showSkip && !tooltip.nextVisible) : step.showSkip;

    // A waiting step with nothing to click and no Next would hold the user
    // under the veil for good: it offers Skip instead.
    if (step.interactive && !tooltip.nextVisible && step.targetArea.isEmpty())
        tooltip.skipVisible = true;

    tooltip.nextButton.setVisible (tooltip.nextVisible);
    tooltip.skipButton.setVisible (tooltip.skipVisible);

    const auto h = OnboardingTooltip::layoutFor (step.title, step.body, step.note, step.showsImages).height;
    const auto position = placeCard (step.targetArea, getWidth(), getHeight(), h);
    tooltip.setBounds (position.x, position.y, OnboardingTooltip::width, h);
    // setBounds calls resized only when the size changes, but two steps of equal height can differ
    // in whether Next is shown, so the buttons are laid out explicitly.
    tooltip.resized();
}

// Tries below, above, left and right of the target and takes the first spot clear of it. On a 1000
// x 700 overlay with a 200 px card and a target at (100, 100) sized 200 x 50, the first try is (0,
// 170), clamped to (20, 170). The outlined area ends at 158, so that spot is used.
juce::Point<int> OnboardingOverlay::placeCard (juce::Rectangle<int> target, int W, int H, int h)
{
    const auto clamp = [&] (int x, int y)
    {
        // 420 is the card's width plus a 20 px edge. The inner max keeps the upper limit from
        // falling below 20 on a small overlay, where std::clamp would be undefined.
        return juce::Point<int> (std::clamp (x, 20, std::max (W - 420, 20)),
                                 std::clamp (y, 20, std::max (H - h - 20, 20)));
    };

    if (target.isEmpty())
        return clamp (W < 440 ? 20 : W / 2 - 200, H / 2 - h / 2);

    const auto tx = target.getX(), ty = target.getY(), tw = target.getWidth(), th = target.getHeight();
    const auto grown = target.expanded (8);
    const juce::Point<int> candidates[] = {
        clamp (tx + tw / 2 - 200, ty + th + 20),
        clamp (tx + tw / 2 - 200, ty - h - 20),
        clamp (tx - 420, ty + th / 2 - h / 2),
        clamp (tx + tw + 20, ty + th / 2 - h / 2),
    };

    auto best = candidates[0];
    auto bestOverlap = -1;

    for (const auto& candidate : candidates)
    {
        const auto cut =
            juce::Rectangle<int> (candidate.x, candidate.y, OnboardingTooltip::width, h).getIntersection (grown);
        // Clamping can push a candidate back over the target, so the overlap is measured after it.
        // If no spot is clear, the smallest overlap wins, and a tie keeps the earlier candidate.
        const auto overlap = cut.getWidth() * cut.getHeight();

        if (overlap == 0)
            return candidate;

        if (bestOverlap < 0 || overlap < bestOverlap)
        {
            best = candidate;
            bestOverlap = overlap;
        }
    }

    return best;
}

// targetBounds wins over targetComponents, which wins over fixedTarget. Components that are not
// shown count as empty, and getUnion ignores empty areas, so hidden ones do not stretch the result
// towards the origin.
juce::Rectangle<int> OnboardingOverlay::computeTargetArea (const Step& step) const
{
    if (step.targetBounds)
        return step.targetBounds (*this);

    const auto areaOf = [this] (juce::Component* component)
    {
        if (!klom::help::isShown (component))
            return juce::Rectangle<int>();

        return getLocalArea (component, component->getLocalBounds());
    };

    if (!step.targetComponents)
    {
        switch (step.fixedTarget)
        {
        case 1:
            return areaOf (targets.inspector);
        case 2:
            return areaOf (targets.library);
        case 3:
            return areaOf (targets.rollButton);
        default:
            return {};
        }
    }

    juce::Rectangle<int> area;

    for (auto* component : step.targetComponents())
        area = area.getUnion (areaOf (component));

    return area;
}

void OnboardingOverlay::advance()
{
    if (index + 1 < (int)steps.size())
    {
        ++index;
        enterStep();
        return;
    }

    finish (true);
}

void OnboardingOverlay::close() { finish (false); }

// Everything is shut down before the callbacks run, so a tour that a callback starts on this
// overlay is not stopped again by this call.
void OnboardingOverlay::finish (bool completed)
{
    active = false;
    setListening (false);
    stopTimer();
    setVisible (false);

    // The host may replace this overlay from either callback; copies keep the
    // calls safe while it does.
    const auto completedCallback = onCompleted;
    const auto closedCallback = onClosed;

    if (completed && completedCallback)
        completedCallback();

    if (closedCallback)
        closedCallback();
}

void OnboardingOverlay::setListening (bool shouldListen)
{
    if (shouldListen == listening)
        return;

    if (shouldListen)
    {
        clicked = false;
        // Remembers the button actually registered with, so removal reaches the same one even if
        // targets changes later; the safe pointer turns null if the button is deleted.
        listenedButton = targets.rollButton;

        if (auto* button = listenedButton.getComponent())
            button->addListener (this);
    }
    else if (auto* button = listenedButton.getComponent())
    {
        button->removeListener (this);
    }

    listening = shouldListen;
}

// Only records the click; the next tick sees it and advances, outside the button's own callback.
void OnboardingOverlay::buttonClicked (juce::Button*) { clicked = true; }

void OnboardingOverlay::timerCallback()
{
    if (!active || !validIndex())
    {
        stopTimer();
        return;
    }

    auto& step = steps[(size_t)index];
    const auto area = computeTargetArea (step);

    // The target may move or vanish while its step is up, so the card and the opening follow it,
    // but only on a change.
    if (area != step.targetArea)
    {
        step.targetArea = area;
        placeTooltip();
        repaint();
    }

    if (!step.interactive)
        return;

    // A step that was satisfied when shown must first become unsatisfied: true, false, true
    // advances on the last change, while staying true waits for Next.
    if (!stepSatisfied (step))
        metOnShow = false;
    else if (!metOnShow)
        advance();
}

//==============================================================================
void OnboardingOverlay::resized()
{
    // Target areas are in overlay coordinates, so a new size calls for a fresh lookup and
    // placement at once.
    if (active && validIndex())
        showStep();
}

bool OnboardingOverlay::hitTest (int x, int y)
{
    if (!active)
        return false;

    // Checked before the target, so the card keeps its clicks even where it had to overlap the
    // opening.
    if (tooltip.getBounds().contains (x, y))
        return true;

    if (validIndex())
    {
        const auto& step = steps[(size_t)index];

        // Uses the bare target area, while the outline is 8 px wider on each side; clicks in that
        // border stay with the overlay.
        if ((step.interactive || step.passThrough) && !step.targetArea.isEmpty() && step.targetArea.contains (x, y))
            return false;
    }

    return true;
}

void OnboardingOverlay::paint (juce::Graphics& g)
{
    if (!active || !validIndex())
        return;

    const auto area = steps[(size_t)index].targetArea;

    {
        // Limits the cut-out to the veil. The outline runs along the edge of the opening, and its
        // inner half would be clipped away if the exclusion still held.
        juce::Graphics::ScopedSaveState saved (g);

        if (!area.isEmpty())
            g.excludeClipRegion (area.expanded (8));

        g.fillAll (klomui::tone (0).withAlpha ((juce::uint8)0xCC));
    }

    if (!area.isEmpty())
    {
        g.setColour (klomui::tone (9));
        g.drawRoundedRectangle (area.expanded (8).toFloat(), 6.0f, 2.0f);
    }

    // Drawn here because a parent paints before its children, which puts the shadow under the card
    // and lets it reach past the card's bounds.
    if (tooltip.isVisible())
        klomui::paintSoftShadow (g, tooltip.getBounds().toFloat());
}
