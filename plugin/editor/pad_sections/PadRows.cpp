// What a pad's row in the inspector's tree does beyond opening and folding:
// it plays the pad through a synthetic touch on its playfield widget, takes
// samples, gesture slots and pads of other instruments, and offers its menu
// (duplicate right above it, delete).

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/editor/drag/PadSectionTools.h"
#include "plugin/editor/drag/RegularFiles.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/WidgetComponent.h"

namespace
{
namespace TF = vq_touchfield::IDs;

/** The touch id of the inspector's auditions, apart from any finger's. */
constexpr int padRowAuditionTouch = 3422;

} // namespace

//==============================================================================
bool InspectorPanel::padRowAccepts (const juce::String& instrumentId, int padId, const juce::var& description) const
{
    // An audio sample is welcome on any pad, so it is settled before the ids are compared at all.
    if (klom::pad_sections::firstSampleIsAudio (description))
        return true;

    // A slot dragged back onto its own pad is refused. A description without a padId reads as -1
    // and so counts as another pad's.
    if (klom::drag::isGestureSlot (description))
        return (int)description.getProperty ("padId", -1) != padId;

    // A whole pad is taken only from another instrument, because the drop exchanges the two pads
    // between their instruments.
    return klom::drag::isPadMove (description) &&
           description.getProperty ("soundSourceId", {}).toString() != instrumentId;
}

// Sorts the drop by kind and hands it on: a pad is swapped at once, while a slot or sample files
// first open a chooser for the place on this pad.
void InspectorPanel::dropOnPadRow (const juce::String& instrumentId, int padId, const juce::var& description)
{
    const auto sourceId = description.getProperty ("soundSourceId", {}).toString();
    const int sourcePad = description.getProperty ("padId", -1);

    if (klom::drag::isPadMove (description))
    {
        // Checked again here, with the pad ids as well, since a swap needs two different
        // instruments and two different pads.
        if (sourceId != instrumentId && sourcePad != padId)
            swapPadsAcrossInstruments (sourceId, sourcePad, instrumentId, padId);

        // Leaves even when the swap was not allowed, so that a pad move is never read as a slot or
        // as files further down.
        return;
    }

    if (klom::drag::isGestureSlot (description))
    {
        // A missing gesture or layer falls back to 0, the first one. The place on the target pad
        // is not known yet; the user picks it in the chooser and the move happens after that.
        chooseCaseSlot (sourceId, sourcePad, (int)description.getProperty ("gesture", 0),
                        (int)description.getProperty ("soundIndex", 0), instrumentId, padId);
        return;
    }

    if (const auto files = klom::drag::sampleFilePaths (description); !files.isEmpty())
        chooseSampleSlot (instrumentId, padId, files);
}

//==============================================================================
void InspectorPanel::auditionGesture (int widgetId, bool down)
{
    // Press and release are separate calls and each looks the widget up anew, so a widget that
    // went away in between simply ends the call here.
    auto* widget = padWidget (widgetId);

    if (widget == nullptr)
        return;

    const auto time = juce::Time (juce::Time::currentTimeMillis());
    const auto w = (float)widget->getWidth();
    const auto h = (float)widget->getHeight();
    // The points below are worked out in the widget's own coordinates, but the touch handlers are
    // given them in those of the whole field.
    const auto inField = [this, widget] (juce::Point<float> p) { return touchField.getLocalPoint (widget, p); };
    const juce::Point<float> centre (w / 2.0f, h / 2.0f);

    if (!down)
    {
        // The release carries the same touch id as the press, which is what ties the two together.
        // It goes to the centre even when the pad was entered through an edge.
        widget->handleTouchUp (padRowAuditionTouch, inField (centre), time);
        return;
    }

    const auto pad = padNodeById (widgetId);

    // A Touch gesture is played by a press in the middle; only a pad without one goes on to the
    // edges.
    if (pad.getChildWithName (TF::TOUCH).isValid())
    {
        widget->handleTouchDown (padRowAuditionTouch, 1.0f, inField (centre), time);
        return;
    }

    // Without a Touch the pad is entered through its first edge, top, bottom, left, right.
    struct Entry
    {
        juce::Identifier type;
        juce::Point<float> point;
        vq_touchfield::Edge edge;
    };

    // The order of this table is the priority: a pad with both a bottom and a left edge is entered
    // from the bottom. The points lie one unit inside the widget, so for 100 by 60 the bottom
    // entry is (50, 59) and the right one (99, 30).
    const Entry entries[] = {{TF::TOP, {w / 2.0f, 1.0f}, vq_touchfield::Edge::top},
                             {TF::BOTTOM, {w / 2.0f, h - 1.0f}, vq_touchfield::Edge::bottom},
                             {TF::LEFT, {1.0f, h / 2.0f}, vq_touchfield::Edge::left},
                             {TF::RIGHT, {w - 1.0f, h / 2.0f}, vq_touchfield::Edge::right}};

    for (const auto& entry : entries)
    {
        if (pad.getChildWithName (entry.type).isValid())
        {
            widget->handleTouchEnter (padRowAuditionTouch, 1.0f, inField (entry.point), entry.edge, time);
            return;
        }
    }
}

