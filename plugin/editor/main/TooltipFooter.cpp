/*
 * Chooses one line of text and its colour for the footer. Notices and flashes are stored with a
 * deadline, and each poll in refresh drops the expired ones, then looks up the tooltip or the
 * fallback for the hovered component. paintedText ranks them, notice before flash before tooltip
 * or fallback, so a lower one reappears by itself once the one above it is cleared.
 */
#include "plugin/editor/main/TooltipFooter.h"

#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

namespace
{
/** True once `until` lies in the past of `now`, across the counter's wrap. */
bool expired (juce::uint32 until, juce::uint32 now) { return (juce::int32) (now - until) > 0; }
} // namespace

// Returns the function itself by reference, so assigning to it changes the time source of every
// footer.
std::function<juce::uint32()>& TooltipFooter::clock()
{
    static std::function<juce::uint32()> source = [] { return juce::Time::getMillisecondCounter(); };
    return source;
}

TooltipFooter::TooltipFooter()
{
    setInterceptsMouseClicks (false, false);
    startTimer (pollMs);
}

TooltipFooter::~TooltipFooter() { stopTimer(); }

void TooltipFooter::showNotice (const juce::String& text)
{
    notice = text;
    noticeUntilMs = clock()() + noticeMs;
    repaint();
}

void TooltipFooter::showFlash (const juce::String& text)
{
    // The time also runs while a notice covers the flash, so a flash can expire without being
    // seen.
    flash = text;
    flashUntilMs = clock()() + flashMs;
    repaint();
}

void TooltipFooter::timerCallback()
{
    refresh (juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse());
}

void TooltipFooter::refresh (juce::Component* hovered)
{
    const auto now = clock()();

    if (notice.isNotEmpty() && expired (noticeUntilMs, now))
    {
        notice.clear();
        repaint();
    }

    if (flash.isNotEmpty() && expired (flashUntilMs, now))
    {
        flash.clear();
        repaint();
    }

    juce::String candidate;
    bool isFallback = false;
    bool warning = false;

    // The nearest component with a non-empty tooltip wins; a client that returns an empty text
    // lets the search go on to its parents.
    for (auto* c = hovered; c != nullptr && candidate.isEmpty(); c = c->getParentComponent())
        if (auto* client = dynamic_cast<juce::TooltipClient*> (c))
            candidate = client->getTooltip();

    if (candidate.isEmpty() && fallbackText != nullptr)
    {
        candidate = fallbackText();
        isFallback = true;
        warning = fallbackWarns();
    }

    // The warning flag is compared too, because it can change while the text stays the same.
    if (candidate != shownText || isFallback != shownIsFallback || warning != shownWarning)
    {
        shownText = candidate;
        shownIsFallback = isFallback;
        shownWarning = warning;
        repaint();
    }
}

juce::String TooltipFooter::paintedText() const
{
    if (notice.isNotEmpty())
        return notice;

    return flash.isNotEmpty() ? flash : shownText;
}

juce::Colour TooltipFooter::paintedColour() const
{
    if (notice.isNotEmpty())
        return klomui::tone (10);

    return shownIsFallback && fallbackWarns() ? klomui::tone (10) : klomui::tone (6);
}

void TooltipFooter::paint (juce::Graphics& g)
{
    g.fillAll (klomui::tone (0));
    g.setColour (paintedColour());
    g.setFont (klomui::font (3, false));
    g.drawText (paintedText(), juce::Rectangle<int> (24, 0, juce::jmax (0, getWidth() - 48), getHeight()),
                juce::Justification::centredLeft, true);
}
