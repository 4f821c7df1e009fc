// The sounds tab and the instrument's macros: the knob tints and modulation
// rings of the shown sound, and the parameter menu that copies a value or its
// macro mappings to the sounds of the same gesture family, pad or instrument,
// or removes the mappings from the shown sound.

#include "plugin/editor/sound_editing/SoundsTab.h"

#include "plugin/model/kit/PadRows.h"
#include "plugin/model/kit/SoundDeletion.h"
#include "plugin/model/params/SamplerParams.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>
#include <cmath>

namespace params = klom::sampler_params;
namespace macros = klom::macros;

namespace
{
/** A value as a number when it is one, a text of one included: a state read
    back from XML holds "200" where an edit wrote 200.0. */
std::optional<double> numberOf (const juce::var& v)
{
    if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        return (double)v;

    if (v.isString())
    {
        const auto text = v.toString().trim();

        // Both digit tests are needed: the first keeps out text such as "C3", the second keeps out
        // text such as "-" or "e", made of permitted characters but without a digit.
        if (text.isNotEmpty() && text.containsOnly ("0123456789.-+eE") && text.containsAnyOf ("0123456789"))
            return text.getDoubleValue();
    }

    return std::nullopt;
}

// Compared as numbers when both sides are numbers, since as text "200" and 200.0 would differ. In
// the other cases the spelling decides.
bool sameValue (const juce::var& a, const juce::var& b)
{
    const auto x = numberOf (a), y = numberOf (b);

    if (x.has_value() && y.has_value())
        return *x == *y;

    return a.toString() == b.toString();
}

void appendOnce (std::vector<int>& list, int id)
{
    if (std::find (list.begin(), list.end(), id) == list.end())
        list.push_back (id);
}

// Gesture numbers 1 to 4 are edges, 5 and above are shakes, and 0 or less are taps. The menu text
// and the targets of the family scope both use this mapping, so changing it here keeps them in
// step.
const char* familyOf (int gesture) { return gesture >= 5 ? "shakes" : gesture >= 1 ? "edges" : "taps"; }

bool plays (const std::vector<int>& ids, int id) { return std::find (ids.begin(), ids.end(), id) != ids.end(); }

std::vector<int> everyKitSound (const juce::ValueTree& kit)
{
    std::vector<int> ids;

    for (const auto& sound : kit)
        if (sound.hasType (vq_touchfield::IDs::SOUND))
            ids.push_back (sound.getProperty ("soundId", -1));

    return ids;
}
} // namespace

//==============================================================================
void SoundsTab::applyParamTints()
{
    // Two passes over the controls follow: the first sets the tints, the second the modulation
    // rings and the offsets summed from them. Knobs are repainted only when something changed.
    // Without a selected sound, or with the host's hooks empty, tints, rings and offsets are
    // cleared.
    const auto shown = selectedSound.isValid();

    for (auto* control : editor.paramControls())
    {
        const auto& record = control->getRecord();
        std::optional<juce::Colour> tint;

        if (tintFor && shown && record.kind == params::knob)
            tint = tintFor (refOf (record));

        if (tint != control->tint)
        {
            control->tint = tint;
            // The colour is stored as int64 because an opaque ARGB value, 0xFF000000 and up, does
            // not fit a signed 32-bit int. An empty var takes the highlight away.
            control->knob.dial.getProperties().set (
                Knob::highlightProperty, tint.has_value() ? juce::var ((juce::int64)tint->getARGB()) : juce::var());
            control->knob.repaint();
            control->knob.dial.repaint();
        }
    }

    // Rebuilt from nothing on each call, so a knob that has lost its mappings leaves no old offset
    // behind.
    editor.modulationOffsets.clear();

    for (auto* control : editor.paramControls())
    {
        const auto& record = control->getRecord();
        std::vector<Knob::Modulation> rings;

        if (modulationsFor && shown && record.kind == params::knob)
            rings = modulationsFor (refOf (record));

        const auto same = rings.size() == control->knob.modulations.size() &&
                          std::equal (rings.begin(), rings.end(), control->knob.modulations.begin(),
                                      [] (const Knob::Modulation& a, const Knob::Modulation& b) {
                                          return a.amount == b.amount && a.macroValue == b.macroValue &&
                                                 a.colour == b.colour && a.focused == b.focused;
                                      });

        if (!same)
        {
            control->knob.modulations = rings;
            control->knob.repaint();
        }

        auto total = 0.0f;

        // Adds up what the macros contribute: amount 0.5 at macro value 0.8 and amount -0.25 at
        // 0.4 give 0.4 - 0.1 = 0.3. Contributions that cancel out leave no entry in the map.
        for (const auto& ring : rings)
            total += ring.amount * ring.macroValue;

        if (total != 0.0f)
            editor.modulationOffsets[record.key] = total;
    }

    editor.envelopeGraph.repaint();
}

