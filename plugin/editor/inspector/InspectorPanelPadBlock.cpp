// One pad's group in the main page's tree: folded, a narrow column; open, a
// tile per gesture layer, the add-gesture tile and the axis tiles, or in the
// chokes view the pad's chokes grid. Handlers capture ids, never nodes of
// the tree, and end by rebuilding it.

#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/inspector/PoolPainters.h"

#include "plugin/editor/main/DragDescriptions.h"
#include "plugin/editor/main/EditOverlay.h"
#include "plugin/editor/main/InputState.h"
#include "plugin/editor/pad_sections/PadSectionTools.h"
#include "plugin/editor/slots/SlotChooserPanel.h"
#include "plugin/model/IDs.h"
#include "plugin/model/kit/CutLists.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/kit/PadRows.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/model/macros/Macros.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/WidgetComponent.h"
#include "ui_toolkit/prompts/Menu.h"

namespace
{
namespace TF = vq_touchfield::IDs;

constexpr int auditionTouchId = 3422;
const char* const audioExtensions = "wav;aif;aiff;flac;ogg;mp3;m4a";

bool isAudioFile (const juce::File& file)
{
    return file.existsAsFile() && juce::StringArray::fromTokens (audioExtensions, ";", {})
                                      .contains (file.getFileExtension().trimCharactersAtStart ("."), true);
}

juce::StringArray audioFilesOf (const juce::StringArray& paths)
{
    juce::StringArray kept;

    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path) && isAudioFile (juce::File (path)))
            kept.add (path);

    return kept;
}

/** The sample files a drag description names (none for other descriptions). */
juce::StringArray sampleFilesOf (const juce::var& description)
{
    return klom::drag::sampleFiles (description);
}

/** The family of a gesture: the touch alone, the four edges, the four shakes. */
int familyOf (int gesture) { return gesture == 0 ? 0 : (gesture <= 4 ? 1 : 2); }

bool padPlays (const juce::ValueTree& pad, int note)
{
    for (int g = 0; g < klom::pad_gesture_edit::gestures::count; ++g)
    {
        if (!klom::padGestureNode (pad, g).isValid())
            continue;

        const auto notes = klom::pad_gesture_edit::gestureNotes (pad, g);

        if (std::find (notes.begin(), notes.end(), note) != notes.end())
            return true;
    }

    return false;
}
} // namespace

//==============================================================================
std::vector<int> InspectorPanel::affectedTiles (const std::vector<std::pair<int, int>>& familyTiles, int self, int files)
{
    // The family's tiles in index order, rotated to start at the tile itself.
    std::vector<int> order;
    const auto at = std::find_if (familyTiles.begin(), familyTiles.end(), [self] (const auto& t) { return t.second == self; });

    if (at == familyTiles.end())
        return {};

    for (auto i = at; i != familyTiles.end(); ++i)
        order.push_back (i->second);

    for (auto i = familyTiles.begin(); i != at; ++i)
        order.push_back (i->second);

    std::vector<int> outlined;

    for (int i = 1; i < juce::jmin (files, (int)order.size()); ++i)
        outlined.push_back (order[(size_t)i]);

    return outlined;
}

