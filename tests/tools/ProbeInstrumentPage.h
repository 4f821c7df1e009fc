/*
 * Shows editor components in a desktop window and turns commands into calls on them or into text
 * about their state. At most one of the page window and the chip window exists at a time, and
 * pointer commands go to that one. Page queries prefer the hosted page and fall back to the
 * inspector's page in the open editor. A hosted page follows the plugin's tree by itself, through
 * refreshes that run later on the message thread. An empty reply means that the command is left to
 * the other handlers.
 */
#pragma once

// The editor probe's instrument page and chips: one InstrumentPage of an
// instrument of the instance's map in a window of its own, wired and refreshed
// as the inspector does it; one chip strip or chip block of numbered chips with
// counted callbacks; the page's state, a knob's tint and the playfield's pad
// selection as text.
//
//   host page ID W H              -> VQ_OK <w> <h>
//   pagepad PADID                 -> VQ_OK (the host's setSelectedPad)
//   pageview pick|sound|mapping   -> VQ_OK
//   focus GESTURE LAYER           -> VQ_OK (focusGestureSlot)
//   page                          -> VQ_PAGE <view> <pad id> <note> <gesture or -> <linking>\t<pad title>
//   tint KEY                      -> VQ_TINT <highlight AARRGGBB or -> <amount mode 0|1> <rings>
//   select PADID                  -> VQ_SELECTION ... (the playfield's selection after selecting the pad)
//   host chips strip|block W N    -> VQ_OK <w> <h>
//   chips                         -> VQ_CHIPS, per chip \t<hold starts>,<hold ends>,<clicks>,<drag starts>,<popups>

