/*
 * Takes an instrument from the card menu through a confirmation overlay to the trash. The menu
 * leads to askToDeleteInstrument, whose overlay calls deleteInstrument on confirmation. Menu and
 * overlay callbacks hold the panel weakly, since it may be destroyed before they run. The file
 * move is an action on the processor's undo manager.
 */
#include "plugin/editor/library/InstrumentTrash.h"
#include "plugin/editor/library/LibraryPanel.h"

#include "plugin/model/files/DataFolders.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/kit/DeleteInstrumentAction.h"
#include "ui_toolkit/prompts/Menu.h"
#include "ui_toolkit/prompts/Modal.h"

void LibraryPanel::showCardMenu (const juce::File& file, const juce::String& name)
{
    const bool factory = file.isAChildOf (klom::sharedDataFolder().getChildFile ("Factory Instruments"));

    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());

    // The factory item is disabled, so a result of 1 comes only from the delete item.
    if (factory)
        menu.addItem (1, "Factory instruments can't be deleted", false);
    else
        menu.addItem (1, "Delete from my library...", true);

    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    const juce::WeakReference<LibraryPanel> weak (this);

    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetScreenArea ({mouse.x, mouse.y, 1, 1}),
                      [weak, file, name] (int result)
                      {
                          if (result == 1 && weak != nullptr)
                              weak->askToDeleteInstrument (file, name);
                      });
}

void LibraryPanel::askToDeleteInstrument (const juce::File& file, const juce::String& name)
{
    // Must come before the overlay is shown, because pick hides it.
    if (file != picked)
        pick (file);

    auto& overlay = auditionZone.deleteOverlay;
    overlay.name = name;

    const juce::WeakReference<LibraryPanel> weak (this);
    overlay.onDelete = [weak, file]
    {
        if (weak != nullptr)
            weak->deleteInstrument (file);
    };

    overlay.setBounds (auditionZone.getLocalBounds());
    overlay.setVisible (true);
    overlay.toFront (false);
    overlay.grabKeyboardFocus();
    overlay.repaint();
}

bool LibraryPanel::deleteInstrument (const juce::File& file)
{
    const auto refuse = [this]
    {
        klomui::showModalNotice (*this, "Delete instrument", "That instrument could not be deleted.");
        return false;
    };

    // Checked again on confirmation, since the file may have vanished while the overlay was open;
    // files outside the user's folder are refused too.
    if (file.getFullPathName().isEmpty() || !file.existsAsFile() || !file.isAChildOf (klom::userInstrumentsFolder()))
        return refuse();

    const auto now = juce::Time::currentTimeMillis();
    const auto trash = klom::library::instrumentTrashFolder();
    klom::library::purgeTrash (trash, now);

    auto& undo = processor.undoManager;
    // The transactions opened before and after make the deletion an undo step of its own, so later
    // edits don't join it. The undo manager takes ownership of the released action.
    undo.beginNewTransaction ("Delete instrument");
    const bool done = undo.perform (klom::makeDeleteInstrumentAction (processor, file, file.getFileName(),
                                                                      klom::library::trashFileFor (trash, file, now),
                                                                      file.getParentDirectory())
                                        .release());
    undo.beginNewTransaction ({});

    if (!done)
        return refuse();

    // Clears the pick before the refresh, so the panel doesn't go on holding a file that has moved
    // away.
    if (file == picked)
        picked = juce::File();

    refresh();
    grabKeyboardFocus();
    return true;
}
