// A pad, or one sound slot of a pad, dragged out of its instrument onto an
// empty spot becomes an instrument of its own; and the channel bar that offers
// another instance's window.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/drag/PadSectionTools.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/TouchField.h"

namespace
{
namespace new_instrument
{
    namespace TF = vq_touchfield::IDs;

    /** Names the new instrument after what it came from, in its own undo step. */
    void nameNewInstrument (PluginProcessor& processor, juce::ValueTree source, const juce::String& name,
                            const juce::String& type)
    {
        // Callers pass a fresh look-up by id, which may find nothing. The check comes before the
        // transaction, so no step is opened for it.
        if (!source.isValid())
            return;

        processor.runEditTransaction ("Name the new instrument",
                                      [&]
                                      {
                                          // An empty name or type leaves what the new instrument
                                          // already has.
                                          if (name.isNotEmpty())
                                              source.setProperty (TF::name, name, &processor.undoManager);

                                          if (type.isNotEmpty())
                                              source.setProperty (TF::type, type, &processor.undoManager);
                                      });
    }

    /** Centres the pad on the map point. */
    void centreOn (juce::ValueTree pad, juce::Point<float> point, juce::UndoManager* undo)
    {
        // x and y are the pad's top left corner, so half the size is taken off: a pad 0.2 wide
        // centred on x 0.5 starts at 0.4. A pad without a size gets its corner on the point.
        const auto width = (double)pad.getProperty (TF::width, 0.0);
        const auto height = (double)pad.getProperty (TF::height, 0.0);
        pad.setProperty (TF::x, (double)(point.x - 0.5f * (float)width), undo);
        pad.setProperty (TF::y, (double)(point.y - 0.5f * (float)height), undo);
    }
} // namespace new_instrument
} // namespace