//==============================================================================
juce::String SoundsTab::familyWord (int soundId) const
{
    const auto kit = soundSource.getChildWithName (vq_touchfield::IDs::KIT);

    // The first pad row and gesture found to play the sound decide, so a sound shared by two
    // families takes the word of whichever comes first.
    for (const auto& row : klom::cuts::padRows (groupOf (soundSource), kit))
        for (const auto& gesture : row.gestures)
            if (plays (gesture.soundIds, soundId))
                return familyOf (gesture.gesture);

    return {};
}

// Gives the ids a menu scope reaches. The list may include the asked sound itself, so the callers
// that copy skip it. For the family and pad scopes it is empty when no pad plays the sound, which
// leaves their menu items disabled.
std::vector<int> SoundsTab::targetSoundIds (const juce::ValueTree& source, int soundId, int scope) const
{
    if (scope == thisSound)
        return {soundId};

    const auto kit = source.getChildWithName (vq_touchfield::IDs::KIT);
    const auto group = groupOf (source);

    if (!group.isValid())
        return scope == wholeInstrument ? everyKitSound (kit) : std::vector<int>();

    const auto padRows = klom::cuts::padRows (group, kit);
    std::vector<int> ids;

    if (scope == wholeInstrument)
    {
        for (const auto& row : padRows)
            for (auto id : row.soundIds)
                appendOnce (ids, id);

        // Sounds that no pad plays are left out, unless the pads play nothing at all; then the
        // whole kit is taken.
        return ids.empty() ? everyKitSound (kit) : ids;
    }

    for (const auto& row : padRows)
    {
        if (!plays (row.soundIds, soundId))
            continue;

        if (scope == wholePad)
            return row.soundIds;

        juce::String family;

        for (const auto& gesture : row.gestures)
        {
            if (plays (gesture.soundIds, soundId))
            {
                family = familyOf (gesture.gesture);
                break;
            }
        }

        // Collects from every gesture of the same family on this pad. For a sound on gesture 2 of
        // a pad with gestures 0, 1, 2 and 5, the family is "edges" and the sounds of gestures 1
        // and 2 are taken.
        for (const auto& gesture : row.gestures)
            if (family == familyOf (gesture.gesture))
                for (auto id : gesture.soundIds)
                    appendOnce (ids, id);

        return ids;
    }

    return ids;
}

int SoundsTab::countDiffering (const juce::ValueTree& source, const juce::ValueTree& shown, const juce::String& key,
                               const std::vector<int>& ids) const
{
    const juce::Identifier property (key);
    int count = 0;

    for (auto id : ids)
    {
        const auto sound = klom::kit_edit::findSoundById (source, id);

        if (!sound.isValid() || sound == shown)
            continue;

        // An absent property differs from one that is set, whatever the value. copyValue makes the
        // same test before it writes, so a "Copy value to" item is enabled when copying would
        // change at least one sound.
        if (shown.hasProperty (property))
            count += (!sound.hasProperty (property) || !sameValue (sound[property], shown[property])) ? 1 : 0;
        else
            count += sound.hasProperty (property) ? 1 : 0;
    }

    return count;
}

