// The main page the panel owns: the instruments column with its wrapping
// head (dice, view switch, fold-all, clearing, quantize), the empty notice
// and the tree; beside it the devices column and the channel bar, both
// hidden until other parts show them.

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/panels/Panel.h"
#include "ui_toolkit/prompts/Menu.h"

namespace
{
// Each frame is set up through klomui::column, rows too; the direction and the gap are then
// recorded as properties on the frame. The returned reference can be ignored.
klomui::FrameRef frameOf (klomui::Frame& frame, bool isRow, int gapSlot)
{
    auto ref = klomui::column (frame);
    frame.getProperties().set ("klomui.isRow", isRow);
    frame.getProperties().set ("klomui.gapSlot", gapSlot);
    return ref;
}

// Stores the look as component properties. A negative text size leaves that property untouched, as
// for the dice button, which gets a role only.
void setText (juce::Component& c, int role, int textSize)
{
    c.getProperties().set ("klomui.role", role);

    if (textSize >= 0)
        c.getProperties().set ("klomui.textSize", textSize);
}

/** How one of the head's captions is drawn: its font, tone and the room added to its width. */
struct CaptionLook
{
    int size;
    bool bold;
    // Extra spacing as a proportion of the font's height, not in pixels.
    float kerning;
    int tone;
    int extraWidth;

    // Built anew on each call from the stored values, so that measuring and painting use the same
    // font.
    juce::Font font() const
    {
        auto f = klomui::font (size, bold);
        f.setExtraKerningFactor (kerning);
        return f;
    }
};

/** A frame that paints a caption, shortened with an ellipsis when it does not
    fit, and measures as wide as it, 20 px high. */
void caption (klomui::Frame& frame, const juce::String& text, CaptionLook look)
{
    // A caption takes no clicks, so they reach whatever lies behind it.
    frame.setInterceptsMouseClicks (false, false);
    // Text and look are captured by value, because the painter and the measurer run long after
    // this call has returned.
    frame.painter = [text, look] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (look.tone));
        g.setFont (look.font());
        g.drawText (text, area, juce::Justification::centredLeft, true);
    };
    // The width is rounded up before the extra room is added: text 71.2 px wide with 4 extra
    // measures 76. Rounding down could cut the text short with an ellipsis.
    frame.measurer = [text, look] (klomui::SizeHint)
    { return juce::Point<int> ((int)std::ceil (look.font().getStringWidthFloat (text)) + look.extraWidth, 20); };
}

void panelBackground (klomui::Frame& frame)
{
    frame.painter = [] (juce::Graphics& g, juce::Rectangle<int> area) { klomui::fillPanel (g, area, true, true); };
}
} // namespace

// The steps depend on their order: the columns are set up before anything goes into them, and the
// head enters the body frame ahead of the notice and the tree.
void InspectorPanel::buildMainPage()
{
    buildPageHost();
    buildColumns();
    buildInstrumentsHead();
    buildInstrumentsTree();
    buildHiddenParts();
}

void InspectorPanel::buildPageHost()
{
    // The host shows the main page whenever the map is not full size.
    scroller.setScrollBarsShown (false, false, false, false);
    scroller.heightForWidth = [] (int) { return 0; };
    // The false keeps ownership with the panel: the scroller shows mainRow but does not delete it.
    scroller.setViewedComponent (&mainRow, false);
    pageHost.addAndMakeVisible (scroller);
    // The bounds come first, because fitting the content, laying out the chips and rebuilding the
    // table follow from the new size. The row gets the same bounds as the scroller, so it fills
    // the host.
    pageHost.onResized = [this]
    {
        scroller.setBounds (pageHost.getLocalBounds());
        mainRow.setBounds (pageHost.getLocalBounds());
        scroller.fitContent();
        deviceChipBlock.layoutChips();
        rebuildInstrumentTable();
    };
}

void InspectorPanel::buildColumns()
{
    frameOf (mainRow, true, 2);
    mainRow.getProperties().set ("klomui.flush", true);

    frameOf (devicesColumn, false, 1);
    panelBackground (devicesColumn);
    // The side columns take their natural width and the body between them fills what is left. Both
    // side columns are hidden here and have to be made visible elsewhere.
    klomui::place (mainRow, devicesColumn).width (klomui::Size::natural());
    devicesColumn.setVisible (false);
    klomui::place (mainRow, bodyFrame).width (klomui::Size::fill());
    klomui::place (mainRow, foreignFrame).width (klomui::Size::natural());
    foreignFrame.setVisible (false);

    // The instruments column is the page's deepest ground: tone 0, corner 10.
    frameOf (bodyFrame, false, 2);
    bodyFrame.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (0));
        g.fillRoundedRectangle (area.toFloat(), 10.0f);
    };
}

