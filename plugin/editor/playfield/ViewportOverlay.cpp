/*
 * Shows each listed device's frame over the playfield and turns mouse drags into new frames.
 * Frames are kept in map units; painting and hit tests convert them to pixels through viewRectOf,
 * and drags convert the mouse point back to map units. A press on the selected frame records a
 * mode, the frame and the point, and each later drag step is worked out from those three, so steps
 * do not build on one another. The result goes through writeFrame to the processor, whose session
 * map this class listens to for repaints.
 */
#include "plugin/editor/playfield/ViewportOverlay.h"

#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/playfield/InputState.h"
#include "plugin/model/placement/PlayfieldGrid.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/IDs.h"

#include <cmath>

namespace
{
namespace TF = vq_touchfield::IDs;

constexpr float handleHalf = 4.5f;
constexpr float outlineBand = 5.0f;
constexpr float smallestSide = 0.02f;

// The box is half-open: a point 4.5 px left of the corner counts, one 4.5 px right of it does not.
// handleHalf is half of the 9 px squares drawn by paintDevice, so change both together.
bool inHandle (juce::Point<float> corner, juce::Point<float> p)
{
    return p.x >= corner.x - handleHalf && p.x < corner.x + handleHalf && p.y >= corner.y - handleHalf &&
           p.y < corner.y + handleHalf;
}

/** 2 to 5 for the corner handle under the point (top-left, top-right,
    bottom-left, bottom-right), 1 elsewhere inside the rectangle, else 0. */
int handleAt (juce::Rectangle<float> r, juce::Point<float> p)
{
    // Corners come before the interior because each handle overlaps it. On a frame so small that
    // handles overlap each other, the first test wins, so top-left beats the rest.
    if (inHandle (r.getTopLeft(), p))
        return 2;
    if (inHandle (r.getTopRight(), p))
        return 3;
    if (inHandle (r.getBottomLeft(), p))
        return 4;
    if (inHandle (r.getBottomRight(), p))
        return 5;

    return r.contains (p) ? 1 : 0;
}

/** A frame without a stored place has no fill: only a band around its outline takes clicks. */
bool onOutlineBand (juce::Rectangle<float> r, juce::Point<float> p)
{
    // The jmax calls keep the inner box from turning inside out on small frames. A frame 6 px wide
    // at x = 0 gets inner left 5 and right max(5, 1) = 5, so no point is strictly inside and the
    // whole frame takes clicks.
    const auto inner = juce::Rectangle<float>::leftTopRightBottom (
        r.getX() + outlineBand, r.getY() + outlineBand, juce::jmax (r.getX() + outlineBand, r.getRight() - outlineBand),
        juce::jmax (r.getY() + outlineBand, r.getBottom() - outlineBand));
    const bool strictlyInside =
        p.x > inner.getX() && p.x < inner.getRight() && p.y > inner.getY() && p.y < inner.getBottom();

    // The band reaches 5 px to each side of the outline, so it also takes clicks just outside the
    // frame.
    return r.expanded (outlineBand).contains (p) && !strictlyInside;
}

// The step must not be zero, as it is the divisor; the mouse handlers ask for snapping only when
// the grid step they read is above zero. With step 0.1, 0.26 becomes 0.3.
float snapToGrid (float value, float step) { return std::round (value / step) * step; }

/** Keeps the frame's size and moves its centre to the centre of the grid span it covers. */
juce::Rectangle<float> centreOnGridSpan (juce::Rectangle<float> frame, float step)
{
    const auto centreOf = [step] (float position, float size)
    {
        // Both edges are snapped only to find the span's centre; the size stays. With step 0.1,
        // position 0.14 and size 0.3, the edges 0.14 and 0.44 snap to 0.1 and 0.4, the centre is
        // 0.25 and the new position 0.1.
        const auto lo = snapToGrid (position, step);
        auto hi = snapToGrid (position + size, step);

        // Both edges of a frame smaller than a step can round to the same line. The span then
        // becomes one whole cell, so the frame is centred in a cell and not on a grid line.
        if (hi <= lo)
            hi = lo + step;

        return (lo + hi) / 2.0f - size / 2.0f;
    };

    return frame.withPosition (centreOf (frame.getX(), frame.getWidth()), centreOf (frame.getY(), frame.getHeight()));
}

float roundToThousandth (float value) { return (float)(std::round ((double)value * 1000.0) / 1000.0); }

juce::Colour withAlphaScaled (juce::Colour colour, float a)
{
    // The product is limited before the cast because a value above 255 would wrap round in a byte.
    // An alpha of 200 scaled by 0.35 gives 70.
    return colour.withAlpha ((juce::uint8)juce::jlimit (0, 255, juce::roundToInt ((float)colour.getAlpha() * a)));
}

juce::uint8 alphaByte (float alpha)
{
    // Values at or beyond the ends are settled before rounding, so the cast only sees 0 to 255.
    // For example 0.07 gives 17.85, which rounds to 18.
    if (alpha <= 0.0f)
        return 0;

    return alpha >= 1.0f ? (juce::uint8)255 : (juce::uint8)juce::roundToInt (alpha * 255.0f);
}

/** The hand drawn above the selected frame: it can be grabbed and moved. */
juce::Path handGlyph()
{
    juce::Path hand;
    hand.addRoundedRectangle (3.5f, 7.0f, 9.5f, 7.5f, 3.0f);
    hand.addRoundedRectangle (3.6f, 4.8f, 2.0f, 6.5f, 1.0f);
    hand.addRoundedRectangle (6.1f, 2.4f, 2.0f, 8.8f, 1.0f);
    hand.addRoundedRectangle (8.6f, 1.8f, 2.0f, 9.4f, 1.0f);
    hand.addRoundedRectangle (11.1f, 3.6f, 2.0f, 7.4f, 1.0f);

    juce::Path thumb;
    thumb.addRoundedRectangle (0.0f, 0.0f, 2.1f, 6.0f, 1.0f);
    // The thumb is built upright at the origin, then turned by about 43 degrees counter-clockwise
    // and moved to (3.4, 11.2) at the side of the palm.
    hand.addPath (thumb, juce::AffineTransform (0.7317f, 0.6816f, 3.4f, -0.6816f, 0.7317f, 11.2f));
    return hand;
}

/** Dashes of 6 px and gaps of 4 px from the edge's start. */
void dashedEdge (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to)
{
    const auto length = from.getDistanceFrom (to);

    // Leaving here also keeps the division below from running with a length of zero.
    if (length < 0.1f)
        return;

    const auto direction = (to - from) / length;

    // The last dash is cut at the edge's end: an edge of 23 px gets dashes at 0 to 6, 10 to 16 and
    // 20 to 23.
    for (float at = 0.0f; at < length; at += 10.0f)
    {
        const auto a = from + direction * at;
        const auto b = from + direction * juce::jmin (length, at + 6.0f);
        g.drawLine (a.x, a.y, b.x, b.y, 1.5f);
    }
}
} // namespace

