/*
 * Draws and runs the small controls and decorations laid over the playfield. The backdrop and the
 * shadow listen to other components and refit themselves in update() whenever one moves, resizes
 * or changes visibility; the corners follow their parent's size instead. The grid box keeps no
 * step of its own: clicks and the wheel change the shared step in klom::playfield, then changed()
 * repaints and tells the owner. The two paint functions at the top give these controls their
 * common look.
 */
#include "plugin/editor/playfield/PlayfieldTools.h"

#include "plugin/model/placement/PlayfieldGrid.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Surfaces.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"

namespace klom::playfield_tools
{
void paintFloatingPanel (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto box = area.toFloat();
    g.setColour (juce::Colour (0xCC0B0B0Cu));
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (juce::Colours::white.withAlpha ((juce::uint8)0x10));
    // The half-pixel inset keeps the 1 px stroke inside the fill and on whole pixels, and the
    // radius shrinks from 6 to 5.5 with it. The clamps stop an area under 1 px from giving a
    // negative size.
    g.drawRoundedRectangle (box.getX() + 0.5f, box.getY() + 0.5f, juce::jmax (0.0f, box.getWidth() - 1.0f),
                            juce::jmax (0.0f, box.getHeight() - 1.0f), 5.5f, 1.0f);
}

void paintIconCell (juce::Graphics& g, juce::Rectangle<int> cell, const juce::String& icon, bool on, bool hovered)
{
    if (on || hovered)
    {
        g.setColour (klomui::tone (on ? 6 : 3));
        g.fillRoundedRectangle (cell.toFloat(), 6.0f);
    }

    // On wins over hovered, in the fill as well as here, so hovering a cell that is on changes
    // nothing.
    g.setColour (klomui::tone (on ? 0 : (hovered ? 6 : 7)));
    drawIcon (g, icon, cell.toFloat().withSizeKeepingCentre (16.0f, 16.0f));
}

//==============================================================================
GroupBackdrop::GroupBackdrop() { setInterceptsMouseClicks (false, false); }

GroupBackdrop::~GroupBackdrop()
{
    // A watched component may be deleted before the backdrop, which leaves its SafePointer null.
    // Those still alive must drop the listener, or they would later call a destroyed object.
    for (auto& component : watched)
        if (auto* c = component.getComponent())
            c->removeComponentListener (this);
}

// Does not refit by itself: the backdrop keeps its bounds until update() is called or a watched
// component changes.
void GroupBackdrop::watch (juce::Component& component)
{
    watched.emplace_back (&component);
    component.addComponentListener (this);
}

void GroupBackdrop::update()
{
    juce::Rectangle<int> area;

    for (auto& component : watched)
    {
        auto* c = component.getComponent();

        if (c == nullptr || !c->isVisible() || c->getWidth() <= 0 || c->getHeight() <= 0)
            continue;

        // getBounds() is relative to each component's parent, so the union fits only if the
        // watched components and the backdrop share one coordinate space.
        area = area.isEmpty() ? c->getBounds() : area.getUnion (c->getBounds());
    }

    setVisible (!area.isEmpty());
    setBounds (area.getX() - 3, area.getY() - 3, area.getWidth() + 6, area.getHeight() + 6);

    // Runs on each update, also when the bounds stay the same or the backdrop has just been
    // hidden.
    if (onBoundsChanged)
        onBoundsChanged();
}

void GroupBackdrop::paint (juce::Graphics& g) { paintFloatingPanel (g, getLocalBounds()); }

//==============================================================================
ShadowUnder::ShadowUnder (juce::Component& targetToFollow)
    : target (&targetToFollow)
{
    setInterceptsMouseClicks (false, false);
    targetToFollow.addComponentListener (this);
    // Attaches the shadow at once if the target already has a parent; otherwise
    // componentParentHierarchyChanged does it later.
    update();
}

ShadowUnder::~ShadowUnder()
{
    if (auto* t = target.getComponent())
        t->removeComponentListener (this);
}

void ShadowUnder::update()
{
    auto* t = target.getComponent();

    if (t == nullptr)
        return;

    // Follows the target into a new parent. addChildComponent leaves visibility alone, so the
    // shadow stays hidden until setVisible below decides.
    if (auto* parent = t->getParentComponent(); parent != nullptr && parent != getParentComponent())
        parent->addChildComponent (this);

    // JUCE keeps always-on-top children above their other siblings, so the shadow needs the
    // target's flag before toBehind can place it directly behind.
    setAlwaysOnTop (t->isAlwaysOnTop());
    // A target at (100, 50) sized 40 by 30 gives a shadow at (76, 26) sized 88 by 78.
    setBounds (t->getX() - 24, t->getY() - 24, juce::jmax (0, t->getWidth() + 48), juce::jmax (0, t->getHeight() + 48));
    setVisible (t->isVisible() && t->getWidth() > 0 && t->getHeight() > 0);

    if (getParentComponent() == t->getParentComponent() && getParentComponent() != nullptr)
        toBehind (t);

    repaint();
}

void ShadowUnder::paint (juce::Graphics& g)
{
    // Turns the target's bounds from parent coordinates into the shadow's own, where the target
    // starts at (24, 24) and leaves the margin for the blur.
    if (auto* t = target.getComponent())
        klomui::paintSoftShadow (g, t->getBounds().translated (-getX(), -getY()).toFloat());
}
} // namespace klom::playfield_tools

//==============================================================================
PlayfieldCorners::PlayfieldCorners() { setInterceptsMouseClicks (false, false); }

void PlayfieldCorners::fitParent()
{
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
}

