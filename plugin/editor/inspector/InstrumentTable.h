#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The table of instruments: header cells in a row that scrolls sideways with
    the body, whose columns hold each instrument's cells. It keeps weak
    references only; the cells belong to their owner. */
class InstrumentTable : public juce::Component
{
public:
    InstrumentTable();

    using Cell = juce::Component::SafePointer<juce::Component>;

    /** Replaces the cells: the header row and one list per column. */
    void setCells (const std::vector<juce::Component*>& header,
                   const std::vector<std::vector<juce::Component*>>& columns);

    void resized() override;

    juce::Component headerContent, bodyContent;
    juce::Viewport headerViewport, bodyViewport;
    std::vector<Cell> headerCells;
    std::vector<std::vector<Cell>> columnCells;

    static constexpr int columnWidth = 160;
    static constexpr int headerHeight = 40;
    static constexpr int rowHeight = 28;

private:
    /** Keeps the header scrolled with the body. */
    struct Follower : juce::ScrollBar::Listener
    {
        explicit Follower (InstrumentTable& t)
            : table (t)
        {
        }
        void scrollBarMoved (juce::ScrollBar*, double) override;
        InstrumentTable& table;
    };

    Follower follower{*this};
};
