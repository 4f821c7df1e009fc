// The kit row's edits: switching, stepping and rolling kits, saving and
// renaming them, the kit menu, and the kits' tags with the file that
// remembers them. Each named edit is one undo step of the processor.

#include "plugin/editor/instrument_card/KitRow.h"
#include "plugin/editor/instrument_card/KitTagPanel.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/KitNumbering.h"
#include "plugin/model/kit/KitPresets.h"
#include "plugin/model/kit/KitSnapshot.h"
#include "plugin/model/kit/KitTags.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/prompts/Menu.h"

#include <map>
#include <vector>

namespace
{
namespace RowIds = klom::IDs;

/** One generator for every kit row of the process, seeded on first use. */
juce::Random& kitDice()
{
    static juce::Random random;
    return random;
}

juce::String quoted (const juce::String& text) { return "\"" + text + "\""; }
} // namespace

//==============================================================================
void KitRow::switchToKit (const juce::ValueTree& kitPreset)
{
    // rollKit hands over its pick unchecked, so an invalid tree has to end here, before the
    // waiting tags are dropped and an undo step is begun.
    if (!kitPreset.isValid() || !instrument.isValid())
        return;

    pendingTags.clear();
    auto& undo = processor.undoManager;
    undo.beginNewTransaction ("Switch kit");
    klom::kits::applyKitPreset (instrument, kitPreset, &undo);
    // The named call above opens the step and this unnamed one closes it, so the next edit does
    // not join "Switch kit". JUCE starts a set only when an action follows, so a pair with no
    // change between leaves no empty undo step. The other edits here bracket their changes the
    // same way.
    undo.beginNewTransaction();
    refreshKitLabel (true);
}

void KitRow::stepKit (int direction)
{
    const auto kits = klom::kits::kitPresets (instrument);
    const int n = kits.size();

    // Also keeps the % n below from dividing by zero.
    if (n == 0)
        return;

    const auto index = klom::kits::currentKitIndex (instrument);
    // Adding n before the second % keeps a backward step from going negative: with 3 kits, index 0
    // and -1 give (-1 + 3) % 3 = 2, the last kit, while index 2 and +1 give 0. Without a current
    // kit either direction starts at the first. A single kit steps onto itself and is applied
    // again.
    switchToKit (index < 0 ? kits[0] : kits[((index + direction) % n + n) % n]);
}

void KitRow::rollKit()
{
    // The button spins on each roll, even when there turns out to be no kit to switch to.
    randomKitButton.spin();
    switchToKit (klom::kits::pickOtherKitPreset (instrument, kitDice()));
}

// Static and without a transaction of its own, so the caller decides which undo step the writes
// belong to. Saving, replacing and marking as current all go through the given undo manager and
// are undone together when the caller brackets them.
juce::ValueTree KitRow::storeKitPreset (juce::ValueTree soundSource, const juce::String& name,
                                        juce::UndoManager* undoManager)
{
    const auto trimmed = name.trim();

    // The caller gets an invalid tree for a blank name or a missing instrument, and nothing has
    // been written by then.
    if (trimmed.isEmpty() || !soundSource.isValid())
        return {};

    // Must come before snapshotKit, so that the snapshot is taken from a KIT node this call has
    // already dealt with.
    klom::kit_edit::ensureSoundIds (soundSource.getChildWithName (klom::SoundIDs::KIT), undoManager);
    auto kits = soundSource.getChildWithName (RowIds::KITS);

    if (!kits.isValid())
    {
        // The KITS node is made on the first save, so readers elsewhere have to cope with an
        // instrument that has none.
        kits = juce::ValueTree (RowIds::KITS);
        soundSource.appendChild (kits, undoManager);
    }

    auto preset = klom::kits::snapshotKit (soundSource, trimmed);

    if (const auto old = klom::kits::findKitPreset (soundSource, trimmed); old.isValid())
    {
        // Saved again under its name, a kit keeps its tags and its place.
        const auto index = kits.indexOf (old);
        // copyPropertiesFrom makes the properties match the old kit's exactly, dropping those the
        // old one lacks, so only the children come from the new snapshot. No undo manager is
        // needed as the preset is not in the tree yet.
        preset.copyPropertiesFrom (old, nullptr);
        // The index was read before this removal, since afterwards indexOf would give -1 and the
        // kit would go to the end. Replacing B in A, B, C leaves A, C for a moment, and inserting
        // at 1 gives A, B, C again.
        kits.removeChild (old, undoManager);
        kits.addChild (preset, index, undoManager);
    }
    else
    {
        kits.appendChild (preset, undoManager);
    }

    // The current kit is recorded by its name, not its position, so whatever renames or removes a
    // kit must keep this property in step.
    kits.setProperty (RowIds::current, trimmed, undoManager);
    soundSource.removeProperty (RowIds::kitLabel, undoManager);
    // A ValueTree is a reference to a shared node, so what a caller sets on the result, as saveKit
    // does with tags, lands in the stored kit.
    return preset;
}

