#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** A hot spot inside a node of the block rows: a button or an icon placed in
    its owner's area (a block's card, a group's inner area or a tile). */
struct BlockItem
{
    /** The item's area from its owner's area; every item has one. */
    std::function<juce::Rectangle<int> (juce::Rectangle<int>)> bounds;
    std::function<void (juce::Graphics&, juce::Rectangle<int>, bool hovered)> paint;
    std::function<void()> onClick;
    juce::String tooltip;
    /** Turns once when its block is blinked. */
    bool spins = false;
    /** True when the pointer enters the item, false when it leaves. */
    std::function<void (bool)> onHover;
    /** When set, the tooltip instead of `tooltip`. */
    std::function<juce::String()> tooltipText;
};

/** One node of the block rows: a block (top level), a group (child of a
    block) or a tile (child of a group). A plain record, copied and moved as a
    value; what the view shows comes from these fields, what it does goes back
    through the callbacks, and an empty callback is never called. */
struct BlockNode
{
    BlockNode() = default;
    BlockNode (const BlockNode&) = default;
    BlockNode (BlockNode&&) = default;
    BlockNode& operator= (const BlockNode&) = default;
    BlockNode& operator= (BlockNode&&) = default;

    /** The sub-tree goes first, deepest and last child first. */
    ~BlockNode()
    {
        while (!children.empty())
            children.pop_back();
    }

    /** Tile width; 0 or less means 72. A tile captioned " " is always 24 wide. */
    int width = 0;
    /** Above 0: the tile sits under the previous tile of its group, sharing its column. */
    int stacked = 0;
    bool dashed = false;
    bool interactive = true;
    juce::String caption;
    juce::String subtitle;
    bool reserved = false;
    /** A group's short text, drawn in its left margin. */
    juce::String badge;
    std::function<bool()> showsBadge;
    bool centredCaption = false;
    /** A group drawn as a 27-px column without tiles. */
    bool narrow = false;
    /** On a block's first child: that group sits in the block's head area and does not scroll. */
    bool head = false;
    juce::String tooltip;
    juce::Colour colour;
    /** A block's identity across rebuilds; empty stands for its index. */
    juce::String key;
    bool blinks = false;
    std::function<bool (int)> playsNote;
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> paint;
    std::function<void (juce::Graphics&, juce::Rectangle<int>)> paintOver;
    std::function<bool()> isCurrent;
    std::function<void()> onPress;
    std::function<void()> onRelease;
    std::function<void()> onClick;
    std::function<void()> onMenu;
    std::function<juce::var()> dragDescription;
    std::function<bool (const juce::var&)> acceptsDrop;
    std::function<std::vector<int> (const juce::var&)> dropAffects;
    std::function<void (const juce::var&)> onDrop;
    std::function<void (const juce::StringArray&)> onFilesDropped;
    std::function<bool (const juce::var&)> acceptsLayerDrop;
    std::function<void (const juce::var&)> onLayerDrop;
    std::function<void (const juce::StringArray&)> onLayerFilesDropped;
    std::function<void()> onSelect;
    std::function<bool (const juce::var&)> dropReplaces;
    /** The group takes drops anywhere over its block's free area. */
    bool dropZone = false;
    std::function<void()> onDoubleClick;
    std::vector<BlockItem> items;
    std::vector<BlockNode> children;
};