BlockNode InspectorPanel::padBlock (const juce::String& id, juce::Colour colour, const juce::ValueTree& pad, int padNumber)
{
    const auto widgetId = (int)pad.getProperty (TF::widgetId, -1);
    const bool folded = unfoldedPads.count (widgetId) == 0;
    const auto name = pad.getProperty (klom::IDs::padName).toString();
    const auto padCopy = pad.createCopy();

    BlockNode group;
    group.colour = colour;
    group.badge = juce::String (padNumber);
    group.showsBadge = [this, id] { return chokesView && contextKind == Pad && contextId == id; };
    group.tooltip = instrumentName (id) + " - pad " + juce::String (padNumber) +
                    (name.isNotEmpty() ? " (" + name + ")" : juce::String());
    group.isCurrent = [this, widgetId] { return contextKind == Pad && contextPad == widgetId; };
    group.narrow = folded;
    group.blinks = chokesView && !folded;

    if (folded || chokesView)
        group.playsNote = [padCopy] (int note) { return padPlays (padCopy, note); };

    group.paint = [colour, folded] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        klom::pool_paint::padGlyph (g, folded ? juce::Point<int> (area.getX() - 3, area.getY() + 45)
                                              : juce::Point<int> (area.getX() - 6, area.getY() + 36),
                                    colour);
    };
    group.dragDescription = [id, widgetId]
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("padMove", true);
        object->setProperty ("soundSourceId", id);
        object->setProperty ("padId", widgetId);
        return juce::var (object);
    };
    group.acceptsDrop = [] (const juce::var& description)
    {
        const auto files = sampleFilesOf (description);
        return !files.isEmpty() && isAudioFile (juce::File (files[0]));
    };
    group.onDrop = [this, widgetId] (const juce::var& description) { chooseSampleSlot (widgetId, sampleFilesOf (description)); };
    group.onFilesDropped = [this, widgetId] (const juce::StringArray& paths)
    {
        if (const auto files = audioFilesOf (paths); !files.isEmpty())
            chooseSampleSlot (widgetId, files);
    };
    group.dropReplaces = [id] (const juce::var& description)
    {
        return (bool)description.getProperty ("padMove", false) &&
               description.getProperty ("soundSourceId", {}).toString() != id;
    };
    group.onPress = [this, widgetId] { auditionGesture (widgetId, true); };
    group.onRelease = [this, widgetId] { auditionGesture (widgetId, false); };
    group.onClick = [this, id, widgetId] { selectPadFromTree (id, widgetId); };
    group.onMenu = [this, id, widgetId]
    {
        selectPadFromTree (id, widgetId);
        showPadMenu (id, widgetId);
    };
    group.onSelect = [this, id, widgetId]
    {
        if (!(contextKind == Pad && contextPad == widgetId))
            selectPadFromTree (id, widgetId);
    };

    BlockItem fold;

    if (folded)
    {
        fold.bounds = [] (juce::Rectangle<int> area)
        { return juce::Rectangle<int> (area.getX() - 4, area.getY(), juce::jmax (0, area.getWidth() + 8), area.getHeight() / 2); };
        fold.paint = [] (juce::Graphics& g, juce::Rectangle<int> area, bool hovered)
        { klom::pool_paint::triangle (g, {area.getX() + 12.0f, area.getY() + 12.0f}, true, hovered); };
        fold.onClick = [this, widgetId]
        {
            unfoldedPads.insert (widgetId);
            poolSignature.clear();
            rebuildGlobalPool();
        };
        fold.tooltip = "Open this pad";
    }
    else
    {
        fold.bounds = [] (juce::Rectangle<int> area) { return juce::Rectangle<int> (area.getX() - 7, area.getY() - 9, 24, 39); };
        fold.paint = [] (juce::Graphics& g, juce::Rectangle<int> area, bool hovered)
        { klom::pool_paint::triangle (g, {area.getX() + 12.0f, area.getY() + 12.0f}, false, hovered); };
        fold.onClick = [this, widgetId]
        {
            if (unfoldedPads.erase (widgetId) == 0)
                unfoldedPads.insert (widgetId);

            poolSignature.clear();
            rebuildGlobalPool();
        };
        fold.tooltip = "Fold this pad";
    }

    group.items.push_back (std::move (fold));

    if (folded)
        return group;

    if (chokesView)
    {
        group.children.push_back (cutBlock (id, colour, pad, padNumber));
        return group;
    }

    // (gesture, index among the children) of each layer-0 tile.
    std::vector<std::pair<int, int>> firstLayers;

    for (int g = 0; g < klom::pad_gesture_edit::gestures::count; ++g)
    {
        if (!klom::padGestureNode (pad, g).isValid())
            continue;

        const auto notes = klom::pad_gesture_edit::gestureNotes (pad, g);

        for (int layer = 0; layer < juce::jmax (1, (int)notes.size()); ++layer)
        {
            auto tile = gestureBlock (id, colour, pad, padNumber, g, notes.empty(), layer);

            if (layer == 0 && notes.size() == 1 &&
                soundForSlot (id, widgetId, g, 0).getProperty (TF::samplePath).toString().isNotEmpty())
                offerSecondLayer (tile, id, widgetId, g);

            if (layer == 0)
                firstLayers.emplace_back (g, (int)group.children.size());

            group.children.push_back (std::move (tile));
        }
    }

    for (const auto& [gesture, index] : firstLayers)
    {
        std::vector<std::pair<int, int>> family;

        for (const auto& other : firstLayers)
            if (familyOf (other.first) == familyOf (gesture))
                family.push_back (other);

        group.children[(size_t)index].dropAffects = [family, self = index] (const juce::var& description)
        { return affectedTiles (family, self, (int)klom::drag::sampleFiles (description).size()); };
    }

    group.children.push_back (addGestureLeaf (id, colour, pad, padNumber));
    const auto source = soundSourceById (id);

    for (int axis = 0; axis < 2; ++axis)
    {
        const auto macros = axisMacros (source, pad, axis);

        if (!macros.empty())
        {
            const auto which = axis == 0 ? klom::pad_mapping::Axis::X : klom::pad_mapping::Axis::Y;
            group.children.push_back (
                axisBlock (id, colour, pad, padNumber, axis, klom::pad_mapping::mappingsOf (pad, which).empty(), macros));
        }
    }

    return group;
}

