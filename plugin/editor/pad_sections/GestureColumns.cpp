// One gesture slot's column in an open pad's row: its kind word, tooltip,
// waveform and pictogram, the audition on press, the focus on click, its menu
// (edge link, remove sample, remove slot) and everything dragged onto it. A
// column keeps nothing: each callback finds its pad, gesture and sound again.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/editor/drag/PadSectionTools.h"
#include "plugin/editor/drag/RegularFiles.h"
#include "plugin/editor/inspector/RowMarks.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/playfield/InputState.h"
#include "plugin/editor/slots/SlotChooserPanel.h"
#include "plugin/model/kit/GestureSamples.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/library/PeakCache.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/Pad.h"
#include "vq_touchfield/view/WidgetComponent.h"

namespace
{
namespace TF = vq_touchfield::IDs;
namespace pge = klom::pad_gesture_edit;

// Both range tests rely on the edge numbers, and likewise the shake numbers, being consecutive.
bool isEdgeGesture (int gesture) { return gesture >= pge::gestures::leftEdge && gesture <= pge::gestures::bottomEdge; }
bool isShakeGesture (int gesture) { return gesture >= pge::gestures::shakeLeft && gesture <= pge::gestures::shakeDown; }

/** "TOUCH", "SLIDE" for the edges, "SHAKE" for the shakes. */
juce::String gestureKindWord (int gesture)
{
    return isShakeGesture (gesture) ? "SHAKE" : (isEdgeGesture (gesture) ? "SLIDE" : "TOUCH");
}

/** The help line under a slot's tooltip; the line break is part of it. */
juce::String gestureHelpLine (int gesture)
{
    if (isShakeGesture (gesture))
        return "\nThe shakes of this pad choke each other, layer by layer.";

    if (isEdgeGesture (gesture))
        return "\nThe edges of this pad choke each other, layer by layer.";

    return "\nStruck again, it chokes its own previous hit. Its two layers ring together.";
}

/** The pad's flash bit of an edge (left 4, right 8, top 1, bottom 2) or a shake (left 4, right 8, up 1, down 2). */
std::uint8_t gestureFlashBit (int gesture)
{
    // Indexed by gesture number: 0 has no bit, 1 to 4 are the edges and 5 to 8 the shakes. Numbers
    // outside the table are pulled to its ends, so 9 reads the entry of 8.
    static const std::uint8_t bits[] = {0, 4, 8, 1, 2, 4, 8, 1, 2};
    return bits[juce::jlimit (0, 8, gesture)];
}

/** The last kit sound on the note: the one the sampler ends up playing. */
juce::ValueTree lastKitSoundOn (const juce::ValueTree& source, int note)
{
    return klom::pad_sections::lastKitSoundWithNote (source.getChildWithName (TF::KIT), note);
}

bool soundHasSample (const juce::ValueTree& sound)
{
    // An invalid tree gives an empty path, so a failed lookup can be passed straight in and counts
    // as having no sample.
    return sound.getProperty (TF::samplePath).toString().isNotEmpty();
}
} // namespace

//==============================================================================
int InspectorPanel::slotNote (const juce::ValueTree& pad, int gesture, int layer)
{
    // Gives -1 when the pad lacks the gesture, when the layer is negative or when it lies past the
    // gesture's notes; callers test for n < 0. With notes 36 and 38, layer 1 gives 38 and layer 2
    // gives -1.
    if (!klom::padGestureNode (pad, gesture).isValid() || layer < 0)
        return -1;

    const auto notes = pge::gestureNotes (pad, gesture);
    return layer < (int)notes.size() ? notes[(size_t)layer] : -1;
}

