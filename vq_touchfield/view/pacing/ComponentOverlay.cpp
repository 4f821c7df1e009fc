#include "vq_touchfield/view/pacing/ComponentOverlay.h"

#include <algorithm>

namespace vq_touchfield
{
/** Sits in a watched child's cached-image slot: a repaint of the child or of
    anything inside it marks the overlay dirty and goes no further (the GL view
    above would otherwise draw a frame for it), and painting paints the child
    as it would paint without a cache. */
class ComponentOverlay::RepaintWatch : public juce::CachedComponentImage
{
public:
    RepaintWatch (ComponentOverlay& ownerToUse, juce::Component& childToUse, bool silentToUse)
        : owner (ownerToUse)
        , child (childToUse)
        , silent (silentToUse)
    {
    }

    void paint (juce::Graphics& g) override { child.paintEntireComponent (g, false); }

    bool invalidateAll() override { return noteRepaint(); }
    bool invalidate (const juce::Rectangle<int>&) override { return noteRepaint(); }
    void releaseResources() override {}

    ComponentOverlay& owner;

private:
    bool noteRepaint()
    {
        if (!silent)
            owner.markDirty();

        return false;
    }

    juce::Component& child;
    const bool silent;
};

ComponentOverlay::ComponentOverlay (juce::Component& viewToUse, std::vector<juce::Component*> containersToUse,
                                    std::function<bool (juce::Component&)> isSilentToUse)
    : view (viewToUse)
    , containers (std::move (containersToUse))
    , isSilent (std::move (isSilentToUse))
{
    view.addComponentListener (this);
    watchChildrenOf (view);
}

ComponentOverlay::~ComponentOverlay()
{
    unwatchAll();
    view.removeComponentListener (this);
}

void ComponentOverlay::watchChildrenOf (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        const auto isContainer = std::find (containers.begin(), containers.end(), child) != containers.end();

        // A container paints nothing of its own over the picture; its children
        // are watched one by one so that silent ones stay silent.
        watch (*child, isContainer || (isSilent != nullptr && isSilent (*child)));

        if (isContainer)
            watchChildrenOf (*child);
    }
}

void ComponentOverlay::watch (juce::Component& child, bool silent)
{
    const auto known = std::any_of (watched.begin(), watched.end(),
                                    [&] (const auto& pointer) { return pointer.getComponent() == &child; });

    if (known)
        return;

    // A child with a cache of its own (buffered to an image) keeps it.
    if (child.getCachedComponentImage() == nullptr)
        child.setCachedComponentImage (new RepaintWatch (*this, child, silent));

    child.addComponentListener (this);
    watched.emplace_back (&child);
}

void ComponentOverlay::unwatch (juce::Component& child)
{
    child.removeComponentListener (this);

    if (auto* watch = dynamic_cast<RepaintWatch*> (child.getCachedComponentImage());
        watch != nullptr && &watch->owner == this)
        child.setCachedComponentImage (nullptr);
}

void ComponentOverlay::unwatchAll()
{
    for (auto& pointer : watched)
        if (auto* child = pointer.getComponent())
            unwatch (*child);

    watched.clear();
}

bool ComponentOverlay::isShownOver (const juce::Component& child) const
{
    const auto* parent = child.getParentComponent();

    if (parent == &view)
        return true;

    return parent != nullptr && parent->getParentComponent() == &view &&
           std::find (containers.begin(), containers.end(), parent) != containers.end();
}

void ComponentOverlay::componentChildrenChanged (juce::Component&)
{
    // Children that left stop being watched; those that came start.
    std::vector<juce::Component::SafePointer<juce::Component>> kept;

    for (auto& pointer : watched)
    {
        auto* child = pointer.getComponent();

        if (child == nullptr)
            continue;

        if (isShownOver (*child))
            kept.push_back (pointer);
        else
            unwatch (*child);
    }

    watched.swap (kept);
    watchChildrenOf (view);
    markDirty();
}

void ComponentOverlay::componentBeingDeleted (juce::Component& component)
{
    component.removeComponentListener (this);
    markDirty();
}

std::optional<juce::Image> ComponentOverlay::paintIfDirty (juce::Rectangle<int> viewportSize)
{
    if (!dirty)
        return std::nullopt;

    dirty = false;

    if (viewportSize.isEmpty() || view.getWidth() <= 0 || view.getHeight() <= 0)
        return juce::Image();

    ++paintCount;
    juce::Image image (juce::Image::ARGB, viewportSize.getWidth(), viewportSize.getHeight(), true,
                       juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale ((float)viewportSize.getWidth() / (float)view.getWidth(),
                                                      (float)viewportSize.getHeight() / (float)view.getHeight()));
        view.paintEntireComponent (g, true);
    }

    // A picture with nothing on it is not drawn over the frames at all.
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < pixels.height; ++y)
    {
        const auto* row = pixels.getLinePointer (y);

        for (int x = 0; x < pixels.width; ++x)
            if (row[x * pixels.pixelStride + 3] != 0)
                return image;
    }

    return juce::Image();
}
} // namespace vq_touchfield
