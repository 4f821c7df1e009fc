// An instrument's own row in the main page's tree: its number, display name
// and pad thumbnail, the chokes fold, roll and silent-sound tiles, the
// instrument menu (duplicate, delete, restack) and the drops that move a pad
// in or put a dropped instrument file in its place. Also the sample prefetch
// and the silent-sound test that every rebuild of the tree runs.

#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/inspector/PadMap.h"
#include "plugin/model/library/InstrumentTypes.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/editor/drag/PadSectionTools.h"
#include "plugin/editor/drag/RegularFiles.h"
#include "plugin/editor/inspector/RowMarks.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/playfield/InputState.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/kit/SilentPads.h"
#include "plugin/model/library/PeakCache.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"

#include <unordered_set>

namespace
{
namespace TF = vq_touchfield::IDs;

/** How long the row painters reuse the display names before computing them again. */
constexpr double displayNamesLifetimeMs = 300.0;

/** The instrument file a drag carries, when it names an existing file that is not a folder. */
juce::File droppedInstrumentFile (const juce::var& description)
{
    const auto file = klom::drag::instrumentIdOf (description);
    return file != juce::File() && file.existsAsFile() ? file : juce::File();
}

} // namespace

//==============================================================================
BlockNode InspectorPanel::instrumentBlock (const juce::String& id, juce::Colour colour, int number)
{
    // Assembles the row as closures that run long after this method returns. They capture the
    // instrument's id and look up its tree, name and selection when called, while the number, the
    // silent flag and the fold state are fixed here until the next rebuild.
    BlockNode block;
    block.colour = colour;
    block.key = id;
    block.tooltip = instrumentName (id);
    // The test looks at files on disk, so it runs once per build and the result is captured, not
    // repeated at each paint.
    const bool silent = instrumentHasSilentSounds (id);

    block.paint = [this, id, number, silent] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        const int x = area.getX(), y = area.getY(), w = area.getWidth();
        int left = x + 7;
        int width = w - 14;

        if (chokesView)
        {
            // Keeps 28 pixels at the right for the fold triangle. A row 200 wide at x 0 gives left
            // 7 and width 165; one only 20 wide gives left -8 and width 0, so the width cannot
            // turn negative.
            left = juce::jmin (x + 7, x + w - 28);
            width = x + w - 28 - left;
        }

        if (silent)
        {
            // Stops the text 4 pixels before the warning tile, which starts 51 from the right
            // edge. In the 200 wide row, end is 145 and the width shrinks to 138.
            const int end = juce::jmin (left + width, x + w - 55);
            left = juce::jmin (left, end);
            width = end - left;
        }

        if (chokesView && contextKind == Instrument)
        {
            const auto font = klomui::font (4, true);
            const auto text = juce::String (number);
            // The number takes at most the width that is left, and the gap after it at most 7.
            // With 165 free and a number 12 wide, the step is 19 and the name keeps 146.
            const int shown = juce::jmin (width, (int)std::ceil (font.getStringWidthFloat (text)));
            g.setFont (font);
            g.setColour (klomui::tone (6));
            g.drawText (text, juce::Rectangle<int> (left, y + 5, shown, 15), juce::Justification::centredLeft, false);
            const int step = shown + juce::jmin (7, width - shown);
            left += step;
            width -= step;
        }

        g.setFont (klomui::font (3, false).withExtraKerningFactor (0.14f));
        g.setColour (klomui::tone (6));
        g.drawText (instrumentRowName (id), juce::Rectangle<int> (left, y + 5, juce::jmax (0, width), 15),
                    juce::Justification::centredLeft, true);

        // The map ends 35 from the right edge, 4 pixels short of the dice tile, and its width
        // bottoms out at 0 in a narrow row.
        klom::paintPadMap (g, {juce::jmin (x + 10, x + w - 35), y + 20, juce::jmax (w - 45, 0), 47},
                           soundSourceById (id), -1);
    };
    // The row also counts as current while one of its pads is the context, because contextId is
    // compared with the instrument's id in both cases.
    block.isCurrent = [this, id] { return (contextKind == Instrument || contextKind == Pad) && contextId == id; };
    block.onClick = [this, id] { selectInstrument (id); };
    block.onSelect = [this, id]
    {
        // Skips selecting again what is already selected, but still moves from a pad of this
        // instrument up to the instrument itself.
        if (!(contextKind == Instrument && contextId == id))
            selectInstrument (id);
    };
    block.onDoubleClick = [this, id]
    {
        // Folds the pads only when all of them are open; a mixed state opens the rest first. With
        // pad 3 open and pad 5 closed, one double-click opens both and the next closes both.
        const auto ids = padIdsOfInstrument (id);
        const bool allOpen =
            std::all_of (ids.begin(), ids.end(), [this] (int pad) { return unfoldedPads.count (pad) != 0; });

        for (const auto pad : ids)
        {
            if (allOpen)
                unfoldedPads.erase (pad);
            else
                unfoldedPads.insert (pad);
        }

        poolSignature.clear();
        rebuildGlobalPool();
    };
    block.onMenu = [this, id]
    {
        const auto at = menuPosition();
        showInstrumentChipMenu (id, {at.x, at.y, 1, 1});
    };
    block.acceptsDrop = [id] (const juce::var& description)
    {
        if (droppedInstrumentFile (description) != juce::File())
            return true;

        // A pad that already belongs to this instrument is refused, since the move would lead back
        // to where it started.
        return klom::drag::isPadMove (description) && description.getProperty ("soundSourceId", {}).toString() != id;
    };
    block.onDrop = [this, id] (const juce::var& description)
    {
        if (klom::drag::isPadMove (description))
        {
            // Alt is read at the moment of the drop, so pressing or releasing it during the drag
            // still counts.
            movePadToInstrument (description.getProperty ("soundSourceId", {}).toString(),
                                 (int)description.getProperty ("padId", -1), id,
                                 klom::input::current().modifiers().isAltDown());
            return;
        }

        // The file is looked at again because it may have vanished since the drag was accepted; in
        // that case the drop does nothing.
        if (const auto file = droppedInstrumentFile (description); file != juce::File())
            replaceInstrument (id, file);
    };

    if (chokesView)
    {
        const bool folded = foldedChokes.count (id) != 0;
        BlockItem fold;
        fold.bounds = [] (juce::Rectangle<int> area)
        { return juce::Rectangle<int> (area.getRight() - 24, area.getY() + 5, 14, 14); };
        fold.paint = [folded] (juce::Graphics& g, juce::Rectangle<int> area, bool hovered)
        { klom::pad_sections::paintFoldTriangle (g, area.toFloat().getCentre(), folded, hovered); };
        fold.onClick = [this, id]
        {
            // erase returns how many entries it removed, so 0 means the chokes were unfolded and
            // the id goes in. One lookup result decides both directions of the toggle.
            if (foldedChokes.erase (id) == 0)
                foldedChokes.insert (id);

            poolSignature.clear();
            rebuildGlobalPool();
        };
        fold.tooltip = folded ? "Show this instrument's chokes" : "Fold this instrument's chokes";
        block.items.push_back (std::move (fold));
    }

    BlockItem dice;
    dice.bounds = [] (juce::Rectangle<int> area)
    { return juce::Rectangle<int> (area.getRight() - 31, area.getY() + 39, 28, 28); };
    dice.paint = [] (juce::Graphics& g, juce::Rectangle<int> area, bool)
    { drawDie (g, juce::Colours::white, area.toFloat().withSizeKeepingCentre (16.0f, 16.0f)); };
    dice.spins = true;
    dice.onClick = [this, id]
    {
        // The row is found by key at the time of the click, because its index is not known while
        // the block is still being built.
        for (size_t b = 0; b < blockRows.blocks.size(); ++b)
            if (blockRows.blocks[b].key == id)
                blockRows.blink ((int)b);

        processor.rollSounds (id);
    };
    dice.tooltip = "Roll this one: another instrument of its type, in its place -- or only its sounds (the dropdown "
                   "beside the dice above decides)";
    block.items.push_back (std::move (dice));

    if (silent)
    {
        BlockItem warning;
        // Ends 35 from the right edge, clear of the fold triangle that starts at 24, so both can
        // show in the chokes view.
        warning.bounds = [] (juce::Rectangle<int> area)
        { return juce::Rectangle<int> (area.getRight() - 51, area.getY() + 4, 16, 16); };
        warning.paint = [] (juce::Graphics& g, juce::Rectangle<int> area, bool)
        {
            g.setColour (klomui::tone (6));
            drawIcon (g, "flatWave", area.toFloat().withSizeKeepingCentre (16.0f, 16.0f));
        };
        warning.onClick = [this, id] { selectInstrument (id); };
        warning.tooltip = "A sound of this instrument has no sample: the dice found none to give it, or its file is "
                          "gone. Its pads are darkened. Drop a sample on it to fill it.";
        block.items.push_back (std::move (warning));
    }

    return block;
}

