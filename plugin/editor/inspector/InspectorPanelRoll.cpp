// The dice of the whole playground, its menu (what a roll changes) and the
// roll-source chip (where the dice draws samples from).

#include "plugin/editor/inspector/InspectorPanel.h"

#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/library/DicePool.h"
#include "plugin/model/presets/PresetFiles.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/controls/PopupClick.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/gl/NeonStartupMessage.h"

namespace
{
namespace roll
{
    // Upper limit of tries in drawKitName. The word lists give 16 x 22 = 352 names, so a clash is
    // usually gone after a few draws, and the limit ends the loop if it is not.
    constexpr int nameDraws = 50;

    bool hasInstrument (const juce::ValueTree& plugin)
    {
        // Looks at direct children only, and is false for an invalid tree as well.
        return plugin.getChildWithName (vq_touchfield::IDs::GROUP).isValid();
    }

    /** The factory presets a roll may lay out: not "EMPTY", and holding at least one instrument. */
    juce::Array<juce::File> factoryKits()
    {
        juce::Array<juce::File> kits;

        // Searches the file's text instead of parsing it. The space after the tag name asks for a
        // group element with attributes and keeps longer tag names from matching.
        for (const auto& file : klom::factoryPresetsFolder().findChildFiles (juce::File::findFiles, false, "*.preset"))
            if (file.getFileNameWithoutExtension() != "EMPTY" && file.loadFileAsString().contains ("<GROUP "))
                kits.add (file);

        return kits;
    }

    // Menu items, button text and button width all use these captions, so a changed wording stays
    // consistent among them.
    const char* captionOf (bool instruments) { return instruments ? "Instruments and sounds" : "Sounds only"; }
} // namespace roll
} // namespace

const juce::StringArray& InspectorPanel::kitNameFirstWords()
{
    // Built on first use and kept, so the returned reference stays valid. The list must not become
    // empty: drawKitName passes its size to nextInt, which needs a positive range.
    static const juce::StringArray words{"SWIFT",   "ROLLING", "LOOSE", "RISING", "DRIFTING", "BREAKING",
                                         "SLIDING", "PUMPING", "HEAVY", "TIGHT",  "LIVE",     "FRESH",
                                         "SLICK",   "SALTY",   "SUNNY", "STEADY"};
    return words;
}

const juce::StringArray& InspectorPanel::kitNameSecondWords()
{
    static const juce::StringArray words{"WAVE",  "SWELL", "BREAK", "TIDE",     "REEF",    "GROOVE", "PULSE", "SNARE",
                                         "KICK",  "ROLL",  "FILL",  "BACKBEAT", "SHUFFLE", "SWING",  "CREST", "BARREL",
                                         "DRIFT", "STOMP", "BEAT",  "CADENCE",  "CURRENT", "RIMSHOT"};
    return words;
}

// Draws until a name is not taken by a preset. If every try clashes, the last name drawn is
// returned anyway, so the result is never empty but not guaranteed to be unique.
juce::String InspectorPanel::drawKitName (juce::Random& random, const juce::Array<juce::File>& presetFiles)
{
    const auto& first = kitNameFirstWords();
    const auto& second = kitNameSecondWords();
    juce::String name;

    for (int draw = 0; draw < roll::nameDraws; ++draw)
    {
        const auto a = first[random.nextInt (first.size())];
        name = a + "_" + second[random.nextInt (second.size())];

        // Case is ignored because common file systems treat such names as the same file:
        // "swift_wave.preset" rules out "SWIFT_WAVE".
        const bool clashes = std::any_of (presetFiles.begin(), presetFiles.end(),
                                          [&name] (const juce::File& file)
                                          { return file.getFileNameWithoutExtension().equalsIgnoreCase (name); });

        if (!clashes)
            break;
    }

    return name;
}