void InspectorPanel::offerSecondLayer (BlockNode& tile, const juce::String& id, int widgetId, int gesture)
{
    tile.acceptsLayerDrop = [] (const juce::var& description) { return !sampleFilesOf (description).isEmpty(); };
    tile.onLayerDrop = [this, widgetId] (const juce::var& description)
    { chooseSampleSlot (widgetId, sampleFilesOf (description)); };
    tile.onLayerFilesDropped = [this, widgetId] (const juce::StringArray& paths)
    {
        if (const auto files = audioFilesOf (paths); !files.isEmpty())
            chooseSampleSlot (widgetId, files);
    };
    juce::ignoreUnused (id, gesture);
}

BlockNode InspectorPanel::gestureBlock (const juce::String& id, juce::Colour colour, const juce::ValueTree& pad,
                                        int padNumber, int gesture, bool noNotes, int layer)
{
    static const char* const names[] = {"TOUCH", "LEFT", "RIGHT", "TOP", "BOTTOM", "SHAKE L", "SHAKE R", "SHAKE U", "SHAKE D"};
    const auto widgetId = (int)pad.getProperty (TF::widgetId, -1);
    const auto notes = klom::pad_gesture_edit::gestureNotes (pad, gesture);
    const auto note = layer < (int)notes.size() ? notes[(size_t)layer] : -1;

    BlockNode tile;
    tile.colour = colour;
    tile.caption = names[juce::jlimit (0, 8, gesture)];
    tile.subtitle = noNotes ? juce::String ("no sound") : soundLabel (soundSourceById (id), note);
    tile.stacked = layer > 0 ? 1 : 0;
    tile.tooltip = "Pad " + juce::String (padNumber) + ": " + tile.caption.toLowerCase() +
                   (layer > 0 ? ", layer " + juce::String (layer + 1) : juce::String());
    tile.isCurrent = [this, widgetId, gesture, layer]
    { return focusKind == 1 && focusPadId == widgetId && focusGesture == gesture && focusLayer == layer; };

    if (note >= 0)
        tile.playsNote = [note] (int played) { return played == note; };

    tile.onPress = [this, widgetId] { auditionGesture (widgetId, true); };
    tile.onRelease = [this, widgetId] { auditionGesture (widgetId, false); };

    // A slot carries its sound to another slot: swapped, moved, or copied with Alt.
    if (!noNotes)
        tile.dragDescription = [id, widgetId, gesture, layer]
        { return klom::drag::gestureSlotDescription (id, widgetId, gesture, layer); };

    tile.acceptsDrop = [] (const juce::var& description) { return klom::drag::isGestureSlot (description); };
    tile.onDrop = [this, id, widgetId, gesture, layer] (const juce::var& description)
    {
        const auto copy = klom::input::current().modifiers().isAltDown();
        dropSlotOnSlot (description, id, widgetId, gesture, layer, copy);
    };
    tile.onClick = [this, id, widgetId, gesture, layer]
    {
        selectPadFromTree (id, widgetId);
        focusKind = 1;
        focusPadId = widgetId;
        focusGesture = gesture;
        focusLayer = layer;
        blockRows.repaint();
    };
    return tile;
}