// Caption, tooltip and dashed state are worked out once, for the pad as it is now. The callbacks
// hold the pad as a ValueTree, which refers to the shared node and is no copy, so their slotNote
// calls see edits made after the column was built.
BlockNode InspectorPanel::gestureBlock (const juce::String& id, juce::Colour colour, const juce::ValueTree& pad,
                                        int padNumber, int gesture, bool emptySlot, int layer)
{
    const int padId = pad.getProperty (TF::widgetId, -1);
    const auto source = soundSourceById (id);
    const auto sound = soundForSlot (id, padId, gesture, layer);
    const auto note = slotNote (pad, gesture, layer);

    // The reason is asked for only when the pad does not have the gesture yet; for an existing one
    // it stays empty and the tooltip leaves the phrase out.
    const auto reason = klom::padGestureNode (pad, gesture).isValid()
                            ? juce::String()
                            : klom::gestureCapacityMessage (pad, pluginNode(), gesture);
    const auto label = soundLabel (source, note);

    BlockNode column;
    column.colour = colour;
    column.caption = gestureKindWord (gesture);
    column.stacked = layer > 0 ? 1 : 0;
    // Three cases look alike here: a slot that is still free, a slot whose note finds no sound,
    // and a sound without a sample path.
    column.dashed = emptySlot || !sound.isValid() || !soundHasSample (sound);
    // Empty parts bring no separator of their own. Layers count from 0 but are shown from 1, and
    // the first is not mentioned: layer 1 on pad 3 ends in "pad 3 - sound 2" before the help line.
    column.tooltip = (label.isNotEmpty() ? label + " - " : juce::String()) + pge::gestureName (gesture) + " - pad " +
                     juce::String (padNumber) + (layer >= 1 ? " - sound " + juce::String (layer + 1) : juce::String()) +
                     (reason.isNotEmpty() ? " - can't be switched on: " + reason : juce::String()) +
                     gestureHelpLine (gesture);

    // The test for played >= 0 keeps a slot without a note, whose slotNote is -1, from matching a
    // played value of -1.
    column.playsNote = [pad, gesture, layer] (int played)
    { return played >= 0 && played == slotNote (pad, gesture, layer); };

    column.paint = [this, source, pad, gesture, layer] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        const auto n = slotNote (pad, gesture, layer);
        const auto shown = lastKitSoundOn (source, n);

        if (n < 0 || !soundHasSample (shown))
            return;

        // Painting reads peaks from the shared cache only; a FIFO or a device is never opened.
        const auto file = processor.sampleFileOf (shown.getProperty (TF::samplePath).toString());

        if (!klom::isRegularFile (file))
            return;

        g.setOpacity (1.0f);
        const auto tint = liftLightness (juce::Colour (klom::instrumentColour (source))).withAlpha ((juce::uint8)0x80);
        // The waveform keeps 4 px clear at the sides and 6 px above and below, so a column of 60
        // by 40 px leaves it 52 by 28. Very small columns end at 0 instead of a negative size.
        klom::PeakCache::instance()->drawWaveform (g,
                                                   {area.getX() + 4, area.getY() + 6,
                                                    juce::jmax (0, area.getWidth() - 8),
                                                    juce::jmax (0, area.getHeight() - 12)},
                                                   file, tint, &blockRows);
    };
    column.paintOver = [gesture] (juce::Graphics& g, juce::Rectangle<int> area)
    { klom::gesture_samples::drawGestureGlyph (g, area, gesture, juce::Colour (0xffffffff)); };

    // The column is current when the focus is on exactly this slot, or when the instrument page
    // has this pad and gesture open. In the second case the note must be the one the page shows,
    // which tells the two layers apart; a slot without a note is matched by its gesture alone.
    column.isCurrent = [this, pad, padId, gesture, layer]
    {
        if (focusKind == 1 && focusPadId == padId && focusGesture == gesture && focusLayer == layer)
            return true;

        if (!(contextKind == Pad && contextPad == padId && instrumentPage.focusedGesture() == gesture))
            return false;

        const auto n = slotNote (pad, gesture, layer);
        return n < 0 || instrumentPage.shownNote == n;
    };

    // Press and release share this path, so every replay that starts with a press can be ended by
    // its release. A slot that makes no sound sends no note but still reaches replayGestureOnPad,
    // which shows the gesture on the pad.
    const auto audition = [this, id, pad, padId, gesture, layer, emptySlot] (bool press)
    {
        const auto n = slotNote (pad, gesture, layer);
        const bool audible = n >= 0 && !emptySlot;

        if (audible)
            processor.sendNoteToSoundSource (id, n, press);

        replayGestureOnPad (padId, gesture, press, audible);
    };
    column.onPress = [audition] { audition (true); };
    column.onRelease = [audition] { audition (false); };

    // The pad is selected and the page focused before the view is rebuilt. The focus fields are
    // written after those calls, so whatever the calls leave in them is replaced, and before the
    // final repaint, because isCurrent reads them.
    column.onClick = [this, id, source, pad, padId, gesture, layer]
    {
        openInstrumentId = id;
        openPad = -1;

        if (padId >= 0)
            editOverlay.selectPad (padId, id);

        instrumentPage.focusGestureSlot (gesture, layer);
        rebuildInstrumentView();

        const auto n = slotNote (pad, gesture, layer);

        // Both callbacks are optional and are tested before use. Without samplesShown the samples
        // count as hidden and nothing is revealed.
        if (n >= 0 && onRevealSample && source.isValid() && samplesShown && samplesShown())
        {
            const auto first = klom::kitSoundWithNote (source.getChildWithName (TF::KIT), n);

            if (soundHasSample (first))
                onRevealSample (processor.sampleFileOf (first.getProperty (TF::samplePath).toString()));
        }

        treeFocusLevel = 3;
        focusKind = 1;
        focusPadId = padId;
        focusGesture = gesture;
        focusLayer = layer;
        syncPageView();

        // The sound is looked up again and not taken from the build of the column, since the slot
        // may have been filled or emptied by the time of the click.
        if (!soundHasSample (soundForSlot (id, padId, gesture, layer)) && onOpenBrowser)
            onOpenBrowser();

        blockRows.repaint();
    };
    column.onMenu = [this, id, padId, gesture, layer]
    {
        const auto at = menuPosition();
        showGestureChipMenu (id, padId, gesture, layer, {at.x, at.y, 1, 1});
    };

    addGestureDrops (column, id, padId, gesture, layer, emptySlot);

    // The edge link, on the first layer of an edge while the Touch is on.
    if (isEdgeGesture (gesture) && layer == 0 && klom::padGestureNode (pad, gesture).isValid() &&
        pad.getChildWithName (TF::TOUCH).isValid())
        column.items.push_back (edgeLinkItem (id, pad, padId, gesture));

    return column;
}