ViewportOverlay::ViewportOverlay (PluginProcessor& processorToUse, vq_touchfield::TouchField& field)
    : processor (processorToUse)
    , touchField (field)
{
    setVisible (true);
    setWantsKeyboardFocus (true);
    // A ValueTree listener also hears changes in the tree's descendants, so edits to single frames
    // arrive here without listening to each node.
    processor.getSessionMap().addListener (this);
}

// The tree holds a plain pointer to its listener, so it must be removed before the overlay goes.
// The processor therefore has to outlive the overlay.
ViewportOverlay::~ViewportOverlay() { processor.getSessionMap().removeListener (this); }

//==============================================================================
juce::ValueTree ViewportOverlay::viewportNodeOf (const juce::Uuid& device) const
{
    // An entry with an empty peerUuid parses to the null Uuid, so without this test a null device
    // could match it.
    if (device.isNull())
        return {};

    // Comparing parsed Uuids makes letter case and dashes in the stored text irrelevant. If two
    // entries carry the same id, the first one wins.
    for (const auto& frame : processor.getSessionMap().getChildWithName (TF::VIEWPORTS))
        if (frame.hasType (TF::VIEWPORT) && juce::Uuid (frame[TF::peerUuid].toString()) == device)
            return frame;

    return {};
}

juce::Rectangle<float> ViewportOverlay::defaultFrame (juce::Rectangle<float> padsBox, float aspect, float gridStep)
{
    // An aspect of zero or less counts as square, and the floor of 0.1 keeps the division below
    // from giving an extreme height.
    const auto a = juce::jmax (aspect > 0.0f ? aspect : 1.0f, 0.1f);
    const auto s = gridStep > 0.0f ? gridStep : 0.1f;
    const auto w = padsBox.getWidth() + 2.0f * s;
    const auto h = padsBox.getHeight() + 2.0f * s;

    float width, height;

    // The side that limits the fit gets the whole number of steps, and the other follows from the
    // aspect. A padded box of 0.8 by 0.5 with aspect 1.5 is limited by width: 0.8 / 1.5 = 0.533
    // covers 0.5. With aspect 2 it gives only 0.4, so the height stays 0.5 and the width becomes
    // 1.0.
    if (h <= w / a)
    {
        // The small subtraction stops float noise from adding a step: 8.00002 steps stay 8 and do
        // not round up to 9.
        width = std::ceil (w / s - 0.0001f) * s;
        height = width / a;
    }
    else
    {
        height = std::ceil (h / s - 0.0001f) * s;
        width = a * height;
    }

    return juce::Rectangle<float> (width, height).withCentre (padsBox.getCentre());
}