BlockNode InspectorPanel::addGestureLeaf (const juce::String& id, juce::Colour colour, const juce::ValueTree& pad,
                                          int padNumber)
{
    const auto widgetId = (int)pad.getProperty (TF::widgetId, -1);
    BlockNode tile;
    tile.width = 21;
    tile.dashed = true;
    tile.caption = " ";
    tile.colour = colour;
    tile.tooltip = "Pad " + juce::String (padNumber) + ": drop samples here to choose their gesture, or click to add a gesture";
    tile.paint = [] (juce::Graphics& g, juce::Rectangle<int> area) { klom::pool_paint::plus (g, area); };
    tile.onClick = [this, id, widgetId]
    {
        klom::gesture_samples::openSlotChooser (processor, getLookAndFeel(), menuPosition(), id, widgetId, nullptr,
                                                nullptr, 0);
    };
    tile.acceptsDrop = [] (const juce::var& description)
    {
        const auto files = sampleFilesOf (description);
        return !files.isEmpty() && isAudioFile (juce::File (files[0]));
    };
    tile.onDrop = [this, widgetId] (const juce::var& description) { chooseSampleSlot (widgetId, sampleFilesOf (description)); };
    tile.onFilesDropped = [this, widgetId] (const juce::StringArray& paths)
    {
        if (const auto files = audioFilesOf (paths); !files.isEmpty())
            chooseSampleSlot (widgetId, files);
    };
    return tile;
}

//==============================================================================
juce::Point<int> InspectorPanel::menuPosition() const
{
    auto p = juce::Desktop::getInstance().getMousePosition();
    const auto scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    return scale != 1.0f ? (p.toFloat() / scale).roundToInt() : p;
}

void InspectorPanel::auditionGesture (int widgetId, bool down)
{
    auto* widget = padWidget (widgetId);

    if (widget == nullptr)
        return;

    const auto centre = widget->getLocalBounds().getCentre().toFloat();

    if (down)
        widget->handleTouchDown (auditionTouchId, 1.0f, centre, juce::Time::getCurrentTime());
    else
        widget->handleTouchUp (auditionTouchId, centre, juce::Time::getCurrentTime());
}

void InspectorPanel::chooseSampleSlot (int widgetId, const juce::StringArray& paths)
{
    juce::Array<juce::File> files;

    for (const auto& path : paths)
        files.add (juce::File (path));

    if (files.isEmpty())
        return;

    klom::gesture_samples::chooseSlot (
        processor, getLookAndFeel(), menuPosition(), instrumentIdOfPad (widgetId), widgetId, files,
        [weak = juce::Component::SafePointer<InspectorPanel> (this)] (int, int)
        {
            if (weak != nullptr)
            {
                weak->poolSignature.clear();
                weak->rebuildGlobalPool();
            }
        },
        nullptr);
}

void InspectorPanel::showInstrumentChipMenu (const juce::String& id)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Open");
    menu.addItem (2, "Roll this one");
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetScreenArea ({menuPosition(), menuPosition()}),
                        [weak = juce::Component::SafePointer<InspectorPanel> (this), id] (int result)
                        {
                            if (weak == nullptr)
                                return;

                            if (result == 1)
                                weak->selectInstrument (id);
                            else if (result == 2)
                                weak->processor.rollSounds (id);
                        });
}

void InspectorPanel::showPadMenu (const juce::String&, int)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Duplicate");
    menu.addItem (2, "Delete");
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetScreenArea ({menuPosition(), menuPosition()}),
                        [weak = juce::Component::SafePointer<InspectorPanel> (this)] (int result)
                        {
                            if (weak == nullptr)
                                return;

                            if (result == 1)
                                weak->editOverlay.duplicateSelection();
                            else if (result == 2)
                                weak->editOverlay.deleteSelection();
                        });
}

void InspectorPanel::selectPadFromTree (const juce::String& id, int widgetId)
{
    clearFocus();
    treeFocusLevel = 2;
    openInstrumentId = id;
    openSoundNote = -1;

    if (widgetId >= 0)
        selectPadOnOverlay (id, widgetId);
}

void InspectorPanel::selectPadOnOverlay (const juce::String& id, int widgetId)
{
    ++editOverlay.programmaticSelectionDepth;
    editOverlay.selectionKind = EditOverlay::SelectionKind::Pad;
    editOverlay.instrumentId = id;
    editOverlay.padId = widgetId;
    editOverlay.padIds.clear();

    if (editOverlay.onSelectionChanged)
        editOverlay.onSelectionChanged();

    editOverlay.repaint();
    --editOverlay.programmaticSelectionDepth;
}
