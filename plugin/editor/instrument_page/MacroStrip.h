#pragma once

#include "plugin/editor/instrument_page/MacroCard.h"
#include "ui_toolkit/controls/InlineName.h"
#include "ui_toolkit/icons/IconButton.h"
#include "ui_toolkit/knob/Knob.h"
#include "ui_toolkit/panels/Scroller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class PluginProcessor;

/** The eight macros of the shown instrument as a 4 x 2 grid under "MACROS":
    per macro a number badge, its name (renamed in place), a value knob and a
    link button, and under the grid an optional list with one macro card per
    macro that drives something. It listens to the instrument's SOUND_SOURCE
    (coalesced through its async update) and follows, while it shows, the
    live macro values that playing pads give the engine. The page decides what
    a link click does and what the live values are; the strip only reports
    and shows. Message thread. */
class MacroStrip : public juce::Component, public juce::ValueTree::Listener, private juce::AsyncUpdater
{
public:
    explicit MacroStrip (PluginProcessor& processor);
    ~MacroStrip() override;

    //==============================================================================
    /** What the page hands over when the instrument may have changed: listens
        to the new SOUND_SOURCE instead of the old one (only when it differs),
        takes the colour for itself, its link buttons and its cards, gives each
        card the tree, then refreshes the list and the sections. */
    void setInstrument (juce::ValueTree soundSource, juce::Colour colour);

    /** The sound the page shows (-1 none): the cards list only its mappings.
        Handed over quietly: no callback and no scrolling meanwhile. Nothing
        when unchanged. */
    void setShownSoundId (int soundId);

    /** Knob values, dial tints and tooltips of the eight macros. */
    void refreshSections();
    /** Re-reads the cards' rows: the list's message, its layout and, when a
        section just gained rows, scrolls it into view. */
    void listChanged();
    /** Lights macro n's link button only (0: none) and repaints. */
    void setLinkingMacro (int macro);
    void setListShown (bool shown);
    /** One tick of the live-value poll: nothing unless the strip shows. */
    void pollLiveValues();
    /** Visible up to a window on the desktop (a minimised window counts as shown). */
    bool isOnScreen() const;

    /** The list's content height for a width: the sections with rows, 0 for none. */
    int listContentHeight() const;
    /** The header's linking text as painted, empty while no macro is linked. */
    juce::String linkingText() const;
    /** The linking text as drawn, and the area it is drawn in. */
    std::pair<juce::TextLayout, juce::Rectangle<float>> linkingLayout() const;
    /** The list's message: empty while any section has rows. */
    const juce::String& listMessage() const;
    /** The knob's value as its text shows it ("50%"). */
    static juce::String percentText (float value);

    //==============================================================================
    /** The name label of one cell: a plain click starts the rename, a double-click does nothing. */
    class Handle : public InlineName
    {
    public:
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override {}
    };

    class LinkButton : public juce::Button
    {
    public:
        explicit LinkButton (int macro);
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;

        juce::Colour colour;
    };

    /** One macro in the list: its name and its card. */
    class Section : public juce::Component
    {
    public:
        Section (MacroStrip& strip, int macro);

        void resized() override;
        void paint (juce::Graphics&) override;
        int rowCount() const { return (int)card.rows.size(); }

        MacroStrip& strip;
        const int macro;
        Handle name;
        MacroCard card;
    };

    class ListContent : public juce::Component
    {
    public:
        void resized() override;
        void paint (juce::Graphics&) override;

        std::vector<std::unique_ptr<Section>> sections;
        juce::String message;
    };

    class LivePoll : public juce::Timer
    {
    public:
        std::function<void()> tick;
        void timerCallback() override
        {
            if (tick)
                tick();
        }
    };

    //==============================================================================
    PluginProcessor& processor;
    juce::ValueTree source;
    juce::Colour accent;
    int linkingMacro = 0;
    bool listShown = false;
    bool linkButtonsShown = true;
    int shownSoundId = -1;
    bool quiet = false;
    int listMaxHeight = 96;
    std::vector<int> padSoundMacros, padAxisMacros;
    std::array<float, 8> lastValues{};
    std::array<juce::String, 8> names;
    juce::ValueTree listSource;
    int listSoundId = -2;
    /** Each section's row count at the last list refresh. */
    std::array<int, 8> listedRows{};

    std::function<void (int)> onLinkToggled;
    std::function<void()> onMacroValuesChanged;
    std::function<void()> onMappingsChanged;
    std::function<void()> onTintsChanged;
    std::function<float (int)> liveValue;
    /** The eight live values in one call; when set, the live poll asks it
        instead of `liveValue` once per macro. */
    std::function<std::array<float, 8>()> liveValues;
    std::function<void()> onHighlightsStale;
    std::function<void()> onLayoutChanged;

    klomui::IconButton listButton;
    ListContent list;
    klomui::Scroller scroller;
    LivePoll livePoll;
    std::array<std::unique_ptr<Handle>, 8> handles;
    std::array<std::unique_ptr<Knob>, 8> knobs;
    std::array<std::unique_ptr<LinkButton>, 8> linkButtons;

    juce::Rectangle<int> header;
    std::array<juce::Rectangle<int>, 8> cells, badges;

    static constexpr int pollMs = 33;

    void resized() override;
    void paint (juce::Graphics&) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}

private:
    void handleAsyncUpdate() override;
    void rename (int macro, const juce::String& text);
    void setMacroValue (int macro, float value);
    void wireName (Handle& name, int macro);
    void scrollSectionIntoView (int macro);
    void layoutList();

    JUCE_DECLARE_NON_COPYABLE (MacroStrip)
};
