/*
 * Writes the card's instrument to the user library in three stages that hand over to each other:
 * saveToLibrary makes sure loaded samples belong to a kit, confirmThenSave looks for a file
 * already there, and saveAs brings the tree up to date and exports it. The last stage may run
 * later from a menu callback, so it checks the instrument again and works out the file afresh.
 * Edits to the tree go through the processor's undo manager, each in its own transaction.
 */
#include "plugin/editor/instrument_card/InstrumentCard.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/kit/KitPresets.h"
#include "plugin/model/library/InstrumentTypes.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/prompts/Menu.h"
#include "ui_toolkit/prompts/Modal.h"
#include "vq_touchfield/IDs.h"

// Saving the instrument with its kits as "<name>.instrument.xml" in "User
// Instruments": a default kit first when the sounds are no kit yet, a question
// before an existing file is replaced, then the write.

namespace
{
// Empty when there is no KITS node or no current property, because an invalid tree yields a void
// value; saveAs reads that as "no current kit".
juce::String currentKitName (const juce::ValueTree& instrument)
{
    return instrument.getChildWithName (klom::IDs::KITS).getProperty (klom::IDs::current).toString();
}

bool hasAnySample (const juce::ValueTree& instrument)
{
    for (const auto& sound : instrument.getChildWithName (klom::SoundIDs::KIT))
        if (sound.hasType (klom::SoundIDs::SOUND) &&
            sound.getProperty (klom::SoundIDs::samplePath).toString().isNotEmpty())
            return true;

    return false;
}

/** The instrument's library file, only when it lies directly in "User
    Instruments": a name from a peer or a preset never writes anywhere else. */
juce::File libraryFileOf (PluginProcessor& processor, const juce::String& id)
{
    const auto file = processor.userLibraryFileFor (id);

    // The comparison is exact, so a subfolder is refused too. The empty File fails existsAsFile(),
    // which sends confirmThenSave on to saveAs, and there it ends in the failure notice.
    if (file.getFullPathName().isEmpty() || file.getParentDirectory() != klom::userInstrumentsFolder())
        return {};

    return file;
}
} // namespace

void InstrumentCard::saveToLibrary (juce::Component* anchor)
{
    if (!instrument.isValid())
        return;

    // Sounds without a single sample get no default kit; such an instrument is saved as it stands.
    if (!klom::kits::findKitPreset (instrument, currentKitName (instrument)).isValid() && hasAnySample (instrument))
    {
        processor.undoManager.beginNewTransaction ("Default kit");
        KitRow::storeKitPreset (instrument, KitRow::defaultKitName (instrument), &processor.undoManager);
        // Closing the transaction keeps the next edit from being undone together with the new kit.
        processor.undoManager.beginNewTransaction();
    }

    confirmThenSave (instrument.getProperty (vq_touchfield::IDs::type).toString(), anchor);
}

void InstrumentCard::confirmThenSave (const juce::String& category, juce::Component* anchor)
{
    const auto file = libraryFileOf (processor, instrument.getProperty (vq_touchfield::IDs::id).toString());

    if (!file.existsAsFile())
    {
        saveAs (category);
        return;
    }

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addSectionHeader ("\"" + displayName() + "\" is in your library already");
    menu.addItem (1, "Replace it");

    auto* target = anchor != nullptr ? anchor : &saveIconButton;
    // The menu answers later, when the card may be gone, hence the SafePointer and the category
    // captured by value. Dismissing the menu gives 0 and saves nothing.
    juce::Component::SafePointer<InstrumentCard> safe (this);
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (target),
                      [safe, category] (int result)
                      {
                          if (result == 1 && safe != nullptr)
                              safe->saveAs (category);
                      });
}

void InstrumentCard::saveAs (const juce::String& category)
{
    if (!instrument.isValid())
        return;

    auto& undo = processor.undoManager;
    const auto type = klom::normalisedInstrumentType (category);

    // Comparing the normalised type first avoids an undo step that changes nothing. An empty type
    // removes the property instead of storing empty text.
    if (type != instrument.getProperty (vq_touchfield::IDs::type).toString())
    {
        undo.beginNewTransaction ("Instrument category");

        if (type.isEmpty())
            instrument.removeProperty (vq_touchfield::IDs::type, &undo);
        else
            instrument.setProperty (vq_touchfield::IDs::type, type, &undo);

        undo.beginNewTransaction();
    }

    const auto kitName = currentKitName (instrument);

    // Without a current kit there is no name to store the sounds under.
    if (kitName.isNotEmpty() && KitRow::kitDrifted (instrument))
    {
        // This must come before the export, so that the written kit matches what the sounds hold
        // now.
        undo.beginNewTransaction ("Save kit");
        KitRow::storeKitPreset (instrument, kitName, &undo);
        undo.beginNewTransaction();
    }

    const auto id = instrument.getProperty (vq_touchfield::IDs::id).toString();
    const auto file = libraryFileOf (processor, id);
    bool written = false;

    if (file.getFullPathName().isNotEmpty())
    {
        const auto folder = file.getParentDirectory();

        if (!folder.isDirectory())
            folder.createDirectory();

        // The folder is tested again because the result of createDirectory() isn't looked at
        // above.
        written = folder.isDirectory() && processor.exportInstrumentTree (id, file);
    }

    if (!written)
    {
        klomui::showModalNotice (*this, "Save instrument",
                                 "Couldn't write \"" + displayName() + "\" to the library folder.");
        // Leaving here skips the saved mark and onSaved, but the category and kit changes made
        // above stay in the tree.
        return;
    }

    saveIconButton.showSaved();
    forgetTypeCount();
    refresh();

    if (onSaved)
        onSaved();
}