// Walks the macros from 1 upward, so the result is ordered by macro number. sameAmounts relies on
// that order, as it compares entry by entry. A mapping without an amount counts as 0, and amounts
// are held within -1 to 1.
SoundsTab::MacroAmounts SoundsTab::macroAmountsFor (const juce::ValueTree& source, int soundId, const juce::String& key)
{
    MacroAmounts amounts;

    for (int n = 1; n <= macros::numMacros; ++n)
    {
        for (const auto& mapping : macros::mappingsOf (source, n))
        {
            const auto reference = macros::parseParamRef (mapping.getProperty ("parameter").toString());

            if (reference.soundId == soundId && reference.key == key)
                amounts.push_back ({n, juce::jlimit (-1.0f, 1.0f, (float)mapping.getProperty ("amount", 0.0f))});
        }
    }

    return amounts;
}

bool SoundsTab::sameAmounts (const MacroAmounts& a, const MacroAmounts& b)
{
    // The tolerance lets amounts with tiny rounding differences match: 0.5 and 0.50005 are the
    // same, 0.5 and 0.501 are not.
    return a.size() == b.size() &&
           std::equal (a.begin(), a.end(), b.begin(),
                       [] (const MacroAmount& x, const MacroAmount& y)
                       { return x.macro == y.macro && std::abs (x.amount - y.amount) <= 0.0001f; });
}

//==============================================================================
void SoundsTab::showMacroMenu (const params::ParamDef& record, juce::Component& control)
{
    if (!selectedSound.isValid() || !soundSource.isValid() || record.kind == params::trim)
        return;

    const int c = selectedSound.getProperty ("soundId", -1);
    const auto key = record.key;
    // Looked up for knobs only; for other kinds the list stays empty and the macro part of the
    // menu is left out.
    const auto driving =
        record.kind == params::knob ? macros::macrosDriving (soundSource, {c, key}) : std::vector<int>();
    const auto word = familyWord (c);
    const juce::String texts[] = {"All " + word, "The whole pad", "The whole instrument"};
    const juce::WeakReference<SoundsTab> weak (this);

    juce::PopupMenu values;

    for (int scope = gestureFamily; scope <= wholeInstrument; ++scope)
    {
        juce::PopupMenu::Item item (texts[scope - 1]);
        item.itemID = scope;
        item.isEnabled = countDiffering (soundSource, selectedSound, key, targetSoundIds (soundSource, c, scope)) > 0;
        // Captures its values by copy and the tab weakly, since it runs after this method has
        // returned and the tab may be gone by then.
        item.action = [weak, c, key, scope]
        {
            if (auto* tab = weak.get())
                tab->copyValue (c, key, scope);
        };
        values.addItem (item);
    }

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSubMenu ("Copy value to", values);

    if (!driving.empty())
    {
        menu.addSeparator();
        const auto source = macroAmountsFor (soundSource, c, key);
        const auto several = source.size() >= 2;
        juce::PopupMenu copies;

        for (int scope = gestureFamily; scope <= wholeInstrument; ++scope)
        {
            bool differs = false;

            // One other sound with a different set of mappings is enough to enable the item;
            // editMacroMappings skips matching targets by the same comparison.
            for (auto id : targetSoundIds (soundSource, c, scope))
                if (id != c && !sameAmounts (macroAmountsFor (soundSource, id, key), source))
                    differs = true;

            juce::PopupMenu::Item item (texts[scope - 1]);
            item.itemID = 10 + scope;
            item.isEnabled = differs;
            item.action = [weak, source, c, key, scope]
            {
                if (auto* tab = weak.get())
                    tab->editMacroMappings (source, c, key, scope, true);
            };
            copies.addItem (item);
        }

        menu.addSubMenu (several ? "Copy macros to" : "Copy macro to", copies);

        juce::PopupMenu::Item remove (several ? "Remove macros from this knob" : "Remove macro from this knob");
        remove.itemID = 20;
        remove.action = [weak, source, c, key]
        {
            if (auto* tab = weak.get())
                tab->editMacroMappings (source, c, key, thisSound, false);
        };
        menu.addItem (remove);
    }

    // The items carry their own actions, so the result callback has nothing to do.
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (&control), [] (int) {});
}

