#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

/** The toolkit's layout engine. A component becomes a frame through its
    "klomui.frame" property and lays out the children placed in it as a row, a
    column, a wrapping row or a stack; every setting lives in the components'
    own properties (see LayoutProperties.h), so any JUCE component can take
    part. Nothing is cached: every call reads the properties again. Message
    thread only. */
namespace klomui
{
namespace tokens
{
    /** The spacing scale, indexed by "klomui.gapSlot". Not ascending: 6 and 12
        were added after the first four. */
    inline constexpr std::array<int, 6> gaps{2, 4, 8, 16, 6, 12};
} // namespace tokens

/** A width or height request. */
struct Size
{
    enum Kind : int
    {
        fixedKind = 0,   // exactly px pixels
        naturalKind = 1, // what the component measures
        fillKind = 2,    // a share of the free length along the main axis, the whole extent across
    };

    int kind = fillKind;
    int px = 0;

    static Size fixed (int pixels) { return {fixedKind, pixels}; }
    static Size natural() { return {naturalKind, 0}; }
    static Size fill() { return {fillKind, 0}; }
};

/** The space offered to a component being measured; -1 is unbounded. */
struct SizeHint
{
    int width = -1;
    int height = -1;
};

/** Components that know their natural size. */
class Measurable
{
public:
    virtual ~Measurable() = default;
    virtual juce::Point<int> getNaturalSize (SizeHint hint) = 0;
};

/** The handle `place` returns, to chain the child's size requests. */
struct Placed
{
    juce::Component* child = nullptr;

    Placed width (Size size) const;
    Placed height (Size size) const;
};

/** The handle `column` returns, to chain `align`. */
struct FrameRef
{
    juce::Component* frame = nullptr;
};

/** A frame's settings as read from its properties. */
struct FrameSpec
{
    bool isRow = false;
    bool wrap = false;
    bool stack = false;
    int gap = 0;
    juce::BorderSize<int> padding;
    int alignAlong = 0;
    int alignAcross = 0;
};

/** Makes the child visible, adds it to the frame if needed and gives it the
    next order number; sizes requested before survive. */
Placed place (juce::Component& frame, juce::Component& child);

/** Marks a component as a frame laid out as a column, unless it already is a
    frame (a row stays a row). */
FrameRef column (juce::Component& component);

FrameRef align (FrameRef frame, int along, int across);

/** Lays out the placed children of a frame and then each of them in turn; does
    nothing to a component that is not a frame. */
void layout (juce::Component& component);

juce::Point<int> naturalSize (juce::Component& component, SizeHint hint);
juce::Point<int> frameNaturalSize (juce::Component& frame, SizeHint hint);

FrameSpec readFrameSpec (const juce::Component& frame);
std::vector<juce::Component*> placedChildren (const juce::Component& frame);
Size readSize (const juce::Component& component, const juce::Identifier& kindKey, const juce::Identifier& pxKey);

struct WrappedRows
{
    std::vector<juce::Rectangle<int>> bounds; // one per placed child, relative to the inner box
    int totalHeight = 0;
};

WrappedRows wrapRows (const juce::Component& frame, const FrameSpec& spec, int innerWidth);
} // namespace klomui