void InspectorPanel::buildInstrumentsHead()
{
    // The head: caption, dice with its dropdown, the view switch, fold-all,
    // clearing and quantize, wrapped over as many lines as the width needs.
    caption (instrumentsCaption, "INSTRUMENTS", {4, true, 0.14f, 7, 4});
    wrapHead.addAndMakeVisible (instrumentsCaption);

    buildDiceRow();

    frameOf (headerRow, true, 1);
    headerRow.getProperties().set ("klomui.flush", true);
    // The row itself lets clicks through, but its children still receive them.
    headerRow.setInterceptsMouseClicks (false, true);
    wrapHead.addAndMakeVisible (headerRow);

    viewSwitch.captions = {"GESTURE", "CHOKES"};
    // The index follows the order of the captions, so 1 stands for CHOKES. The switch starts from
    // the panel's present state, not from a fixed default.
    viewSwitch.selected = chokesView ? 1 : 0;
    viewSwitch.setTooltip ("What the instruments show: their gestures, or only their chokes -- a view: the chokes keep "
                           "working");
    wrapHead.addAndMakeVisible (viewSwitch);

    setText (foldAllButton, 1, 3);
    foldAllButton.setTooltip ("Fold every pad -- and in CHOKES mode, every instrument's chokes. A view: nothing about "
                              "what they play");
    wrapHead.addAndMakeVisible (foldAllButton);

    setText (clearButton, 1, 3);
    clearButton.setTooltip ("Clear the playground: every instrument off it (one undo step brings them back)");
    // Starts disabled, and stays so until other code enables it.
    clearButton.setEnabled (false);
    wrapHead.addAndMakeVisible (clearButton);

    buildQuantizeRow();

    wrapHead.gap = 8;
    // The lists hold pointers to the components, so these must live as long as the head uses them.
    // The third number is the height in pixels, 28 for the dice row and 20 or 22 for the rest.
    wrapHead.leftItems = {{&instrumentsCaption, 0, 20, false}, {&diceRow, 0, 28, false}, {&clearButton, 0, 22, false}};
    wrapHead.rightItems = {{&headerRow, 0, 22, false},
                           {&viewSwitch, 0, 22, false},
                           {&foldAllButton, 0, 22, false},
                           {&quantizeRow, 0, 22, true}};

    // Natural height lets the head grow when its items wrap onto another line, and the tree below
    // then gives up the space.
    klomui::place (bodyFrame, wrapHead).height (klomui::Size::natural());
}

void InspectorPanel::buildDiceRow()
{
    frameOf (diceRow, true, 0);
    diceRow.getProperties().set ("klomui.flush", true);
    klomui::align ({&diceRow}, 0, 1);
    diceButton.drawsDie = true;
    diceButton.iconName = "dice";
    diceButton.iconSize = 16.0f;
    setText (diceButton, 2, -1);
    diceButton.setTitle ("Roll the playground");
    // The guided tours find the dice and the quantize controls by their IDs.
    diceButton.setComponentID ("rollButton");
    diceButton.setTooltip (
        "Roll the whole playground: a random kit, and every instrument re-rolled in place -- or only "
        "the sounds (the dropdown joined to it). Right-click: the same choice");
    // The popup listens to the button's own mouse events, which is how it learns of a right-click;
    // false leaves out events from nested children.
    diceButton.addMouseListener (&dicePopup, false);
    klomui::place (diceRow, diceButton).width (klomui::Size::fixed (28)).height (klomui::Size::fixed (28));

    rollMenuButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    rollMenuButton.setTooltip ("What the dice changes: the instruments and their sounds, or only the sounds (the "
                               "instruments stay)");
    klomui::place (diceRow, rollMenuButton).width (klomui::Size::natural()).height (klomui::Size::fixed (28));
    wrapHead.addAndMakeVisible (diceRow);

    rollSourceChip.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    wrapHead.addAndMakeVisible (rollSourceChip);
    // The chip and the menu button are both repainted when the roll source changes, so neither
    // goes on showing the old one.
    rollSourceListener.callback = [this]
    {
        rollSourceChip.repaint();
        rollMenuButton.repaint();
    };
    // Registered after the callback is set, so a change cannot arrive without one. The broadcaster
    // keeps a plain pointer, so the listener has to be removed before it is destroyed.
    processor.rollSourceChanged.addChangeListener (&rollSourceListener);
}