juce::Rectangle<float> ViewportOverlay::frameOf (const Device& device) const
{
    // Only the uuid of the argument is read, which is why the mouse handlers can pass a Device
    // with an empty name. A stored node that lacks a property falls back to position 0 or size 1
    // for it.
    if (const auto node = viewportNodeOf (device.uuid); node.isValid())
        return {(float)node.getProperty (TF::x, 0.0), (float)node.getProperty (TF::y, 0.0),
                (float)node.getProperty (TF::width, 1.0), (float)node.getProperty (TF::height, 1.0)};

    // A device the room does not list, or one that reports no screen size, is square.
    float aspect = 0.0f;

    for (const auto& connected : processor.connectedDevices())
        if (connected.uuid == device.uuid)
        {
            aspect = connected.aspect;
            break;
        }

    // The default is worked out again on each call, so it follows the pads' bounds and the grid
    // step until a frame is stored.
    return defaultFrame (processor.mapPadsBounds(), aspect, klom::playfield::gridStep.load());
}

juce::Rectangle<float> ViewportOverlay::viewRectOf (juce::Rectangle<float> frame) const
{
    const auto a = touchField.mapToView (frame.getTopLeft());
    const auto b = touchField.mapToView (frame.getBottomRight());
    return juce::Rectangle<float> (a, b);
}

// The pointer leads into the devices vector and is good only until that list is replaced or
// resized.
const ViewportOverlay::Device* ViewportOverlay::listed (const juce::Uuid& uuid) const
{
    for (const auto& device : devices)
        if (device.uuid == uuid)
            return &device;

    return nullptr;
}

void ViewportOverlay::writeFrame (bool commit, juce::Rectangle<float> frame)
{
    if (selectedDevice.isNull())
        return;

    // Drag steps keep their full precision; only the final write on mouse release is rounded.
    if (commit)
        frame = {roundToThousandth (frame.getX()), roundToThousandth (frame.getY()),
                 roundToThousandth (frame.getWidth()), roundToThousandth (frame.getHeight())};

    const auto* entry = listed (selectedDevice);
    juce::String name;

    // A stored frame keeps its stored name.
    if (!viewportNodeOf (selectedDevice).isValid())
        name = entry != nullptr && entry->name.isNotEmpty() ? entry->name : juce::String ("Device");

    // A device that is selected but no longer listed is passed on with an empty name and as not
    // connected.
    PluginProcessor::DeviceInfo device;
    device.uuid = selectedDevice;
    device.name = entry != nullptr ? entry->name : juce::String();
    device.connected = entry != nullptr && entry->online;

    processor.updateDeviceViewport (device, name, false, {frame.getX(), frame.getY()},
                                    {frame.getWidth(), frame.getHeight()});
}

//==============================================================================
bool ViewportOverlay::hitTest (int x, int y)
{
    // A false result lets the mouse reach what lies below, so an item being dragged can find its
    // drop target under this layer.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
        container != nullptr && container->isDragAndDropActive())
        return false;

    if (!devicesOpen || !unlocked())
        return false;

    // Space and the middle button pan the map underneath.
    if (klom::input::spaceDown() || klom::input::current().modifiers().isMiddleButtonDown())
        return false;

    return !isPointCovered || !isPointCovered ({x, y});
}

