#include "plugin/editor/settings/SettingsRoom.h"

#include "plugin/processor/PluginProcessor.h"

SettingsRoom::SettingsRoom (PluginProcessor& processor)
    : preview (processor)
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