void InspectorPanel::rollPlayground()
{
    clearHoveredDevice();

    if (const auto plugin = pluginNode(); plugin.isValid())
    {
        if (processor.neonStartupCallback)
            processor.neonStartupCallback();

        processor.sendTcpToAll (vq_touchfield::gl::NeonStartupMessage());

        // With instruments present, the roll works on them directly. An empty playground first
        // gets the layout of a random factory preset, and without such a preset it is rolled like
        // a filled one.
        if (roll::hasInstrument (plugin))
        {
            processor.generateInstruments (true);
        }
        else if (const auto kits = roll::factoryKits(); kits.isEmpty())
        {
            processor.generateInstruments (true);
        }
        else
        {
            auto& random = klom::threadRandom();
            const auto chosen = kits[random.nextInt (kits.size())];
            const auto surface = klom::readPresetFile (chosen).getChildWithName (klom::IDs::SURFACE);

            // The layout and the instruments queued after it form one step.
            processor.undoManager.beginNewTransaction ("Generate");
            processor.applyPresetSurface (surface, false);

            // The plugin node is asked again because the surface has just been applied. If that
            // brought no group, for example because the preset had no surface, the roll falls back
            // to generating directly.
            if (roll::hasInstrument (pluginNode()))
            {
                processor.loadPresetFile (juce::File());

                juce::Array<juce::File> listed;

                for (const auto& entry : processor.getPresets())
                    listed.add (entry.file);

                // The name is set before the message goes out, so whoever reads it in response
                // finds the new one.
                processor.unsavedName = drawKitName (random, listed);
                processor.sendActionMessage (PresetUiController::selectedPresetMessage);
                processor.exchangeDirty (true);

                // Only the processor is captured, so the queued call does not depend on this panel
                // still being open.
                auto* owner = &processor;
                processor.callOnTimer ([owner] { owner->generateInstruments (false); });
            }
            else
            {
                processor.generateInstruments (true);
            }
        }
    }

    // Runs from the message loop after this call has returned, when the panel may already be gone,
    // hence the weak pointer. The blocks are counted only then, so a tree rebuilt in between is
    // blinked with its current size.
    juce::MessageManager::callAsync (
        [weak = juce::Component::SafePointer<InspectorPanel> (this)]
        {
            if (weak == nullptr)
                return;

            weak->diceButton.spin();

            for (int block = 0; block < (int)weak->blockRows.blocks.size(); ++block)
                weak->blockRows.blink (block);
        });
}

juce::String InspectorPanel::rollMenuText() const { return roll::captionOf (processor.rollSource.instruments); }

void InspectorPanel::showRollMenu()
{
    // A copy that the menu callback changes and saves. Dismissing the menu leaves the processor's
    // own setting as it was.
    auto source = processor.rollSource;
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (1, roll::captionOf (true), true, source.instruments);
    menu.addItem (2, roll::captionOf (false), true, !source.instruments);
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetComponent (&rollMenuButton),
                      [weak = juce::Component::SafePointer<InspectorPanel> (this), source] (int result) mutable
                      {
                          // JUCE reports 0 when the menu is closed without a choice. Otherwise
                          // item 1 means instruments and sounds, and item 2 sounds only.
                          if (weak == nullptr || result == 0)
                              return;

                          source.instruments = result == 1;
                          saveRollSource (weak->processor, source);
                      });
}

void InspectorPanel::toggleRollSourceMode()
{
    // Switches between saved kits and sample folders on a copy, which is saved once at the end
    // whichever branch ran.
    auto source = processor.rollSource;

    if (source.mode == klom::RollSource::sampleFolders)
    {
        source.mode = klom::RollSource::savedKits;
    }
    else
    {
        const auto factory = klom::factorySamplesFolder().getFullPathName();

        // Without folders of the user's own, the factory samples stand in, provided that their
        // path is known.
        if (source.folders.isEmpty() && factory.isNotEmpty())
            source.folders.add (factory);

        // True for an empty list too, which does no harm because that case is handled first.
        const bool allOff = std::all_of (source.folders.begin(), source.folders.end(),
                                         [&source] (const juce::String& f) { return source.foldersOff.contains (f); });

        // Still no folder to draw from, so the mode remains on saved kits.
        if (source.folders.isEmpty())
        {
            source.foldersOff.clear();
            source.mode = klom::RollSource::savedKits;
        }
        else
        {
            // Folder mode with every folder off would have nothing to draw from, so all are turned
            // on again. With folders A and B both off, both come back; with only A off, A stays
            // off.
            if (allOff)
                source.foldersOff.clear();

            source.mode = klom::RollSource::sampleFolders;
        }
    }

    saveRollSource (processor, source);
}