void KitRow::deleteKitPreset (const juce::ValueTree& kitPreset)
{
    auto& undo = processor.undoManager;
    undo.beginNewTransaction ("Delete kit");
    auto kits = instrument.getChildWithName (RowIds::KITS);

    // The menu holds its kits from the moment it opened. One that has since been removed, or that
    // belongs to another instrument, has a different parent and is left alone.
    if (kits.isValid() && kitPreset.getParent() == kits)
    {
        // Clears the marker in the same step, so one undo brings back both the kit and its place
        // as the current one.
        if (kits[RowIds::current].toString() == kitPreset[RowIds::name].toString())
            kits.removeProperty (RowIds::current, &undo);

        kits.removeChild (kitPreset, &undo);
    }

    undo.beginNewTransaction();

    if (instrument.isValid())
        processor.persistKitsToLibrary (instrument[RowIds::id].toString());

    refreshKitLabel (true);
}

void KitRow::ensureCurrentKit()
{
    if (currentKitPreset().isValid() || !instrument.isValid())
        return;

    auto& undo = processor.undoManager;
    // A step of its own: tagging an instrument without a current kit leaves two undo steps,
    // "Default kit" and then "Tag kit". Writing to the library is left to the callers, which do it
    // after their own change.
    undo.beginNewTransaction ("Default kit");
    storeKitPreset (instrument, defaultKitName (instrument), &undo);
    undo.beginNewTransaction();
}

//==============================================================================
void KitRow::saveTypedKit()
{
    auto name = nameField.getText().trim();

    if (name.isEmpty() && instrument.isValid())
        name = defaultKitName (instrument);

    if (!instrument.isValid() || name.isEmpty())
    {
        // Without an instrument there is nowhere to save, so the row sets the hint and puts the
        // cursor in the name field.
        nameHint = true;
        nameField.grabKeyboardFocus();
        nameBand.repaint();
        return;
    }

    // The same lookup decides in storeKitPreset between replacing and appending, so a name saved
    // here without asking is one that gets appended.
    if (klom::kits::findKitPreset (instrument, name).isValid())
        confirmThenReplace (name);
    else
        saveKit (name);
}

void KitRow::confirmThenReplace (const juce::String& name)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSectionHeader (quoted (name) + " is one of this instrument's kits already");
    menu.addItem (juce::PopupMenu::Item ("Replace it").setID (1).setColour (klomui::tone (8)));
    // The menu is asynchronous: this method returns before the choice is made, and nothing is
    // saved until then. The callback holds its own copy of the name and a weak reference, as the
    // row may be gone by the time it runs. Dismissing the menu gives 0 and saves nothing.
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (&saveButton),
                      [weak = juce::WeakReference<KitRow> (this), name] (int result)
                      {
                          if (result == 1 && weak != nullptr)
                              weak->saveKit (name);
                      });
}

void KitRow::saveKit (const juce::String& name)
{
    auto& undo = processor.undoManager;
    undo.beginNewTransaction ("Save kit");
    auto kitPreset = storeKitPreset (instrument, name, &undo);

    // Waiting tags replace those a re-saved kit would have kept; with none waiting, the kept ones
    // stay. They are written inside the "Save kit" step, but pendingTags itself is not under undo,
    // so undoing the save does not bring the list back.
    if (!pendingTags.isEmpty())
    {
        setKitTags (kitPreset, pendingTags, &undo);
        pendingTags.clear();
    }

    undo.beginNewTransaction();
    processor.persistKitsToLibrary (instrument[RowIds::id].toString());
    saveButton.showSaved();
    refreshKitLabel (true);
}