juce::String InspectorPanel::instrumentRowName (const juce::String& instrumentId)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    // Names are made distinct against each other, so the whole pool is recomputed together.
    // Painting 20 rows in one quick pass does that work for the first row at most. In exchange, a
    // renamed instrument can be painted under its old name for up to 300 ms.
    if (now - displayNamesFilledMs > displayNamesLifetimeMs)
    {
        std::vector<klom::InstrumentNameEntry> entries;

        for (const auto& id : poolIds)
            entries.push_back ({instrumentName (id), soundSourceById (id).getProperty (TF::type).toString()});

        const auto names = klom::disambiguatedInstrumentNames (entries.data(), entries.data() + entries.size());
        displayNames.clear();

        // Relies on the names coming back in the order of the entries, which were filled from
        // poolIds in this same order.
        for (size_t i = 0; i < poolIds.size(); ++i)
            displayNames[poolIds[i]] = names[i];

        displayNamesFilledMs = now;
    }

    if (const auto found = displayNames.find (instrumentId); found != displayNames.end())
        return found->second.toUpperCase();

    // Reached for an id that was not in the pool when the names were last filled, such as an
    // instrument added moments ago. It gets its own name without the type, not yet told apart from
    // others of the same name.
    return klom::instrumentNameWithoutType (instrumentName (instrumentId),
                                            soundSourceById (instrumentId).getProperty (TF::type).toString())
        .toUpperCase();
}