void InspectorPanel::addGestureDrops (BlockNode& column, const juce::String& id, int padId, int gesture, int layer,
                                      bool emptySlot)
{
    // A free slot has nothing to carry away, so it gets no drag description.
    if (!emptySlot)
        column.dragDescription = [id, padId, gesture, layer]
        { return klom::drag::gestureSlotDescription (id, padId, gesture, layer); };

    // A dragged slot is accepted without a look at its samples; any other drag is judged by its
    // first sample alone.
    column.acceptsDrop = [] (const juce::var& description)
    {
        if (klom::drag::isGestureSlot (description))
            return true;

        return klom::pad_sections::firstSampleIsAudio (description);
    };
    // Says whether a drop would displace what this column holds: only a slot dragged without Alt
    // onto a filled column does. Alt is read at each call, so the answer can change in the middle
    // of a drag.
    column.dropReplaces = [id, padId, gesture, layer, emptySlot] (const juce::var& description)
    {
        if (!klom::drag::isGestureSlot (description) || emptySlot || klom::input::current().modifiers().isAltDown())
            return false;

        // Instrument, pad, gesture and layer together identify a slot. Layer 1 dropped on layer 0
        // of the same gesture is therefore a different slot, and counts as a replacement.
        const bool self = description.getProperty ("soundSourceId", {}).toString() == id &&
                          (int)description.getProperty ("padId", -1) == padId &&
                          (int)description.getProperty ("gesture", -1) == gesture &&
                          (int)description.getProperty ("soundIndex", -1) == layer;
        return !self;
    };
    column.onDrop = [this, id, padId, gesture, layer] (const juce::var& description)
    {
        // The first sample file decides the path. If there is none, or it is not on disk, the drop
        // is handled as a move of the slot named in the description; otherwise all the files go to
        // dropFilesOnSlot. Alt is read at the moment of the drop and passed on with the move.
        const auto first = klom::drag::firstSampleFile (description);

        if (first == juce::File() || !first.existsAsFile())
        {
            moveGestureSlot (description.getProperty ("soundSourceId", {}).toString(),
                             (int)description.getProperty ("padId", -1), (int)description.getProperty ("gesture", 0),
                             (int)description.getProperty ("soundIndex", 0), id, padId, gesture, layer,
                             klom::input::current().modifiers().isAltDown());
            return;
        }

        dropFilesOnSlot (id, padId, gesture, layer, klom::drag::sampleFiles (description));
    };
    column.onFilesDropped = [this, id, padId, gesture, layer] (const juce::StringArray& paths)
    { dropFilesOnSlot (id, padId, gesture, layer, paths); };
}