void KitRow::renameCurrentKit()
{
    auto& undo = processor.undoManager;
    undo.beginNewTransaction ("Rename kit");
    const auto newName = nameField.getText().trim();
    auto current = currentKitPreset();
    bool renamed = false;

    if (current.isValid() && newName.isNotEmpty())
    {
        const auto holder = klom::kits::findKitPreset (instrument, newName);

        // Confirming the unchanged name counts as done, without writing to the tree. Testing this
        // before the holder matters, because the current kit would otherwise be found as the
        // holder of its own name.
        if (newName == current[RowIds::name].toString())
        {
            renamed = true;
        }
        else if (!holder.isValid())
        {
            // The kit's name and `current` change together, because the current kit is looked up
            // by exact text. With only one of them written the instrument would have no current
            // kit.
            current.setProperty (RowIds::name, newName, &undo);
            instrument.getChildWithName (RowIds::KITS).setProperty (RowIds::current, newName, &undo);
            renamed = true;
        }
    }

    undo.beginNewTransaction();

    if (renamed)
    {
        processor.persistKitsToLibrary (instrument[RowIds::id].toString());
        endEditing();
        return;
    }

    // The refresh is not forced, so the typed text stays in the field for another try.
    mode = taken;
    refreshKitLabel (false);
}

void KitRow::commitNewTag()
{
    // Read before endEditing, which puts the kit's name back in the field.
    const auto tag = klom::kit_tags::normalise (nameField.getText());
    endEditing();

    if (tag.isNotEmpty())
        toggleKitTag (tag);
}

//==============================================================================
juce::StringArray KitRow::knownTags() const
{
    // The file's, the built-in and the used tags merged in one pass: every entry is
    // normalised (upper case) on the way in, so one merge and one sort give what
    // merging them one list after the other would.
    auto tags = klom::kit_tags::readLines (klom::kit_tags::tagsFile());
    tags.addArray (klom::kit_tags::builtInTags());
    tags.addArray (klom::kit_tags::usedIn (processor.getSessionMap()));
    return klom::kit_tags::mergeSorted ({}, tags);
}

void KitRow::rememberTag (const juce::String& tag)
{
    const auto normalised = klom::kit_tags::normalise (tag);

    if (normalised.isEmpty())
        return;

    const auto file = klom::kit_tags::tagsFile();
    const auto existing = klom::kit_tags::readFile (file);

    // Compared ignoring case, and the file is written only for a tag it lacks. The list is read
    // anew on each call, so tags another row has added are carried over.
    if (existing.contains (normalised, true))
        return;

    klom::kit_tags::writeFile (file, klom::kit_tags::mergeSorted (existing, {normalised}));
}

void KitRow::setKitTags (juce::ValueTree& kitPreset, juce::StringArray tags, juce::UndoManager* undoManager)
{
    // Also catches the invalid tree storeKitPreset returns when it stored nothing.
    if (!kitPreset.hasType (RowIds::KIT_PRESET))
        return;

    juce::StringArray kept;

    // {"dark ", "Dark", "", "lo-fi"} becomes "DARK, LO-FI". The first of several equal tags sets
    // the order.
    for (const auto& tag : tags)
        if (const auto cleaned = tag.toUpperCase().trim(); cleaned.isNotEmpty() && !kept.contains (cleaned, true))
            kept.add (cleaned);

    // A kit without tags has no `tag` property at all. The joined text is what tagsOf splits again
    // at the commas, so a tag that contains a comma reads back as two.
    if (kept.isEmpty())
        kitPreset.removeProperty (RowIds::tag, undoManager);
    else
        kitPreset.setProperty (RowIds::tag, kept.joinIntoString (", "), undoManager);
}

void KitRow::setOnlyTag (juce::ValueTree& kitPreset, const juce::String& tag, juce::UndoManager* undoManager)
{
    // An empty tag makes a list of one blank, which setKitTags drops, so the kit ends up untagged.
    setKitTags (kitPreset, juce::StringArray (tag), undoManager);
}

