#include "plugin/editor/presets/PresetRoom.h"

#include "plugin/processor/PluginProcessor.h"

juce::ValueTree klom::preset_preview::build (const juce::ValueTree& state)
{
    if (!state.isValid())
        return {};

    const auto surface = state.getChildWithName ("SURFACE");
    return (surface.isValid() ? surface : state).createCopy();
}

PresetRoom::PresetRoom (PluginProcessor& processorToUse)
    : stage (processorToUse)
    , processor (processorToUse)
{
    setVisible (false);
    addAndMakeVisible (stage);

    klomui::column (*this);
    getProperties().set ("klomui.flush", true);
    klomui::place (*this, header).height (klomui::Size::fixed (64));
    klomui::column (header);
    header.getProperties().set ("klomui.isRow", true);
    klomui::place (header, backButton).width (klomui::Size::fixed (96)).height (klomui::Size::fixed (28));
    klomui::place (header, currentPresetButton).width (klomui::Size::fixed (120)).height (klomui::Size::fixed (28));
    backButton.onClick = [this] { setOpen (false); };
    klomui::place (*this, body);
    klomui::column (body);
    body.getProperties().set ("klomui.isRow", true);
    klomui::place (body, listColumn).width (klomui::Size::fixed (360));
    klomui::column (listColumn);
    klomui::place (listColumn, listScroller);
    listScroller.fillViewportHeight = false;
    listScroller.heightForWidth = [this] (int) { return rowHeight * listFiles.size(); };
    listScroller.setViewedComponent (&listContent, false);
}

void PresetRoom::setOpen (bool open)
{
    setVisible (open);

    if (onOpenedOrClosed)
        onOpenedOrClosed();
}

void PresetRoom::rebuildList()
{
    const auto& folder = showsUserList ? processor.userFolder : processor.factoryFolder;
    listFiles.clearQuick();

    for (const auto& entry : processor.presets)
        if (entry.file.isAChildOf (folder))
            listFiles.add (entry.file);

    ++listState;
    listContent.setSize (juce::jmax (0, listScroller.getMaximumVisibleWidth()), rowHeight * listFiles.size());
}

void PresetRoom::layoutScreen()
{
    klomui::layout (*this);
    listScroller.fitContent();
}

int PresetRoom::currentIndex() const
{
    if (currentFile == juce::File())
        return -1;

    return listFiles.indexOf (currentFile);
}

void PresetRoom::previewTempo() { ++tempoPreviews; }

int PresetRoom::scrollTopFor (int row, int viewTop, int viewHeight)
{
    if (row < 0)
        return viewTop;

    const auto top = rowHeight * row;

    if (top >= viewTop && top + rowHeight <= viewTop + viewHeight)
        return viewTop;

    return juce::jmax (0, top + rowHeight / 2 - viewHeight / 2);
}