#include "ProbeEditorDriver.h"
#include "ProbeSoundEditor.h"
#include "plugin/editor/chips/Chip.h"
#include "plugin/editor/chips/ChipBlock.h"
#include "plugin/editor/chips/ChipStrip.h"
#include "plugin/editor/instrument_page/InstrumentPage.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace vq_probe
{
class InstrumentPageHost
{
public:
    /** Answers one command, or an empty string when it is not one of these. */
    juce::String handle (PluginProcessor& processor, PluginEditor* editor, EditorDriver& driver,
                         const juce::StringArray& words)
    {
        const auto& command = words[0];

        // One hosted window at a time: the pointer commands go to it.
        if (command == "host" && words[1] == "page")
        {
            // The chip window goes even if the page can't be opened; with an unknown instrument an
            // earlier page window stays as it was.
            chipWindow.reset();
            return openPage (processor, words);
        }

        if (command == "host" && words[1] == "chips")
        {
            pageWindow.reset();
            return openChips (words);
        }

        if (command == "host" && words[1] == "close")
        {
            pageWindow.reset();
            chipWindow.reset();
            return {}; // the other hosts close too and answer
        }

        // Without an editor this falls through and ends in the empty reply.
        if (command == "select" && editor != nullptr)
            return select (*editor, words[1].getIntValue());

        if (command == "chips" && chipWindow != nullptr)
            return chipCounts();

        // The hosted page wins even while an editor is open; with neither, page and tint get the
        // empty reply.
        auto* page = pageWindow != nullptr ? &pageWindow->page
                     : editor != nullptr   ? &editor->mainLayer.inspector.instrumentPage
                                           : nullptr;

        if (command == "page" && page != nullptr)
            return pageText (*page);

        if (command == "tint" && page != nullptr)
            return tint (*page, words[1]);

        // These commands change the page, so they act on a hosted one only and leave the editor's
        // own page alone. Here page is the hosted page and can't be null.
        if (pageWindow != nullptr)
        {
            if (command == "pagepad")
            {
                // Kept in the window as well as passed on, because each later refresh selects
                // padId again and would undo a choice made on the page alone.
                pageWindow->padId = words[1].getIntValue();
                pageWindow->refresh();
                return "VQ_OK";
            }

            if (command == "pageview")
            {
                const auto& v = words[1];
                // A missing or unknown word selects the sound view.
                page->view = v == "pick"      ? InstrumentPage::View::pickPad
                             : v == "mapping" ? InstrumentPage::View::mapping
                                              : InstrumentPage::View::sound;
                page->relayout();
                return "VQ_OK";
            }

            if (command == "focus")
            {
                page->focusGestureSlot (words[1].getIntValue(), words[2].getIntValue());
                return "VQ_OK";
            }
        }

        // The cast gives both arms of the conditional a common type, as PageWindow and ChipWindow
        // are related only through their bases.
        juce::Component* window =
            pageWindow != nullptr ? static_cast<juce::Component*> (pageWindow.get()) : chipWindow.get();

        if (window != nullptr && (command == "move" || command == "down" || command == "up" || command == "drag" ||
                                  command == "click" || command == "rclick" || command == "dclick"))
            return driver.pointer (*window, command, {words[1].getFloatValue(), words[2].getFloatValue()});

        return {};
    }

    /** The hosted page's or chips' window; null when none is open. */
    juce::Component* hostedWindow() const noexcept
    {
        // The window stays owned by this host, and a later host command may destroy it, so don't
        // keep the pointer.
        return pageWindow != nullptr ? static_cast<juce::Component*> (pageWindow.get()) : chipWindow.get();
    }

private:
    //==============================================================================
    struct PageWindow : public juce::Component,
                        public juce::DragAndDropContainer,
                        private juce::ValueTree::Listener,
                        private juce::AsyncUpdater
    {
        // A ValueTree listener is tied to the tree object it was added to, so the member plugin
        // has to live as long as the window. It also reports changes anywhere below that node.
        PageWindow (PluginProcessor& p, juce::ValueTree sourceToShow)
            : page (p)
            , plugin (p.ownPluginNode())
            , source (sourceToShow)
        {
            addAndMakeVisible (page);
            plugin.addListener (this);
        }

        ~PageWindow() override
        {
            // Drops a queued refresh, so that none is delivered to a window that is going away.
            cancelPendingUpdate();
            plugin.removeListener (this);
        }

        void resized() override { page.setBounds (getLocalBounds()); }
        void paint (juce::Graphics& g) override { g.fillAll (klomui::tone (0)); }

        /** As the inspector's coalesced rebuild: the instrument, then the pad. */
        void refresh()
        {
            page.setInstrument (source, SoundsTab::groupOf (source), colour);
            page.setSelectedPad (padId);
        }

        // The callbacks only queue a refresh: ten changes made in one go lead to one rebuild,
        // which runs after the changes are done rather than in the middle of them.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { triggerAsyncUpdate(); }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { triggerAsyncUpdate(); }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { triggerAsyncUpdate(); }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { triggerAsyncUpdate(); }
        void handleAsyncUpdate() override { refresh(); }

        InstrumentPage page;
        // ValueTree copies share their data, so source shows the instrument's current values at
        // each refresh.
        juce::ValueTree plugin, source;
        juce::Colour colour{0xFFE0A040};
        // Stays -1 until pagepad sets it; refresh passes it on as it is.
        int padId = -1;
    };

    juce::String openPage (PluginProcessor& processor, const juce::StringArray& words)
    {
        const auto source = SoundHost::findSource (processor.ownPluginNode(), words[2]);

        if (!source.isValid())
            return "VQ_ERROR no such instrument";

        // The new window is built before the old one is destroyed, so for a moment both listen to
        // the tree.
        pageWindow = std::make_unique<PageWindow> (processor, source);
        // Sizes are at least 1, so a missing or zero W or H still changes the initial 0 by 0
        // bounds and makes resized place the page. The refresh comes after that, when the page has
        // its size.
        pageWindow->setBounds (0, 0, std::max (1, words[3].getIntValue()), std::max (1, words[4].getIntValue()));
        pageWindow->refresh();
        return show (*pageWindow);
    }

    // Style flags of 0 ask for a window without a title bar or other decoration. The loop runs for
    // 50 ms to let it appear, and the size is read afterwards.
    static juce::String show (juce::Component& window)
    {
        window.addToDesktop (0);
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return "VQ_OK " + juce::String (window.getWidth()) + " " + juce::String (window.getHeight());
    }

    static juce::String pageText (InstrumentPage& page)
    {
        const auto gesture = page.focusedGesture();
        // Indexed by the enum's value, so the order must match InstrumentPage::View; adding or
        // moving a view there needs the same change here.
        static const char* views[] = {"pick", "sound", "mapping"};
        // The title follows a tab because it may contain spaces, while the fields before it are
        // split by them.
        return juce::String ("VQ_PAGE ") + views[(int)page.view] + " " + juce::String (page.selectedPadId) + " " +
               juce::String (page.shownNote) + " " +
               (gesture ? klom::pad_gesture_edit::gestureName (*gesture).toLowerCase() : juce::String ("-")) + " " +
               juce::String (page.macroLinking()) + "\t" + page.padTitle();
    }

    static juce::String tint (InstrumentPage& page, const juce::String& key)
    {
        for (auto* control : page.soundsTab.editor.paramControls())
        {
            if (control->getRecord().key != key)
                continue;

            const auto& properties = control->knob.dial.getProperties();
            const auto highlight = properties["klom.highlight"];
            // Narrowing to 32 bits drops the sign extension of a colour stored as a negative int:
            // -2056128 prints as FFE0A040. Padding keeps leading zeros, so 112233 becomes
            // 00112233. A property that isn't set gives "-".
            return "VQ_TINT " +
                   (highlight.isVoid() ? juce::String ("-")
                                       : juce::String::toHexString ((juce::int64) (juce::uint32) (juce::int64)highlight)
                                             .paddedLeft ('0', 8)
                                             .toUpperCase()) +
                   " " + ((bool)properties["klom.amountMode"] ? "1" : "0") + " " +
                   juce::String ((int)control->knob.modulations.size());
        }

        return "VQ_ERROR no control " + key;
    }

    static juce::String select (PluginEditor& editor, int padId)
    {
        auto& layer = editor.mainLayer;
        // The overlay needs the pad's instrument too, which the inspector looks up. The loop then
        // gives queued reactions time to run before the selection is read back.
        layer.editOverlay.selectPad (padId, layer.inspector.instrumentIdOfPad (padId));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);

        const auto& overlay = layer.editOverlay;
        juce::StringArray ids;

        for (const auto id : overlay.padIds)
            ids.add (juce::String (id));

        // Empty values print as "-", so the number of fields stays the same for a reader that
        // splits at spaces.
        return "VQ_SELECTION " + juce::String ((int)overlay.selectionKind) + " " +
               (overlay.instrumentId.isEmpty() ? juce::String ("-") : overlay.instrumentId) + " " +
               juce::String (overlay.padId) + " " + (ids.isEmpty() ? juce::String ("-") : ids.joinIntoString (","));
    }

    //==============================================================================
    struct ChipWindow : public juce::Component, public juce::DragAndDropContainer
    {
        void resized() override
        {
            // The strip or the block is the only direct child, as the chips sit in its grid;
            // before it is added there is nothing to place.
            if (auto* c = getChildComponent (0))
                c->setBounds (getLocalBounds());
        }

        void paint (juce::Graphics& g) override { g.fillAll (klomui::tone (0)); }

        std::unique_ptr<ChipStrip> strip;
        std::unique_ptr<ChipBlock> block;
        // Owns the chips, since adding them to a grid doesn't. Declared after strip and block, so
        // the chips are destroyed first and leave a parent that still exists.
        juce::OwnedArray<Chip> chips;
        /** Per chip: hold starts, hold ends, clicks, drag starts, popups. */
        std::vector<std::array<int, 5>> counts;
    };

    juce::String openChips (const juce::StringArray& words)
    {
        chipWindow = std::make_unique<ChipWindow>();
        auto& w = *chipWindow;
        // A negative count becomes 0, as it would turn into a huge size in the assign below.
        const int width = std::max (1, words[3].getIntValue()), n = std::max (0, words[4].getIntValue());
        // These two pointers let the code after the branch treat strip and block alike. Words
        // other than "block" give a strip.
        ChipGrid* grid = nullptr;
        klomui::Measurable* measured = nullptr;

        if (words[2] == "block")
        {
            w.block = std::make_unique<ChipBlock>();
            grid = &w.block->grid;
            measured = w.block.get();
            w.addAndMakeVisible (*w.block);
        }
        else
        {
            w.strip = std::make_unique<ChipStrip>();
            grid = &w.strip->grid;
            measured = w.strip.get();
            w.addAndMakeVisible (*w.strip);
        }

        // Sized once, before the loop: the callbacks keep pointers to its elements, so it must not
        // grow or be reassigned while the chips live.
        w.counts.assign ((size_t)n, {});

        for (int i = 0; i < n; ++i)
        {
            auto* chip = w.chips.add (new Chip());
            auto* count = &w.counts[(size_t)i];
            chip->label = juce::String (i + 1);
            chip->accent = juce::Colour (0xFFE0A040);
            // Captures i by value, so the first chip, labelled 1, gives "chip:1" whenever it is
            // dragged.
            chip->dragDescription = [i] { return juce::var ("chip:" + juce::String (i + 1)); };
            chip->onPress = [count] { ++(*count)[0]; };
            chip->onPressEnd = [count] { ++(*count)[1]; };
            chip->onClick = [count] { ++(*count)[2]; };
            chip->onDragStart = [count] { ++(*count)[3]; };
            chip->onPopupClick = [count] { ++(*count)[4]; };
            grid->addAndMakeVisible (chip);
        }

        // Measured after the chips are in, because the height for this width depends on them; at
        // least 1 even with no chips.
        w.setBounds (0, 0, width, std::max (1, measured->getNaturalSize ({width, -1}).y));
        return show (w);
    }

    juce::String chipCounts() const
    {
        // Totals run from the opening of the window, and reading doesn't reset them. With no chips
        // the reply is the bare word.
        juce::String text ("VQ_CHIPS");

        for (const auto& c : chipWindow->counts)
            text << "\t" << c[0] << "," << c[1] << "," << c[2] << "," << c[3] << "," << c[4];

        return text;
    }

    std::unique_ptr<PageWindow> pageWindow;
    std::unique_ptr<ChipWindow> chipWindow;
};
} // namespace vq_probe
