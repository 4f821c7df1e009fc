/*
 * Turns gestures on the card into writes to the instrument's tree, its pads or the processor, then
 * brings the controls back in line. Edits below the instrument reach the card again through its
 * tree listener, which refreshes later; mute, solo and hide also call refresh() at once. Hide and
 * quantize first look up the instrument's group by id in the plugin's tree and write nothing when
 * there is none. Without a bound instrument none of the writes happens.
 */
#include "plugin/editor/instrument_card/InstrumentCard.h"

#include "plugin/model/IDs.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

namespace TF = vq_touchfield::IDs;

// What the card's knobs, toggles, output bar and quantize combo write. The
// knobs join the undo step that is open (each drag's end closes it); every
// other edit is one named step.

void InstrumentCard::writeKnob (const juce::Identifier& property, float value)
{
    if (instrument.isValid())
        instrument.setProperty (property, (double)value, &processor.undoManager);
}

void InstrumentCard::toggleMute()
{
    if (!instrument.isValid())
        return;

    // The step stays open on purpose: an edit that follows without a step of its own joins it.
    processor.undoManager.beginNewTransaction ("Mute instrument");
    // A missing `mute` reads as false, so the first click stores true.
    instrument.setProperty (klom::IDs::mute, !(bool)instrument.getProperty (klom::IDs::mute), &processor.undoManager);
    refresh();
}

void InstrumentCard::toggleSolo()
{
    if (!instrument.isValid())
        return;

    // Solo is the processor's state, not the instrument's: no undo step, not saved.
    const auto id = instrument.getProperty (TF::id).toString();
    // A click on the soloed instrument clears the solo and a click on another replaces it: with
    // "a" stored, "a" gives an empty id and "b" gives "b".
    const auto solo = processor.soloSoundSourceId == id ? juce::String() : id;

    if (solo != processor.soloSoundSourceId)
    {
        processor.soloSoundSourceId = solo;
        processor.applySoloState();
    }

    // The solo id lies outside the instrument's tree, so no listener call would update the toggle.
    refresh();

    if (onSoloChanged)
        onSoloChanged();
}

void InstrumentCard::toggleHidden()
{
    if (!instrument.isValid())
        return;

    // `hidden` is true when every pad is hidden, so a mixed group is hidden as a whole first: with
    // one of three pads hidden, this click hides the other two and the next shows all three.
    // Copied before the edit because refresh() computes the member anew.
    const bool show = hidden;
    const auto plugin = processor.ownPluginNode();
    auto group = plugin.isValid() ? klom::groupOfInstrument (plugin, instrument.getProperty (TF::id).toString())
                                  : juce::ValueTree();

    if (group.isValid())
    {
        processor.runEditTransaction (show ? "Show instrument" : "Hide instrument",
                                      [this, &group, show]
                                      {
                                          for (auto pad : group)
                                          {
                                              if (!pad.hasType (TF::PAD))
                                                  continue;

                                              // Showing drops the property instead of storing
                                              // true; computeHidden() reads a missing `visible` as
                                              // visible.
                                              if (show)
                                                  pad.removeProperty (TF::visible, &processor.undoManager);
                                              else
                                                  pad.setProperty (TF::visible, false, &processor.undoManager);
                                          }
                                      });
    }

    // The pads are not below the instrument in the tree, so its listener does not report these
    // edits.
    refresh();
}

void InstrumentCard::roll()
{
    rollButton.spin();

    if (onBrowse)
        onBrowse (0);
}

void InstrumentCard::writeOutputBus (int index)
{
    if (!instrument.isValid())
        return;

    processor.undoManager.beginNewTransaction ("Instrument output");
    instrument.setProperty (klom::IDs::outputBus, index, &processor.undoManager);
    processor.undoManager.beginNewTransaction();

    // Moves the bar at once; the asynchronous refresh then finds it already on this bus and skips
    // the repaint.
    if (index != outputBar.selected)
    {
        outputBar.selected = index;
        outputBar.repaint();
    }
}

void InstrumentCard::writeQuantize (int itemId)
{
    if (!instrument.isValid())
        return;

    const auto id = instrument.getProperty (TF::id).toString();
    // Undoes the + 2 with which refresh() selects the item: item 1 gives -1, which removes the
    // instrument's own grid, and item 2 gives grid 0.
    const auto value = itemId - 2;
    const auto plugin = processor.ownPluginNode();
    const auto group = plugin.isValid() ? klom::groupOfInstrument (plugin, id) : juce::ValueTree();
    auto source = group.isValid() ? klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE) : juce::ValueTree();

    if (!source.isValid())
        return;

    processor.runEditTransaction ("Instrument quantize",
                                  [this, &source, &id, value]
                                  {
                                      if (value == -1)
                                          source.removeProperty (klom::IDs::quantizeGrid, &processor.undoManager);
                                      else
                                          source.setProperty (klom::IDs::quantizeGrid, value, &processor.undoManager);

                                      // Runs after the write, so the quantizer is synced with the
                                      // new grid already in the tree.
                                      processor.syncInstrumentQuantizer (id);
                                  });
}
