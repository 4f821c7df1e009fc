#pragma once

#include "plugin/editor/inspector/BlockNode.h"
#include "ui_toolkit/layout/Layout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

/** The scrolling tree of blocks in the middle of the inspector's main page:
    one strip per block with its card and head area at the left and a row of
    groups that scrolls sideways, each group a row of tiles. It lays out,
    paints and scrolls what the builders put in `blocks`, reports hover,
    presses, clicks, double clicks and popup clicks to the nodes' callbacks,
    shows their tooltips and animates blinks, level flashes, item turns and
    the highlight pulse. It knows nothing of instruments or pads. Message
    thread only. */
class BlockRows : public juce::Component,
                  public klomui::Measurable,
                  public juce::TooltipClient,
                  public juce::DragAndDropTarget,
                  public juce::FileDragAndDropTarget,
                  private juce::ScrollBar::Listener,
                  private juce::Timer
{
public:
    BlockRows();
    ~BlockRows() override;

    /** A node or item: block, group, tile, item; -1 where the path stops. */
    struct Path
    {
        int block = -1, group = -1, tile = -1, item = -1;

        bool operator== (const Path&) const = default;
    };

    struct GroupLayout
    {
        juce::Rectangle<int> bounds;
        /** The area given to the group's painter and items. */
        juce::Rectangle<int> inner;
        std::vector<juce::Rectangle<int>> tiles;
        std::vector<std::pair<juce::Rectangle<int>, juce::String>> captions;
        std::vector<bool> centred;
        /** The layer strip under a tile; empty when not shown. */
        juce::Rectangle<int> strip;
    };

    struct BlockGeometry
    {
        juce::Rectangle<int> bounds, card, cardArea, levelBar, viewport, hThumbTrack;
        std::vector<GroupLayout> groups;
        int contentWidth = 0;
        int scrollX = 0;
        /** The x of each insertion line among the slot groups, slot 0 first
            (empty without slots); read on every move of a drag. */
        std::vector<int> slotLines;
    };

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Point<int> getNaturalSize (klomui::SizeHint hint) override;
    juce::String getTooltip() override;
    /** The tooltip with the pointer at a point of the view. */
    juce::String tooltipAt (juce::Point<int> point);

    // Drops into the view (BlockRowsDrop.cpp).
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails& details) override { itemDragMove (details); }
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    bool isInterestedInFileDrag (const juce::StringArray&) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override { fileDragMove (files, x, y); }
    void fileDragMove (const juce::StringArray&, int, int) override;
    void fileDragExit (const juce::StringArray&) override;
    void filesDropped (const juce::StringArray&, int, int) override;

    //==============================================================================
    /** Replaces the tree: blinks, flashes, hover and press are forgotten. */
    void setBlocks (std::vector<BlockNode> newBlocks);

    /** The layout, rebuilt first when the tree, a sideways offset, the
        vertical offset or the width changed since it was built. */
    const std::vector<BlockGeometry>& rowGeometry();

    /** The node and item under a point of the view. */
    Path hitPath (juce::Point<int> point);

    /** The node a path leads to (its item ignored), or null. */
    const BlockNode* nodeAt (const Path& path) const;

    /** The highlighted block, or its highlighted group, within its rows; empty when none. */
    juce::Rectangle<int> selectionBounds();

    /** Records notes an instrument played: the groups and tiles that play one
        blink, and with flashBlock the instrument's level bar flashes. */
    void markPlayed (const juce::String& key, const int* notes, int count, bool flashBlock);

    /** Turns the block's spinning items once. */
    void blink (int block);

    /** Pulses a block (group -1) or one of its groups after the head; an empty key ends it. */
    void setHighlight (const juce::String& key, int group);

    /** Sets a block's sideways offset (clamped to its content). */
    void setBlockScroll (int block, int offset);

    /** Repaints only the animated rectangles, grown by 2 px. */
    void repaintAnimations();

    /** Starts the animation timer at 16 ms unless it runs. */
    void startAnimations();
    bool isAnimating() const { return isTimerRunning(); }
    /** One animation tick: repaint what moves, forget what ended, stop when nothing is left. */
    void animate();

    /** The vertical range from the content and the view's height. */
    void updateScrollRange();

    /** Sets the vertical offset (clamped) and repaints. */
    void setScrollY (int offset);

    /** Blink intensity at an elapsed time (0 at and after the end). */
    static float blinkIntensity (double elapsedMs);

    //==============================================================================
    std::function<void()> onNewEmptyInstrument;
    std::function<void (int, int)> onMoveBlock;
    std::function<void (int, int)> onCopyBlock;
    std::function<bool (juce::Point<int>)> isOverExternalTarget;
    std::function<void (bool)> onExternalTargetHover;
    std::function<void (int)> onDropOnExternalTarget;
    std::function<bool (const juce::var&)> acceptsDrop;
    std::function<void (const juce::var&, std::optional<juce::Colour>, bool)> onDragOverBlock;
    std::function<void (const juce::var&)> onDropFree;
    std::function<void (const juce::var&, int)> onDropBetween;
    std::function<juce::var (const juce::StringArray&)> describeFiles;
    std::function<bool (int, const juce::var&)> acceptsInsert;
    std::function<void (int, int, const juce::var&)> onInsert;
    std::function<bool()> isDropBlocked;

    std::vector<BlockNode> blocks;
    int scrollY = 0;
    juce::ScrollBar scrollBar{true};
    std::map<juce::String, int> hScroll;
    Path hoverPath;
    Path pressPath;
    bool moved = false;
    bool headerHover = false;
    bool headerPressed = false;

    struct ThumbDrag
    {
        int block = -1;
        int pressX = 0;
        int offsetAtPress = 0;
    };

    ThumbDrag thumbDrag;
    std::function<void()> pendingRelease;
    std::function<void (bool)> hoverItemHandler;
    std::map<std::tuple<int, int, int>, double> blinkTimes;
    std::map<int, double> spinTimes;
    std::map<int, double> flashTimes;
    juce::String highlightKey;
    int highlightGroup = -1;
    double highlightStart = 0.0;
    /** The tile whose layer strip shows (block, group, tile), set by the block drags. */
    std::tuple<int, int, int> stripTile{-1, -1, -1};

    //==============================================================================
    // Dragging a block to another place (Alt: a copy), dragging a node out,
    // and taking drags in (BlockRowsDrag.cpp, BlockRowsDrop.cpp).

    /** The window that shows a dragged block under the pointer; it takes no clicks. */
    class FloatingPicture : public juce::Component
    {
    public:
        FloatingPicture();
        ~FloatingPicture() override;
        void paint (juce::Graphics&) override;

        juce::Image image;
        /** Where the block picture lies in the window. */
        juce::Rectangle<float> frame;
        /** The image's size plus 32 each way (32 by 32 without an image). */
        juce::Point<int> naturalSize{32, 32};
    };

    /** While a block is dragged: the gap it would land in (0 before the first block), else -1. */
    int blockDropGap = -1;
    bool blockCopy = false;
    bool overExternal = false;
    bool outsidePanel = false;
    juce::Image blockSnapshot;
    /** The snapshot with the move badge and with the copy badge. */
    juce::Image blockImages[2];
    juce::Point<int> grabOffset;
    juce::Point<int> dragPosition;
    std::unique_ptr<FloatingPicture> floatingPicture;

    /** The node being dragged out of the view; block -1 when none. */
    Path dragSource;
    bool dragCopy = false;
    /** The dragged node's picture with the move, copy and replace badges. */
    juce::Image dragImages[3];
    int dragImageIndex = 0;
    bool dragImageHidden = false;
    juce::var outgoingDescription;

    /** What a drag over the view carries (void for files and with no drag over it). */
    juce::var hoverDescription;

    struct BlockReport
    {
        std::optional<juce::Colour> colour;
        bool onTile = false;

        bool operator== (const BlockReport&) const = default;
    };

    /** What onDragOverBlock last heard. */
    std::optional<BlockReport> overBlockReport;
    /** The node that would take the drop (item unused), outlined while hovering. */
    Path dropTarget;
    /** The gap between blocks where an accepted drop would make a new block, or -1. */
    int dropGap = -1;
    /** (block, slot) where the drop would be inserted, or (-1, -1). */
    std::pair<int, int> insertMark{-1, -1};
    bool overStrip = false;

    /** When set and true, a node dragged out of the view shows no picture (the playfield previews the drop). */
    std::function<bool()> hidesDragImage;

    /** The between-blocks gap for a drop at a point, or -1. */
    int gapAt (juce::Point<int> point);
    /** The gap for a dragged block: the first block whose centre lies below y, else the block count. */
    int blockGapAt (int y);
    /** Groups of a block that count as slots: neither head nor drop zone. */
    int slotCount (int block) const;
    /** The x of a slot's insertion line, or nothing. */
    std::optional<int> slotX (int block, int slot);
    /** (block, slot) where onInsert would take the description, or (-1, -1). */
    std::pair<int, int> insertionAt (const juce::var& description, juce::Point<int> point);
    /** The node that takes the description at a point (block -1: none). */
    Path acceptingPathAt (juce::Point<int> point, const juce::var& description, const Path& source);
    /** Chooses the tile that shows the layer strip and sets overStrip. */
    void updateStripTile (juce::Point<int> point, const std::function<bool (const BlockNode&)>& takes);
    void updateFloatingPicture();
    /** A picture with its badge: 0 move, 1 copy, 2 replace. */
    static juce::Image makeBadgeImage (const juce::Image& picture, int variant, juce::Colour colour);
    /** Ends a block drag without moving anything; the release is no click. */
    void cancelBlockDrag();
    /** A block drag or a node drag runs. */
    bool isDragging() const { return blockDropGap >= 0 || dragSource.block >= 0; }
    /** Times the tree was replaced. */
    int treeReplacements = 0;

    static constexpr int headerHeight = 20;
    static constexpr int scrollBarWidth = 8;
    static constexpr int blockGap = 12;
    static constexpr int groupHeight = 79;
    static constexpr double blinkMs = 1560.0;
    static constexpr double flashMs = 900.0;
    static constexpr double spinMs = 520.0;
    static constexpr double pulseMs = 900.0;

    /** Top of the first block: below the header strip when it shows. */
    int top0() const { return onNewEmptyInstrument ? 24 : 0; }
    /** The width left of the vertical scroll bar. */
    int usableWidth() const { return juce::jmax (8, getWidth()) - scrollBarWidth; }

    /** A group laid out at (x, y), with the index of its strip tile (-1 none). */
    static GroupLayout layOutGroup (const BlockNode& group, int x, int y, int stripTileIndex);

    /** The key a block's offset and pulse go by: its key, or its index as text. */
    juce::String keyOf (int block) const;

    /** The horizontal thumb of a block: x and width. */
    static std::pair<int, int> thumbOf (const BlockGeometry& geometry);

