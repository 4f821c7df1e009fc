// The model edits behind the main page's buttons: grouping the selected pads
// into one instrument, clearing the playground and the playground quantize;
// and the handlers the panel gives its controls.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/drag/PadSectionTools.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/InstrumentRegroup.h"
#include "plugin/model/kit/KitSounds.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"

namespace
{
namespace grouping
{
    namespace S = klom::SoundIDs;
    namespace TF = vq_touchfield::IDs;

    /** The first sound of the kit whose range holds the note, in child order. */
    juce::ValueTree soundCovering (const juce::ValueTree& kit, int note)
    {
        // A missing minNote counts as 0 and a missing maxNote as 127, so a sound without either
        // holds all 128 notes and hides the sounds after it. Children of other types are passed
        // over.
        for (const auto& sound : kit)
            if (sound.hasType (S::SOUND) && (int)sound.getProperty (S::minNote, 0) <= note &&
                (int)sound.getProperty (S::maxNote, 127) >= note)
                return sound;

        return {};
    }

    /** The highest note the kit's sounds reach; -1 for a kit without sounds. */
    int topOf (const juce::ValueTree& kit)
    {
        // Both bounds are read, so a sound stored with minNote 60 and maxNote 50 still counts as
        // reaching 60. The -1 makes "top + 1" come out as note 0 for the first sound put into an
        // empty kit.
        return juce::jmax (klom::kit_edit::maxSoundProperty (kit, S::maxNote, -1),
                           klom::kit_edit::maxSoundProperty (kit, S::minNote, -1));
    }

    // Both ends are inclusive and in the source kit's numbering, before any shift into the target.
    struct Placement
    {
        int lo = 0, hi = 0;
    };

    // The fallbacks differ from soundCovering: a missing minNote becomes the played note and a
    // missing maxNote becomes lo. A sound without bounds, played at 40, therefore gives {40, 40}
    // and takes up one key in the target instead of 128.
    Placement rangeOf (const juce::ValueTree& sound, int note)
    {
        const int lo = sound.getProperty (S::minNote, note);
        return {lo, (int)sound.getProperty (S::maxNote, lo)};
    }

    using MovedSounds = std::vector<std::pair<juce::ValueTree, int>>;

    // Each entry pairs a sound of a source kit with the lowest note its copy got in the target.
    // ValueTree's == compares identity, not content, so two equal-looking sounds stay distinct.
    // The returned pointer points into the vector and is void once an entry is added.
    const std::pair<juce::ValueTree, int>* findMoved (const MovedSounds& moved, const juce::ValueTree& sound)
    {
        for (const auto& entry : moved)
            if (entry.first == sound)
                return &entry;

        return nullptr;
    }

    /** Whether every sound the pad plays that is not yet in the target fits above the target kit. */
    bool padFits (const juce::ValueTree& pad, const juce::ValueTree& sourceKit, const juce::ValueTree& targetKit,
                  const MovedSounds& moved)
    {
        // A dry run of the placement in groupSelectedPads: the same arithmetic on a local top,
        // with nothing written. Change one and the other has to follow, or a pad could pass here
        // and then be given notes above 127.
        int top = topOf (targetKit);
        std::vector<juce::ValueTree> placed;

        for (const auto n : klom::instrument_regroup::kitNotesPlayedBy (pad))
        {
            const auto sound = soundCovering (sourceKit, n);

            // None of these needs new room: a note no sound covers, a sound an earlier pad already
            // brought over, and a sound this pad has already counted through another of its notes.
            if (!sound.isValid() || findMoved (moved, sound) != nullptr ||
                std::find (placed.begin(), placed.end(), sound) != placed.end())
                continue;

            // With the top at 127 the next free note would be 128, outside the MIDI range, so 126
            // is the last top that leaves a key.
            if (top < -1 || top > 126)
                return false;

            const auto [lo, hi] = rangeOf (sound, n);
            // The range is shifted to start right above the top: 36..40 over a top of 59 ends at
            // 40 + 59 + 1 - 36 = 64. An upper end below lo is treated as a single key.
            const int newMax = juce::jmax (hi, lo) + top + 1 - lo;

            if (newMax > 127)
                return false;

            // The next sound of this pad has to fit above this one, so the simulated top moves up
            // as the real one will.
            top = newMax;
            placed.push_back (sound);
        }

        return true;
    }
} // namespace grouping
} // namespace

