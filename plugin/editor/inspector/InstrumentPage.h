#pragma once

#include "plugin/editor/inspector/GesturesTab.h"
#include "plugin/editor/instrument_page/MacroLinking.h"
#include "plugin/editor/sound_editing/SoundsTab.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <utility>
#include <vector>

class PluginProcessor;

/** The page of one instrument in the inspector: its pads, its sounds and the
    gestures of the selected pad. For now it keeps what it shows (instrument,
    group, colour, selected pad and sound), its layout mode and its two tabs,
    and rebuilds its lists only when they change; the page's controls come
    with the instrument page. Message thread. */
class InstrumentPage : public juce::Component
{
public:
    explicit InstrumentPage (PluginProcessor& processor);

    /** Points the page at an instrument: its `SOUND_SOURCE`, the `GROUP` that
        holds it and its display colour. */
    void setInstrument (const juce::ValueTree& source, const juce::ValueTree& group, juce::Colour colour);

    /** Selects a pad on the page (-1: none). */
    void setSelectedPad (int widgetId);

    /** Selects the sound that plays the note. */
    void selectSound (int note);

    /** Focuses a gesture slot (gesture, layer) of the selected pad. */
    void focusGestureSlot (int gesture, int layer);

    /** The gesture in focus, -1 when none. */
    int focusedGesture() const { return focusedSlots.empty() ? -1 : focusedSlots.back().first; }

    /** Re-reads the surface quantize grid. */
    void refreshQuantize() { ++quantizeRefreshes; }

    void resized() override;

    /** Lights macro n (1 to 8) of the macro strip from that time on. */
    void lightMacro (int n, double time);
    /** Flashes the sound chips that play the note; whether there was one. */
    bool flashSoundChips (int note, double time);

    PluginProcessor& processor;

    /** The macro strip's activity time of each macro 1 to 8 (index 0 unused; 0: never). */
    std::array<double, 9> macroActivity{};
    /** The sound chips' notes and flash starts, in chip order. */
    std::vector<int> chipNotes;
    std::vector<double> chipFlashStarts;
    /** Starts of the page's glow timer, which the chips and the macro strip fade by. */
    int glowTimerStarts = 0;

    juce::ValueTree source;
    juce::ValueTree group;
    juce::Colour colour;
    int selectedPad = -1;
    int selectedSoundNote = -1;
    /** 0 normal, 1 a pad or gesture in focus. */
    int layoutMode = 0;
    std::vector<std::pair<int, int>> focusedSlots;

    /** The pad widget ids the page lists, and the sound signature its sound list was built from. */
    std::vector<int> shownPads;
    juce::String soundSignature;
    int padRebuilds = 0;
    int soundRebuilds = 0;
    int quantizeRefreshes = 0;

    SoundsTab soundsTab;
    GesturesTab gesturesTab;
    /** The amount drag of a linked macro, on the sounds tab's amount hooks. */
    MacroAmountDrag amountDrag{processor};

    /** The page's layout changed (set by the panel). */
    std::function<void()> onLayoutChanged;

private:
    /** The first note the group's pads play, trying each pad's gestures in
        order (touch, edges, shakes); -1 when none plays one. */
    int firstPlayedNote() const;
    std::vector<int> padIdsOfGroup() const;
    juce::String signatureOfSounds() const;
};