BlockItem InspectorPanel::edgeLinkItem (const juce::String& id, const juce::ValueTree& pad, int padId, int gesture)
{
    BlockItem link;
    // 19 is the 16-px size plus a 3-px margin, so in a column whose right edge is at 60 the link
    // spans x 41 to 57.
    link.bounds = [] (juce::Rectangle<int> area)
    { return juce::Rectangle<int> (area.getRight() - 19, area.getBottom() - 19, 16, 16); };
    link.paint = [pad, gesture] (juce::Graphics& g, juce::Rectangle<int> area, bool hovered)
    { klom::pad_sections::paintEdgeLink (g, area.toFloat(), gesture, isEdgeExclusive (pad, gesture), hovered); };
    link.onClick = [this, id, padId, gesture] { toggleTapLink (id, padId, gesture); };
    // The text is a callback because a click on the link reverses its meaning while the item
    // itself stays the same.
    link.tooltipText = [pad, gesture]
    {
        return isEdgeExclusive (pad, gesture)
                   ? "Edge alone: entering through this edge plays only its own sound. Click to also play the Touch"
                   : "Edge + Touch: entering through this edge also plays the Touch. Click to play the edge alone";
    };
    return link;
}

//==============================================================================
bool InspectorPanel::isEdgeExclusive (const juce::ValueTree& pad, int gesture)
{
    if (!isEdgeGesture (gesture))
        return false;

    const auto node = klom::padGestureNode (pad, gesture);
    // A missing property means false, so an edge plays the Touch along with its own sound unless
    // it is marked. toggleTapLink keeps to this by removing the property where it could have
    // written false.
    return node.isValid() && (bool)node.getProperty (TF::exclusive, false);
}

void InspectorPanel::toggleTapLink (const juce::String&, int padId, int gesture)
{
    const auto pad = padNodeById (padId);

    // These are the conditions under which the link and the menu entry are offered. They are
    // tested again because the pad may have changed between the building of the column or menu and
    // the click.
    if (!isEdgeGesture (gesture) || !klom::padGestureNode (pad, gesture).isValid() ||
        !pad.getChildWithName (TF::TOUCH).isValid())
        return;

    // Read once before the transaction, so the name of the undo step and the edit inside it go the
    // same way.
    const bool alone = isEdgeExclusive (pad, gesture);
    processor.runEditTransaction (alone ? "Edge also plays the Touch" : "Edge plays alone",
                                  [&]
                                  {
                                      auto node = klom::padGestureNode (pad, gesture);

                                      if (!node.isValid())
                                          return;

                                      if (alone)
                                          node.removeProperty (TF::exclusive, &processor.undoManager);
                                      else
                                          node.setProperty (TF::exclusive, true, &processor.undoManager);
                                  });
}

