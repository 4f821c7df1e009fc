#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace vq_touchfield
{
/** The components a GL view shows over its picture, painted on the message
    thread into one image when one of them changes, instead of inside every
    frame (where painting them holds the message thread for the frame).

    It watches the view's children, and the children of the containers named
    to it, through a cached image of its own on each (which notes their
    repaints and paints them as usual), and their moves, sizes and visibility.
    A child whose repaint `isSilent` says shows nothing over the picture
    changes nothing. Children added later are watched as they come.

    Message thread only. */
class ComponentOverlay : private juce::ComponentListener
{
public:
    /** `view` is painted whole (its own paint, its children, paintOverChildren)
        at the size `viewportSize` gives; `containers` are children of the view
        whose own children are watched one by one. */
    ComponentOverlay (juce::Component& view, std::vector<juce::Component*> containers,
                      std::function<bool (juce::Component&)> isSilent);
    ~ComponentOverlay() override;

    /** Something shown changed that the watch cannot see (the view's own paint). */
    void markDirty() noexcept { dirty = true; }
    bool isDirty() const noexcept { return dirty; }

    /** Paints the picture again when something changed: the new picture, an
        invalid image when nothing is drawn over the view, or nullopt when
        nothing changed. `viewportSize` is the view's size in the GL view's pixels. */
    std::optional<juce::Image> paintIfDirty (juce::Rectangle<int> viewportSize);

    /** How many pictures were painted (for tests). */
    int getPaintCount() const noexcept { return paintCount; }

private:
    class RepaintWatch;

    void watchChildrenOf (juce::Component& parent);
    void watch (juce::Component& child, bool silent);
    void unwatch (juce::Component& child);
    void unwatchAll();
    bool isShownOver (const juce::Component& child) const;

    void componentMovedOrResized (juce::Component&, bool, bool) override { markDirty(); }
    void componentVisibilityChanged (juce::Component&) override { markDirty(); }
    void componentChildrenChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    juce::Component& view;
    std::vector<juce::Component*> containers;
    std::function<bool (juce::Component&)> isSilent;
    std::vector<juce::Component::SafePointer<juce::Component>> watched;
    bool dirty = true;
    int paintCount = 0;
};
} // namespace vq_touchfield