// Builds caption, note value and speed as one group on a shared rounded ground, added to the head
// as a single item so that wrapping does not separate them.
void InspectorPanel::buildQuantizeRow()
{
    frameOf (quantizeRow, true, 1);
    quantizeRow.setComponentID ("quantizeFrame");
    quantizeRow.getProperties().set ("klomui.flushEdges", 14);
    klomui::align ({&quantizeRow}, 0, 1);
    quantizeRow.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (0));
        g.fillRoundedRectangle (area.toFloat(), 6.0f);
    };
    caption (quantizeCaption, "QUANTIZE", {3, false, 0.08f, 8, 2});
    klomui::place (quantizeRow, quantizeCaption).width (klomui::Size::natural());
    setText (quantizeCombo, 4, 3);
    klomui::place (quantizeRow, quantizeCombo).width (klomui::Size::fixed (78)).height (klomui::Size::fixed (22));
    quantizeSpeedBar.captions = {"/2", "x1", "x2"};
    // Index 1 is "x1", so the bar starts at normal speed.
    quantizeSpeedBar.selected = 1;
    quantizeSpeedBar.solid = true;
    quantizeSpeedBar.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    quantizeSpeedBar.setTooltip ("Quantize speed: every quantize at half speed (coarser), as set, or double speed "
                                 "(finer)");
    klomui::place (quantizeRow, quantizeSpeedBar).width (klomui::Size::natural()).height (klomui::Size::fixed (22));
    wrapHead.addAndMakeVisible (quantizeRow);
}

void InspectorPanel::buildInstrumentsTree()
{
    // Clicks pass through the notice to what is behind it.
    poolEmptyNotice.setInterceptsMouseClicks (false, false);
    poolEmptyNotice.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (8));
        g.setFont (klomui::font (3, false));
        g.drawFittedText ("No instrument yet - add one, or drop a sample here.", area, juce::Justification::topLeft, 2);
    };
    klomui::place (bodyFrame, poolEmptyNotice).height (klomui::Size::fixed (32));
    blockRows.getProperties().set ("klomui.bleedEdges", 4);
    // The tree takes all the height left under the head and the 32 px notice.
    klomui::place (bodyFrame, blockRows).height (klomui::Size::fill());
}

// addChildComponent adds a part without making it visible, so the caption and the add button stay
// hidden until something shows them. The group view's parts are placed in the order button,
// caption, hint.
void InspectorPanel::buildHiddenParts()
{
    // The hidden sound-pool caption, group view parts and "+ ADD SOUND" (their handlers: wireRemainingHooks).
    soundPoolSection.addChildComponent (soundCountCaption);
    setText (addSoundButton, 2, -1);
    addSoundButton.setTooltip ("Add an empty sound to this instrument's sound pool");
    soundPoolSection.addChildComponent (addSoundButton);

    setText (groupButton, 3, -1);
    groupButton.setTooltip ("Group the selected pads into one instrument");
    klomui::place (groupView, groupButton).height (klomui::Size::fixed (40));
    groupCaption.setInterceptsMouseClicks (false, false);
    // The count is read while painting, not when this is built, so a repaint is enough after the
    // selection changes. A count of 3 reads "3 PADS SELECTED".
    groupCaption.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (7));
        g.setFont (klomui::font (3, true));
        g.drawText ((juce::String (contextCount) + " pads selected").toUpperCase(), area,
                    juce::Justification::centredLeft, true);
    };
    klomui::place (groupView, groupCaption).height (klomui::Size::fixed (18));
    groupHint.setInterceptsMouseClicks (false, false);
    groupHint.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (2));
        g.fillRoundedRectangle (area.toFloat(), 6.0f);
        g.setColour (klomui::tone (8));
        g.setFont (klomui::font (2, false));
        // The text is inset by 10 px on both sides: in an area 300 px wide it starts at 10 and is
        // 280 wide. For areas narrower than 20 px the width stops at 0 and does not go negative.
        g.drawText ("Move / scale together, or group into one instrument",
                    area.withTrimmedLeft (10).withWidth (juce::jmax (0, area.getWidth() - 20)),
                    juce::Justification::centredLeft, true);
    };
    klomui::place (groupView, groupHint).height (klomui::Size::fixed (32));
}