void PlayfieldCorners::paint (juce::Graphics& g)
{
    juce::Path corners;
    corners.addRectangle (getLocalBounds().toFloat());
    corners.addRoundedRectangle (getLocalBounds().toFloat(), 10.0f);
    // With even-odd filling, the area covered by both shapes counts twice and stays clear. Only
    // the corners, covered by the rectangle alone, are painted.
    corners.setUsingNonZeroWinding (false);
    g.setColour (klomui::tone (0));
    g.fillPath (corners);
}

//==============================================================================
MapSizeButton::MapSizeButton()
    : juce::Button ("MapSize")
{
    // The button base flips the toggle state on a click, and paintButton only reads it.
    setClickingTogglesState (true);
}

void MapSizeButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    klom::playfield_tools::paintIconCell (g, getLocalBounds(), getToggleState() ? "shrink" : "expand", getToggleState(),
                                          highlighted);
}

GesturePictoButton::GesturePictoButton()
    : juce::Button ("GesturePictos")
{
    setClickingTogglesState (true);
    // Sets the starting state without telling listeners, so construction does not look like a
    // user's click.
    setToggleState (true, juce::dontSendNotification);
}

void GesturePictoButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    if (highlighted)
    {
        g.setColour (klomui::tone (3));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
    }

    const auto on = getToggleState();
    const auto colour = !on ? klomui::tone (8) : klomui::tone (highlighted ? 6 : 7);
    g.setColour (colour);
    drawIcon (g, "gesture", getLocalBounds().toFloat().withSizeKeepingCentre (16.0f, 16.0f));

    // Strikes the icon through from corner to corner, 7.5 px in from each edge: a 30 px button
    // gets a line from 7.5 to 22.5. The clamps keep it from running backwards on a button under 15
    // px.
    if (!on)
        g.drawLine (7.5f, 7.5f, 7.5f + (float)juce::jmax (0, getWidth() - 15),
                    7.5f + (float)juce::jmax (0, getHeight() - 15), 1.5f);
}

juce::String GesturePictoButton::getTooltip()
{
    return getToggleState() ? "Hide gesture markers on the mobile app" : "Show gesture markers on the mobile app";
}

//==============================================================================
GridSizeBox::GridSizeBox() = default;

juce::String GridSizeBox::stepText() { return klom::playfield::gridStepText (klom::playfield::gridStep.load()); }

void GridSizeBox::resized()
{
    auto area = getLocalBounds().reduced (3);
    area.setSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));

    // The cells and gaps add up to 128 px, so with the 3 px margins the box needs a width of 134.
    // In a narrower box the rightmost cells shrink first, down to empty.
    toggleCell = area.removeFromLeft (26);
    area.removeFromLeft (4);
    finerCell = area.removeFromLeft (26);
    area.removeFromLeft (4);
    textCell = area.removeFromLeft (38);
    area.removeFromLeft (4);
    coarserCell = area.removeFromLeft (26);
}

void GridSizeBox::changed()
{
    repaint();

    if (onChange)
        onChange();
}

void GridSizeBox::mouseUp (const juce::MouseEvent& event)
{
    // A drag that ends over a cell is not a click and must not change the grid.
    if (event.mouseWasDraggedSinceMouseDown())
        return;

    const auto point = event.getPosition();

    if (toggleCell.contains (point))
        klom::playfield::toggleGrid();
    else if (finerCell.contains (point))
        klom::playfield::stepGrid (-1);
    else if (coarserCell.contains (point))
        klom::playfield::stepGrid (1);
    else
        return;

    changed();
}

void GridSizeBox::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A purely horizontal scroll has no vertical delta and would otherwise count as a step down.
    if (wheel.deltaY == 0.0f)
        return;

    // Only the sign counts: each wheel event moves one step, however large its delta, and
    // scrolling up acts like the coarser cell.
    klom::playfield::stepGrid (wheel.deltaY > 0.0f ? 1 : -1);
    changed();
}

void GridSizeBox::mouseMove (const juce::MouseEvent& event)
{
    const auto point = event.getPosition();
    const auto overCell = toggleCell.contains (point) || finerCell.contains (point) || coarserCell.contains (point);
    setMouseCursor (overCell ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    hoverPoint = point;
    // paint() works out the hovered cell from the mouse position, so each move needs a repaint for
    // the highlight to follow.
    repaint();
}

void GridSizeBox::mouseExit (const juce::MouseEvent&)
{
    hoverPoint.reset();
    repaint();
}

void GridSizeBox::paint (juce::Graphics& g)
{
    klom::playfield_tools::paintFloatingPanel (g, getLocalBounds());

    const auto hover = isMouseOver() ? std::optional<juce::Point<int>> (getMouseXYRelative()) : std::nullopt;
    const auto hovered = [&] (juce::Rectangle<int> cell) { return hover.has_value() && cell.contains (*hover); };
    const auto on = klom::playfield::gridStep.load() > 0.0f;

    klom::playfield_tools::paintIconCell (g, toggleCell, "snapGrid", on, hovered (toggleCell));
    // The arrows act once per click and hold no state, so they are never drawn as on.
    klom::playfield_tools::paintIconCell (g, finerCell, "chevL", false, hovered (finerCell));
    klom::playfield_tools::paintIconCell (g, coarserCell, "chevR", false, hovered (coarserCell));

    g.setColour (klomui::tone (on ? 8 : 7));
    g.setFont (klomui::font (3, false));
    g.drawText (stepText(), textCell, juce::Justification::centred, true);
}

// The text depends on the cell under the mouse at the time of asking; the step text and the gaps
// share the last one.
juce::String GridSizeBox::getTooltip()
{
    const auto point = getMouseXYRelative();

    if (toggleCell.contains (point))
        return "Authoring grid on / off (pads snap to it; Alt: no snap)";

    if (finerCell.contains (point))
        return "Finer grid";

    if (coarserCell.contains (point))
        return "Coarser grid";

    return "The grid's step, in percent of the map";
}
