// Drops on the playfield: sample files, sounds, instrument files and the
// further kinds the inspector takes, and the hover feedback they show.

#include "plugin/editor/playfield/EditOverlay.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/editor/slots/SlotChooserPanel.h"
#include "plugin/editor/tracing/TimingTrace.h"
#include "plugin/processor/PluginProcessor.h"

namespace
{
// Caps both the paths dropSampleFiles imports and the count setFileDragState previews: of 20
// files, 16 count.
constexpr int maxFiles = 16;

// Judged by the first file alone, and on disk at each call: a drag whose first file has gone no
// longer counts as a sample drag.
bool isSampleDrag (const juce::var& description)
{
    const auto file = klom::drag::firstSampleFile (description);
    return file.existsAsFile();
}

bool isInstrumentDrag (const juce::var& description) { return klom::drag::instrumentIdOf (description).existsAsFile(); }

klom::instrument_file::Vec2 vec (juce::Point<float> p) { return {p.x, p.y}; }

/** The badge box of a drag point: where the hover badge is drawn, with room around it. */
juce::Rectangle<int> badgeBox (juce::Point<int> p) { return {p.x - 22, p.y - 48, 70, 70}; }

// The transparent case swaps in a single clear pixel, so that the dragged picture doesn't cover
// the feedback painted here; the other case passes an empty image. Without a running drag there is
// nothing to change.
void hideDragImage (juce::Component& target, bool transparent)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (&target);

    if (container == nullptr || !container->isDragAndDropActive())
        return;

    if (transparent)
        container->setCurrentDragImage (juce::ScaledImage (juce::Image (juce::Image::ARGB, 1, 1, true), 1.0));
    else
        container->setCurrentDragImage (juce::ScaledImage (juce::Image(), 1.0));
}
} // namespace

// Instrument and sample drags are taken in any mode, plain sound drags only while editing. JUCE
// sends the enter, move and drop calls below only for drags accepted here.
bool EditOverlay::isInterestedInDragSource (const SourceDetails& details)
{
    const auto& d = details.description;

    if (isInstrumentDrag (d) || isSampleDrag (d))
        return true;

    // Both callbacks must be set: a drag accepted without a drop handler would have nowhere to go
    // on release.
    if (acceptsExtraDrag && onExtraDrop && acceptsExtraDrag (d))
        return true;

    return klom::drag::isSoundDrag (d) && editMode == 1;
}

// Reports changes only, since setFileDragState calls it again for each new position.
void EditOverlay::setDragOver (bool over)
{
    if (dragOver == over)
        return;

    // Stored before the callback runs, so that a listener reading the flag sees the new state.
    dragOver = over;

    if (onDragOverChanged)
        onDragOverChanged (over);
}

void EditOverlay::itemDragEnter (const SourceDetails& details)
{
    const auto& d = details.description;
    const bool samples = isSampleDrag (d);
    const bool extra = acceptsExtraDrag && onExtraDrop && acceptsExtraDrag (d);
    const bool sound = klom::drag::isSoundDrag (d);

    // A drag that is none of these three, such as an instrument file, is still accepted for the
    // drop but gets no hover state.
    if (!(samples || extra || sound))
        return;

    setDragOver (true);

    if (samples)
        hideDragImage (*this, true);

    if (extra)
        extraDragOverMap = true;

    // Runs the move step at once, so that the target or preview shows at the entry point without
    // waiting for the pointer to move.
    itemDragMove (details);
}

