/*
 * Keeps track of which pad, gesture and note the page shows and passes that on to the tabs, the
 * inspector and the macro strip. The state is selectedPadId, explicitGesture and shownNote; the
 * pad node, the focused gesture and the sound node are derived from these on demand. Setting a pad
 * or a gesture slot usually ends in showNote, which updates the sounds tab, then the visible
 * panels, then the layout. Because the lookups read the shared state, it has to be written before
 * they are called. Macro linking, parameter tints and the strip's highlights follow the same
 * selection.
 */
#include "plugin/editor/instrument_page/InstrumentPage.h"

#include "plugin/editor/instrument_page/MacroTints.h"
#include "plugin/editor/sound_editing/ParamControl.h"
#include "plugin/editor/tracing/TimingTrace.h"
#include "plugin/model/IDs.h"
#include "plugin/model/kit/AxisMacroMapping.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/PadMapping.h"
#include "plugin/model/kit/PadRows.h"
#include "plugin/model/kit/TreeNumbers.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>
#include <array>
#include <limits>

namespace TF = vq_touchfield::IDs;

namespace
{
/** Gestures in the order a pad's focus is looked for: the touch, the edges, the shakes. */
constexpr int gestureCount = klom::pad_gesture_edit::gestures::count;

bool containsNote (const std::vector<int>& notes, int note)
{
    return std::find (notes.begin(), notes.end(), note) != notes.end();
}

/** The sound id a mapping's "parameter" names, read as klom::macros::parseParamRef
    reads it (digits before the first "/", saturated), without copying its key; -1
    for text that names no sound. */
int referencedSoundId (const juce::var& parameter)
{
    const auto text = parameter.toString();
    juce::int64 value = 0;
    auto digits = 0;

    // Text "12/gain" gives 12, while "/gain", "x2/gain" and a plain "12" give -1, since at least
    // one digit and a slash are required.
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c == '/')
            return digits > 0 ? (int)value : -1;

        if (c < '0' || c > '9')
            return -1;

        // The cap is applied at every digit, so the 64-bit product cannot overflow however long
        // the number is; 99999999999 ends as 2147483647.
        value = std::min<juce::int64> (value * 10 + (c - '0'), std::numeric_limits<int>::max());
        ++digits;
    }

    return -1;
}
} // namespace

//==============================================================================
int InstrumentPage::shownPadId() const
{
    // A selected pad always wins. With neither a pad nor a note, the negative selectedPadId is
    // returned as it is, and callers read it as no pad.
    if (selectedPadId >= 0 || shownNote < 0)
        return selectedPadId;

    // A whole instrument selected shows the sound of its first pad with notes:
    // the band names that pad and offers its quantize, as selecting it would.
    for (const auto& pad : klom::padsOf (group))
        for (Gesture gesture = 0; gesture < gestureCount; ++gesture)
            if (containsNote (klom::pad_gesture_edit::gestureNotes (pad, gesture), shownNote))
                return pad.getProperty (TF::widgetId, -1);

    return -1;
}

// Goes through shownPadId, so it can return a pad that was never selected but holds the shown
// note. The tree is searched on each call, so a removed pad comes back as an invalid node and not
// as a stale one.
juce::ValueTree InstrumentPage::selectedPadNode() const
{
    const auto shown = shownPadId();

    if (shown < 0)
        return {};

    for (const auto& child : group)
        if (child.hasType (TF::PAD) && (int)child.getProperty (TF::widgetId, -1) == shown)
            return child;

    return {};
}

std::optional<InstrumentPage::Gesture> InstrumentPage::focusedGesture() const
{
    // An explicit gesture is returned even when the pad has no node for it yet: that is how an
    // empty slot stays focused and can receive samples.
    if (explicitGesture)
        return explicitGesture;

    const auto pad = selectedPadNode();

    if (!pad.isValid() || shownNote < 0)
        return std::nullopt;

    // Without an explicit choice the gesture follows from the shown note. If several gestures hold
    // the same note, the lowest gesture number wins.
    for (Gesture gesture = 0; gesture < gestureCount; ++gesture)
        if (klom::padGestureNode (pad, gesture).isValid() &&
            containsNote (klom::pad_gesture_edit::gestureNotes (pad, gesture), shownNote))
            return gesture;

    return std::nullopt;
}

// The order of the returned notes is the layer order that focusSlot and assignSamples index into.
// A gesture without a node gives an empty list, which focusSlot takes as an empty slot.
std::vector<int> InstrumentPage::focusedGestureNotes() const
{
    const auto gesture = focusedGesture();
    const auto pad = selectedPadNode();

    if (!gesture || !klom::padGestureNode (pad, *gesture).isValid())
        return {};

    return klom::pad_gesture_edit::gestureNotes (pad, *gesture);
}