void KitRow::toggleKitTag (const juce::String& tag)
{
    // Gives an instrument without a current kit one first, so that the tag has somewhere to go.
    // The waiting list below is for when there is still none, as without an instrument.
    ensureCurrentKit();
    auto current = currentKitPreset();

    if (!current.isValid())
    {
        if (pendingTags.contains (tag, true))
        {
            pendingTags.removeString (tag, true);
        }
        else
        {
            pendingTags.add (tag);
            rememberTag (tag);
        }

        // Not forced, so that a name being typed for the next kit survives ticking its tags.
        refreshKitLabel (false);
        return;
    }

    auto tags = tagsOf (current);
    const bool had = tags.contains (tag, true);
    auto& undo = processor.undoManager;
    undo.beginNewTransaction (had ? "Untag kit" : "Tag kit");

    if (had)
        tags.removeString (tag, true);
    else
        tags.add (tag);

    setKitTags (current, tags, &undo);
    undo.beginNewTransaction();

    // Only adding a tag records it; taking it off one kit leaves it on offer for others.
    if (!had)
        rememberTag (tag);

    processor.persistKitsToLibrary (instrument[RowIds::id].toString());
    refreshKitLabel (true);
}

void KitRow::setKitTag (const juce::String& tag)
{
    ensureCurrentKit();
    auto current = currentKitPreset();

    if (!current.isValid())
    {
        pendingTags.clear();

        if (tag.isNotEmpty())
            pendingTags.add (tag);

        refreshKitLabel (false);
        return;
    }

    auto& undo = processor.undoManager;
    undo.beginNewTransaction ("Tag kit");
    setOnlyTag (current, tag, &undo);
    undo.beginNewTransaction();
    // Does nothing for the empty tag that "No tag" passes.
    rememberTag (tag);
    processor.persistKitsToLibrary (instrument[RowIds::id].toString());
    refreshKitLabel (true);
}

//==============================================================================
void KitRow::addKitItem (juce::PopupMenu& menu, int index, const juce::ValueTree& kitPreset,
                         const juce::String& current)
{
    const auto samples = kitPreset.getNumChildren();
    const auto name = kitPreset[RowIds::name].toString();
    // Item ids are positions plus 1, since 0 is what a dismissed menu returns. A kit listed under
    // two tags appears twice with the same id, and either item switches to it.
    menu.addItem (index + 1, name + "   (" + juce::String (samples) + (samples == 1 ? " sample)" : " samples)"), true,
                  name == current);
}

juce::PopupMenu KitRow::buildMenu (juce::Array<juce::ValueTree>& kits, juce::StringArray& known) const
{
    kits = klom::kits::kitPresets (instrument);
    known = knownTags();
    const auto current = instrument.getChildWithName (RowIds::KITS)[RowIds::current].toString();
    const auto currentKit = currentKitPreset();
    // Not the same as `current` having text: the name may match no kit, and then renaming and
    // tagging are disabled.
    const bool hasCurrent = currentKit.isValid();

    juce::PopupMenu menu;

    if (kits.isEmpty())
    {
        menu.addItem (-1, "No kit yet: name one, then save", false);
    }
    else
    {
        // Each kit's tags read once; the kits of a section found by the tag's key.
        juce::StringArray allTags;
        std::map<juce::String, std::vector<int>> kitsByTag;
        std::vector<int> untagged;

        for (int i = 0; i < kits.size(); ++i)
        {
            const auto tags = tagsOf (kits[i]);
            allTags.addArray (tags);

            if (tags.isEmpty())
                untagged.push_back (i);

            // tagsOf keeps repeats, so a kit tagged "DARK, DARK" would be listed twice in its
            // section. Indices are visited in rising order, so comparing with the last entry is
            // enough to catch that.
            for (const auto& tag : tags)
                if (auto& list = kitsByTag[tag.toLowerCase()]; list.empty() || list.back() != i)
                    list.push_back (i);
        }

        const auto sections = klom::kit_tags::mergeSorted ({}, allTags);

        // With no tag on any kit the loop lists them all without headings; otherwise its condition
        // fails at once and the sections below take over.
        for (int i = 0; sections.isEmpty() && i < kits.size(); ++i)
            addKitItem (menu, i, kits[i], current);

        for (const auto& section : sections)
        {
            menu.addSectionHeader (section);

            for (const auto i : kitsByTag[section.toLowerCase()])
                addKitItem (menu, i, kits[i], current);
        }

        if (!sections.isEmpty() && !untagged.empty())
        {
            menu.addSectionHeader ("Untagged");

            for (const auto i : untagged)
                addKitItem (menu, i, kits[i], current);
        }
    }

    menu.addSeparator();
    menu.addItem (1000, "Rename " + quoted (current), hasCurrent);

    juce::PopupMenu tagsMenu;
    const auto currentTags = hasCurrent ? tagsOf (currentKit) : juce::StringArray();

    // The ids are positions in known, which is why the caller keeps that list along with the menu.
    for (int i = 0; i < known.size(); ++i)
        tagsMenu.addItem (3000 + i, known[i], true, currentTags.contains (known[i], true));

    if (!known.isEmpty())
        tagsMenu.addSeparator();

    tagsMenu.addItem (4000, "New tag...");
    tagsMenu.addItem (4001, "No tag", true, hasCurrent && currentTags.isEmpty());
    menu.addSubMenu ("Tags " + quoted (current), tagsMenu, hasCurrent);

    juce::PopupMenu deleteMenu;

    // Each kit appears once here, in stored order, whatever its tags.
    for (int i = 0; i < kits.size(); ++i)
        deleteMenu.addItem (2000 + i, kits[i][RowIds::name].toString(), true,
                            kits[i][RowIds::name].toString() == current);

    menu.addSubMenu ("Delete", deleteMenu, !kits.isEmpty());
    return menu;
}