//==============================================================================
void InspectorPanel::showPadMenu (int padId, juce::Rectangle<int> area)
{
    // The menu answers through a callback that can come after the panel is gone, hence the
    // SafePointer. Only the pad's id is carried along, and the pad is looked up again when the
    // choice is made.
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (1, "Duplicate");
    menu.addItem (2, "Delete");
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetScreenArea (area),
                      [weak = juce::Component::SafePointer<InspectorPanel> (this), padId] (int result)
                      {
                          // A result of 0 means that the menu was dismissed without a choice.
                          if (weak == nullptr || result == 0)
                              return;

                          if (result == 1)
                              weak->duplicatePadAbove (padId);
                          else if (result == 2)
                              weak->deletePad (padId);
                      });
}

void InspectorPanel::duplicatePadAbove (int padId)
{
    const auto pad = padNodeById (padId);
    const auto group = pad.getParent();
    const auto instrumentId =
        klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE).getProperty (TF::id).toString();
    // ValueTree equality means the same node, not equal contents, so a pad with identical
    // properties is not mistaken for this one.
    const auto pads = klom::padsOf (group);
    const auto at = std::find (pads.begin(), pads.end(), pad);

    // Without an instrument or a place among the pads there is no index to ask for, so the copy
    // lands wherever duplicatePad puts it and is selected in the current context.
    if (instrumentId.isEmpty() || at == pads.end())
    {
        const auto copy = processor.duplicatePad (padId);

        if (copy >= 0)
            editOverlay.selectPad (copy, contextId);

        return;
    }

    // The copy is stacked right above the pad it copies.
    processor.pendingPadStackIndex = (int)std::distance (pads.begin(), at) + 1;
    // The index reaches duplicatePad through a processor member, so it is set just before the call
    // and put back to -1 right after; otherwise a later duplicate would still find it set. For a
    // pad at position 2 it is 3.
    const auto copy = processor.duplicatePad (padId);
    processor.pendingPadStackIndex = -1;
    // Closes the undo step, so that the next edit does not join the duplication.
    processor.undoManager.beginNewTransaction();

    if (copy >= 0)
        editOverlay.selectPad (copy, instrumentId);
}

void InspectorPanel::deletePad (int padId)
{
    auto& undo = processor.undoManager;
    // A named transaction opens before the deletion and a new one after it, whether or not it
    // succeeded, so the deletion shares its undo step with no other edit.
    undo.beginNewTransaction ("Delete pad");
    const bool removed = processor.deletePads (padId);
    undo.beginNewTransaction();

    if (!removed)
        return;

    // Focus, the set of unfolded pads and the overlay's selection may all still refer to the
    // deleted pad, so each is cleared.
    clearFocus();
    unfoldedPads.erase (padId);
    // This is a depth and not a flag, so the increment and decrement must balance; nothing between
    // them may return early.
    ++editOverlay.programmaticSelectionDepth;
    editOverlay.clearSelection();
    editOverlay.repaint();
    --editOverlay.programmaticSelectionDepth;
}

void InspectorPanel::swapPadsAcrossInstruments (const juce::String& sourceId, int sourcePad,
                                                const juce::String& targetId, int targetPad)
{
    // Both pads move or neither: each kit must take the sounds the other pad brings.
    if (!targetKitTakesPad (sourceId, sourcePad, targetId) || !targetKitTakesPad (targetId, targetPad, sourceId))
    {
        // Room is counted in the kits as they stand, without the notes the swap itself would free,
        // so two full kits refuse each other's pads if these bring sounds.
        if (processor.userMessageHook)
            processor.userMessageHook (klom::pad_sections::kitFullNotice);

        return;
    }

    bool first = false, second = false;
    processor.runEditTransaction ("Swap pads between instruments",
                                  [&]
                                  {
                                      // With no newId, transferPad leaves both pads their widget
                                      // ids, so the ids held here still name them afterwards. The
                                      // second transfer runs only if the first succeeded, and in
                                      // the same transaction, so one undo covers both.
                                      first = transferPad (sourceId, sourcePad, targetId, nullptr);
                                      second = first && transferPad (targetId, targetPad, sourceId, nullptr);
                                  });

    if (!second)
        return;

    // The dragged pad kept its id but now belongs to the target instrument, so it is selected
    // there.
    if (sourcePad >= 0)
        editOverlay.selectPad (sourcePad, targetId);

    poolSignature.clear();
    rebuildGlobalPool();
}
