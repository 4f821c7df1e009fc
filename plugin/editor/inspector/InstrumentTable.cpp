/*
 * Shows a grid of cells under a header row that stays put while the body scrolls. Header and body
 * are two viewports, and a listener on the body's horizontal scroll bar copies its position to the
 * header to keep the columns aligned. setCells takes in the cells and ends in resized, which
 * places them by index.
 */
#include "plugin/editor/inspector/InstrumentTable.h"

InstrumentTable::InstrumentTable()
{
    // With false the viewport does not delete its content component, which belongs to the table.
    headerViewport.setViewedComponent (&headerContent, false);
    // No bars are shown, but the last argument still allows sideways scrolling.
    headerViewport.setScrollBarsShown (false, false, false, true);
    bodyViewport.setViewedComponent (&bodyContent, false);
    bodyViewport.getHorizontalScrollBar().addListener (&follower);
    addAndMakeVisible (headerViewport);
    addAndMakeVisible (bodyViewport);
}

void InstrumentTable::Follower::scrollBarMoved (juce::ScrollBar*, double)
{
    table.headerViewport.setViewPosition (table.bodyViewport.getViewPositionX(), 0);
}

void InstrumentTable::setCells (const std::vector<juce::Component*>& header,
                                const std::vector<std::vector<juce::Component*>>& columns)
{
    headerCells.clear();
    columnCells.clear();

    for (auto* cell : header)
    {
        if (cell != nullptr)
        {
            cell->setVisible (true);
            headerContent.addAndMakeVisible (cell);
        }

        // An empty header entry keeps its slot, so later headers stay above their columns.
        headerCells.emplace_back (cell);
    }

    for (const auto& column : columns)
    {
        auto& list = columnCells.emplace_back();

        for (auto* cell : column)
        {
            cell->setVisible (true);
            bodyContent.addAndMakeVisible (cell);
            list.emplace_back (cell);
        }
    }

    resized();
}

void InstrumentTable::resized()
{
    // Both contents get the same width from the larger column count, so they scroll over the same
    // range.
    const auto columns = (int)juce::jmax (headerCells.size(), columnCells.size());
    size_t rows = 0;

    for (const auto& column : columnCells)
        rows = juce::jmax (rows, column.size());

    headerViewport.setBounds (getLocalBounds().removeFromTop (headerHeight));
    bodyViewport.setBounds (getLocalBounds().withTrimmedTop (headerHeight));
    headerContent.setSize (columns * columnWidth, headerHeight);
    bodyContent.setSize (columns * columnWidth, (int)rows * rowHeight);

    for (size_t c = 0; c < headerCells.size(); ++c)
        if (auto* cell = headerCells[c].getComponent())
            cell->setBounds ((int)c * columnWidth, 0, columnWidth, headerHeight);

    for (size_t c = 0; c < columnCells.size(); ++c)
        for (size_t r = 0; r < columnCells[c].size(); ++r)
            if (auto* cell = columnCells[c][r].getComponent())
                cell->setBounds ((int)c * columnWidth, (int)r * rowHeight, columnWidth, rowHeight);
}