juce::String InspectorPanel::rollSourceCaption (const klom::RollSource& source, const juce::String& factoryPath)
{
    // Counts only the folders that are on: A, B and C with B off give "2 FOLDERS".
    juce::StringArray enabled;

    for (const auto& folder : source.folders)
        if (!source.foldersOff.contains (folder))
            enabled.add (folder);

    // Folder mode with no folder on reads the same as saved kits.
    if (source.mode != klom::RollSource::sampleFolders || enabled.isEmpty())
        return "KITS";

    if (enabled.size() == 1 && factoryPath.isNotEmpty() && enabled[0].equalsIgnoreCase (factoryPath))
        return "FACTORY";

    return juce::String (enabled.size()) + (enabled.size() == 1 ? " FOLDER" : " FOLDERS");
}

void InspectorPanel::DicePressWatcher::mouseDown (const juce::MouseEvent& event)
{
    // The button's onClick carries no mouse event, so the kind of press has to be noted here,
    // before the click arrives.
    lastWasPopup = klomui::isPopupClick (event);
}

void InspectorPanel::wireRollControls()
{
    // A popup click opens the menu and never rolls: the press is remembered for the click that follows.
    diceButton.addMouseListener (&dicePressWatcher, false);
    diceButton.onClick = [this]
    {
        // Reads and clears the flag in one step. Left set, it would also swallow a later click
        // that came without a mouse press, such as one from the keyboard.
        if (std::exchange (dicePressWatcher.lastWasPopup, false))
            return;

        rollPlayground();
    };
    dicePopup.callback = [this] { showRollMenu(); };

    rollMenuButton.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (rollMenuButton.isMouseOver() ? 3 : 2));
        g.fillRoundedRectangle (area.toFloat(), 6.0f);
        g.setColour (klomui::tone (6));
        g.setFont (klomui::font (3, true));
        // The 30 pixels taken off match those added by the measurer. In a button 130 wide the text
        // runs from 8 to 108 and the chevron from 111 to 125.
        g.drawText (rollMenuText(), area.withTrimmedLeft (8).withWidth (juce::jmax (0, area.getWidth() - 30)),
                    juce::Justification::centredLeft, false);
        const auto chevron = juce::Rectangle<float> (14.0f, 14.0f)
                                 .withCentre ({(float)area.getRight() - 12.0f, (float)area.getCentreY()});
        g.setColour (klomui::tone (7));
        drawIcon (g, "chevD", chevron);
    };
    rollMenuButton.measurer = [] (klomui::SizeHint)
    {
        // Measures both captions and takes the wider, so the button keeps its width when the
        // choice changes.
        const auto font = klomui::font (3, true);
        const auto widest = juce::jmax ((int)std::ceil (font.getStringWidthFloat (roll::captionOf (true))),
                                        (int)std::ceil (font.getStringWidthFloat (roll::captionOf (false))));
        return juce::Point<int> (widest + 30, 28);
    };
    rollMenuButton.onClick = [this] { showRollMenu(); };

    rollSourceChip.measurer = [this] (klomui::SizeHint)
    {
        // Unlike the menu button, the chip is as wide as its current caption plus 16, so its width
        // follows the roll source.
        const auto caption = rollSourceCaption (processor.rollSource, klom::factorySamplesFolder().getFullPathName());
        return juce::Point<int> ((int)std::ceil (klomui::font (3, true).getStringWidthFloat (caption)) + 16, 22);
    };
    rollSourceChip.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        const bool folders = processor.rollSource.mode == klom::RollSource::sampleFolders;
        // Hovering changes the background in kits mode only; in folder mode the chip keeps its own
        // tone.
        g.setColour (klomui::tone (folders ? 9 : (rollSourceChip.isMouseOver() ? 3 : 2)));
        g.fillRoundedRectangle (area.toFloat(), 6.0f);
        g.setColour (klomui::tone (folders ? 0 : 6));
        g.setFont (klomui::font (3, true));
        g.drawText (rollSourceCaption (processor.rollSource, klom::factorySamplesFolder().getFullPathName()), area,
                    juce::Justification::centred, false);
    };
    rollSourceChip.onClick = [this] { toggleRollSourceMode(); };
}
