// What the panel's timer drives besides the context: the play glow (macros
// lit by the pads' axis controllers, the tree, the page's sound chips and
// the owner's sample reveal lit by played notes), the add buttons that
// follow the free notes, and the page card's form.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/tracing/TimingTrace.h"
#include "plugin/engine/KlomSamplerEngine.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/PadGestureEdit.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/LiftLightness.h"
#include "vq_touchfield/IDs.h"

namespace
{
namespace TF = vq_touchfield::IDs;

// The reading position is taken modulo this number, so it has to match the length of the event
// ring. As a power of two it also keeps the positions in sequence when the 32-bit counter wraps.
constexpr juce::uint32 ringSize = 1024;
constexpr int gestureNoteCount = 128;

double now() { return juce::Time::getMillisecondCounterHiRes(); }

/** Lights every macro (1 to 8) an axis of the pad drives. */
void lightAxisMacros (InstrumentPage& page, const juce::ValueTree& pad, klom::pad_mapping::Axis axis)
{
    // The macro number is the value of the mapping's first child. A mapping without one reads as 0
    // and lights nothing.
    for (const auto& mapping : klom::pad_mapping::mappingsOf (pad, axis))
    {
        const auto macro = (int)mapping.getChild (0).getProperty (TF::value, 0);

        if (macro >= 1 && macro <= 8)
            page.lightMacro (macro, now());
    }
}
} // namespace

//==============================================================================
void InspectorPanel::refreshAddButtons()
{
    ++addButtonRefreshes;
    // The first number returned is how many gesture notes are taken across the plugin, so the pad
    // button follows all instruments, not just the open one.
    const auto used = processor.freeNotesAndControllers (pluginNode()).first;
    const bool padRoom = used < gestureNoteCount;
    addPadButton.setEnabled (padRoom);
    addPadButton.setTooltip (padRoom ? juce::String ("Add an empty pad to this instrument")
                                     : "No gesture note left: all " + juce::String (gestureNoteCount) +
                                           " of this plugin's are taken");

    const auto kit = soundSourceById (openInstrumentId).getChildWithName (TF::KIT);
    // A count of -1 means that there is no kit to show, 0 that the kit is there but empty; the
    // caption is repainted when one turns into the other.
    int count = -1, highest = -1;

    if (kit.isValid())
    {
        count = 0;
        int maxNote = -1, minNote = -1;

        for (const auto& sound : kit)
        {
            if (!sound.hasType (TF::SOUND))
                continue;

            ++count;

            // Both values are running maxima over the whole kit, the one named minNote too. Sounds
            // that lack a property leave its maximum alone.
            if (sound.hasProperty (klom::SoundIDs::maxNote))
                maxNote = juce::jmax (maxNote, (int)sound.getProperty (klom::SoundIDs::maxNote));

            if (sound.hasProperty (TF::minNote))
                minNote = juce::jmax (minNote, (int)sound.getProperty (TF::minNote));
        }

        highest = juce::jmax (maxNote, minNote);
    }

    if (count != shownSoundCount)
    {
        shownSoundCount = count;
        soundCountCaption.repaint();
    }

    // Room is judged by the highest note in use, not by the number of sounds: with 126 as the
    // highest, 127 is still free, while a single sound at 127 already disables the button. An
    // empty kit has -1 as its highest and has room, and so does a missing kit.
    const bool soundRoom = !kit.isValid() || highest + 1 < 128;
    addSoundButton.setEnabled (soundRoom);
    addSoundButton.setTooltip (soundRoom ? juce::String ("Add an empty sound to this instrument's sound pool")
                                         : "This instrument's kit is full (" + juce::String (128) + " sounds)");
}