//==============================================================================
void InspectorPanel::prefetchMapSamples()
{
    auto cache = klom::PeakCache::instance();

    // A kit's samples are shared by many sounds (and a map holds many kits of
    // the same files): each stored path is resolved, tested and handed to the
    // cache once per call, since every test is a file-system call.
    std::unordered_set<juce::String> seen;

    // A std::function rather than a plain lambda, because the walk has to call itself by name for
    // nested nodes.
    std::function<void (const juce::ValueTree&)> walk = [&] (const juce::ValueTree& node)
    {
        for (const auto& child : node)
        {
            // Other nodes are only passed through on the way down; a SOUND ends the descent, so
            // its own children are not visited.
            if (!child.hasType (TF::SOUND))
            {
                walk (child);
                continue;
            }

            const auto path = child.getProperty (TF::samplePath).toString();

            if (path.isEmpty() || !seen.insert (path).second)
                continue;

            // Asked once per path: the cache keeps what it computed for the panel's life, and
            // every rebuild would otherwise look at every file of the map again.
            if (prefetchedSamples.count (path) != 0)
                continue;

            // A FIFO or a device named by a peer's map is never handed to the loader.
            if (const auto file = processor.sampleFileOf (path); klom::isRegularFile (file))
            {
                cache->prefetch (file.getFullPathName());
                // Recorded only after the file passed the test. A path whose file is missing is
                // therefore tried again on the next call and picked up once the file exists, while
                // a prefetched one is not tested again.
                prefetchedSamples.insert (path);
            }
        }
    };

    walk (pluginNode());
}

bool InspectorPanel::instrumentHasSilentSounds (const juce::String& id) const
{
    // Only a direct KIT child is looked at, and an instrument without one counts as not silent.
    const auto kit = soundSourceById (id).getChildWithName (TF::KIT);

    if (!kit.isValid())
        return false;

    // An empty path fails before the disk is touched; a path that names a folder or a missing file
    // fails the second test.
    const klom::silent_pads::SampleTest playable = [this] (const juce::String& path)
    { return path.isNotEmpty() && klom::isRegularFile (processor.sampleFileOf (path)); };
    const auto spans = klom::silent_pads::spansOf (kit, playable);

    // One unplayable span is enough to mark the instrument, and a kit without spans gives false.
    return std::any_of (spans.begin(), spans.end(), [] (const auto& span) { return !span.playable; });
}

//==============================================================================
void InspectorPanel::showInstrumentChipMenu (const juce::String& instrumentId, juce::Rectangle<int> area)
{
    // Static so that the menu's callback, which can run after this method has returned, may still
    // read the names without capturing them.
    static const char* const stackNames[] = {"Bring to front", "Bring forward", "Send backward", "Send to back"};

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (1, "Duplicate");
    menu.addItem (2, "Delete");
    menu.addSeparator();

    // Ids 3 to 6 follow the order of stackNames, and the callback subtracts 3 to get back the
    // index. "Send backward" has id 5, hence index 2, which serves both as the undo name and as
    // the restack argument.
    for (int i = 0; i < 4; ++i)
        menu.addItem (3 + i, stackNames[i]);

    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetScreenArea (area),
                      [weak = juce::Component::SafePointer<InspectorPanel> (this), instrumentId] (int result)
                      {
                          // The panel may have been destroyed while the menu was open, which
                          // empties the weak pointer; 0 means the menu was dismissed without a
                          // choice.
                          if (weak == nullptr || result == 0)
                              return;

                          if (result == 1)
                              weak->duplicateInstrument (instrumentId);
                          else if (result == 2)
                              weak->deleteInstrument (instrumentId);
                          else if (result >= 3 && result <= 6)
                          {
                              auto& undo = weak->processor.undoManager;
                              undo.beginNewTransaction (stackNames[result - 3]);
                              weak->processor.restackInstrument (instrumentId, result - 3);
                              // Closes the step, so that the next edit is not added to the restack
                              // and undone along with it.
                              undo.beginNewTransaction();
                          }
                      });
}