// Shows a gesture on the pad's widget in one of two ways. Audible slots, and the Touch in either
// case, are replayed as MIDI messages to the widget; a silent edge or shake sets the pad's flash
// fields directly. The sound itself is not made here: the audition callback sends that note
// separately.
void InspectorPanel::replayGestureOnPad (int padId, int gesture, bool press, bool audible)
{
    auto* widget = padWidget (padId);
    const auto pad = padNodeById (padId);

    if (widget == nullptr || !pad.isValid())
        return;

    auto* padView = dynamic_cast<vq_touchfield::Pad*> (widget);

    if (audible || gesture == pge::gestures::touch)
    {
        const int pluginId = pluginNode().getProperty ("pluginId", -1);
        // MIDI channels count from 1 to 16. pluginId 0 gives channel 1, 15 and above give 16, and
        // a missing or negative id falls back to channel 1.
        const int channel = (pluginId < 0 ? 0 : juce::jmin (pluginId, 15)) + 1;
        static const juce::Identifier* const types[] = {&TF::TOUCH, &TF::LEFT, &TF::RIGHT, &TF::TOP, &TF::BOTTOM};
        const auto touch = pad.getChildWithName (TF::TOUCH);
        // The table is indexed by gesture number and read for the edges only, 1 to 4. The Touch
        // and the shakes both use the TOUCH node, so a shake is replayed with the Touch's note.
        const auto node = isEdgeGesture (gesture) ? pad.getChildWithName (*types[gesture]) : touch;
        const int note = node.getProperty (TF::note, -1);

        // A missing node or note reads as -1 and ends the replay here, before the axes and the
        // shake flash.
        if (note < 0 || note > 127)
            return;

        if (!press)
        {
            widget->replayMidi (juce::MidiMessage::noteOff (channel, note, (juce::uint8)0));
            return;
        }

        widget->replayMidi (juce::MidiMessage::noteOn (channel, note, (juce::uint8)100));

        // 64 is about the middle of the controller range 0 to 127. Both controllers come from the
        // TOUCH node, also when an edge is played, and an axis without a valid controller number
        // is passed over.
        for (const auto* axis : {&TF::ccx, &TF::ccy})
            if (const int cc = touch.getProperty (*axis, -1); cc >= 0 && cc <= 127)
                widget->replayMidi (juce::MidiMessage::controllerEvent (channel, cc, 64));

        // The note alone is the Touch's and does not tell which way the shake went, so the
        // direction is set as a flash bit on top of it.
        if (isShakeGesture (gesture) && padView != nullptr)
        {
            padView->shakeFlash = gestureFlashBit (gesture);
            padView->shakeFlashMs = klomui::nowMs();
            padView->publishRenderState();
            padView->startTimer (16);
        }

        return;
    }

    // No note was started on this path, so a release has nothing to end. The flash fields belong
    // to Pad, so other kinds of widget show nothing.
    if (!press || padView == nullptr)
        return;

    if (isEdgeGesture (gesture))
    {
        // The bit and its start time are written before publishRenderState, so both are in place
        // when it runs.
        padView->edgeFlash = gestureFlashBit (gesture);
        padView->edgeFlashMs = klomui::nowMs();
        padView->startTimer (16);
        padView->publishRenderState();
        padView->repaint();
    }
    else if (isShakeGesture (gesture))
    {
        padView->shakeFlash = gestureFlashBit (gesture);
        padView->shakeFlashMs = klomui::nowMs();
        padView->publishRenderState();
        padView->startTimer (16);
    }
}

//==============================================================================
juce::StringArray InspectorPanel::padSummaryWords (const juce::ValueTree& pad, int gesture) const
{
    // The words name what the menu announces as going away with the slot. With two or more sounds
    // removeGestureSlot takes just one of them and the Touch stays, so there is nothing to
    // announce.
    if (gesture != pge::gestures::touch || !pad.isValid() || pge::gestureNotes (pad, gesture).size() >= 2)
        return {};

    juce::StringArray words;

    // One shake is enough for the phrase, which covers them all, so the loop ends at the first.
    for (int shake = pge::gestures::shakeLeft; shake <= pge::gestures::shakeDown; ++shake)
    {
        if (klom::padGestureNode (pad, shake).isValid())
        {
            words.add ("its shakes");
            break;
        }
    }

    juce::StringArray axes;

    if (klom::pad_mapping::axisIsMapped (pad, klom::pad_mapping::Axis::X))
        axes.add ("X");

    if (klom::pad_mapping::axisIsMapped (pad, klom::pad_mapping::Axis::Y))
        axes.add ("Y");

    // Both axes give "X/Y axes", a single one "X axis" or "Y axis".
    if (!axes.isEmpty())
        words.add (axes.joinIntoString ("/") + (axes.size() == 2 ? " axes" : " axis"));

    return words;
}

