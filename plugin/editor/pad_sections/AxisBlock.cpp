// A pad's X and Y columns of macro numbers: which macros an axis offers, the
// column and its tiles, and the edits that map an axis onto a macro or take
// the mapping off again. Every edit is one named undo step; handlers capture
// ids and look the pad up again.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/pad_sections/ChokeTiles.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/AxisMacroMapping.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/macros/Macros.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

namespace
{
namespace AxisIds = vq_touchfield::IDs;

// 0 is X and any other number counts as Y. Code that writes 1 - axis for the opposite axis relies
// on the value being 0 or 1.
klom::pad_mapping::Axis axisOf (int axis)
{
    return axis == 0 ? klom::pad_mapping::Axis::X : klom::pad_mapping::Axis::Y;
}

juce::String axisName (int axis) { return axis == 0 ? "X" : "Y"; }
} // namespace

// Tiles are 16 px with a 3-px gap, hence the pitch of 19, and each row is centred by its own tile
// count. With 5 tiles there are 3 columns and 2 rows; index 4 lands in row 1, column 1, where
// inRow is 2, so that row is 19 * 2 - 3 = 35 px wide. Two tiles make one column of two rows.
juce::Rectangle<int> InspectorPanel::axisTileBounds (juce::Rectangle<int> area, int index, int count)
{
    const int columns = juce::jmax (1, (count + 1) / 2);
    const int rows = count < 2 ? 1 : 2;
    const int row = index / columns;
    const int col = index % columns;
    const int inRow = juce::jmin (count - row * columns, columns);
    const int left = area.getX() + area.getWidth() / 2 - (19 * inRow - 3) / 2 + 19 * col;
    const int top = area.getY() + area.getHeight() / 2 - (19 * rows - 3) / 2 + 19 * row;
    return {left, top, 16, 16};
}

bool InspectorPanel::axisMapsMacro (const juce::ValueTree& pad, int axis, int macro)
{
    for (const auto& send : klom::pad_mapping::mappingsOf (pad, axisOf (axis)))
        if (klom::pad_mapping::sendMacroNumber (send) == macro)
            return true;

    return false;
}

// A macro already on this axis is offered even if the source has no mappings for it, so its tile
// stays there to unmap it. Any other macro needs at least one mapping in the source and must not
// sit on the opposite axis. The result is in ascending order, which is also the tile order.
std::vector<int> InspectorPanel::axisMacros (const juce::ValueTree& source, const juce::ValueTree& pad, int axis) const
{
    std::vector<int> offered;

    for (int macro = 1; macro <= klom::macros::numMacros; ++macro)
        if (axisMapsMacro (pad, axis, macro) ||
            (!klom::macros::mappingsOf (source, macro).empty() && !axisMapsMacro (pad, 1 - axis, macro)))
            offered.push_back (macro);

    return offered;
}

BlockNode InspectorPanel::axisBlock (const juce::String& id, juce::Colour colour, const juce::ValueTree& pad,
                                     int padNumber, int axis, bool unmapped, const std::vector<int>& macros)
{
    const auto widgetId = (int)pad.getProperty (AxisIds::widgetId, -1);
    const int n = (int)macros.size();
    const auto name = axisName (axis);

    BlockNode block;
    block.caption = name;
    block.subtitle = "MAP";
    // The column count is the same (n + 1) / 2 that axisTileBounds uses, so the two must change
    // together. Five macros give 3 * 19 + 5 = 62 px; no macros still give the width of one column,
    // 24 px.
    block.width = juce::jmax (1, (n + 1) / 2) * 19 + 5;
    block.dashed = unmapped;
    block.colour = colour;
    block.tooltip = "Pad " + juce::String (padNumber) + " " + name + ": click a macro's number to map it onto " + name;
    block.isCurrent = [this, widgetId, axis] { return focusKind == 2 && focusPadId == widgetId && focusAxis == axis; };
    block.onClick = [this, id, widgetId, axis] { focusPadAxis (id, widgetId, axis); };
    // Only a drag that carries this block's own id is taken, because mapMacro writes the dropped
    // macro number against id, whichever instrument the number came from.
    block.acceptsDrop = [id] (const juce::var& description) {
        return klom::pad_mapping::isMacroDrag (description) && klom::pad_mapping::dragSoundSourceId (description) == id;
    };
    block.onDrop = [this, id, widgetId, axis] (const juce::var& description)
    { mapMacro (id, widgetId, axis, klom::pad_mapping::dragMacroId (description)); };

    for (int i = 0; i < n; ++i)
    {
        const int macro = macros[(size_t)i];
        BlockItem tile;
        tile.bounds = [i, n] (juce::Rectangle<int> area) { return axisTileBounds (area, i, n); };
        tile.paint = [this, widgetId, axis, macro, colour] (juce::Graphics& g, juce::Rectangle<int> area, bool hovered)
        {
            // The mapping is looked up at each paint by widget id, so the tile shows the pad's
            // state at that moment and not the one the block was built with.
            const bool mapped = axisMapsMacro (padNodeById (widgetId), axis, macro);
            klom::paintChokeTile (g, colour, juce::String (macro), area.toFloat(), mapped, hovered);
        };
        tile.onClick = [this, id, widgetId, axis, macro] { toggleAxisMacro (id, widgetId, axis, macro); };
        tile.tooltip = "Macro " + juce::String (macro) + ": click to map it onto " + name + " (again: unmap)";
        block.items.push_back (std::move (tile));
    }

    return block;
}