void KitRow::showMenu()
{
    juce::Array<juce::ValueTree> kits;
    juce::StringArray known;
    auto menu = buildMenu (kits, known);
    menu.setLookAndFeel (&getLookAndFeel());
    juce::Component* anchor = gridForm ? static_cast<juce::Component*> (&menuButton) : &positionBand;

    // The callback captures the lists as they were when the menu opened, because the ids are
    // positions in them. Kits or tags added or removed meanwhile would otherwise shift an id onto
    // another entry.
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (anchor),
                      [weak = juce::WeakReference<KitRow> (this), kits, known] (int result)
                      {
                          if (weak != nullptr && result != 0)
                              weak->applyMenuChoice (result, kits, known);
                      });
}

void KitRow::applyMenuChoice (int result, const juce::Array<juce::ValueTree>& kits, const juce::StringArray& known)
{
    // The single ids are tested before the ranges, and each range is checked against its list
    // before indexing: 3001 is known[1], 2002 deletes kits[2] and 3 switches to kits[2].
    if (result == 4001)
    {
        setKitTag ({});
    }
    else if (result == 4000)
    {
        mode = newTag;
        // The false keeps this from being reported to the text listeners as typing.
        nameField.setText ({}, false);
        setPlaceholder (placeholderOf (newTag));
        nameField.grabKeyboardFocus();
        refreshKitLabel (false);
    }
    else if (result == 1000)
    {
        mode = rename;
        setPlaceholder (placeholderOf (rename));
        // Starts from the present name, fully selected, so typing replaces it and Return alone
        // leaves it as it is.
        nameField.setText (instrument.getChildWithName (RowIds::KITS)[RowIds::current].toString(), false);
        nameField.grabKeyboardFocus();
        nameField.selectAll();
        refreshKitLabel (false);
    }
    else if (result >= 3000 && result - 3000 < known.size())
    {
        toggleKitTag (known[result - 3000]);
    }
    else if (result >= 2000 && result - 2000 < kits.size())
    {
        deleteKitPreset (kits[result - 2000]);
    }
    else if (result >= 1 && result - 1 < kits.size())
    {
        switchToKit (kits[result - 1]);
    }
}

//==============================================================================
void KitRow::showTagPanel (juce::Component& anchor)
{
    // Inside this method kit is the tree and hides the Mode value of that name.
    const auto kit = currentKitPreset();
    const auto title = kit.isValid() ? "Tags of \"" + kit[klom::IDs::name].toString() + "\""
                                     : juce::String ("Tags for the kit you save next");
    juce::WeakReference<KitRow> weak (this);

    // The panel gets a function for the ticked tags instead of a fixed list, so it can ask again
    // after a toggle. All three callbacks go through the weak reference, since the panel may still
    // be open when the row is gone.
    KitTagPanel::show (
        anchor, title, knownTags(), [weak] { return weak != nullptr ? weak->displayedTags() : juce::StringArray(); },
        [weak] (const juce::String& tag)
        {
            if (weak == nullptr)
                return;

            // toggleKitTag records a tag only when it adds one; this call also records a tag that
            // is being switched off.
            weak->rememberTag (tag);
            weak->toggleKitTag (tag);
        },
        [weak]
        {
            if (weak != nullptr)
                weak->setKitTag ({});
        });
}
