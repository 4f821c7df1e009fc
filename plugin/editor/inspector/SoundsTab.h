#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The sounds of one instrument, one of them selected. For now it keeps the
    instrument, its colour and the selected sound; the sound editor's controls
    come with the sound editing tabs. Message thread. */
class SoundsTab : public juce::Component
{
public:
    /** Shows the sounds of an instrument's `SOUND_SOURCE` (an invalid tree for none). */
    void setSoundSource (const juce::ValueTree& source, juce::Colour colour);

    /** Selects the `SOUND` whose minNote..maxNote range holds the note; none when no range does. */
    void selectSoundByNote (int note);

    /** The tab's content height for a width: a header and one row per sound. */
    int heightForWidth (int width) const;

    juce::ValueTree soundSource;
    juce::Colour colour;
    juce::ValueTree selectedSound;
    /** Times the tab was pointed at a source. */
    int sourceChanges = 0;

    /** The shown sound changed (picked in the tab). */
    std::function<void()> onSoundChanged;

    static constexpr int headerHeight = 40;
    static constexpr int rowHeight = 28;
};