// Unmaps if one of the axis's sends carries the macro, and otherwise leaves the work to mapMacro,
// which makes its own checks.
void InspectorPanel::toggleAxisMacro (const juce::String& instrumentId, int padId, int axis, int macro)
{
    auto pad = padNodeById (padId);

    if (!pad.isValid())
        return;

    const auto mappings = klom::pad_mapping::mappingsOf (pad, axisOf (axis));

    for (const auto& mapping : mappings)
    {
        if (klom::pad_mapping::sendMacroNumber (mapping) != macro)
            continue;

        processor.editPadGestures (instrumentId, "Unmap macro",
                                   [&]
                                   {
                                       // The list was read before the edit, so a size of 1 means
                                       // the last mapping is going and the axis's properties on
                                       // TOUCH are cleared too. While others remain, only this
                                       // send is removed and the axis stays on.
                                       if (mappings.size() == 1)
                                           takeAxisOff (pad, axis, &processor.undoManager);
                                       else
                                           klom::pad_mapping::removeAxisSend (mapping, &processor.undoManager);
                                   });
        poolSignature.clear();
        rebuildGlobalPool();
        return;
    }

    mapMacro (instrumentId, padId, axis, macro);
}

void InspectorPanel::mapMacro (const juce::String& instrumentId, int padId, int axis, int macro)
{
    auto pad = padNodeById (padId);

    // A macro already on either axis is refused, so a pad never gets the same macro on both axes
    // from here, and dropping it a second time adds neither a second send nor an undo step.
    if (macro < 1 || macro > klom::macros::numMacros || !pad.isValid() || axisMapsMacro (pad, axis, macro) ||
        axisMapsMacro (pad, 1 - axis, macro))
        return;

    // The id goes into the send's address as it is: an id that is not a plain
    // token would send the macro elsewhere, so nothing is written for it.
    if (!klom::pad_mapping::isPlainToken (instrumentId))
        return;

    std::vector<int> notes;
    const auto kit = soundSourceById (instrumentId).getChildWithName (klom::SoundIDs::KIT);

    // Only the first SOUND of the kit counts, since the loop stops there. notes therefore holds
    // one entry, that sound's minNote or 0 if it has none, or stays empty when there is no kit or
    // no sound in it.
    for (const auto& sound : kit)
    {
        if (sound.hasType (klom::SoundIDs::SOUND))
        {
            notes.push_back ((int)sound.getProperty (klom::SoundIDs::minNote, 0));
            break;
        }
    }

    const auto plugin = pluginNode();
    processor.editPadGestures (instrumentId, "Map pad to macro",
                               [&]
                               {
                                   klom::pad_mapping::mapAxisToMacro (pad, plugin, instrumentId, axisOf (axis), macro,
                                                                      notes, &processor.undoManager);
                               });
    poolSignature.clear();
    rebuildGlobalPool();
}

// The order matters: the axis property and the sends go first, so that controllerInUse is asked
// about what is left. If something still uses the controller, its property stays. A pad without
// TOUCH loses just its sends. All removals go through the given undo manager and so belong to the
// caller's undo step.
void InspectorPanel::takeAxisOff (juce::ValueTree pad, int axis, juce::UndoManager* undoManager)
{
    auto touch = pad.getChildWithName (AxisIds::TOUCH);
    const auto& controller = axis == 0 ? AxisIds::ccx : AxisIds::ccy;

    if (touch.isValid())
        touch.removeProperty (klom::pad_mapping::axisProperty (controller), undoManager);

    for (auto& send : klom::pad_mapping::mappingsOf (pad, axisOf (axis)))
        klom::pad_mapping::removeAxisSend (send, undoManager);

    if (touch.isValid() && !klom::pad_mapping::controllerInUse (touch, controller, false))
        touch.removeProperty (controller, undoManager);
}
