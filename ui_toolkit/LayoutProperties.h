#pragma once

#include <juce_core/juce_core.h>

/** Names of the component properties by which the toolkit lays components out
    and styles them. A screen sets them on its components; the enclosing frame
    and the look read them. They live only in the components' property sets,
    never in a saved tree.

    Each constant is named after the part of its text that follows "klomui.".
*/
namespace klomui::detail
{
namespace id
{
    inline const juce::Identifier frame{"klomui.frame"};

    // Direction and flow
    inline const juce::Identifier isRow{"klomui.isRow"};
    inline const juce::Identifier wrap{"klomui.wrap"};
    inline const juce::Identifier stack{"klomui.stack"};

    // Spacing
    inline const juce::Identifier gapSlot{"klomui.gapSlot"};
    inline const juce::Identifier flush{"klomui.flush"};
    inline const juce::Identifier flushEdges{"klomui.flushEdges"};
    inline const juce::Identifier bleedEdges{"klomui.bleedEdges"};

    // Alignment
    inline const juce::Identifier alignAlong{"klomui.alignAlong"};
    inline const juce::Identifier alignAcross{"klomui.alignAcross"};

    // Order of the children in a frame
    inline const juce::Identifier order{"klomui.order"};
    inline const juce::Identifier nextOrder{"klomui.nextOrder"};
    inline const juce::Identifier placed{"klomui.placed"};

    // Size and its limits
    inline const juce::Identifier widthKind{"klomui.widthKind"};
    inline const juce::Identifier widthPx{"klomui.widthPx"};
    inline const juce::Identifier heightKind{"klomui.heightKind"};
    inline const juce::Identifier heightPx{"klomui.heightPx"};
    inline const juce::Identifier minWidth{"klomui.minWidth"};
    inline const juce::Identifier maxWidth{"klomui.maxWidth"};
    inline const juce::Identifier minHeight{"klomui.minHeight"};
    inline const juce::Identifier maxHeight{"klomui.maxHeight"};

    // Look
    inline const juce::Identifier role{"klomui.role"};
    inline const juce::Identifier textSize{"klomui.textSize"};
    inline const juce::Identifier chevron{"klomui.chevron"};
} // namespace id

inline const juce::Identifier skinProperty{"klomui.skin"};
} // namespace klomui::detail
