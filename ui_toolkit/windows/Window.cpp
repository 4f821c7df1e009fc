/*
 * Draws a titled panel that sizes itself around its children and centres itself in its parent.
 * When the parent hierarchy changes, fitAndCentre() lets the subclass place its children through
 * layoutContent() and then derives the bounds from them. paint() draws frame and title before
 * calling paintContent(). A button that is not drawn switches a layout grid over the children on
 * and off.
 */
#include "ui_toolkit/windows/Window.h"

#include "ui_toolkit/look/Type.h"

namespace
{
juce::Font mainFont (float height)
{
    if (auto typeface = klomui::mainTypeface())
        return juce::Font (typeface).withHeight (height);

    return juce::Font (height);
}
} // namespace

Window::Window (juce::String&& titleToUse)
    : title (std::move (titleToUse))
    , bodyFont (mainFont (14.0f))
{
    setLookAndFeel (&lookAndFeel);
    setAlwaysOnTop (true);
    // In JUCE a component with alpha 0 is not drawn but still takes clicks, which an invisible one
    // would not.
    gridToggle.setAlpha (0.0f);
    gridToggle.onClick = [this]
    {
        showGrid = !showGrid;
        repaint();
    };
}

Window::~Window() { setLookAndFeel (nullptr); }

void Window::layoutContent() {}

void Window::paintContent (juce::Graphics&) {}

bool Window::wantsBlocker() { return true; }

void Window::parentHierarchyChanged() { fitAndCentre(); }

void Window::fitAndCentre()
{
    // Must come first, since the size below is read from the children's bounds.
    layoutContent();

    // Starting at one unit keeps the window from collapsing when no child is visible.
    auto right = unit;
    auto bottom = unit;

    for (auto* child : getChildren())
    {
        // resized() places the toggle at the window's right edge; counting it would add another
        // margin to the width on every call.
        if (!child->isVisible() || child == &gridToggle)
            continue;

        right = std::max (right, child->getRight());
        bottom = std::max (bottom, child->getBottom());
    }

    const auto width = right + marginX;
    const auto height = bottom + marginY;

    // Half the parent minus half the window: 300 px in a parent of 800 start at 250. Without a
    // parent the bounds stay as they are.
    if (auto* parent = getParentComponent())
        setBounds (parent->getWidth() / 2 - width / 2, parent->getHeight() / 2 - height / 2, width, height);
}

void Window::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto t = std::min (titleHeight, h);

    juce::Path card;
    card.addRoundedRectangle (0.0f, 0.0f, (float)w, (float)h, (float)unit);
    // Keeps everything drawn below, paintContent() included, inside the rounded corners.
    g.reduceClipRegion (card);

    g.fillAll (juce::Colour (0xFF404040));
    g.setColour (juce::Colour (0xFF222222));
    // One pixel smaller on each side, so the colour filled before remains as a 1 px border; the
    // radius shrinks with it.
    g.fillRoundedRectangle (1.0f, 1.0f, (float)std::max (w - 2, 0), (float)std::max (h - 2, 0), (float)(unit - 1));

    g.setColour (juce::Colour (0xFF404040));
    if (t > 0)
        g.fillRect (marginX, t - 1, std::max (w - 2 * marginX, 0), 1);

    g.setFont (mainFont (22.0f));
    g.setColour (juce::Colour (0xFFFFFFFF));
    // The height stops a pixel short of the title area, where the divider lies.
    g.drawText (title, marginX, 0, std::max (w - 2 * marginX, 0), std::max (t - 1, 0), juce::Justification::centredLeft,
                true);

    paintContent (g);
}

void Window::paintOverChildren (juce::Graphics& g)
{
    if (!showGrid)
        return;

    // A drawing for layout work: the content area, numbered unit columns and
    // rows, and every child outlined.
    const auto w = getWidth();
    const auto h = getHeight();
    const juce::Rectangle<int> area (marginX, titleHeight + marginY, std::max (w - 2 * marginX, 0),
                                     std::max (std::max (h - titleHeight, 0) - 2 * marginY, 0));
    const auto red = juce::Colour (0xFFFF0000);
    g.setColour (red);
    g.drawRect (area, 1);

    g.setColour (red.withAlpha ((juce::uint8)0x1A));
    g.setFont (bodyFont);

    // Integer division counts whole units only, so a narrower remainder at the end gets no number.
    for (int i = 0; i < area.getWidth() / unit; ++i)
    {
        const auto x = marginX + i * unit;
        g.drawText (juce::String (i), x, area.getY() - unit, unit, unit, juce::Justification::centred, false);
        g.fillRect (x, area.getY(), 1, area.getHeight());
    }

    for (int j = 0; j < area.getHeight() / unit; ++j)
    {
        const auto y = area.getY() + j * unit;
        g.drawText (juce::String (j), area.getX() - unit, y, unit, unit, juce::Justification::centred, false);
        g.fillRect (area.getX(), y, area.getWidth(), 1);
    }

    for (auto* child : getChildren())
    {
        // A fresh random colour for each child and each paint helps to tell overlapping outlines
        // apart.
        juce::Random random;
        g.setColour (juce::Colour ((juce::uint8)random.nextInt (256), (juce::uint8)random.nextInt (256),
                                   (juce::uint8)random.nextInt (256), (juce::uint8)0x33));
        g.drawRect (child->getBounds(), 2);
    }
}

void Window::resized()
{
    // The toggle sits in the top right corner, up to 32 px a side, and shrinks with a smaller
    // window.
    const auto s = std::min (getWidth(), 32);
    gridToggle.setBounds (getWidth() - s, 0, s, std::min (getHeight(), 32));
}