// A sample drag is in one of two states: over a pad with a sound source dropTargetKey is set and
// the preview cleared; elsewhere the key is cleared and the preview follows the pointer.
void EditOverlay::itemDragMove (const SourceDetails& details)
{
    const auto& d = details.description;
    const auto point = details.localPosition.toFloat();

    if (isSampleDrag (d))
    {
        if (const auto hit = padAt (point); hit && hit->soundSourceId.isNotEmpty())
        {
            dropPreview.reset();
            // The widget id is part of the key because two pads can share a sound source: "a|3"
            // and "a|4" are different targets.
            const auto key = hit->soundSourceId + "|" + juce::String (hit->widgetId);

            if (key != dropTargetKey)
            {
                dropTargetKey = key;
                repaint();
            }

            const auto pointer = details.localPosition;

            // Within one pad only the badge moves, so only its old and new boxes are repainted.
            // For a pointer at (100, 100) the box runs from (78, 52) to (148, 122).
            if (pointer != dragPoint)
            {
                // The old box has to be marked before dragPoint is overwritten, or the badge would
                // stay behind at its last place.
                repaint (badgeBox (dragPoint).getIntersection (getLocalBounds()));
                dragPoint = pointer;
                repaint (badgeBox (dragPoint).getIntersection (getLocalBounds()));
            }

            return;
        }

        if (dropTargetKey.isNotEmpty())
        {
            dropTargetKey = {};
            repaint();
        }

        dropPreviewCount = juce::jmax (1, klom::drag::sampleFilePaths (d).size());
        dropPreview = mapPointOf (point);
        repaint();
        return;
    }

    if ((acceptsExtraDrag && onExtraDrop && acceptsExtraDrag (d)) || klom::drag::isSoundDrag (d))
    {
        dropPreviewCount = 1;
        dropPreview = mapPointOf (point);
        repaint();
    }
}

void EditOverlay::itemDragExit (const SourceDetails& details)
{
    const auto& d = details.description;

    if (dropTargetKey.isNotEmpty())
    {
        dropTargetKey = {};
        repaint();
    }

    // Cleared for every kind of drag, so no hover flag outlives the drag that set it.
    setDragOver (false);
    extraDragOverMap = false;

    const bool samples = isSampleDrag (d);

    if (samples)
        hideDragImage (*this, false);

    if (samples || klom::drag::isSoundDrag (d) || (acceptsExtraDrag && onExtraDrop && acceptsExtraDrag (d)))
    {
        dropPreview.reset();
        repaint();
    }
}

// The kinds are tried in a fixed order: samples, extra, sound, instrument file. The first match
// handles the drop and returns, so a description matching two kinds is dropped once.
void EditOverlay::itemDropped (const SourceDetails& details)
{
    const auto& d = details.description;
    const auto point = details.localPosition.toFloat();
    const auto mapPoint = mapPointOf (point);

    setDragOver (false);
    extraDragOverMap = false;

    if (isSampleDrag (d))
    {
        dropPreview.reset();

        if (dropTargetKey.isNotEmpty())
            dropTargetKey = {};

        repaint();

        // With a chooser already open the files are ignored, but only after the hover state has
        // been cleared.
        if (klom::gesture_samples::SlotChooserPanel::isOpen())
            return;

        // The pad is looked up again from the drop point, as dropTargetKey has just been emptied.
        // The chooser opens at the pad's centre in screen coordinates, not at the pointer.
        if (const auto hit = padAt (point); hit && hit->soundSourceId.isNotEmpty())
        {
            const auto rect = mapRectToView (hit->bounds);
            const auto centre = rect.getCentre().roundToInt();
            openSampleChooser (hit->soundSourceId, hit->widgetId, klom::drag::sampleFilePaths (d),
                               localPointToGlobal (centre));
            return;
        }

        dropSampleFiles (klom::drag::sampleFiles (d), mapPoint);
        return;
    }

    if (acceptsExtraDrag && onExtraDrop && acceptsExtraDrag (d))
    {
        dropPreview.reset();
        repaint();
        onExtraDrop (d, mapPoint);
        return;
    }

    if (klom::drag::isSoundDrag (d))
    {
        dropPreview.reset();
        repaint();
        const auto id = d.getProperty ("soundSourceId", {}).toString();
        // A missing note becomes -1 and is refused below together with an empty id, so no pad is
        // made from an incomplete description.
        const int note = d.hasProperty ("note") ? (int)d.getProperty ("note", -1) : -1;

        if (id.isEmpty() || note < 0)
            return;

        const auto widgetId = processor.addPad (id, vec (mapPoint), note);

        if (widgetId >= 0 && editMode == 1)
            selectNewPad (widgetId, id);

        return;
    }

    if (const auto file = klom::drag::instrumentIdOf (d); file.existsAsFile())
    {
        const auto id = processor.addInstrumentFromFile (file, vec (mapPoint), 1.0f, 0.0f, false);

        if (id.isEmpty())
            return;

        // The selection is posted to the message loop. By the time it runs the overlay may be
        // deleted or editing left, so the lambda holds a weak reference and checks both again.
        juce::WeakReference<EditOverlay> weak (this);
        juce::MessageManager::callAsync (
            [weak, id]
            {
                if (weak == nullptr || weak->editMode != 1)
                    return;

                weak->selectInstrument (id);
                weak->repaint();
            });
    }
}

