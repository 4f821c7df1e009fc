#include "plugin/editor/presets/PresetRoom.h"

#include "plugin/processor/PluginProcessor.h"

PresetRoom::PresetRoom (PluginProcessor& processor)
    : stage (processor)
{
    setVisible (false);
    addAndMakeVisible (stage);
}

void PresetRoom::setOpen (bool open)
{
    setVisible (open);

    if (onOpenedOrClosed)
        onOpenedOrClosed();
}