void ViewportOverlay::mouseMove (const juce::MouseEvent& event)
{
    auto cursor = juce::MouseCursor::NormalCursor;

    // Only mode 1, the inside of the frame, shows the hand; the corner handles keep the normal
    // cursor.
    if (devicesOpen && !selectedDevice.isNull())
        if (handleAt (viewRectOf (frameOf (Device{selectedDevice, {}, false})), event.position) == 1)
            cursor = juce::MouseCursor::DraggingHandCursor;

    setMouseCursor (cursor);
}

void ViewportOverlay::mouseDown (const juce::MouseEvent& event)
{
    grabKeyboardFocus();

    // The selected frame is tried before the list, so it can be dragged even where another frame
    // lies over it. Its handles also reach slightly outside the frame.
    if (!selectedDevice.isNull())
    {
        const auto frame = frameOf (Device{selectedDevice, {}, false});

        if (const auto mode = handleAt (viewRectOf (frame), event.position); mode != 0)
        {
            dragMode = mode;
            dragStartFrame = frame;
            dragStartPoint = touchField.viewToMap (event.position);
            dragging = true;
            return;
        }
    }

    // The list is walked backwards because paint draws it forwards: the frame drawn last lies on
    // top and must take the click first.
    for (auto it = devices.rbegin(); it != devices.rend(); ++it)
    {
        const auto r = viewRectOf (frameOf (*it));
        const bool hit =
            viewportNodeOf (it->uuid).isValid() ? r.contains (event.position) : onOutlineBand (r, event.position);

        if (!hit)
            continue;

        // A click selects; only a press on the selected frame drags it.
        if (!it->uuid.isNull())
        {
            // The id is copied before the callback runs, since the callback may replace the
            // devices list and leave the iterator dangling. Nothing after it uses the iterator.
            const auto uuid = it->uuid;
            selectedDevice = uuid;

            if (onDeviceSelected)
                onDeviceSelected (uuid);

            repaint();
        }

        return;
    }
}

juce::Rectangle<float> ViewportOverlay::frameAt (juce::Point<float> p, bool snap) const
{
    const auto g = klom::playfield::gridStep.load();

    if (dragMode == 1)
    {
        // The whole distance since the press is added to the starting frame, so a snapped step
        // does not affect the next one.
        const auto moved = dragStartFrame + (p - dragStartPoint);
        return snap ? centreOnGridSpan (moved, g) : moved;
    }

    if (snap)
        p = {snapToGrid (p.x, g), snapToGrid (p.y, g)};

    const auto& start = dragStartFrame;
    // The corner opposite the dragged one stays fixed, and the size is measured from it.
    const auto anchor = dragMode == 2   ? start.getBottomRight()
                        : dragMode == 3 ? start.getBottomLeft()
                        : dragMode == 4 ? start.getTopRight()
                                        : start.getTopLeft();

    auto width = juce::jmax (smallestSide, std::abs (p.x - anchor.x));
    auto height = juce::jmax (smallestSide, std::abs (p.y - anchor.y));

    // The frame keeps the proportions it had when the drag began, growing to the larger side.
    if (start.getWidth() > 0.0f && start.getHeight() > 0.0f)
    {
        // With a starting frame of 0.4 by 0.2 the ratio is 2. A pointer 0.6 by 0.2 from the anchor
        // gives h = 0.3, so the frame is 0.6 by 0.3. A pointer 0.5 by 0.4 away gives h = 0.25, so
        // the width grows to 0.8 instead.
        const auto r = start.getWidth() / start.getHeight();

        if (const auto h = width / r; h > height)
            height = h;
        else
            width = r * height;
    }

    // The frame lies on the pointer's side of the anchor, so dragging a corner past the anchor
    // flips the frame over. With the anchor at x = 0.5, the pointer at 0.3 and a width of 0.2, x
    // becomes 0.3.
    return {anchor.x <= p.x ? anchor.x : anchor.x - width, anchor.y <= p.y ? anchor.y : anchor.y - height, width,
            height};
}

void ViewportOverlay::mouseDrag (const juce::MouseEvent& event)
{
    // A press that only selected a frame leaves dragging false, so moving on with the button held
    // does nothing.
    if (!dragging)
        return;

    // Alt is read at each step, so snapping can be switched off and on during one drag.
    const bool snap = klom::playfield::gridStep.load() > 0.0f && !event.mods.isAltDown();
    writeFrame (false, frameAt (touchField.viewToMap (event.position), snap));
    repaint();
}