juce::ValueTree InstrumentPage::soundNodeForNote (int note) const
{
    if (note < 0)
        return {};

    // A sound is found by its lowest note alone, and the first match is taken. A SOUND without
    // that property counts as note 0.
    for (const auto& sound : soundSource.getChildWithName (TF::KIT))
        if (sound.hasType (TF::SOUND) && (int)sound.getProperty (TF::minNote, 0) == note)
            return sound;

    return {};
}

juce::String InstrumentPage::padTitle() const
{
    if (const auto pad = selectedPadNode(); pad.isValid())
        if (const auto label = klom::cuts::padLabel (pad); label.isNotEmpty())
            return label;

    // Falls back to the pad's place in padIds, counted from 1: with ids 10, 11 and 12, pad 11
    // becomes "PAD 2". An id that is not in the list gives "PAD 0".
    const auto found = std::find (padIds.begin(), padIds.end(), shownPadId());
    return "PAD " + juce::String (found == padIds.end() ? 0 : (int)(found - padIds.begin()) + 1);
}

//==============================================================================
void InstrumentPage::setSelectedPad (int padId)
{
    const klom::ui::TimingScope scope ("page.setSelectedPad");

    // Selecting the same pad again leaves the focus alone, but its mappings or grid may have
    // changed, so the highlights and the quantize menu are read again.
    if (padId == selectedPadId)
    {
        refreshMacroHighlights();
        refreshQuantizeCombo();
        return;
    }

    // Copied before the reset below, because the gesture may be carried over to the new pad.
    const auto wasExplicit = explicitGesture;
    selectedPadId = padId;
    explicitGesture.reset();
    refreshMacroHighlights();
    showSelectedPad();

    // Going back to the whole instrument keeps the shown note if no gesture had been chosen
    // explicitly, so the sound stays on screen.
    if (padId == -1 && !wasExplicit)
    {
        relayout();
        return;
    }

    if (const auto pad = selectedPadNode(); pad.isValid())
    {
        std::optional<Gesture> taken;

        // Moving between pads keeps the explicit gesture if the new pad has it too, and otherwise
        // falls back to touch. With neither, nothing is taken and the sound is cleared below.
        if (wasExplicit && klom::padGestureNode (pad, *wasExplicit).isValid())
            taken = wasExplicit;
        else if (pad.getChildWithName (TF::TOUCH).isValid())
            taken = klom::pad_gesture_edit::gestures::touch;

        // One layer gives one sound to show; two layers leave the choice to the user.
        if (taken && klom::pad_gesture_edit::gestureNotes (pad, *taken).size() == 1)
        {
            focusSlot (*taken, 0);
            return;
        }
    }

    shownNote = -1;
    soundsTab.showNote (-1);
    showSelectedPad();
    relayout();
}

// Also records the slot in focusedSlots, which setSelectedPad avoids by calling focusSlot
// directly.
void InstrumentPage::focusGestureSlot (Gesture gesture, int layer)
{
    focusedSlots.emplace_back (gesture, layer);
    focusSlot (gesture, layer);
}

void InstrumentPage::focusSlot (Gesture gesture, int layer)
{
    // Has to be set first: focusedGestureNotes finds its gesture through this field.
    explicitGesture = gesture;
    const auto notes = focusedGestureNotes();

    if (notes.empty())
    {
        shownNote = -1;
        soundsTab.showNote (-1);
        showSelectedPad();
        relayout();
        return;
    }

    // The layer is clamped to the notes present: with two notes, layer 5 shows the second and -1
    // the first. The list is known not to be empty here, so the upper bound is at least 0.
    showNote (notes[(size_t)juce::jlimit (0, (int)notes.size() - 1, layer)]);
}

void InstrumentPage::showNote (int note)
{
    // A note outside the explicit gesture ends that choice, and focusedGesture then derives the
    // gesture from the note. Calls from focusSlot pass one of the gesture's own notes, so the
    // choice survives.
    if (explicitGesture && !containsNote (focusedGestureNotes(), note))
        explicitGesture.reset();

    shownNote = note;
    soundsTab.showNote (note);
    showSelectedPad();
    relayout();
}

