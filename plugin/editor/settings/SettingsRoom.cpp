#include "plugin/editor/settings/SettingsRoom.h"

#include "plugin/processor/PluginProcessor.h"

SettingsRoom::SettingsRoom (PluginProcessor& processorToUse)
    : preview (processorToUse)
    , processor (processorToUse)
{
    setVisible (false);
    addAndMakeVisible (preview);

    for (auto& frame : previewFrames)
        addAndMakeVisible (frame);
}

void SettingsRoom::setOpen (bool open)
{
    setVisible (open);

    if (onOpenedOrClosed)
        onOpenedOrClosed();
}

void SettingsRoom::refreshSessionText()
{
    cachedSessionRooms = processor.sessionRoomsWatcher.getLastValueSeen();
    ++sessionTextRefreshes;
}