// There are two routes. A gesture slot copies its sound into the new instrument's own pad; a whole
// pad is transferred there and that placeholder pad deleted. With copy set the source keeps its
// content. Either route makes the instrument first and takes it away again if the next step fails.
void InspectorPanel::createFromBand (const juce::var& description, bool copy, std::optional<juce::Point<float>> point)
{
    namespace TF = vq_touchfield::IDs;
    namespace S = klom::SoundIDs;

    const auto sourceId = description.getProperty ("soundSourceId", {}).toString();
    // A description without a pad gives -1, which is turned away below before anything is edited.
    const int padId = description.getProperty ("padId", -1);
    const auto source = soundSourceById (sourceId);

    if (!source.isValid() || padId < 0)
        return;

    // Read before any edit, because moving the last pad out can remove the source instrument
    // before these are used.
    const auto type = source.getProperty (TF::type).toString();
    const auto sourceName = source.getProperty (TF::name).toString();
    juce::String newId;
    int newPad = -1;

    // An empty instrument with one pad, at the point or in the middle of the view.
    const auto makeInstrumentAt = [&] (std::optional<juce::Point<float>> at)
    {
        clearHoveredDevice();

        if (onBeginPlayfieldMode)
            onBeginPlayfieldMode();

        const auto spot = at.value_or (touchField.mapView.getCentre());
        newId = processor.addEmptyInstrument ({spot.x, spot.y});

        if (newId.isEmpty())
            return false;

        const auto group = klom::enclosingGroup (soundSourceById (newId));
        // A missing group or pad reads as -1 and counts as failure, though newId is already set by
        // then. That is why callers run removeNewInstrument after a false result.
        newPad = group.getChildWithName (TF::PAD).getProperty (TF::widgetId, -1);
        return newPad >= 0;
    };

    // Takes away an instrument made for a step that could not finish.
    const auto removeNewInstrument = [&]
    {
        // newId is still empty if no instrument was made, so the look-up decides whether there is
        // something to remove.
        if (soundSourceById (newId).isValid())
            processor.runEditTransaction ("New instrument", [&] { processor.removeInstrument (newId); });
    };

    if (klom::drag::isGestureSlot (description))
    {
        const int gesture = description.getProperty ("gesture", 0);
        const int layer = description.getProperty ("soundIndex", 0);
        const auto sound = soundForSlot (sourceId, padId, gesture, layer);

        // A slot without a sample has nothing to carry over, so it stops before an instrument is
        // made.
        if (!sound.isValid() || sound.getProperty (S::samplePath).toString().isEmpty())
            return;

        const auto label = soundLabel (source, (int)sound.getProperty (S::minNote, 0));

        if (!point.has_value())
        {
            // With no drop point the new instrument goes to the top left corner of the pad it came
            // from, not to the middle of the view that makeInstrumentAt would choose.
            const auto bounds = klom::instrument_placement::padBounds (padNodeById (padId));
            point = bounds.getPosition();
        }

        if (!makeInstrumentAt (point))
        {
            removeNewInstrument();
            return;
        }

        // Whatever slot the sound came from, it lands on gesture 0, layer 0 of the new pad.
        if (!copySoundAcross (sourceId, padId, gesture, layer, newId, newPad, 0, 0))
        {
            removeNewInstrument();
            return;
        }

        new_instrument::nameNewInstrument (processor, soundSourceById (newId), label, type);

        // A move is a copy followed by emptying the old slot. Emptying comes after the copy has
        // succeeded, so the failures above leave the source slot as it was.
        if (!copy)
            vacateSlot (sourceId, padId, gesture, layer);

        selectInstrumentOnOverlay (newId);
        poolSignature.clear();
        rebuildGlobalPool();
        return;
    }

    // The pad that changes instrument: the original for a move, its duplicate for a copy.
    int moving = padId;

    if (copy)
    {
        // The duplicate exists before the new instrument does, so both failure paths below have to
        // delete it.
        moving = processor.duplicatePad (padId);

        if (moving < 0)
            return;
    }

    const auto removeDuplicate = [&]
    {
        // Without copy, moving is the user's own pad and must never be deleted here.
        if (copy && padNodeById (moving).isValid())
            processor.deletePads (moving);
    };

    const auto stepName = copy ? "Copy a pad to a new instrument" : "Move a pad to a new instrument";

    if (!makeInstrumentAt (point))
    {
        if (copy)
            processor.runEditTransaction (stepName, removeDuplicate);

        removeNewInstrument();
        return;
    }

    // Set inside the transaction and read after it, so this relies on runEditTransaction running
    // the function before it returns.
    bool moved = false;
    processor.runEditTransaction (stepName,
                                  [&]
                                  {
                                      moved = transferPad (sourceId, moving, newId, nullptr);

                                      if (!moved)
                                      {
                                          // Nothing is left of a step that could not finish.
                                          removeDuplicate();
                                          // Removed directly, not through removeNewInstrument,
                                          // which would open a second transaction inside this one.
                                          processor.removeInstrument (newId);
                                          return;
                                      }

                                      // Has to follow the transfer: only then can the source have
                                      // run out of pads.
                                      removeInstrumentIfEmpty (sourceId);

                                      // The pad is looked up again after the transfer. Without a
                                      // drop point it keeps the position the transfer gave it.
                                      if (auto pad = padNodeById (moving); point.has_value() && pad.isValid())
                                          new_instrument::centreOn (pad, *point, &processor.undoManager);

                                      // The placeholder pad that came with the new instrument goes.
                                      processor.deletePads (newPad);
                                  });

    if (!moved)
        return;

    new_instrument::nameNewInstrument (processor, soundSourceById (newId), sourceName, type);

    if (moving >= 0)
        selectPadOnOverlay (newId, moving);

    poolSignature.clear();
    rebuildGlobalPool();
}

//==============================================================================
juce::String InspectorPanel::channelButtonText() const
{
    return "EDIT IN CH " + juce::String (foreignChannel) + " WINDOW";
}

void InspectorPanel::selectInstrumentOnOverlay (const juce::String& instrumentId)
{
    // The depth is raised around the callback, so a listener can tell this selection from one made
    // by hand. It is a count, so a selection nested inside the callback does not end the outer
    // one.
    ++editOverlay.programmaticSelectionDepth;
    editOverlay.selectionKind = EditOverlay::SelectionKind::Instrument;
    editOverlay.instrumentId = instrumentId;
    // Pad fields of the earlier selection are cleared before the listener runs, so it cannot read
    // an instrument together with an old pad.
    editOverlay.padId = -1;
    editOverlay.padIds.clear();

    if (editOverlay.onSelectionChanged)
        editOverlay.onSelectionChanged();

    editOverlay.repaint();
    --editOverlay.programmaticSelectionDepth;
}