// The instrument of the first selected pad is the target. Every other pad that fits is moved
// there, with copies of its sounds stacked above the target's highest note and its own notes
// rewritten to match. Needs at least two selected pads, and does nothing if the first one or its
// sound source can't be found.
void InspectorPanel::groupSelectedPads()
{
    namespace S = klom::SoundIDs;
    namespace TF = vq_touchfield::IDs;
    namespace regroup = klom::instrument_regroup;

    const auto ids = editOverlay.selectedPadIds();
    const auto plugin = processor.ownPluginNode();

    if (!plugin.isValid() || ids.size() < 2)
        return;

    juce::ValueTree firstPad, targetGroup;
    regroup::findPadByWidgetId (plugin, ids[0], firstPad, targetGroup);

    if (!firstPad.isValid() || !targetGroup.isValid())
        return;

    auto target = klom::findChildOfTypeRecursively (targetGroup, TF::SOUND_SOURCE);

    if (!target.isValid())
        return;

    const auto colour = target.getProperty (klom::IDs::color).toString();
    const auto targetId = target.getProperty (TF::id).toString();
    auto* undo = &processor.undoManager;
    // Set inside the edit through the reference capture and read after it, so the notice comes
    // once, however many pads stay behind.
    bool kitFull = false;

    processor.runEditTransaction (
        "Group pads",
        [&]
        {
            auto targetKit = target.getChildWithName (S::KIT);

            if (!targetKit.isValid())
            {
                // The new kit is brought into canonical form before its insertion index is asked
                // for and before any sound is appended to it.
                targetKit = juce::ValueTree (S::KIT);
                vq_touchfield::canonicalise (targetKit, undo);
                target.addChild (targetKit, vq_touchfield::canonicalInsertionIndex (target, targetKit), undo);
            }

            // Shared by all pads of this run: two pads playing the same source sound end up on one
            // copy instead of using up keys twice.
            grouping::MovedSounds moved;
            std::vector<juce::ValueTree> touched;

            for (size_t i = 1; i < ids.size(); ++i)
            {
                juce::ValueTree pad, group;
                regroup::findPadByWidgetId (plugin, ids[i], pad, group);

                // Pads already in the target instrument need no move, and an id that resolves to
                // no pad is passed over without stopping the rest.
                if (!pad.isValid() || group == targetGroup)
                    continue;

                const auto source = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE);
                // An instrument without a kit gives an invalid tree here. No note then finds a
                // sound, so the pad passes the fit test and moves with an empty note map.
                const auto sourceKit = source.getChildWithName (S::KIT);

                // Moved without all its sounds a pad would lose them when its emptied instrument goes.
                if (!grouping::padFits (pad, sourceKit, targetKit, moved))
                {
                    // The pad stays whole in its old instrument. The loop goes on, since a later
                    // pad with narrower or already moved sounds may still fit.
                    kitFull = true;
                    continue;
                }

                // Old note to new note, for this pad alone. Notes without a covering sound get no
                // entry.
                std::map<int, int> noteMap;

                for (const auto n : regroup::kitNotesPlayedBy (pad))
                {
                    const auto sound = grouping::soundCovering (sourceKit, n);

                    if (!sound.isValid())
                        continue;

                    if (const auto* entry = grouping::findMoved (moved, sound))
                    {
                        // The note keeps its offset within the sound. If 36..40 was placed at 60,
                        // note 38 becomes 60 + 38 - 36 = 62.
                        noteMap[n] = entry->second + n - (int)sound.getProperty (S::minNote, n);
                        continue;
                    }

                    // Read afresh for each sound, because every appended copy raises the top; a
                    // value kept from before the loop would make the ranges overlap.
                    const int next = grouping::topOf (targetKit) + 1;
                    const auto [lo, hi] = grouping::rangeOf (sound, n);
                    const int newMax = juce::jmax (hi, lo) + next - lo;
                    // The sound's old id may already be taken in the target kit, so the copy gets
                    // one above the highest there, and at least 1.
                    const int newId = juce::jmax (1, klom::kit_edit::highestSoundValue (targetKit, S::soundId, 0) + 1);
                    // The root falls back to the lowest note and is shifted by the same amount as
                    // the range. With lo 36, root 48 and next 60 it becomes 72, so each key keeps
                    // its distance from the root.
                    const int root = sound.getProperty (S::playbackRootNote, lo);

                    auto copy = sound.createCopy();
                    // The copy has no parent yet, so its properties are set without undo; the
                    // append below is the one step that has to be recorded. The source sound stays
                    // where it is, for pads that remain behind.
                    copy.setProperty (S::soundId, newId, nullptr);
                    copy.setProperty (S::minNote, next, nullptr);
                    copy.setProperty (S::maxNote, newMax, nullptr);
                    copy.setProperty (S::playbackRootNote, root + next - lo, nullptr);
                    targetKit.appendChild (copy, undo);

                    // The source sound is stored, not the copy, because later lookups start from
                    // the source kit.
                    moved.emplace_back (sound, next);
                    noteMap[n] = n + next - lo;
                }

                regroup::remapNotes (pad, noteMap, undo);
                // Sends address the instrument by its id. Left as they are, they would still name
                // the one the pad has just left.
                regroup::redirectSends (pad, "sound-source:" + source.getProperty (TF::id).toString(),
                                        "sound-source:" + targetId, undo);

                // A ValueTree node can have one parent at a time, so the pad must leave its old
                // group before it is added to the new one.
                group.removeChild (pad, undo);
                vq_touchfield::canonicalise (pad, undo);
                targetGroup.addChild (pad, vq_touchfield::canonicalInsertionIndex (targetGroup, pad), undo);

                // A target without a colour leaves the pad its own.
                if (colour.isNotEmpty())
                    pad.setProperty (TF::colour, colour, undo);

                touched.push_back (group);
            }

            // Done after all moves, since a later selected pad may still come from the same group.
            // A group is listed once per pad moved out of it; the parent check skips one that is
            // already detached, and a group that still holds a pad stays.
            for (const auto& group : touched)
                if (group.getParent().isValid() && group != targetGroup && !group.getChildWithName (TF::PAD).isValid())
                    processor.removeSoundSource (group);

            processor.syncInstrumentQuantizer (targetId);
        });

    if (kitFull && processor.userMessageHook)
        processor.userMessageHook (klom::pad_sections::kitFullNotice);

    if (targetId.isNotEmpty())
        selectInstrumentOnOverlay (targetId);
}

