#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

/** Small pieces laid over the playfield: the authoring grid's size box, the
    dark panel behind the tool group, soft shadows under floating tools, the
    playfield's rounded corners and two toggle buttons. Message thread. */
namespace klom::playfield_tools
{
/** Fills the floating panel look: corner 6 in 0xCC0B0B0C with a 1 px white
    outline at alpha 0x10. */
void paintFloatingPanel (juce::Graphics& g, juce::Rectangle<int> area);

/** One icon cell: filled with tone 6 when on or tone 3 when hovered, the icon
    16 px centred in tone 0 (on), tone 6 (hovered) or tone 7. */
void paintIconCell (juce::Graphics& g, juce::Rectangle<int> cell, const juce::String& icon, bool on, bool hovered);

/** The dark rounded panel behind a group of playfield controls: it covers the
    visible ones, grown by 3 px, and hides when none is. */
class GroupBackdrop : public juce::Component, public juce::ComponentListener
{
public:
    GroupBackdrop();
    ~GroupBackdrop() override;

    std::vector<juce::Component::SafePointer<juce::Component>> watched;
    std::function<void()> onBoundsChanged;

    /** Backs one more component and listens to it. */
    void watch (juce::Component& component);
    /** Fits the backdrop around the visible watched components. */
    void update();

    void paint (juce::Graphics&) override;
    void componentMovedOrResized (juce::Component&, bool, bool) override { update(); }
    void componentVisibilityChanged (juce::Component&) override { update(); }
};

/** A soft shadow that follows its target: it lives in the target's parent,
    right behind it, 24 px larger on every side, and shows while the target
    does. */
class ShadowUnder : public juce::Component, public juce::ComponentListener
{
public:
    explicit ShadowUnder (juce::Component& targetToFollow);
    ~ShadowUnder() override;

    juce::Component::SafePointer<juce::Component> target;

    void update();

    void paint (juce::Graphics&) override;
    void componentMovedOrResized (juce::Component&, bool, bool) override { update(); }
    void componentVisibilityChanged (juce::Component&) override { update(); }
    void componentParentHierarchyChanged (juce::Component&) override { update(); }
};
} // namespace klom::playfield_tools

/** Paints the four corners outside a rounded rectangle (corner 10) in tone 0,
    over its whole parent, so that the playfield under it looks rounded. */
class PlayfieldCorners : public juce::Component
{
public:
    PlayfieldCorners();

    void parentHierarchyChanged() override { fitParent(); }
    void parentSizeChanged() override { fitParent(); }
    void paint (juce::Graphics&) override;

private:
    void fitParent();
};

/** The full-size map toggle: "shrink" while on, "expand" while off. */
class MapSizeButton : public juce::Button
{
public:
    MapSizeButton();
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
};

/** The toggle of the gesture markers on the phone app; starts on and is
    struck through while off. */
class GesturePictoButton : public juce::Button
{
public:
    GesturePictoButton();
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    juce::String getTooltip() override;
};

/** The authoring grid's box in the edit overlay's lower left corner: grid on
    and off, finer, the step in percent, coarser; the wheel steps as well. */
class GridSizeBox : public juce::Component, public juce::TooltipClient
{
public:
    GridSizeBox();

    /** Called after every change of the step. */
    std::function<void()> onChange;

    juce::Rectangle<int> toggleCell, finerCell, textCell, coarserCell;

    /** The step's text as painted ("2.5", "OFF"). */
    static juce::String stepText();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    juce::String getTooltip() override;

private:
    void changed();
    std::optional<juce::Point<int>> hoverPoint;
};
