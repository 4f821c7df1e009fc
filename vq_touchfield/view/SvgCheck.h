#pragma once

#include <juce_core/juce_core.h>

namespace vq_touchfield
{
/** Whether an SVG document from a peer may be handed to the framework's SVG
    parser. That parser trusts what it reads: a path command without its
    numbers makes it read past the end of the text, and coordinates that end
    far outside the int range reach float-to-int conversions with no defined
    result. So, before it sees the document:
    - every path's data is a sequence of commands, each with whole groups of
      its numbers (arc flags "0" or "1"), starting with a move;
    - every number anywhere in the attributes and style sheets is finite and
      at most maxSvgNumber in size;
    - every transform is a list of the known functions with their numbers;
    - and, following the transforms and view boxes down the tree, no
      coordinate can land further than maxSvgExtent from the origin.
    A document that fails is not drawn at all. */
class SvgCheck
{
public:
    static constexpr double maxSvgNumber = 1.0e5;
    static constexpr double maxSvgExtent = 1.0e8;

    static bool isDrawable (const juce::XmlElement& svg);

    /** The path data check alone; true for empty data. */
    static bool isValidPathData (const juce::String& pathData);
};
} // namespace vq_touchfield