void ViewportOverlay::mouseUp (const juce::MouseEvent& event)
{
    if (!dragging)
        return;

    const auto g = klom::playfield::gridStep.load();
    const bool snap = g > 0.0f && !event.mods.isAltDown();
    auto frame = frameAt (touchField.viewToMap (event.position), snap);

    // A move was already centred in frameAt. A resize is centred only on release, because keeping
    // the proportions can leave one side off the grid; until then the anchor corner stays still.
    if (snap && dragMode != 1)
        frame = centreOnGridSpan (frame, g);

    // This must come after frameAt, which needs dragMode, and before the flags are cleared, so
    // that the property changes it causes are still treated as part of the drag.
    writeFrame (true, frame);
    dragging = false;
    dragMode = 0;
    repaint();
}

void ViewportOverlay::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // The base class hands the wheel on to the parent component.
    if (unlocked())
        juce::Component::mouseWheelMove (event, wheel);
}

//==============================================================================
void ViewportOverlay::paint (juce::Graphics& g)
{
    if (!unlocked())
        return;

    clipToMapCorners (g, getWidth(), getHeight());

    if (getCoveredAreas)
        for (const auto& area : getCoveredAreas())
            g.excludeClipRegion (area);

    // Frames are at full strength only while the screen is open with a device selected; otherwise
    // they all fade to 0.35.
    const auto base = devicesOpen && !selectedDevice.isNull() ? 1.0f : 0.35f;

    for (const auto& device : devices)
        paintDevice (g, device, base);
}

void ViewportOverlay::paintDevice (juce::Graphics& g, const Device& device, float base)
{
    const bool selected = devicesOpen && device.uuid == selectedDevice;
    const auto a = device.online || selected ? base : 0.35f;
    const auto r = viewRectOf (frameOf (device));

    // Only a stored frame is filled, which matches mouseDown: a filled frame takes clicks
    // anywhere, an unfilled one only near its outline.
    if (viewportNodeOf (device.uuid).isValid())
    {
        g.setColour (juce::Colours::white.withAlpha (alphaByte ((selected ? 0.07f : 0.03f) * a)));
        g.fillRect (r);
    }

    g.setColour (withAlphaScaled (klomui::tone (selected ? 6 : 8), a));

    if (selected)
    {
        g.drawRect (r, 1.5f);
        g.setColour (klomui::tone (6));

        for (const auto corner : {r.getTopLeft(), r.getTopRight(), r.getBottomLeft(), r.getBottomRight()})
            g.fillRect (juce::Rectangle<float> (9.0f, 9.0f).withCentre (corner));

        g.fillPath (handGlyph(), juce::AffineTransform::scale (0.875f).translated (r.getX() + 4.0f, r.getY() - 17.0f));
    }
    else
    {
        // Each edge starts its own dash pattern, so a dash begins at every corner.
        dashedEdge (g, r.getTopLeft(), r.getTopRight());
        dashedEdge (g, r.getTopRight(), r.getBottomRight());
        dashedEdge (g, r.getBottomRight(), r.getBottomLeft());
        dashedEdge (g, r.getBottomLeft(), r.getTopLeft());
    }

    auto label = device.name;

    if (!device.online)
        label << " (offline)";

    g.setFont (klomui::font (3, false));
    g.setColour (selected ? klomui::tone (6) : withAlphaScaled (klomui::tone (7), a));
    // The selected frame's label goes inside, because the hand takes the space above. The width is
    // twice the frame's, at least 40 px, so a name may run past a narrow frame before it is cut
    // with an ellipsis.
    g.drawText (label,
                juce::Rectangle<float> (r.getX() + 4.0f, selected ? r.getY() + 2.0f : r.getY() - 18.0f,
                                        juce::jmax (40.0f, 2.0f * r.getWidth()), 16.0f),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void ViewportOverlay::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // During a drag mouseDrag repaints by itself after each write, so the changes that the write
    // causes need no second request.
    if (!dragging && isVisible())
        repaint();
}

void ViewportOverlay::valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&)
{
    if (isVisible())
        repaint();
}

void ViewportOverlay::valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int)
{
    // When a stored frame is removed, the next paint falls back to the device's default frame.
    if (isVisible())
        repaint();
}