void InspectorPanel::showGestureChipMenu (const juce::String& instrumentId, int padId, int gesture, int layer,
                                          juce::Rectangle<int> area)
{
    const auto pad = padNodeById (padId);
    const auto words = padSummaryWords (pad, gesture);
    const auto sound = soundForSlot (instrumentId, padId, gesture, layer);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());

    if (isEdgeGesture (gesture) && klom::padGestureNode (pad, gesture).isValid() &&
        pad.getChildWithName (TF::TOUCH).isValid())
    {
        // The last argument is the tick, shown while the edge also plays the Touch. The same
        // conditions guard toggleTapLink, so the entry does not appear where choosing it would do
        // nothing.
        menu.addItem (3, "Edge also plays the Touch", true, !isEdgeExclusive (pad, gesture));
        menu.addSeparator();
    }

    menu.addItem (1, "Remove sample", sound.isValid() && soundHasSample (sound));
    // With a shake and both axes in use the entry reads "Remove slot (with its shakes, X/Y axes)".
    menu.addItem (2,
                  "Remove slot" + (words.isEmpty() ? juce::String() : " (with " + words.joinIntoString (", ") + ")"));

    klomui::showMenu (
        menu, juce::PopupMenu::Options().withTargetScreenArea (area.withSize (1, 1)),
        [weak = juce::Component::SafePointer<InspectorPanel> (this), instrumentId, padId, gesture, layer] (int result)
        {
            // The panel may be gone when the result arrives, in which case the SafePointer is
            // null. 0 is the result of a menu closed without a choice.
            if (weak == nullptr || result == 0)
                return;

            if (result == 1)
                weak->removeCaseSample (instrumentId, padId, gesture, layer);
            else if (result == 3)
                weak->toggleTapLink (instrumentId, padId, gesture);
            else if (result == 2)
            {
                weak->removeGestureSlot (instrumentId, padId, gesture, layer);

                // The pointer is tested again because the removal runs in between. The layer is
                // not compared, so the focus is dropped even if it was on the gesture's other
                // layer.
                if (weak != nullptr && weak->focusKind == 1 && weak->focusPadId == padId &&
                    weak->focusGesture == gesture)
                    weak->clearFocusedSlot();
            }
        });
}

void InspectorPanel::removeGestureSlot (const juce::String& instrumentId, int padId, int gesture, int layer)
{
    const auto pad = padNodeById (padId);

    // With two or more sounds only the given layer goes. With a single sound, or a gesture the pad
    // does not have, the whole gesture is cleared and the layer plays no part.
    if (pad.isValid() && klom::padGestureNode (pad, gesture).isValid() && pge::gestureNotes (pad, gesture).size() >= 2)
        removeGestureSound (instrumentId, padId, gesture, layer);
    else
        clearGesture (instrumentId, padId, gesture);
}

void InspectorPanel::clearFocusedSlot()
{
    clearFocus();
    // A click on a slot sets level 3; this steps back to 2. It is written after clearFocus, so the
    // value holds whatever that call sets.
    treeFocusLevel = 2;
    blockRows.repaint();
}

//==============================================================================
void InspectorPanel::dropFilesOnSlot (const juce::String& instrumentId, int padId, int gesture, int layer,
                                      const juce::StringArray& paths)
{
    const auto files = klom::filterAudioFiles (paths);
    const auto source = soundSourceById (instrumentId);
    const auto pad = findPadNode (source, padId);

    // Files are counted after filtering, so three paths with one audio file among them count as a
    // single file. An empty list takes this branch as well. A negative result from place ends the
    // drop without moving the focus.
    if (files.size() < 2)
    {
        if (klom::gesture_samples::place (processor, source, pad, gesture, files, layer) < 0)
            return;
    }
    else
    {
        if (!pad.isValid() || !source.isValid())
            return;

        // One transaction; the family's order starts at this gesture.
        const int placed = klom::gesture_samples::fillFamily (processor, source, pad, gesture, files, layer);

        if (placed < 1)
            return;

        // The message appears only if some files found no place. Five files of which four fit on
        // the edges give "4 of 5 samples placed: SLIDE has 4 gestures on this pad".
        if (placed < files.size() && processor.userMessageHook)
            processor.userMessageHook (juce::String (placed) + " of " + juce::String (files.size()) +
                                       " samples placed: " + gestureKindWord (gesture) + " has " +
                                       juce::String (placed) + (placed == 1 ? " gesture" : " gestures") +
                                       " on this pad");
    }

    // Both branches return early when nothing was placed, so the focus moves only after a drop
    // that worked. It goes to the slot dropped on, even if the files filled several gestures.
    focusSlotLater (instrumentId, padId, gesture, layer);
}