// Imports the files, then finds the new pad by comparing the pad ids before and after, because the
// processor calls report only success.
void EditOverlay::dropSampleFiles (const juce::StringArray& dropped, juce::Point<float> mapPoint)
{
    juce::StringArray files;

    for (const auto& path : dropped)
        if (files.size() < maxFiles)
            files.add (path);

    if (files.isEmpty())
        return;

    if (enterEditMode)
        enterEditMode();

    const auto before = padInstrumentIds (processor);
    bool added = false;

    // Read after enterEditMode has run. A selected pad or instrument receives the files; with any
    // other selection they become an instrument of their own.
    if ((selectionKind == SelectionKind::Pad || selectionKind == SelectionKind::Instrument) &&
        instrumentId.isNotEmpty())
    {
        added = processor.addSamplesToInstrument (instrumentId, files, vec (mapPoint));
    }
    else
    {
        processor.undoManager.beginNewTransaction ("Import samples");
        added = processor.addSamplesAsInstrument (files, vec (mapPoint));
        // Closes the import's undo step, so that the next edit doesn't join it.
        processor.undoManager.beginNewTransaction();
    }

    if (!added)
        return;

    const auto after = padInstrumentIds (processor);

    // The first id that wasn't there before is the new pad: {1, 2} becoming {1, 2, 3} gives 3. If
    // no pad was added, the selection stays as it is.
    for (const auto& [id, instrument] : after)
    {
        if (before.count (id) != 0)
            continue;

        if (onPadCreated)
            onPadCreated (id, instrument);
        else if (id >= 0)
            selectNewPad (id, instrument);

        return;
    }
}

void EditOverlay::openSampleChooser (const juce::String& instrument, int widgetId, const juce::Array<juce::File>& files,
                                     juce::Point<int> screenPoint)
{
    const klom::ui::TimingScope timing ("overlay.openSampleChooser");
    // Must be read before enterEditMode, which would change the answer. It records that editing
    // was off, so the closing callback can turn it off again; without isEditToggleOn nothing is
    // restored.
    const bool relock = isEditToggleOn ? !isEditToggleOn() : false;

    if (enterEditMode)
    {
        const klom::ui::TimingScope unlockTiming ("overlay.openSampleChooser.unlock");
        enterEditMode();
    }

    juce::WeakReference<EditOverlay> weak (this);
    // The first callback takes the choice, the second restores the edit state. Both may run after
    // the overlay is gone, hence the weak reference. A negative result selects nothing.
    klom::gesture_samples::chooseSlot (
        processor, getLookAndFeel(), screenPoint, instrument, widgetId, files,
        [weak, widgetId, instrument] (int result, int gesture)
        {
            if (weak == nullptr || result < 0)
                return;

            if (weak->onSlotChosen)
                weak->onSlotChosen (widgetId, instrument, gesture);
            else if (widgetId >= 0)
                weak->selectNewPad (widgetId, instrument);
        },
        [weak, relock]
        {
            if (weak != nullptr && relock && weak->leaveEditMode)
                weak->leaveEditMode();
        });
}

void EditOverlay::setFileDragState (int count, juce::Point<float> position)
{
    if (count >= 1)
    {
        externalFileDrag = true;
        setDragOver (true);
        dropPreviewCount = juce::jmin (count, maxFiles);
        dropPreview = mapPointOf (position);
        repaint();
        return;
    }

    // A count of zero ends only a hover begun here; otherwise it would wipe the preview of a drag
    // that came through itemDragMove.
    if (!externalFileDrag)
        return;

    externalFileDrag = false;
    dropPreview.reset();
    setDragOver (false);
    repaint();
}
