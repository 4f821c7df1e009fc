#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class PluginProcessor;

namespace vq_touchfield
{
class TouchField;
}

/** The strip of "CH n" tabs in the playfield's top-left corner: one tab per
    plug-in instance of the room, this one filled light. A tab flashes in the
    pad's colour when a pad of its instance is played, pulses while its channel
    is highlighted, shows the instance's track name while hovered, and a click
    on another instance's tab asks that instance to open its editor. Hidden
    while the room holds only one instance. Message thread only. */
class InstanceTabs : public juce::Component, public juce::TooltipClient, public juce::Timer
{
public:
    /** One tab: an instance of the room. */
    struct Tab
    {
        int channel = 0;
        bool own = false;
        juce::Uuid peer;

        bool operator== (const Tab& other) const
        {
            return channel == other.channel && own == other.own && peer == other.peer;
        }
    };

    InstanceTabs (PluginProcessor& processor, vq_touchfield::TouchField& field);
    ~InstanceTabs() override;

    /** The tabs of a session map, sorted by channel: one per PLUGIN element of
        its first TOUCHFIELD that has a plug-in id; `own` marks this instance's. */
    static std::vector<Tab> tabsOf (const juce::ValueTree& map, const juce::ValueTree& own);

    /** Asked with the peer of a clicked tab; the main layer sends it "/window". */
    std::function<void (juce::Uuid)> onOpen;

    /** 1 to 16 pulses that channel's tab; 0 clears. */
    void setHighlightedChannel (int channel);
    int getHighlightedChannel() const noexcept { return highlightedChannel; }

    /** Reads the room's instances again; applied only when they changed. */
    void refreshList();

    /** Starts flashes for pads pressed since the last step and drops old ones. */
    void flashStep();

    void updateTabWidths();

    juce::Rectangle<int> getTabBounds (int index) const;
    juce::String getLabel (int index) const;
    bool isHoveredExpanded() const;

    const std::vector<Tab>& getTabs() const noexcept { return tabs; }
    int getTabWidth() const noexcept { return tabWidth; }
    int getTabHeight() const noexcept { return tabHeight; }
    int getHoveredTab() const noexcept { return hoveredTab; }

    /** The flash of a channel: its colour and start in milliseconds. */
    struct Flash
    {
        juce::uint32 colour = 0;
        double start = 0.0;
    };

    const std::map<int, Flash>& getFlashes() const noexcept { return flashes; }

    void timerCallback() override;
    void paint (juce::Graphics& g) override;
    juce::String getTooltip() override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void parentSizeChanged() override;

    static constexpr int tickMs = 33;
    static constexpr double flashMs = 300.0;

private:
    juce::String trackNameOf (const Tab& tab) const;
    juce::String shortLabel (int index) const;
    int tabAt (juce::Point<int> point) const;
    static juce::Font tabFont();

    PluginProcessor& processor;
    vq_touchfield::TouchField& field;
    std::vector<Tab> tabs;
    int tabHeight = 22;
    int tabWidth = 0;
    int hoveredTab = -1;
    int highlightedChannel = 0;
    int tickCount = 0;
    std::map<int, Flash> flashes;
    std::map<std::pair<int, int>, float> lastImpactStamps;

    JUCE_DECLARE_NON_COPYABLE (InstanceTabs)
};