//==============================================================================
void InspectorPanel::playGlow()
{
    const klom::ui::TimingScope scope ("playGlow");
    ++glowRuns;
    const auto t = now();
    // True while the instrument's own page is what the panel shows: it is both open and the
    // context, with no single sound open and no pad view in its place. Macros and sound chips are
    // lit only then.
    const bool bodyShown =
        openInstrumentId.isNotEmpty() && openInstrumentId == contextId &&
        ((contextKind == Instrument && openSoundNote < 0) || (contextKind == Pad && !showsPadView()));

    // Controllers of this instance: the pads whose axis sends them light their macros.
    using Ring = std::pair<const std::atomic<juce::uint32>*, const std::atomic<juce::int32>*>;
    const auto [events, writeCount] =
        midiRing ? midiRing() : Ring (processor.midiTap.events.data(), &processor.midiTap.eventWriteIndex);
    // The acquire load pairs with a release store of the count: entries written before that store
    // are then visible to the relaxed reads below.
    const auto w = (juce::uint32)writeCount->load (std::memory_order_acquire);

    // The first run, and one that finds itself more than 1024 events behind, skips to the present,
    // since older entries have been overwritten. The unsigned difference stays right when the
    // counter wraps: a write count of 3 and a read count of 4294967294 are 5 apart.
    if (!midiReadPrimed || w - midiReadCount >= ringSize + 1)
    {
        midiReadCount = w;
        midiReadPrimed = true;
    }
    else
    {
        const auto channel = (int)pluginNode().getProperty (TF::pluginId, -1);
        const auto group = klom::enclosingGroup (soundSourceById (contextId));

        // Compared for inequality, not by size, because the counter may wrap between the two.
        for (; midiReadCount != w; ++midiReadCount)
        {
            // Events are still counted as read while the page is hidden, so old ones do not light
            // macros when it appears again.
            if (!bodyShown || !group.isValid())
                continue;

            const auto entry = events[midiReadCount % ringSize].load (std::memory_order_relaxed);

            // Each entry packs several fields. In 0x03204A00 the top byte is 3, the channel in
            // bits 20 to 23 is 2, and the controller in bits 8 to 14 is 74. Entries of another
            // kind or for another channel are passed over.
            if ((entry >> 24) != 3 || (int)((entry >> 20) & 0xF) != channel)
                continue;

            const auto cc = (int)((entry >> 8) & 0x7F);

            for (const auto& child : group)
            {
                const auto touch = child.getChildWithName (TF::TOUCH);

                // A child without a touch node or controller reads as -1, which matches no
                // controller from 0 to 127. A pad that sends the same controller on both axes
                // lights the macros of both.
                if ((int)touch.getProperty (TF::ccx, -1) == cc)
                    lightAxisMacros (instrumentPage, child, klom::pad_mapping::Axis::X);

                if ((int)touch.getProperty (TF::ccy, -1) == cc)
                    lightAxisMacros (instrumentPage, child, klom::pad_mapping::Axis::Y);
            }
        }
    }

    // Notes the instruments' engines started.
    auto ids = instrumentIds;

    // The context's instrument may be absent from the list; it is added to this copy so that its
    // notes are drained as well.
    if (contextId.isNotEmpty() && std::find (ids.begin(), ids.end(), contextId) == ids.end())
        ids.push_back (contextId);

    for (const auto& id : ids)
    {
        // Draining removes the notes, so each is handled in one run only. It is done for every
        // listed instrument, shown or not, so that no backlog builds up.
        const auto played = drainPlayedNotes ? drainPlayedNotes (id) : drainEngine (id);

        if (played.empty())
            continue;

        const auto source = soundSourceById (id);
        const bool reveal = revealPlayed && revealPlayed();

        if (onSamplePlayed && source.isValid())
        {
            const auto colour = liftLightness (juce::Colour (klom::instrumentColour (source)));
            const auto kit = source.getChildWithName (TF::KIT);

            // Several sounds may lie on the same note, and each one that has a sample path is
            // reported. A sound without a minNote counts as lying on note 0.
            for (const auto v : played)
                for (const auto& sound : kit)
                    if (sound.hasType (TF::SOUND) && (int)sound.getProperty (TF::minNote, 0) == v &&
                        sound.getProperty (TF::samplePath).toString().isNotEmpty())
                        onSamplePlayed (processor.sampleFileOf (sound.getProperty (TF::samplePath).toString()), colour,
                                        reveal);
        }

        // Kept for the repaint at the end of this method, which goes on after the queue has run
        // empty.
        lastPlayed[id] = t;

        if (chokesView && reveal)
            followPlayedPad (id, played);

        blockRows.markPlayed (id, played.data(), (int)played.size(), true);

        if (bodyShown && id == contextId)
        {
            for (const auto v : played)
            {
                const klom::ui::TimingScope soundScope ("page.soundPlayed");
                const bool found = instrumentPage.flashSoundChips (v, now());

                // The sound is opened only if the page has a chip for it, revealing is on and it
                // is not the one already shown, which avoids selecting it again on each hit.
                if (found && reveal && v != instrumentPage.shownNote)
                    instrumentPage.selectSound (v);
            }
        }
    }

    // Keeps the rows repainting for 360 ms after the last note so that a glow can fade: a note at
    // 1000 ms has its last repaints just before 1360 ms.
    if (chokesView && std::any_of (lastPlayed.begin(), lastPlayed.end(),
                                   [t] (const auto& entry) { return t - entry.second < 360.0; }))
        blockRows.repaint();
}