//==============================================================================
void SoundsTab::finishMacroEdit (const std::vector<int>& targets)
{
    // Closes the step the caller opened before the host's hook and the refresh run, so an edit
    // made there would not join it.
    processor.undoManager.beginNewTransaction();
    std::vector<int> notes;

    for (auto id : targets)
        if (const auto target = klom::kit_edit::findSoundById (soundSource, id); target.isValid())
            notes.push_back (target.getProperty ("minNote", 0));

    if (onMacrosChanged)
        onMacrosChanged (notes);

    refresh();
}

void SoundsTab::copyValue (int soundId, const juce::String& key, int scope)
{
    const auto targets = targetSoundIds (soundSource, soundId, scope);
    auto& undo = processor.undoManager;
    const juce::Identifier property (key);
    undo.beginNewTransaction ("Copy value");

    for (auto id : targets)
    {
        auto target = klom::kit_edit::findSoundById (soundSource, id);

        if (!target.isValid() || target == selectedSound)
            continue;

        if (selectedSound.hasProperty (property))
        {
            if (!target.hasProperty (property) || !sameValue (target[property], selectedSound[property]))
                target.setProperty (property, selectedSound[property], &undo);
        }
        else if (target.hasProperty (property))
        {
            // The shown sound has no value of its own for this key, so copying it means removing
            // the target's value as well.
            target.removeProperty (property, &undo);
        }
    }

    finishMacroEdit (targets);
}

void SoundsTab::editMacroMappings (const MacroAmounts& source, int soundId, const juce::String& key, int scope,
                                   bool copy)
{
    const auto targets = targetSoundIds (soundSource, soundId, scope);
    auto& undo = processor.undoManager;
    undo.beginNewTransaction (copy ? "Copy macro mapping" : "Remove macro mapping");

    const auto unmapAll = [this, &undo, &key] (int macro, const std::vector<int>& sounds)
    {
        for (auto& mapping : macros::mappingsOf (soundSource, macro))
        {
            const auto reference = macros::parseParamRef (mapping.getProperty ("parameter").toString());

            if (reference.key == key && plays (sounds, reference.soundId))
                macros::unmapParameter (mapping, &undo);
        }
    };

    if (copy)
    {
        std::vector<int> touched;

        for (auto id : targets)
        {
            if (id == soundId)
                continue;

            const auto existing = macroAmountsFor (soundSource, id, key);

            if (sameAmounts (existing, source))
                continue;

            // The old mappings go first, so the target ends up with the source's set instead of a
            // mixture. With a source of macro 1 at 0.5 and a target on macro 2 at 0.3, macro 2 is
            // unmapped, macro 1 is mapped at 0.5, and both are noted in touched.
            for (const auto& entry : existing)
            {
                appendOnce (touched, entry.macro);
                unmapAll (entry.macro, {id});
            }

            for (const auto& entry : source)
            {
                macros::mapParameter (soundSource, entry.macro, {id, key}, &undo, entry.amount);
                appendOnce (touched, entry.macro);
            }
        }

        // Naming waits until the targets are done, so each touched macro is named once, with its
        // final mappings in place. Macros that lost a mapping are among them.
        std::sort (touched.begin(), touched.end());

        for (auto n : touched)
            macros::autoName (soundSource, n, &undo);
    }
    else
    {
        // The menu asks for this with thisSound, so targets then holds just the shown sound and
        // other sounds keep their mappings.
        for (const auto& entry : source)
            unmapAll (entry.macro, targets);
    }

    finishMacroEdit (targets);
}