// Reads selectedPadId and shownNote, so both must be up to date before the call. Without a pad the
// inspector keeps its last one but is hidden, while the gestures tab is given the invalid node.
void InstrumentPage::showSelectedPad()
{
    const auto pad = selectedPadNode();

    if (pad.isValid())
    {
        padInspector.setPad (pad, soundSource, (int)colour.getARGB());
        refreshQuantizeCombo();
    }

    gesturesTab.setPad (pad);
    padInspector.setVisible (pad.isValid());
    soundsTab.setVisible (soundNodeForNote (shownNote).isValid());
}

//==============================================================================
void InstrumentPage::setInstrument (const juce::ValueTree& newSource, const juce::ValueTree& newGroup,
                                    juce::Colour newColour)
{
    // ValueTree equality means the same underlying node, not equal content, so edits inside the
    // instrument do not count as a new source. The comparison must come before the members are
    // overwritten below.
    const bool sourceChanged = newSource != soundSource;
    const bool unchanged = !sourceChanged && newColour == colour;

    if (sourceChanged)
    {
        // The linked macro, the shown note and the explicit gesture all refer to the old
        // instrument and would point at unrelated things in the new one.
        cancelLinking();
        shownNote = -1;
        explicitGesture.reset();
    }

    soundSource = newSource;
    amountDrag.source = newSource;
    group = newGroup;
    colour = newColour;

    if (const auto ids = padIdsOfGroup(); !unchanged || ids != padIds)
    {
        padIds = ids;
        ++padRebuilds;
    }

    soundsTab.setSoundSource (soundSource, colour);

    // The same source keeps its note, which is shown again because the tab has just been handed
    // the source. A new source opens on the first note found, going pad by pad and gesture by
    // gesture.
    if (!sourceChanged)
    {
        if (shownNote >= 0)
            soundsTab.showNote (shownNote);
    }
    else
    {
        // Wrapped in a lambda that is called at once, so that return leaves both loops at the
        // first note. If no pad has notes, shownNote stays at -1.
        [&]
        {
            for (const auto& pad : klom::padsOf (group))
                for (Gesture gesture = 0; gesture < gestureCount; ++gesture)
                    if (const auto notes = klom::pad_gesture_edit::gestureNotes (pad, gesture); !notes.empty())
                    {
                        showNote (notes.front());
                        return;
                    }
        }();
    }

    macroStrip.setInstrument (soundSource, colour);
    refreshParamTints();
    showSelectedPad();
    relayout();
}

std::vector<int> InstrumentPage::padIdsOfGroup() const
{
    std::vector<int> ids;

    for (const auto& pad : klom::padsOf (group))
        ids.push_back (pad.getProperty (TF::widgetId, -1));

    return ids;
}

//==============================================================================
void InstrumentPage::toggleLinking (int n)
{
    // Choosing the macro that is already linked switches linking off: with 3 linked, a second 3
    // becomes 0, the value for no link.
    if (n == amountDrag.linkingMacro)
        n = 0;

    amountDrag.linkingMacro = n;
    macroStrip.setLinkingMacro (n);

    // Only parameters of the knob kind can take an amount; other controls are explicitly taken out
    // of amount mode, whatever n is.
    for (auto* control : soundsTab.editor.paramControls())
        setKnobsAmountMode (control->knob, n > 0 && control->getRecord().kind == klom::sampler_params::knob);

    refreshParamTints();
}

void InstrumentPage::cancelLinking()
{
    amountDrag.linkingMacro = 0;
    macroStrip.setLinkingMacro (0);

    for (auto* control : soundsTab.editor.paramControls())
        setKnobsAmountMode (control->knob, false);

    refreshParamTints();
}

void InstrumentPage::refreshParamTints()
{
    // The tabs read the page's state when they run, so a later link or colour needs no new hand-over.
    if (!soundsTab.tintFor)
    {
        soundsTab.tintFor = [this] (const klom::macros::ParamRef& reference)
        { return klom::macro_tints::tintFor (soundSource, reference, amountDrag.linkingMacro, colour); };
        soundsTab.modulationsFor = [this] (const klom::macros::ParamRef& reference)
        {
            return klom::macro_tints::modulationsFor (soundSource, reference, amountDrag.linkingMacro, colour,
                                                      macroStrip.liveValue);
        };
    }

    soundsTab.applyParamTints();
}

