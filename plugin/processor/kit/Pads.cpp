/*
 * Adds, duplicates, deletes and restacks pads in the plugin's model tree. Numbers in use are first
 * collected into sets, from which the lowest free ones are mostly taken. A new pad or copy is
 * assembled detached, without undo, and attached in one recorded step, so a refusal before that
 * leaves the tree unchanged. The stacking position comes from topZOrder, which uses up the shared
 * pendingPadStackIndex and must therefore run before the pad joins its group. Once attached, the
 * pad's sounds are separated or copied in the kit as needed, and the instrument's quantizer is
 * synced last.
 */
#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/KitSounds.h"
#include "plugin/model/kit/TreeNumbers.h"
#include "plugin/model/macros/Macros.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"

#include <map>
#include <set>
#include <utility>

namespace
{
namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;
using klom::instrument_file::Vec2;

constexpr float padSize = 0.15f;
// Must stay half of padSize: it converts between a pad's centre, which callers pass, and its
// corner, which the tree stores.
constexpr float halfPad = 0.075f;
constexpr float padGap = 0.03f;
constexpr float duplicateMargin = 0.014f;
constexpr int duplicateSteps = 1000;
constexpr int widgetIdLimit = 1000000;
// A count, not a highest value: the notes run from 0 to 127.
constexpr int gestureNotes = 128;
// MIDI keeps controller numbers 120 to 127 for channel mode messages, so pads must not be given
// them.
constexpr int lastController = 119;

/** The lowest number from first to last missing from the set, recorded in it. */
std::optional<int> takeLowest (std::set<int>& used, int first, int last)
{
    // The insert succeeds only for a number not yet in the set, so finding and reserving are one
    // step. From {0, 1, 3} the first call gives 2 and the next gives 4.
    for (int n = first; n <= last; ++n)
        if (used.insert (n).second)
            return n;

    return std::nullopt;
}

// Visits a node before its children, so a caller that keeps its first match gets the first in
// document order.
void forEachPreOrder (const juce::ValueTree& tree, const std::function<void (juce::ValueTree)>& visit)
{
    visit (tree);

    for (const auto& child : tree)
        forEachPreOrder (child, visit);
}

bool isPlayedGesture (const juce::ValueTree& node)
{
    return node.hasType (TF::TOUCH) || node.hasType (TF::TOP) || node.hasType (TF::BOTTOM) || node.hasType (TF::LEFT) ||
           node.hasType (TF::RIGHT);
}

/** A pad of the element or of one of its groups (the first in document
    order), with its parent; invalid when there is none. */
std::pair<juce::ValueTree, juce::ValueTree> findPadAndParent (const juce::ValueTree& plugin, int widgetId)
{
    const auto matches = [widgetId] (const juce::ValueTree& node)
    { return node.hasType (TF::PAD) && klom::treeInt (node[TF::widgetId], -1) == widgetId; };

    // Searches two levels only: pads directly under the plugin, and pads directly inside its
    // groups. For an ungrouped pad the parent returned is the plugin node itself.
    for (const auto& child : plugin)
    {
        if (matches (child))
            return {child, plugin};

        if (child.hasType (TF::GROUP))
            for (const auto& pad : child)
                if (matches (pad))
                    return {pad, child};
    }

    return {};
}

/** Sets `zOrder` = index on each pad of the list where it is missing or different. */
void numberPads (const std::vector<juce::ValueTree>& pads, juce::UndoManager* undo)
{
    for (int i = 0; i < (int)pads.size(); ++i)
    {
        auto pad = pads[(size_t)i];

        // A missing zOrder would read as 0 and look right for the first pad, hence the separate
        // test for its presence. Values that already match are not written, which keeps them out
        // of the undo history.
        if (!pad.hasProperty (TF::zOrder) || klom::treeInt (pad[TF::zOrder], 0) != i)
            pad.setProperty (TF::zOrder, i, undo);
    }
}

/** The rectangle widened by the margin on every side, never negative in size. */
juce::Rectangle<float> widened (juce::Rectangle<float> r)
{
    return {r.getX() - duplicateMargin, r.getY() - duplicateMargin,
            juce::jmax (0.0f, r.getWidth() + 2.0f * duplicateMargin),
            juce::jmax (0.0f, r.getHeight() + 2.0f * duplicateMargin)};
}

/** Strict overlap; a rectangle without width or height overlaps nothing. */
bool overlaps (const juce::Rectangle<float>& a, const juce::Rectangle<float>& b)
{
    if (a.getWidth() <= 0.0f || a.getHeight() <= 0.0f || b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
        return false;

    // Rectangles that only touch along an edge do not overlap.
    return a.getX() < b.getRight() && b.getX() < a.getRight() && a.getY() < b.getBottom() && b.getY() < a.getBottom();
}

/** The kit sound whose note range holds the note, and its index among the
    kit's sounds; invalid when none does. */
std::pair<juce::ValueTree, int> soundPlaying (const juce::ValueTree& kit, int note)
{
    // Counts SOUND children only, so it can differ from the child index when the kit holds other
    // nodes. If note ranges overlap, the first sound wins.
    int index = 0;

    for (const auto& sound : kit)
    {
        if (!sound.hasType (S::SOUND))
            continue;

        const int low = klom::treeInt (sound[S::minNote], 0);
        // A maxNote that is missing or below minNote makes the range a single note.
        const int high = juce::jmax (low, klom::treeInt (sound[S::maxNote], low));

        if (low <= note && note <= high)
            return {sound, index};

        ++index;
    }

    return {{}, -1};
}
} // namespace

int PluginProcessor::nextPadWidgetId (const juce::ValueTree& group) const
{
    auto used = klom::instrument_placement::collectUsedIds (ownPluginNode());
    // Group ids join the set so that a pad never gets the number of a group.
    used.widgetIds.insert (used.groupIds.begin(), used.groupIds.end());

    juce::int64 start = 0;
    bool anyPad = false;

    for (const auto& pad : group)
        if (pad.hasType (TF::PAD))
        {
            // Computed in 64 bits, because adding 1 to the largest int would overflow.
            const juce::int64 next = (juce::int64)klom::treeInt (pad[TF::widgetId], 0) + 1;
            start = anyPad ? std::max (start, next) : next;
            anyPad = true;
        }

    // Starts one above the highest id in the group and steps past numbers used elsewhere. Pads 3
    // and 7 suggest 8, or 9 if 8 is taken; a group without pads starts at 0.
    while (start < std::numeric_limits<int>::max() && used.widgetIds.count ((int)start) > 0)
        ++start;

    return (int)std::min<juce::int64> (start, std::numeric_limits<int>::max());
}

// Returns a centre, to the right of the pad that reaches furthest right and level with it. A pad
// at x 0.4 and 0.15 wide ends at 0.55, so the new corner is 0.58 and the centre 0.655. Without
// pads the corner stays at 0.4, 0.4. Pads of other groups are not considered.
Vec2 PluginProcessor::freePadPosition (const juce::String& instrumentId) const
{
    const auto group = klom::groupOfInstrument (ownPluginNode(), instrumentId);
    Vec2 corner{0.4f, 0.4f};
    float bestRight = -1.0e9f;

    for (const auto& pad : group)
    {
        if (!pad.hasType (TF::PAD))
            continue;

        const float right = (float)pad.getProperty (TF::x, 0.0) + (float)pad.getProperty (TF::width, 0.15);

        if (right > bestRight)
        {
            corner = {right + padGap, (float)pad.getProperty (TF::y, 0.0)};
            bestRight = right;
        }
    }

    return {corner.x + halfPad, corner.y + halfPad};
}

// Does more than look up a number: it uses up the pending position and may renumber the group's
// pads through the undo manager. Call it once for each new pad, before that pad is a child of the
// group.
int PluginProcessor::topZOrder (juce::ValueTree group)
{
    const auto pads = klom::padsOf (group);
    // Cleared as it is read, so that a requested position applies to one pad only.
    const int pending = std::exchange (pendingPadStackIndex, -1);

    if (pending < 0)
    {
        if (pads.empty())
            return 0;

        int top = std::numeric_limits<int>::min();

        for (const auto& pad : pads)
            top = juce::jmax (top, klom::treeInt (pad[TF::zOrder], 0));

        // Stays at the largest int instead of overflowing.
        return top == std::numeric_limits<int>::max() ? top : top + 1;
    }

    // A position past the end means on top. With three pads and a pending 1, the loop gives them
    // 0, 2 and 3, and the free 1 is returned.
    const int slot = juce::jmin (pending, (int)pads.size());

    for (int i = 0; i < (int)pads.size(); ++i)
    {
        auto pad = pads[(size_t)i];
        const int wanted = i < slot ? i : i + 1;

        if (!pad.hasProperty (TF::zOrder) || klom::treeInt (pad[TF::zOrder], 0) != wanted)
            pad.setProperty (TF::zOrder, wanted, &undoManager);
    }

    return slot;
}

// Makes the pad an undo step of its own. Code that already has a transaction open calls
// addPadInCurrentTransaction instead, to keep its edit whole.
int PluginProcessor::addPad (const juce::String& instrumentId, std::optional<Vec2> centre, std::optional<int> soundNote,
                             SharedSounds shared)
{
    undoManager.beginNewTransaction ("Add pad");
    return addPadInCurrentTransaction (instrumentId, centre, soundNote, shared);
}

// Returns the new pad's widget id, or -1 when the instrument cannot be found or no gesture note is
// free. Both refusals come before topZOrder, so the stacking and a pending position are untouched
// by them.
int PluginProcessor::addPadInCurrentTransaction (const juce::String& instrumentId, std::optional<Vec2> centre,
                                                 std::optional<int> soundNote, SharedSounds shared)
{
    const auto plugin = ownPluginNode();
    juce::ValueTree source;

    forEachPreOrder (plugin,
                     [&] (juce::ValueTree node)
                     {
                         if (!source.isValid() && node.hasType (TF::SOUND_SOURCE) &&
                             node[TF::id].toString() == instrumentId)
                             source = node;
                     });

    auto group = source.getParent();

    // The sound source may sit deeper than directly under its group, so this climbs to the nearest
    // GROUP.
    while (group.isValid() && !group.hasType (TF::GROUP))
        group = group.getParent();

    if (!plugin.isValid() || !source.isValid() || !group.isValid())
        return -1;

    auto used = klom::instrument_placement::collectUsedIds (plugin);
    const int widgetId = nextPadWidgetId (group);
    // Gesture notes are shared by the whole plugin, not counted for each instrument, so 128 of
    // them is the limit across its groups.
    const auto gestureNote = takeLowest (used.notes, 0, gestureNotes - 1);

    if (!gestureNote)
    {
        if (userMessageHook)
            userMessageHook ("Can't add a pad: all " + juce::String (gestureNotes) +
                             " gesture notes of this plugin are taken");

        return -1;
    }

    const auto point = centre.value_or (freePadPosition (instrumentId));

    juce::ValueTree pad (TF::PAD);
    pad.setProperty (TF::widgetId, widgetId, nullptr);
    pad.setProperty (TF::x, point.x - halfPad, nullptr);
    pad.setProperty (TF::y, point.y - halfPad, nullptr);
    pad.setProperty (TF::width, padSize, nullptr);
    pad.setProperty (TF::height, padSize, nullptr);
    pad.setProperty (TF::colour, juce::String::toHexString ((int)klom::instrumentColour (source)), nullptr);
    // The pad itself is still detached, but this call may already renumber its future neighbours,
    // and those changes are recorded for undo.
    pad.setProperty (TF::zOrder, topZOrder (group), nullptr);

    std::set<int> pipelines;
    klom::instrument_placement::collectPipelineIds (plugin, pipelines);
    const int pipelineId = takeLowest (pipelines, 0, std::numeric_limits<int>::max()).value_or (0);

    juce::ValueTree touch (TF::TOUCH, {{TF::pipelineId, pipelineId}, {TF::note, *gestureNote}});
    // Two different notes: the one on TOUCH is the pad's unique gesture note, while the NOTE child
    // holds the note to play. Without a soundNote both get the same number.
    touch.appendChild (juce::ValueTree (TF::NOTE, {{TF::note, soundNote.value_or (*gestureNote)}, {TF::velocity, 100}}),
                       nullptr);
    pad.appendChild (touch, nullptr);

    vq_touchfield::canonicalise (pad, nullptr);
    group.addChild (pad, vq_touchfield::canonicalInsertionIndex (group, pad), &undoManager);

    // The new pad may play a sound that another pad already plays. Callers that want this sharing
    // pass another mode.
    if (shared == SharedSounds::separate)
        klom::kit_edit::separateSharedSounds (group, source.getChildWithName (S::KIT), &undoManager);

    syncInstrumentQuantizer (instrumentId);
    return widgetId;
}

// Returns the copy's widget id, or -1 when the pad is unknown or no widget id or gesture note is
// left. With inCallerTransaction set, no undo step is opened here, so the copy joins the caller's.
int PluginProcessor::duplicatePad (int widgetId, bool inCallerTransaction)
{
    const auto plugin = ownPluginNode();
    auto [source, parent] = findPadAndParent (plugin, widgetId);

    if (!source.isValid())
        return -1;

    auto used = klom::instrument_placement::collectUsedIds (plugin);
    std::set<int> pipelines;
    klom::instrument_placement::collectPipelineIds (plugin, pipelines);

    // Stays detached until addChild below, so the early returns can simply drop it.
    auto copy = source.createCopy();
    const auto newWidgetId = takeLowest (used.widgetIds, 0, widgetIdLimit);

    // Every widget id taken: refused quietly, nothing changed.
    if (!newWidgetId)
        return -1;

    // The copy still carries the source's pipeline ids, and each one must be replaced or the two
    // pads would share it.
    forEachPreOrder (copy,
                     [&] (juce::ValueTree node)
                     {
                         if (node.hasProperty (TF::pipelineId))
                             node.setProperty (TF::pipelineId,
                                               takeLowest (pipelines, 0, std::numeric_limits<int>::max()).value_or (0),
                                               nullptr);
                     });

    for (auto gesture : copy)
    {
        if (!isPlayedGesture (gesture))
            continue;

        if (gesture.hasProperty (TF::note))
        {
            const auto note = takeLowest (used.notes, 0, gestureNotes - 1);

            // Running out of notes refuses the whole copy, whereas running out of controllers
            // below only costs the copy that axis.
            if (!note)
            {
                if (userMessageHook)
                    userMessageHook ("Can't duplicate the pad: all " + juce::String (gestureNotes) +
                                     " gesture notes of this plugin are taken");

                return -1;
            }

            gesture.setProperty (TF::note, *note, nullptr);
        }

        for (const auto& axis : {TF::ccx, TF::ccy})
        {
            if (!gesture.hasProperty (axis))
                continue;

            if (const auto controller = takeLowest (used.controllers, 1, lastController))
                gesture.setProperty (axis, *controller, nullptr);
            else
                gesture.removeProperty (axis, nullptr);
        }
    }

    // Beside the source, to the right, clear of every pad of its parent.
    const auto bounds = klom::instrument_placement::padBounds (source);
    // The source is among the obstacles, and each one is widened by the margin.
    std::vector<juce::Rectangle<float>> obstacles;

    for (const auto& pad : parent)
        if (pad.hasType (TF::PAD))
            obstacles.push_back (widened (klom::instrument_placement::padBounds (pad)));

    // Used as it stands when the source has no area or none of the steps is free: the copy then
    // goes one step to the right, even onto another pad.
    int chosen = 1;
    const auto wideSource = widened (bounds);

    if (!wideSource.isEmpty() && !obstacles.empty())
        for (int k = 1; k <= duplicateSteps; ++k)
        {
            // Moves in steps of the pad's width plus the gap. A pad 0.15 wide at x 0.4 tries 0.58,
            // then 0.76, and so on, always in the same row.
            const auto candidate = wideSource.withX (wideSource.getX() + (float)k * (bounds.getWidth() + padGap));
            const bool free = std::none_of (obstacles.begin(), obstacles.end(),
                                            [&] (const auto& o) { return overlaps (candidate, o); });

            if (free)
            {
                chosen = k;
                break;
            }
        }

    copy.setProperty (TF::widgetId, *newWidgetId, nullptr);
    copy.setProperty (TF::x, bounds.getX() + (float)chosen * (bounds.getWidth() + padGap), nullptr);
    copy.setProperty (TF::y, bounds.getY(), nullptr);

    // Opened only after the last refusal, so a failed duplicate does not start an undo step.
    if (!inCallerTransaction)
        undoManager.beginNewTransaction ("Duplicate pad");

    const bool inGroup = parent.hasType (TF::GROUP);
    const bool stackedByPending = pendingPadStackIndex >= 0 && inGroup;

    // Must come before addChild: once attached, the copy would be counted and renumbered as one of
    // the group's existing pads.
    if (stackedByPending)
        copy.setProperty (TF::zOrder, topZOrder (parent), nullptr);

    vq_touchfield::canonicalise (copy, nullptr);
    parent.addChild (copy, vq_touchfield::canonicalInsertionIndex (parent, copy), &undoManager);

    // With no position requested, the copy goes directly after its source in the stack.
    if (!stackedByPending && inGroup)
    {
        auto pads = klom::padsOf (parent);
        const auto copyAt = std::find (pads.begin(), pads.end(), copy);
        const bool sourceListed = std::find (pads.begin(), pads.end(), source) != pads.end();

        if (copyAt != pads.end() && sourceListed)
        {
            pads.erase (copyAt);
            // The source is searched for again because the erase invalidates earlier iterators.
            // Duplicating A in A, B, C gives A, copy, B, C, numbered 0 to 3.
            pads.insert (std::find (pads.begin(), pads.end(), source) + 1, copy);
            numberPads (pads, &undoManager);
        }
    }

    const auto soundSource = klom::findChildOfTypeRecursively (parent, TF::SOUND_SOURCE);

    // Gives the copy sounds of its own, so that editing them leaves the original pad alone.
    if (inGroup && soundSource.getChildWithName (S::KIT).isValid())
    {
        const ScopedSessionEdit scope (*this);
        auto kit = soundSource.getChildWithName (S::KIT);
        std::vector<juce::ValueTree> notes;
        // Collected first, because the loop below changes both these notes and the kit.
        forEachPreOrder (copy,
                         [&] (juce::ValueTree node)
                         {
                             if (node.hasType (TF::NOTE) && node.hasProperty (TF::note))
                                 notes.push_back (node);
                         });

        std::map<int, juce::ValueTree> copies; // by the source sound's soundId
        bool sharing = false;

        for (auto& note : notes)
        {
            const auto [sound, index] = soundPlaying (kit, klom::treeInt (note[TF::note], 0));

            // A note that no kit sound covers keeps its number.
            if (!sound.isValid())
                continue;

            const int soundId = klom::treeInt (sound[S::soundId], -1);
            auto found = copies.find (soundId);
            juce::ValueTree soundCopy;

            // Notes that play the same source sound also share one copy, which saves room in the
            // kit.
            if (found != copies.end())
            {
                soundCopy = found->second;
            }
            else
            {
                // The index + 1 asks for the place right after the source sound.
                soundCopy = klom::kit_edit::duplicateSound (kit, sound, index + 1, parent, &undoManager);

                if (!soundCopy.isValid())
                {
                    // The note still points to the original sound, so the pad works but shares it.
                    // The message waits until after the loop and appears once, however many notes
                    // are affected.
                    sharing = true;
                    continue;
                }

                copies[soundId] = soundCopy;
            }

            // Points the note at the copied sound through that sound's lowest note.
            note.setProperty (TF::note, klom::treeInt (soundCopy[S::minNote], 0), &undoManager);
        }

        // Macro mappings refer to sounds by soundId, so each copy needs its own set under its new
        // id.
        for (const auto& [from, soundCopy] : copies)
            klom::macros::copyMappings (soundSource, from, klom::treeInt (soundCopy[S::soundId], -1), &undoManager);

        if (sharing && userMessageHook)
            userMessageHook (
                "The pad's copy shares a sound with the original: the instrument's kit is full (128 sounds)");
    }

    if (inGroup)
        syncInstrumentQuantizer (soundSource[TF::id].toString());

    return *newWidgetId;
}

bool PluginProcessor::deletePads (int widgetId)
{
    auto [pad, parent] = findPadAndParent (ownPluginNode(), widgetId);

    if (!pad.isValid())
        return false;

    // No transaction is opened here, so the removal joins the current one.
    parent.removeChild (pad, &undoManager);

    // When the last pad of a group goes, its instrument is removed with it.
    if (parent.hasType (TF::GROUP) && !parent.getChildWithName (TF::PAD).isValid())
        removeSoundSource (parent);

    return true;
}

// The index counts positions in the stack without the moved pad, and is limited to that range.
// Moving A to 1 in A, B, C first leaves B, C and then gives B, A, C.
void PluginProcessor::restackPadAt (int widgetId, int index)
{
    juce::ValueTree parent;

    forEachPreOrder (ownPluginNode(),
                     [&] (juce::ValueTree node)
                     {
                         if (!parent.isValid() && node.hasType (TF::PAD) &&
                             klom::treeInt (node[TF::widgetId], -1) == widgetId)
                             parent = node.getParent();
                     });

    // Also covers an unknown widget id, because an invalid tree has no type. Pads outside a group
    // are not restacked.
    if (!parent.hasType (TF::GROUP))
        return;

    auto pads = klom::padsOf (parent);
    const auto found = std::find_if (pads.begin(), pads.end(),
                                     [widgetId] (const juce::ValueTree& pad)
                                     { return klom::treeInt (pad[TF::widgetId], -1) == widgetId; });

    if (found == pads.end())
        return;

    // Copied out before the erase, which invalidates the iterator.
    const auto pad = *found;
    pads.erase (found);
    pads.insert (pads.begin() + juce::jlimit (0, (int)pads.size(), index), pad);

    runEditTransaction ("Move pad", [&] { numberPads (pads, &undoManager); });
}