void InspectorPanel::clearPlayground()
{
    // The hover mark and the map go first, and the pool signature is emptied before the rebuild,
    // so nothing remembered from the old map is left when the pool is built again.
    clearHoveredDevice();
    processor.clearMap();
    poolSignature.clear();
    rebuildGlobalPool();
}

//==============================================================================
void InspectorPanel::setPlaygroundQuantize (int itemId)
{
    auto plugin = processor.ownPluginNode();

    if (!plugin.isValid())
        return;

    processor.runEditTransaction ("Playground quantize",
                                  [&]
                                  {
                                      auto* undo = &processor.undoManager;

                                      // Ids 0 and 1000 both switch quantize off and leave the
                                      // stored grid untouched.
                                      if (itemId == 0 || itemId == 1000)
                                      {
                                          plugin.setProperty (klom::IDs::quantizeForceOff, true, undo);
                                      }
                                      else
                                      {
                                          // Choosing a grid also lifts the forced off state, in
                                          // the same transaction. The grid is stored as the id
                                          // less 2, so item 2 gives 0 and item 5 gives 3.
                                          plugin.removeProperty (klom::IDs::quantizeForceOff, undo);
                                          plugin.setProperty (klom::IDs::quantizeGrid, itemId - 2, undo);
                                      }

                                      processor.applyQuantizeToTree();
                                  });
}

void InspectorPanel::setQuantizeSpeed (int segment)
{
    auto plugin = processor.ownPluginNode();

    if (!plugin.isValid())
        return;

    // Segment 0 gives -1, segment 1 gives 0 and segment 2 or above gives 1.
    const int speed = segment < 1 ? -1 : (segment == 1 ? 0 : 1);

    // Choosing the current speed again must not leave an edit without effect in the undo history.
    if (speed == processor.surfaceQuantizeSpeed())
        return;

    processor.runEditTransaction ("Quantize speed",
                                  [&]
                                  {
                                      auto* undo = &processor.undoManager;

                                      // The middle speed is stored as a missing property rather
                                      // than as 0.
                                      if (segment == 1)
                                          plugin.removeProperty (klom::IDs::quantizeSpeed, undo);
                                      else
                                          plugin.setProperty (klom::IDs::quantizeSpeed, speed, undo);

                                      processor.applyQuantizeToTree();
                                  });
}

void InspectorPanel::markPlayedNotes (const std::vector<int>& notes)
{
    // Repeated notes are dropped and the order of first appearance is kept, so a chord holding 36
    // twice is marked once.
    std::vector<int> distinct;

    for (const auto note : notes)
        if (std::find (distinct.begin(), distinct.end(), note) == distinct.end())
            distinct.push_back (note);

    blockRows.markPlayed (contextId, distinct.data(), (int)distinct.size(), false);

    std::vector<int> played;

    for (const auto& pad : padsOfInstrument (contextId))
        for (int gesture = 0; gesture <= 8; ++gesture)
        {
            const auto sent = klom::pad_gesture_edit::gestureNotes (pad, gesture);

            if (std::any_of (sent.begin(), sent.end(),
                             [&distinct] (int n)
                             { return std::find (distinct.begin(), distinct.end(), n) != distinct.end(); }))
            {
                // One matching gesture is enough. The break keeps a pad whose tap and hold play
                // the same note from being listed twice.
                played.push_back (pad.getProperty (vq_touchfield::IDs::widgetId, -1));
                break;
            }
        }

    if (!played.empty())
        editOverlay.flashPads (played);
}

