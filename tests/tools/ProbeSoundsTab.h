/*
 * Hosts a SoundsTab or a MacroCard for one instrument in a window of its own and answers text
 * commands about it. A "host tab" or "host card" line builds the window; later lines read its
 * state back or act on it, and with no window they get an empty answer. The window listens to the
 * instrument's tree and sets the tab's source again after changes, in one asynchronous update for
 * a burst of them. Knobs are addressed by their place among those showing, so an index holds only
 * while the same knobs are visible.
 */
#pragma once

// The editor probe's sounds tab and macro card: one SoundsTab (editor or tile
// presentation) or one MacroCard of an instrument of the instance's map, in a
// window of its own, refreshed as the inspector and the macro strip refresh
// them, with its tiles, card rows, knobs and envelope graph read back as text.

#include "ProbeEditorDriver.h"
#include "ProbeSoundEditor.h"
#include "plugin/editor/instrument_page/MacroCard.h"
#include "plugin/editor/instrument_page/MacroLinking.h"
#include "plugin/editor/sound_editing/SoundsTab.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace vq_probe
{
/** The n-th showing knob under the component, depth first; null past the last. */
inline Knob* nthShowingKnob (juce::Component& root, int n)
{
    // The walk gathers all showing knobs and indexes the list at the end. With three of them, 0 to
    // 2 give a knob, and -1 or 3 gives null.
    std::vector<Knob*> found;
    // A std::function, because the lambda has to call itself by name for the children.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        // isShowing also looks at the parents, so a knob that is visible itself but sits in a
        // hidden panel is not counted.
        if (auto* k = dynamic_cast<Knob*> (&c); k != nullptr && k->isShowing())
            found.push_back (k);

        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (root);
    return n >= 0 && n < (int)found.size() ? found[(size_t)n] : nullptr;
}

/** A knob as the hosted windows answer for it: VQ_KNOB <x> <y> <w> <h> <alpha>\t<label>\t<value text>,
    its box in the window's pixels. */
inline juce::String knobAnswer (juce::Component& window, Knob& k)
{
    // The tabs keep label and value apart, since both may contain spaces.
    const auto area = window.getLocalArea (k.getParentComponent(), k.getBounds());
    return "VQ_KNOB " + juce::String (area.getX()) + " " + juce::String (area.getY()) + " " +
           juce::String (area.getWidth()) + " " + juce::String (area.getHeight()) + " " +
           juce::String (k.getAlpha(), 2) + "\t" + k.label + "\t" + k.valueText();
}

class SoundsTabHost
{
public:
    /** Answers one command, or an empty string when it is not one of these. */
    juce::String handle (PluginProcessor& processor, EditorDriver& driver, const juce::StringArray& words,
                         const juce::String& rest)
    {
        const auto& command = words[0];

        // Other "host" lines fall through and come back empty, which leaves them to the sound
        // editor's host.
        if (command == "host" && (words[1] == "tab" || words[1] == "card"))
            return open (processor, words);

        if (command == "host" && words[1] == "close")
        {
            window.reset();
            return {}; // the sound editor's host closes too and answers
        }

        if (window == nullptr)
            return {};

        // Null while a card is hosted; the commands that need a tab then fall through to the empty
        // answer.
        auto* tab = window->tab.get();

        if (command == "shownote" && tab != nullptr)
        {
            tab->showNote (words[1].getIntValue());
            return "VQ_OK";
        }

        if (command == "addsound" && tab != nullptr)
        {
            tab->addEmptySoundToKit();
            return "VQ_OK";
        }

        if (command == "measure")
        {
            const auto width = words[1].getIntValue();
            // Without a tab there is a card, because open() puts exactly one of the two in the
            // window. The width counts only for a tab.
            const auto height = tab != nullptr ? tab->heightForWidth (width) : window->card->wantedHeight();
            return "VQ_MEASURE " + juce::String (height);
        }

        if (command == "tiles" && tab != nullptr)
            return tiles (*tab);

        if (command == "cardrows" && window->card != nullptr)
            return cardRows (*window->card);

        if (command == "knob")
            return knob (words[1].getIntValue());

        if (command == "typeknob")
        {
            auto* found = nthKnob (words[1].getIntValue());

            if (found == nullptr)
                return "VQ_ERROR no knob";

            found->startTyping();
            // Drops the index and keeps the rest whole: "typeknob 2 -6 dB" types "-6 dB" into the
            // third showing knob.
            found->editor.setText (rest.fromFirstOccurrenceOf (" ", false, false), juce::dontSendNotification);
            found->commitTyping();
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
            return "VQ_OK";
        }

        if (command == "link" && tab != nullptr)
            return link (*tab, words[1].getIntValue());

        if (command == "graph" && tab != nullptr)
            return graph (tab->editor.envelopeGraph);

        // The words become window coordinates, and the driver sends the event to the hosted
        // window.
        if (command == "move" || command == "down" || command == "up" || command == "drag" || command == "click" ||
            command == "rclick" || command == "dclick")
            return driver.pointer (*window, command, {words[1].getFloatValue(), words[2].getFloatValue()});

        return {};
    }

    /** The hosted tab's or card's window; null when none is open. */
    juce::Component* hostedWindow() const noexcept { return window.get(); }

    /** The sound editor of the hosted sounds tab; null without one. */
    SoundEditor* soundEditor() const noexcept
    {
        // Points into the window, so it must not be kept past the next open or close.
        return window != nullptr && window->tab != nullptr ? &window->tab->editor : nullptr;
    }

private:
    // Being a DragAndDropContainer lets components inside start drags, since JUCE looks for the
    // container among a component's parents.
    struct Window : public juce::Component,
                    public juce::DragAndDropContainer,
                    private juce::ValueTree::Listener,
                    private juce::AsyncUpdater
    {
        explicit Window (PluginProcessor& p)
            : processor (p)
            , amounts (p)
        {
        }

        ~Window() override
        {
            // An update still queued must not run on a window that is being destroyed.
            cancelPendingUpdate();
            source.removeListener (this);
        }

        // The listener goes on the member, not on the parameter, because JUCE ties listeners to
        // one ValueTree object and the parameter is gone on return. Changes below the instrument,
        // such as to a sound in its kit, are reported here too.
        void watch (juce::ValueTree tree)
        {
            source = tree;
            source.addListener (this);
        }

        void resized() override
        {
            for (auto* c : getChildren())
                c->setBounds (getLocalBounds());
        }

        void paint (juce::Graphics& g) override { g.fillAll (klomui::tone (1)); }

        // As the inspector: the tab is told again after each change of the map, coalesced.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { triggerAsyncUpdate(); }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { triggerAsyncUpdate(); }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { triggerAsyncUpdate(); }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { triggerAsyncUpdate(); }

        void handleAsyncUpdate() override
        {
            // With a card hosted there is no tab, and the update does nothing.
            if (tab != nullptr)
                tab->setSoundSource (source, colour);
        }

        PluginProcessor& processor;
        juce::ValueTree source;
        juce::Colour colour{0xFFE0A040};
        // At most one of tab and card is set. The window owns it, while the component tree holds
        // just a plain pointer.
        std::unique_ptr<SoundsTab> tab;
        std::unique_ptr<MacroCard> card;
        MacroAmountDrag amounts;
    };

    juce::String open (PluginProcessor& processor, const juce::StringArray& words)
    {
        // The words are: host, "tab" or "card", instrument id, a presentation or macro number,
        // width, height.
        const auto source = SoundHost::findSource (processor.ownPluginNode(), words[2]);

        // Checked before the window is replaced, so a wrong id leaves the earlier one open.
        if (!source.isValid())
            return "VQ_ERROR no such instrument";

        window = std::make_unique<Window> (processor);
        window->watch (source);
        const auto width = words[4].getIntValue(), height = words[5].getIntValue();

        if (words[1] == "tab")
        {
            auto tab = std::make_unique<SoundsTab> (processor);
            // A word other than "tiles" gives the editor presentation. Both flags are set ahead of
            // refresh() and setSoundSource(), so those calls already see the chosen form.
            tab->tiles = words[3] == "tiles";
            tab->editorOnly = !tab->tiles;
            tab->refresh();
            tab->setSoundSource (source, window->colour);
            window->addAndMakeVisible (*tab);
            // Moving the pointer does not move the component, so the child added a line earlier
            // stays valid.
            window->tab = std::move (tab);
        }
        else
        {
            auto card = std::make_unique<MacroCard> (processor);
            // Source, accent and macro number are in place before rebuildRows() builds the rows.
            card->setSource (source);
            card->accent = window->colour;
            card->macro = words[3].getIntValue();
            card->rebuildRows();
            window->addAndMakeVisible (*card);
            window->card = std::move (card);
        }

        // Done after the child is added: the new window has no size yet, so going to at least 1 by
        // 1 triggers resized(), which fits the child to the window.
        window->setBounds (0, 0, std::max (1, width), std::max (1, height));
        window->addToDesktop (0);
        window->setVisible (true);
        // Lets queued layout and updates run before the size is answered.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        return "VQ_OK " + juce::String (window->getWidth()) + " " + juce::String (window->getHeight());
    }

    // Commas instead of spaces, so that a box stays one piece inside a tile's entry.
    static juce::String boxOf (const juce::Rectangle<int>& r)
    {
        return juce::String (r.getX()) + "," + juce::String (r.getY()) + "," + juce::String (r.getWidth()) + "," +
               juce::String (r.getHeight());
    }

    /** The text a tile draws in its sample area, or "-" while it draws a waveform or nothing. */
    static juce::String tileText (PluginProcessor& processor, SoundsTab& tab, const juce::ValueTree& sound)
    {
        const auto path = sound.getProperty ("samplePath").toString();

        if (path.isEmpty())
            return "no sample - EDIT to choose one";

        // An empty list of peaks reads as a missing sample. A null result and a filled list both
        // give "-".
        const auto* peaks =
            klom::PeakCache::instance()->peaksFor (processor.sampleFileOf (path).getFullPathName(), &tab);
        return peaks != nullptr && peaks->empty() ? "sample not found" : "-";
    }

    juce::String tiles (SoundsTab& tab)
    {
        juce::String text ("VQ_TILES");
        const auto& rows = tab.getRows();

        // Stops at the shorter of the two lists, so a row without a box yet is left out. A picked
        // tile at the top left could read "0,0,120,80,1:Kick:-": box, picked flag, name, then tile
        // text.
        for (size_t i = 0; i < rows.size() && i < tab.rowBounds.size(); ++i)
            text << "\t" << boxOf (tab.rowBounds[i]) << "," << (rows[i] == tab.getPickedSound() ? "1" : "0") << ":"
                 << klom::sampler_params::soundDisplayName (rows[i]) << ":"
                 << tileText (window->processor, tab, rows[i]);

        return text;
    }

    static juce::String cardRows (MacroCard& card)
    {
        juce::String text ("VQ_CARDROWS");

        // A tab starts each row and bars part its sound, parameter, effect and amount.
        for (auto& row : card.rows)
            text << "\t" << row->soundText << "|" << row->paramText << "|" << row->effectText << "|"
                 << row->amountKnob.valueText();

        return text;
    }

    Knob* nthKnob (int n) { return nthShowingKnob (*window, n); }

    juce::String knob (int n)
    {
        auto* k = nthKnob (n);

        if (k == nullptr)
            return "VQ_ERROR no knob";

        return knobAnswer (*window, *k);
    }

    juce::String link (SoundsTab& tab, int macro)
    {
        // The source and the macro number are set before install() hands the tab over. A macro
        // above 0 puts the editor's knobs in amount mode; 0 takes them out again.
        window->amounts.source = window->source;
        window->amounts.linkingMacro = macro;
        window->amounts.install (tab);

        for (auto* control : tab.editor.paramControls())
            if (control->getRecord().kind == klom::sampler_params::knob)
                setKnobsAmountMode (control->knob, macro > 0);

        return "VQ_OK";
    }

    static juce::String graph (SoundEditor::EnvGraph& g)
    {
        juce::String text ("VQ_GRAPH ");
        // The "-" stands in for an empty prefix so that the marker count keeps its place: no
        // prefix and no markers gives "VQ_GRAPH - 0".
        text << (g.envelopePrefix.isEmpty() ? juce::String ("-") : g.envelopePrefix) << " "
             << juce::String ((int)g.voiceMarkers.size());

        for (const auto& marker : g.voiceMarkers)
            text << " " << marker.stage << ":" << juce::String (marker.phase, 3) << ":"
                 << juce::String (marker.level, 3);

        return text;
    }

    std::unique_ptr<Window> window;
};
} // namespace vq_probe