private:
    void timerCallback() override;
    void scrollBarMoved (juce::ScrollBar*, double newRangeStart) override;

    void setHover (const Path& path);
    /** The block-drag step of a drag beyond the threshold; false when no block drag applies. */
    bool dragBlock (const juce::MouseEvent& e);
    /** Starts dragging the pressed node out of the view (once per press). */
    void dragNodeOut (const juce::MouseEvent& e);
    /** Ends a block drag: moves, copies or throws the block out. */
    void releaseBlock();
    /** Clears the block drag's state (the first steps of a release). */
    void endBlockDrag();
    /** The timer's share of the drags: Escape, Alt, and the drag picture. */
    void dragTick();
    int dragBadgeIndex() const;
    /** The rectangle of a node, from the layout. */
    juce::Rectangle<int> nodeBounds (const Path& path);
    void setDropGap (int gap);
    void setInsertMark (std::pair<int, int> mark);
    void setDropTarget (const Path& path);
    void clearStripTile();
    void reportBlock (const juce::var& description, const BlockReport& report);
    /** acceptingPathAt for a hit already made. */
    Path acceptingPathOf (const Path& hit, const juce::var& description, const Path& source);
    /** updateStripTile for a hit already made; true when the strip tile changed (and with it the layout). */
    bool updateStripTileAt (juce::Point<int> point, const Path& hit,
                            const std::function<bool (const BlockNode&)>& predicate);
    /** The file-drag target: tile, group, or the block's first drop zone with onFilesDropped. */
    Path fileTargetAt (juce::Point<int> point);
    /** The strip rectangle of the strip tile, or empty. */
    juce::Rectangle<int> stripArea();

    /** The press that started the last node drag, so that it starts one only. */
    juce::Time lastDragPressTime;
    juce::Point<float> lastDragPressPosition{-1.0e9f, -1.0e9f};
    int contentHeight();
    void paintBlock (juce::Graphics& g, int b, const BlockGeometry& geometry);
    void paintGroup (juce::Graphics& g, int b, int gi, const BlockNode& group, const GroupLayout& layout);
    /** The tiles of a group that a drop on one of its tiles would change besides that tile. */
    std::vector<int> tilesDropAffects (int b, int gi);
    /** The group's outline: drop target, current, holding the current node, or plain. */
    juce::Colour groupFrameColour (int b, int gi, const BlockNode& group) const;
    /** Under the captions and tiles: the dashed outline, the blink, the group's painter and items. */
    void paintGroupGround (juce::Graphics& g, int b, int gi, const BlockNode& group, const GroupLayout& layout,
                           juce::Colour frame, double now);
    /** A plain group's shaded caption bands and the lines between its card column and tiles. */
    void paintCaptionBands (juce::Graphics& g, const BlockNode& group, const GroupLayout& layout);
    /** The captions over the tiles and the badge under the card column. */
    void paintGroupCaptions (juce::Graphics& g, const BlockNode& group, const GroupLayout& layout, bool special);
    /** One tile: its outline or plus, blink, painters, items, and the target, current and hover outlines. */
    void paintTile (juce::Graphics& g, const Path& path, const BlockNode& tile, juce::Rectangle<int> r, bool special,
                    const std::vector<int>& affected, double now);
    void paintItems (juce::Graphics& g, const BlockNode& node, juce::Rectangle<int> area, const Path& owner);
    /** The between-blocks line and the slot line of a drag. */
    void paintDropMarks (juce::Graphics& g);
    void paintLayerStrip (juce::Graphics& g, juce::Colour colour, juce::Rectangle<int> strip);
    Path hitGroup (int b, int gi, const GroupLayout& layout, juce::Point<int> p) const;

    std::vector<BlockGeometry> geometry;
    bool geometryValid = false;
    int geometryScrollY = 0;
    int geometryWidth = -1;
};