// The callbacks hold a plain pointer to the page, so the strip must not call them after the page
// is gone.
void InstrumentPage::wireMacroStrip()
{
    macroStrip.onLinkToggled = [this] (int n) { toggleLinking (n); };
    macroStrip.onMacroValuesChanged = [this] { macroValuesChanged(); };
    macroStrip.onMappingsChanged = [this] { refreshParamTints(); };
    macroStrip.onTintsChanged = [this]
    {
        refreshParamTints();
        repaint();
    };
    macroStrip.liveValue = [this] (int n) { return klom::macro_tints::liveValue (processor, soundSource, n); };
    macroStrip.liveValues = [this] { return klom::macro_tints::liveValues (processor, soundSource); };
    macroStrip.onHighlightsStale = [this] { refreshMacroHighlights(); };
    macroStrip.onLayoutChanged = [this] { relayout(); };
}

void InstrumentPage::macroValuesChanged()
{
    auto& editor = soundsTab.editor;

    // Each control is handed the sound it already has, so the selection is not touched.
    for (auto* control : editor.paramControls())
        control->setSound (control->getSound());

    for (juce::Component* part :
         std::initializer_list<juce::Component*>{&editor.gainField, &editor.pitchField, &editor.typeSelector,
                                                 &editor.filterSwitch, &editor.envelopeGraph, &editor})
        part->repaint();

    soundsTab.applyParamTints();
}

int InstrumentPage::macroNaturalHeight() const
{
    if (!macroStrip.listShown)
        return 218;

    auto listed = macroStrip.listContentHeight();

    // A short or empty list still needs room for its message: a content height of 0 is raised to
    // 30, giving 260 in total unless macroListMaxHeight is smaller. Without a message the height
    // is left as it is.
    if (listed <= 30 && macroStrip.listMessage().isNotEmpty())
        listed = 30;

    return 230 + juce::jmin (macroListMaxHeight, listed);
}

void InstrumentPage::refreshMacroHighlights()
{
    // Outside the sound view no sound counts as shown, and the strip is given -1.
    const auto shownSound = view == View::sound ? soundNodeForNote (shownNote) : juce::ValueTree();
    macroStrip.setShownSoundId (shownSound.isValid() ? (int)shownSound.getProperty (TF::soundId, -1) : -1);

    std::vector<int> soundMacros, axisMacros;

    if (const auto pad = selectedPadNode(); pad.isValid())
    {
        std::vector<int> soundIds;

        for (Gesture gesture = 0; gesture < gestureCount; ++gesture)
            for (const auto note : klom::pad_gesture_edit::gestureNotes (pad, gesture))
                if (const auto sound = soundNodeForNote (note); sound.isValid())
                    soundIds.push_back (sound.getProperty (TF::soundId, -1));

        // One pass over the MACROS (this runs on every tick of the strip's
        // poll): the first MACRO of each number counts, as klom::macros finds it.
        std::array<bool, klom::macros::numMacros + 1> seen{}, drives{};

        for (const auto& macro : soundSource.getChildWithName (klom::IDs::MACROS))
        {
            const auto n = macro.hasType (klom::IDs::MACRO) ? klom::treeInt (macro[klom::IDs::id], 0) : 0;

            // Entries of another type have become 0 and are skipped here. The arrays have one slot
            // more than there are macros, so numbers from 1 index them directly.
            if (n < 1 || n > klom::macros::numMacros || seen[(size_t)n])
                continue;

            // Marked before the mappings are read, so a later MACRO with the same number is
            // ignored even if this one drives nothing on the pad.
            seen[(size_t)n] = true;

            for (const auto& mapping : macro)
            {
                if (!mapping.hasType (klom::IDs::MAPPING))
                    continue;

                const auto id = referencedSoundId (mapping[klom::IDs::parameter]);

                // Sounds without an id went into soundIds as -1, the same value referencedSoundId
                // gives for unreadable text; requiring a non-negative id keeps the two from
                // matching.
                if (id >= 0 && std::find (soundIds.begin(), soundIds.end(), id) != soundIds.end())
                {
                    drives[(size_t)n] = true;
                    break;
                }
            }
        }

        for (int n = 1; n <= klom::macros::numMacros; ++n)
            if (drives[(size_t)n])
                soundMacros.push_back (n);

        for (const auto axis : {klom::pad_mapping::Axis::X, klom::pad_mapping::Axis::Y})
            for (const auto& send : klom::pad_mapping::mappingsOf (pad, axis))
                axisMacros.push_back (klom::pad_mapping::sendMacroNumber (send));
    }

    // Compared before the moves overwrite the old lists, so the strip is repainted only when
    // something differs and not on every poll.
    const auto differs = soundMacros != macroStrip.padSoundMacros || axisMacros != macroStrip.padAxisMacros;
    macroStrip.padSoundMacros = std::move (soundMacros);
    macroStrip.padAxisMacros = std::move (axisMacros);

    if (differs)
        macroStrip.repaint();
}