//==============================================================================
void InspectorPanel::wireControls()
{
    wireRollControls();
    wireDropHandlers();

    clearButton.onClick = [this] { clearPlayground(); };
    groupButton.onClick = [this] { groupSelectedPads(); };
    quantizeCombo.onChange = [this] { setPlaygroundQuantize (quantizeCombo.getSelectedId()); };
    quantizeSpeedBar.onSelect = [this] (int segment) { setQuantizeSpeed (segment); };
    padInspector.onDelete = [this] { editOverlay.deleteSelection(); };
    addPadButton.onClick = [this]
    {
        if (contextId.isNotEmpty())
            processor.addPad (contextId);
    };

    viewSwitch.onSelect = [this] (int segment)
    {
        const bool chokes = segment == 1;

        // Choosing the view already shown ends here, which spares the pool rebuild and the new
        // layout below.
        if (chokes == chokesView)
            return;

        chokesView = chokes;

        if (viewSwitch.selected != segment)
        {
            viewSwitch.selected = segment;
            viewSwitch.repaint();
        }

        if (editOverlay.chokeNumbering != chokes)
        {
            editOverlay.chokeNumbering = chokes;
            editOverlay.repaint();
        }

        // chokesView has to be set by now, and the layout comes last so that it works on the
        // rebuilt pool.
        poolSignature.clear();
        rebuildGlobalPool();
        resized();
    };

    foldAllButton.onClick = [this]
    {
        // The two sets work in opposite senses: unfoldedPads names the open pads, so emptying it
        // folds them all, while foldedChokes names the closed ones and has to be filled.
        bool changed = !unfoldedPads.empty();
        unfoldedPads.clear();

        // The insert stands left of the || on purpose. The other way round, the first change would
        // short-circuit the rest and leave the remaining ids unfolded.
        if (chokesView)
            for (const auto& id : poolIds)
                changed = foldedChokes.insert (id).second || changed;

        if (!changed)
            return;

        poolSignature.clear();
        rebuildGlobalPool();
    };

    // The channel bar: the other instance's window, opened by the main layer.
    channelButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    channelButton.measurer = [this] (klomui::SizeHint)
    {
        auto font = klomui::font (3, true).withExtraKerningFactor (0.08f);
        // The 24 is the 16 pixel icon plus a gap of 8, and 28 more is side padding: a text 80 wide
        // gives a content of 104 and a button of 132. Font and kerning must match the painter's,
        // or the text will no longer fit the measured width.
        const int content = (int)std::ceil (font.getStringWidthFloat (channelButtonText())) + 24;
        return juce::Point<int> (content + 28, 36);
    };
    channelButton.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        auto font = klomui::font (3, true).withExtraKerningFactor (0.08f);
        const auto text = channelButtonText();
        const int content = (int)std::ceil (font.getStringWidthFloat (text)) + 24;
        auto fill = klomui::tone (6);

        if (channelButton.isMouseOver())
            fill = fill.withMultipliedBrightness (0.88f);

        g.setColour (fill);
        g.fillRoundedRectangle (area.toFloat(), 6.0f);
        g.setColour (klomui::tone (0));
        // Icon and text are centred as one block: 104 of content in a width of 132 starts 14 from
        // the left.
        const int iconX = area.getX() + (area.getWidth() - content) / 2;
        const int iconY = area.getY() + (area.getHeight() - 16) / 2;
        drawIcon (g, "browsers", juce::Rectangle<int> (iconX, iconY, juce::jmin (content, 16), 16).toFloat());
        g.setFont (font);
        g.drawText (text, juce::Rectangle<int> (iconX + 24, iconY, juce::jmax (0, content - 24), 16),
                    juce::Justification::centredLeft, false);
    };
    channelButton.onClick = [this]
    {
        // Calling an empty std::function throws, so the click does nothing until a handler is set.
        if (onOpenForeign)
            onOpenForeign();
    };
    foreignFrame.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (0));
        g.fillRoundedRectangle (area.toFloat(), 10.0f);
    };
    klomui::column (foreignFrame);
    klomui::place (foreignFrame, channelButton).width (klomui::Size::natural()).height (klomui::Size::natural());
}