std::vector<int> InspectorPanel::drainEngine (const juce::String& id)
{
    std::vector<int> played;
    // Held through the lookup and the whole drain, so the engine cannot be taken out of the map
    // under this lock while its queue is read. A missing or null engine gives an empty list.
    const std::lock_guard lock (processor.enginesLock);
    const auto found = processor.engines.find (id);

    if (found == processor.engines.end() || found->second == nullptr)
        return played;

    for (int note = 0; found->second->playedNotes.pop (note);)
        played.push_back (note);

    return played;
}

// Selects at most one pad per call: the first, in pad order and then gesture order, that has any
// of the played notes. Later matches are ignored even when several pads sounded together.
void InspectorPanel::followPlayedPad (const juce::String& id, const std::vector<int>& played)
{
    const auto group = klom::enclosingGroup (soundSourceById (id));

    if (!group.isValid())
        return;

    for (const auto& pad : klom::padsOf (group))
    {
        for (int g = 0; g < klom::pad_gesture_edit::gestures::count; ++g)
        {
            // Gestures the pad has no node for are skipped before their notes are looked up.
            if (!klom::padGestureNode (pad, g).isValid())
                continue;

            const auto notes = klom::pad_gesture_edit::gestureNotes (pad, g);

            if (std::none_of (played.begin(), played.end(),
                              [&notes] (int v) { return std::find (notes.begin(), notes.end(), v) != notes.end(); }))
                continue;

            const auto widgetId = (int)pad.getProperty (TF::widgetId, -1);

            // A pad that is already the context is not selected again, but it still ends the
            // search, so the selection does not jump to another pad sharing the note.
            if (widgetId >= 0 && !(contextKind == Pad && contextPad == widgetId))
                selectPadOnOverlay (id, widgetId);

            return;
        }
    }
}

//==============================================================================
bool InspectorPanel::pageCardFull() const { return treeFocusLevel == 1 || (treeFocusLevel == 0 && contextKind != Pad); }

// Switches the card between its full and its short form. It dereferences pageCard without a test,
// so the caller has to make sure that a card exists.
void InspectorPanel::applyPageCardForm (bool full)
{
    auto& card = *pageCard;
    card.fullHeader = full;

    for (auto* section :
         std::initializer_list<juce::Component*>{&card.gridSeparator, &card.controlsBand, &card.outputRow})
        section->setVisible (full);

    // The card is laid out after the sections' visibility has changed, then its parent, since the
    // card may need a different height in its new form.
    klomui::layout (card);

    if (auto* parent = card.getParentComponent())
        klomui::layout (*parent);

    card.repaint();
}

void InspectorPanel::updatePageCardLayout (bool checkDrift)
{
    ++(checkDrift ? fullCardLayouts : plainCardLayouts);

    if (pageCard != nullptr)
    {
        // Only a card with a grid header changes form, and only when the wanted form differs,
        // which spares a layout on each call.
        if (pageCard->isGridHeader && pageCard->fullHeader != pageCardFull())
            applyPageCardForm (pageCardFull());

        if (checkDrift)
            pageCard->refreshDriftMark();
    }

    // For focus levels 0 to 3 this is the opposite of pageCardFull: mode 0 goes with the full
    // card, mode 1 with the short one. Level 0 follows the context, so a selected pad gives mode
    // 1.
    const int mode = treeFocusLevel == 2 || treeFocusLevel == 3 || (treeFocusLevel == 0 && contextKind == Pad) ? 1 : 0;

    if (mode != instrumentPage.layoutMode)
    {
        // Stored before resized() so that the new layout is made in the new mode; the callback
        // follows once the page has its new arrangement.
        instrumentPage.layoutMode = mode;
        instrumentPage.resized();
        instrumentPage.repaint();

        if (instrumentPage.onLayoutChanged)
            instrumentPage.onLayoutChanged();
    }
}