void InspectorPanel::duplicateInstrument (const juce::String& instrumentId)
{
    const auto centre = klom::instrumentCentre (editOverlay.collectPads(), instrumentId);

    // The copy is placed relative to the original's centre, so without one there is nothing to do.
    if (!centre.has_value())
        return;

    // The copy travels through a file of this user's own data folder, made
    // under a random name that nobody else can write to or predict, and gone
    // when this scope ends whatever happens.
    const juce::TemporaryFile temporary (klom::userDataFolder().getChildFile ("klom-duplicate.instrument.xml"),
                                         juce::TemporaryFile::useHiddenFile);
    auto& undo = processor.undoManager;
    undo.beginNewTransaction ("Duplicate instrument");
    juce::String newId;

    // A failed export leaves newId empty, and the selection then stays as it is. The copy lands
    // slightly off the original: a centre of (0.40, 0.50) puts it at (0.45, 0.55).
    if (processor.exportInstrumentTree (instrumentId, temporary.getFile()))
        newId = processor.addInstrumentFromFile (temporary.getFile(), {centre->x + 0.05f, centre->y + 0.05f}, 1.0f,
                                                 0.0f, false);

    temporary.deleteTemporaryFile();
    undo.beginNewTransaction();

    if (newId.isNotEmpty())
        selectInstrument (newId);
}

void InspectorPanel::deleteInstrument (const juce::String& instrumentId)
{
    auto& undo = processor.undoManager;
    undo.beginNewTransaction ("Delete instrument");
    const bool removed = processor.removeInstrument (instrumentId);
    undo.beginNewTransaction();

    // Also true when one of the instrument's pads was the context, since contextId then holds the
    // same id. Deleting some other instrument leaves the selection alone.
    if (removed && contextId == instrumentId)
    {
        // A count rather than a flag, so that when such sections nest, leaving the inner one does
        // not end the outer one.
        ++editOverlay.programmaticSelectionDepth;
        editOverlay.clearSelection();
        editOverlay.repaint();
        --editOverlay.programmaticSelectionDepth;
    }
}

void InspectorPanel::replaceInstrument (const juce::String& instrumentId, const juce::File& file)
{
    // Puts the file's instrument at the old one's centre and hands it the old place in the order,
    // the output bus and the chokes in both directions. The work is done in one named transaction,
    // which is what lets a failed import be rolled back below.
    const auto centre = klom::instrumentCentre (editOverlay.collectPads(), instrumentId);

    if (instrumentId.isEmpty() || !centre.has_value())
        return;

    // Comes after the checks, so a replacement that is refused outright does not call the hook.
    if (holdLock)
        holdLock();

    auto& undo = processor.undoManager;
    undo.beginNewTransaction ("Replace instrument");

    const auto root = pluginNode();
    // Place, bus and chokes are read before the removal, because they are looked up by the old id,
    // which the removal takes out of the kit.
    const auto place = processor.instrumentOrder().indexOf (instrumentId);
    const auto bus = processor.instrumentOutputBus (instrumentId);
    const auto targets = processor.instrumentChokeTargets (soundSourceById (instrumentId));
    const auto chokers = processor.instrumentsChoking (root, instrumentId);

    processor.removeInstrument (instrumentId);
    const auto newId = processor.addInstrumentFromFile (file, {centre->x, centre->y}, 1.0f, 0.0f, false);

    if (newId.isEmpty())
    {
        // Nothing came in its place: the instrument comes back rather than staying deleted.
        // Its step goes with it: nothing is left to redo.
        undo.undoCurrentTransactionOnly();
        undo.beginNewTransaction();

        if (processor.userMessageHook)
            processor.userMessageHook ("Could not put " + file.getFileName() + " in its place");

        return;
    }

    // A place of -1 means the old instrument was not in the order, and the new one then stays
    // where adding it put it. If the old one was third, place is 2 and the new one moves there.
    if (place >= 0)
        processor.applyInstrumentOrder (newId, place);

    processor.setInstrumentOutputBus (newId, bus);

    // The argument order carries the direction: here the new instrument chokes the old one's
    // targets, and in the next loop the old one's chokers choke the new instrument.
    for (const auto& target : targets)
        processor.rewireInstrumentChokes (root, newId, target, true, &undo);

    for (const auto& choker : chokers)
        processor.rewireInstrumentChokes (root, choker, newId, true, &undo);

    // The step is closed before the selection changes, so whatever follows starts a transaction of
    // its own.
    undo.beginNewTransaction();
    selectInstrument (newId);
}
