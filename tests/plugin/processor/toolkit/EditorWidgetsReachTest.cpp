// The editor's screens live beside the processor: the shared widgets and the
// preset window must be usable, under their own names, from code linked with it.

#include "plugin/editor/presets/WindowPresetBrowser.h"
#include "ui_toolkit/knob/Knob.h"
#include "ui_toolkit/panels/Panel.h"
#include "ui_toolkit/panels/Popup.h"
#include "ui_toolkit/panels/Scroller.h"
#include "ui_toolkit/prompts/Modal.h"
#include "ui_toolkit/selectors/SegmentBar.h"
#include "ui_toolkit/selectors/TabStrip.h"
#include "ui_toolkit/windows/TooltipDisplay.h"
#include "ui_toolkit/windows/WindowManager.h"

#include <gtest/gtest.h>

// Mostly a check that these members can be reached and set from outside their classes; the few
// behaviours tested run without a real window or mouse input.
TEST (EditorWidgets, OwnersReachTheMembersTheySet)
{
    juce::Component editor;
    editor.setSize (800, 600);

    klomui::Modal modal;
    editor.addChildComponent (modal);
    bool answered = false;
    klomui::ModalOptions options;
    options.title = "Save";
    // The answer is delivered from within close, so the flag can be read right after it without
    // running a message loop.
    modal.show (std::move (options), [&] (bool confirmed, juce::String) { answered = confirmed; });
    modal.close (true);
    EXPECT_TRUE (answered);

    Knob knob;
    knob.dial.amountMode = true;
    // In amount mode the knob's text shows the modulation's amount: 0.5 reads as "+50 %".
    knob.modulations.push_back ({0.5f, 1.0f, juce::Colours::red, true});
    knob.onAmountDrag = [] (float) {};
    knob.onAmountReset = [] {};
    EXPECT_EQ (knob.valueText(), "+50 %");

    klom::ux::SegmentBar bar;
    int picked = -1;
    bar.onSelect = [&] (int index) { picked = index; };
    // Calls the callback directly, so this proves that it can be assigned, not that a click
    // triggers it.
    bar.onSelect (1);
    EXPECT_EQ (picked, 1);

    klomui::TabStrip tabs;
    tabs.labels = {"A", "B"};
    klomui::Scroller scroller;
    scroller.fitContent();

    juce::Component layer;
    layer.setSize (800, 600);
    // The layer is declared first and so outlives the manager that refers to it.
    WindowManager manager (layer);
    int opened = 0;
    manager.onOpen = [&] { ++opened; };
    manager.onClose = [] {};
    manager.open (std::make_unique<Window> ("Empty"));
    EXPECT_TRUE (manager.isOpen);
    manager.close();
    // Opening reports once, and closing must not add to the count.
    EXPECT_EQ (opened, 1);

    TooltipDisplay display;
    display.themeSource = [] { return look::dark; };
    display.show ("tip");
    display.hide();
}
