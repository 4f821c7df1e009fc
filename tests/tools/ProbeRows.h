/*
 * Turns text commands into calls on a BlockRows component and answers with text. While the driver
 * has a window of its own, the row commands act on the rows in it; otherwise they act on the open
 * editor's inspector. A ROWS file becomes BlockNode trees whose callbacks append to one shared
 * list, which rowcalls reads and empties, so a script opens a file, sends pointer events and then
 * asks for the calls. Points and rectangles are in the coordinates of the shown window or editor,
 * not of the rows component.
 */
#pragma once

// The editor probe's view of block rows and of the inspector: a block-row
// tree read from a file, shown alone in a window of its own, or the
// inspector's own rows; their layout, hit test, calls, pixels and tooltips
// as text, and the inspector's selection context.

#include "ProbeEditorDriver.h"
#include "plugin/editor/inspector/BlockRows.h"
#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "ui_toolkit/look/Tones.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vq_probe
{
// The callbacks built for a file hold a pointer to this object, so it has to stay at one address
// while its window exists. The unique_ptr member and the declared destructor leave it neither
// copyable nor movable.
class RowsDriver
{
public:
    /** Answers one command, or an empty string when it is not one of these.
        The editor may be null while it is closed. */
    juce::String handle (PluginEditor* editor, EditorDriver& driver, const juce::StringArray& words,
                         const juce::String& rest)
    {
        const auto& command = words[0];

        if (command == "inspector")
            return editor != nullptr ? inspector (editor->mainLayer.inspector) : "VQ_ERROR the editor is not open";

        // Other commands get the empty answer here, before any check for shown rows, so they never
        // end in a rows error.
        if (!command.startsWith ("row"))
            return {};

        // Handled before the lookup of shown rows, because a file can be opened while the editor
        // is closed and no rows exist yet.
        if (command == "rows" && words.size() > 1)
            return rest == "-" ? closeWindow()
                               : openWindow (juce::File::getCurrentWorkingDirectory().getChildFile (rest));

        auto* rows = shownRows (editor);

        if (rows == nullptr)
            return "VQ_ERROR no rows shown";

        // The same preference as in shownRows, so that rows and frame belong together. Without a
        // window, rows can only have come from the editor, which is therefore not null here.
        auto& frame =
            window != nullptr ? static_cast<juce::Component&> (*window) : static_cast<juce::Component&> (*editor);
        // Missing words read as empty strings and so as 0. For rowmouse, whose first argument is
        // the kind of event, this point is not used and the coordinates are taken one word later.
        const juce::Point<float> at (words[1].getFloatValue(), words[2].getFloatValue());

        if (command == "rows")
            return describe (*rows, frame);

        if (command == "rowgeom")
            return geometry (*rows, frame, words);

        if (command == "rowhit")
        {
            // The point is converted from the frame to the rows before it is rounded, since
            // hitPath takes whole pixels of the rows component.
            const auto p = rows->hitPath (rows->getLocalPoint (&frame, at).roundToInt());
            return "VQ_PATH " + juce::String (p.block) + " " + juce::String (p.group) + " " + juce::String (p.tile) +
                   " " + juce::String (p.item);
        }

        if (command == "rowmouse")
            return driver.pointer (frame, words[1], {words[2].getFloatValue(), words[3].getFloatValue()});

        if (command == "rowcalls")
        {
            // Reading empties the list, so each answer holds just the calls since the last
            // reading, opening or closing. Two calls read as "select 0 1 -1;click 0 1 -1", none as
            // "-".
            const auto text = calls.isEmpty() ? juce::String ("-") : calls.joinIntoString (";");
            calls.clear();
            return "VQ_CALLS " + text;
        }

        if (command == "rowpixel")
        {
            const auto p = at.roundToInt();
            // At scale 1.0 one image pixel is one unit of the frame, so the command's point can
            // index the image directly.
            const auto image = frame.createComponentSnapshot (frame.getLocalBounds(), true, 1.0f);

            // Outside the image getPixelAt would give a transparent colour, which could not be
            // told from a real transparent pixel.
            if (!image.getBounds().contains (p))
                return "VQ_ERROR outside the window";

            return "VQ_PIXEL " + image.getPixelAt (p.x, p.y).toDisplayString (true).toUpperCase();
        }

        if (command == "rowtip")
        {
            // The pointer goes there first, so the rows have handled the move before they are
            // asked for the tooltip. Any answer of the driver other than VQ_OK is passed on in
            // place of a tooltip.
            if (const auto moved = driver.pointer (frame, "move", at); moved != "VQ_OK")
                return moved;

            return "VQ_TIP " + rows->tooltipAt (rows->getLocalPoint (&frame, at).roundToInt());
        }

        // A word that begins with "row" but matches nothing above is an error, not an empty
        // answer.
        return "VQ_ERROR unknown command " + command;
    }

    // Members are destroyed in reverse order, calls before window. Closing here takes the window
    // down while the list its callbacks write to still exists.
    ~RowsDriver() { closeWindow(); }

private:
    /** The window of its own: tone 0 behind the rows; drags start from it. */
    class RowsWindow : public juce::Component, public juce::DragAndDropContainer
    {
    public:
        RowsWindow() { addAndMakeVisible (rows); }
        void paint (juce::Graphics& g) override { g.fillAll (klomui::tone (0)); }
        void resized() override { rows.setBounds (getLocalBounds()); }

        BlockRows rows;
    };

    // Null means that the commands look at the editor's inspector.
    std::unique_ptr<RowsWindow> window;
    // Calls in the order they happened. Only rows loaded from a file record here; the inspector's
    // own rows do not.
    juce::StringArray calls;

    BlockRows* shownRows (PluginEditor* editor)
    {
        if (window != nullptr)
            return &window->rows;

        return editor != nullptr ? &editor->mainLayer.inspector.blockRows : nullptr;
    }

    // Also answers VQ_OK when no window is open. The list is cleared after the window is gone, so
    // nothing recorded during its destruction remains.
    juce::String closeWindow()
    {
        window.reset();
        calls.clear();
        return "VQ_OK";
    }

    static juce::String words (int b, int g, int t)
    {
        return juce::String (b) + " " + juce::String (g) + " " + juce::String (t);
    }

    /** A node of the file with its calls recorded as "<what> b g t". */
    BlockNode nodeFrom (const juce::XmlElement& e, int b, int g, int t)
    {
        // Missing attributes give 0, false or an empty string, except that a node is interactive
        // and opaque mid-grey unless the file says otherwise.
        BlockNode node;
        node.width = e.getIntAttribute ("width");
        node.stacked = e.getIntAttribute ("stacked");
        node.dashed = e.getBoolAttribute ("dashed");
        node.interactive = e.getBoolAttribute ("interactive", true);
        node.caption = e.getStringAttribute ("caption");
        node.badge = e.getStringAttribute ("badge");
        node.centredCaption = e.getBoolAttribute ("centredCaption");
        node.narrow = e.getBoolAttribute ("narrow");
        node.head = e.getBoolAttribute ("head");
        node.tooltip = e.getStringAttribute ("tooltip");
        node.colour = juce::Colour::fromString (e.getStringAttribute ("colour", "FF808080"));
        node.key = e.getStringAttribute ("key");
        node.blinks = e.getBoolAttribute ("blinks");
        node.dropZone = e.getBoolAttribute ("dropZone");

        // The place is fixed as text now and copied into each callback, so a recorded call names
        // the node's position in the file. The second tile of block 0's first group records
        // "select 0 0 1"; the block itself records "select 0 -1 -1".
        const auto where = words (b, g, t);
        // The pointer in what is kept, not its text, so record may be given string literals only.
        const auto record = [this, where] (const char* what)
        { return [this, what, where] { calls.add (what + (" " + where)); }; };
        node.onSelect = record ("select");
        node.onClick = record ("click");
        node.onMenu = record ("menu");
        node.onDoubleClick = record ("double");

        // Without the attribute dragDescription stays unset, rather than returning an empty text.
        if (const auto text = e.getStringAttribute ("drag"); text.isNotEmpty())
            node.dragDescription = [text] { return juce::var (text); };

        if (const auto prefix = e.getStringAttribute ("accepts"); prefix.isNotEmpty())
        {
            // Accepts only string descriptions that begin with the prefix: "pad" takes "pad 3" but
            // not "sound 3". An empty prefix would match every string, which is why the block is
            // skipped for it.
            node.acceptsDrop = [prefix] (const juce::var& d)
            { return d.isString() && d.toString().startsWith (prefix); };
            node.onDrop = [this, where] (const juce::var& d) { calls.add ("drop " + where + " " + d.toString()); };
        }

        // Press and release are recorded only on request, so other nodes leave both callbacks
        // unset.
        if (e.getBoolAttribute ("press"))
        {
            node.onPress = record ("press");
            node.onRelease = record ("release");
        }

        // Counts the child nodes only. ITEM elements are numbered on their own, so an item between
        // two tiles does not shift the second tile's index.
        int index = 0;

        for (auto* child : e.getChildIterator())
        {
            if (child->hasTagName ("ITEM"))
            {
                BlockItem item;
                const juce::Rectangle<int> offset (child->getIntAttribute ("x"), child->getIntAttribute ("y"),
                                                   child->getIntAttribute ("w"), child->getIntAttribute ("h"));
                // The file gives x and y relative to the owner, whose rectangle is known only
                // after layout. An item at 4, 2 in an owner at 10, 20 lands at 14, 22 with its
                // size unchanged.
                item.bounds = [offset] (juce::Rectangle<int> owner) { return offset + owner.getPosition(); };
                item.tooltip = child->getStringAttribute ("tooltip");
                // The size is read before the push_back below, so it is this item's own index: 0
                // for the first.
                item.onClick = [this, where, i = (int)node.items.size()]
                { calls.add ("item " + where + " " + juce::String (i)); };
                node.items.push_back (std::move (item));
                continue;
            }

            const auto i = index++;
            // The first unset index is filled. Below block 2 (2 -1 -1), child 1 becomes group 2 1
            // -1, and child 0 of that becomes tile 2 1 0.
            node.children.push_back (nodeFrom (*child, b, g < 0 ? i : g, g < 0 ? -1 : i));
        }

        return node;
    }

    juce::String openWindow (const juce::File& file)
    {
        // The file is parsed before anything is changed, so after an error the open window, its
        // rows and its recorded calls are as they were.
        const auto xml = juce::parseXML (file);

        if (xml == nullptr || !xml->hasTagName ("ROWS"))
            return "VQ_ERROR cannot read " + file.getFullPathName();

        std::vector<BlockNode> blocks;
        int b = 0;

        for (auto* block : xml->getChildWithTagNameIterator ("BLOCK"))
            blocks.push_back (nodeFrom (*block, b++, -1, -1));

        // A second file reuses the window; only the callbacks, size and blocks below are replaced.
        if (window == nullptr)
        {
            window = std::make_unique<RowsWindow>();
            window->setTopLeftPosition (0, 0);
            window->addToDesktop (0);
        }

        calls.clear();
        auto& rows = window->rows;
        const auto record = [this] (const char* what)
        {
            return [this, what] (int from, int to)
            { calls.add (juce::String (what) + " " + juce::String (from) + " " + juce::String (to)); };
        };
        const bool moves = xml->getBoolAttribute ("moves");
        // Both are assigned on every load, so a file without "moves" clears what an earlier one
        // set. The explicit std::function is needed because a lambda and nullptr have no common
        // type in a conditional.
        rows.onMoveBlock = moves ? std::function<void (int, int)> (record ("move")) : nullptr;
        rows.onCopyBlock = moves ? std::function<void (int, int)> (record ("copy")) : nullptr;
        window->setSize (xml->getIntAttribute ("width", 600), xml->getIntAttribute ("height", 400));
        window->setVisible (true);
        window->rows.setBlocks (std::move (blocks));
        // Lets the message loop run for 20 ms, so that work posted by the resize and the new
        // blocks can be done before the rows are described.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return describe (window->rows, *window);
    }

    // A line break in a caption or tooltip becomes a backslash and an n, which keeps the answer on
    // one line.
    static juce::String clean (const juce::String& text) { return text.replace ("\n", "\\n"); }

    // The tooltip function, where set, wins over the fixed text.
    static juce::String tipOf (const BlockItem& item) { return item.tooltipText ? item.tooltipText() : item.tooltip; }

    static juce::String entry (const BlockRows::Path& p, juce::Rectangle<int> area, const juce::String& caption,
                               const juce::String& tooltip)
    {
        return "\t" + juce::String (p.block) + "," + juce::String (p.group) + "," + juce::String (p.tile) + "," +
               juce::String (p.item) + "|" + juce::String (area.getX()) + "|" + juce::String (area.getY()) + "|" +
               juce::String (area.getWidth()) + "|" + juce::String (area.getHeight()) + "|" + clean (caption) + "|" +
               clean (tooltip);
    }

    // The first tab-separated field holds the natural height, the block keys and treeReplacements.
    // Then come entries in tree order, each node followed by its own items and then its children.
    static juce::String describe (BlockRows& rows, juce::Component& frame)
    {
        const auto& geometry = rows.rowGeometry();
        const auto inFrame = [&] (juce::Rectangle<int> r) { return frame.getLocalArea (&rows, r); };
        juce::StringArray keys;

        for (size_t b = 0; b < rows.blocks.size(); ++b)
            keys.add (rows.keyOf ((int)b));

        juce::String text = "VQ_ROWS " + juce::String (rows.getNaturalSize ({}).y) + " " +
                            (keys.isEmpty() ? juce::String ("-") : keys.joinIntoString ("|")) + " " +
                            juce::String (rows.treeReplacements);

        // Takes path by value, so setting the item index leaves the caller's path alone. The owner
        // differs by level: the card for a block, the inner area for a group, the tile itself for
        // a tile. An item without a bounds function is still listed, with an empty rectangle.
        const auto items = [&] (const BlockNode& node, BlockRows::Path path, juce::Rectangle<int> owner)
        {
            for (size_t i = 0; i < node.items.size(); ++i)
            {
                path.item = (int)i;
                const auto& item = node.items[i];
                text << entry (path, inFrame (item.bounds ? item.bounds (owner) : juce::Rectangle<int>()), {},
                               tipOf (item));
            }
        };

        // Tree and geometry are walked together and stop at the shorter one, here and on both
        // inner levels, so no index runs past either.
        for (size_t b = 0; b < rows.blocks.size() && b < geometry.size(); ++b)
        {
            const auto& block = rows.blocks[b];
            const auto& g = geometry[b];
            text << entry ({(int)b}, inFrame (g.bounds), block.caption, block.tooltip);
            items (block, {(int)b}, g.card);

            for (size_t gi = 0; gi < block.children.size() && gi < g.groups.size(); ++gi)
            {
                const auto& group = block.children[gi];
                const auto& layout = g.groups[gi];
                const BlockRows::Path groupPath{(int)b, (int)gi};
                text << entry (groupPath, inFrame (layout.bounds), group.caption, group.tooltip);
                items (group, groupPath, layout.inner);

                for (size_t t = 0; t < group.children.size() && t < layout.tiles.size(); ++t)
                {
                    const BlockRows::Path tilePath{(int)b, (int)gi, (int)t};
                    text << entry (tilePath, inFrame (layout.tiles[t]), group.children[t].caption,
                                   group.children[t].tooltip);
                    items (group.children[t], tilePath, layout.tiles[t]);
                }
            }
        }

        return text;
    }

    static juce::String rect (juce::Rectangle<int> r)
    {
        return "VQ_RECT " + juce::String (r.getX()) + " " + juce::String (r.getY()) + " " +
               juce::String (r.getWidth()) + " " + juce::String (r.getHeight());
    }

    // The words after the command narrow the part: "rowgeom 0" is block 0, "rowgeom 0 card" its
    // card, "rowgeom 0 1" its group 1 and "rowgeom 0 1 2" tile 2 in that group. Indices out of
    // range give VQ_NONE.
    static juce::String geometry (BlockRows& rows, juce::Component& frame, const juce::StringArray& words)
    {
        const auto& geometry = rows.rowGeometry();
        const auto b = words[1].getIntValue();
        const auto inFrame = [&] (juce::Rectangle<int> r) { return rect (frame.getLocalArea (&rows, r)); };

        if (words[1].isEmpty() || b < 0 || b >= (int)geometry.size())
            return "VQ_NONE";

        const auto& g = geometry[(size_t)b];
        const auto& part = words[2];

        if (part.isEmpty())
            return inFrame (g.bounds);

        if (part == "card")
            return inFrame (g.card);

        if (part == "area")
            return inFrame (g.cardArea);

        if (part == "level")
            return inFrame (g.levelBar);

        if (part == "viewport")
            return inFrame (g.viewport);

        const auto gi = part.getIntValue();

        // An unknown part name would read as 0 and pass for the first group, so only digits and
        // the minus sign are let through.
        if (!part.containsOnly ("-0123456789") || gi < 0 || gi >= (int)g.groups.size())
            return "VQ_NONE";

        if (words[3].isEmpty())
            return inFrame (g.groups[(size_t)gi].bounds);

        const auto t = words[3].getIntValue();
        const auto& tiles = g.groups[(size_t)gi].tiles;
        return t >= 0 && t < (int)tiles.size() ? inFrame (tiles[(size_t)t]) : "VQ_NONE";
    }

    static juce::String inspector (InspectorPanel& panel)
    {
        // A dash stands in for an empty text, so the fields after it keep their places when the
        // answer is split at spaces.
        const auto orDash = [] (const juce::String& s) { return s.isEmpty() ? juce::String ("-") : s; };
        return "VQ_INSPECTOR " + panel.shownBody() + " " + (panel.backBar.isVisible() ? "1" : "0") + " " +
               juce::String (panel.contextKind) + " " + orDash (panel.contextId) + " " +
               juce::String (panel.contextPad) + " " + orDash (panel.openInstrumentId) + " " +
               juce::String (panel.openSoundNote) + " " + juce::String (panel.openPad) + " " +
               juce::String (panel.coalescedRebuilds);
    }
};
} // namespace vq_probe
