/*
 * Holds the texts of the guided tours and works out, from one line of text, which chapters are
 * done. The table is built on first use and shared by reference; its steps carry bare numbers for
 * what they point at and wait for, and are filled in by position, so the field order of TourItem
 * matters. The done text is a list of chapter titles joined by "|". It is passed in and handed
 * back, never stored here: one function looks a chapter up in it, another returns the longer text.
 * Both split it through the same helper, so they agree on the separator.
 */
#include "plugin/editor/help/TourChapters.h"

namespace klom::ui
{
namespace
{
    // The help texts are built-in English: they are not looked up in the translations.
    std::vector<TourChapter> buildChapters()
    {
        // Items: body, target kind, advance kind, shows images, title, note.
        return {
            // Chapter 0
            {"Quick tour",
             "A look around KLOM: the playground and its instruments, the browser, the panels, and where to find more "
             "help.",
             {
                 {"Welcome to KLOM, an instrument made to be performed, not programmed. Here is a quick look around.",
                  0, 0, false, "Quick Tour", ""},
                 {"This is the playground: its pads are a rhythm waiting to be played. Drag the mouse across them, or "
                  "play them with your fingers from a phone or tablet.",
                  11, 0, false, "The playground", ""},
                 {"INSTRUMENTS draws the playground as a schematic: one row per instrument, holding its pads and their "
                  "gestures. The dice next to its title rolls a whole new playground, and the dropdown beside it says "
                  "what a roll changes. Each instrument also has its own dice, in the corner of its row.",
                  18, 0, false, "Instruments panel", ""},
                 {"Move your mouse across an instrument's thumbnail to preview it. Drag it onto the playground to add "
                  "it.",
                  17, 0, false, "Instrument library", ""},
                 {"This panel shows the settings of whatever you select: an instrument, a pad or a sound.", 19, 0,
                  false, "Edit panel", ""},
                 {"DIRECT plays your pads straight into KLOM. Switch to DAW REC to send them through your DAW instead, "
                  "which can then record them as MIDI.",
                  16, 0, false, "DIRECT or DAW REC", ""},
                 {"Open the free VANTORQUELL Padwright app on your device. Make sure it is on the same Wi-Fi network "
                  "as this computer, or connect it with a USB cable.",
                  14, 0, false, "Device tab", ""},
                 {"Click the \"?\" button above for more help: rolling the dice, shaping your playground, connecting a "
                  "device and recording MIDI.",
                  20, 0, false, "That's the tour", ""},
             }},
            // Chapter 1
            {"Roll the dice and play",
             "Roll the dice: KLOM hands you a new playground, ready to play.",
             {
                 {"Click the dice to roll the whole playground. The dropdown beside it chooses what a roll changes: "
                  "with Instruments and sounds, every instrument is replaced by another of its type; with Sounds only, "
                  "they stay and only their sounds change.",
                  1, 1, false, "Roll the dice", ""},
                 {"Play the pads from a connected phone or tablet. On this computer, make sure the playground is "
                  "locked (the padlock button, top right) and drag the mouse across the pads.",
                  11, 0, false, "Play it", ""},
                 {"Click the dice in the corner of an instrument's row to roll only that one, by the same rule as the "
                  "main dice.",
                  2, 0, false, "These are your instruments", ""},
                 {"Click this instrument to open it.", 3, 3, false, "Open an instrument", ""},
                 {"Its dice, next to its name, rolls it as the one in its row does.", 4, 0, false,
                  "The instrument's dice", ""},
                 {"The dice on its KIT line keeps the instrument and draws only new samples for its pads.", 8, 0, false,
                  "The kit's dice", ""},
                 {"The new sounds come from the folders marked in SAMPLES: click a folder's mark to add it or leave it "
                  "out. With no folder marked, each instrument keeps to its own kits.",
                  12, 0, false, "Where the sounds come from", ""},
             }},
            // Chapter 2
            {"Shape your playground",
             "Unlock the playground to make it yours: its pads, its instruments and their sounds.",
             {
                 {"Click the padlock to unlock the playground. Hold Shift to lock it for a moment and play.", 9, 2,
                  false, "Shape your playground", ""},
                 {"Click a pad to select it. Drag it to move it, drag its corners to resize it.", 11, 0, false, "Pads",
                  ""},
                 {"QUANTIZE snaps your hits to the beat. Pick a grid, from 1/4 to 1/32 (T for triplets, Q for "
                  "quintuplets), or Off to play free. This one is the playground's: every instrument follows it unless "
                  "you set its own. \"Force off\" turns quantize off everywhere at once. /2, x1 and x2 play every "
                  "quantize at half speed, as set, or double speed.",
                  10, 0, false, "Quantize", ""},
                 {"Click this instrument to open it.", 3, 3, false, "Edit an instrument", ""},
                 {"Type to rename it. Click \"<\" and \">\" to swap it for another instrument of its type, or click "
                  "the dice to roll a new one.",
                  4, 0, false, "Instrument's settings panel", ""},
                 {"PITCH, PAN and VOLUME apply to the whole instrument. Show or hide it on the map, mute it, solo it.",
                  5, 0, false, "Instrument's settings panel", ""},
                 {"This instrument's QUANTIZE: leave it on \"playground\" to follow the playground's, or pick a grid "
                  "for this instrument alone. A pad can have its own too: select it, and set the QUANTIZE in its "
                  "header, or leave it on \"instrument\".",
                  6, 0, false, "Instrument's quantize", ""},
                 {"OUT: which of KLOM's outputs it plays on.", 7, 0, false, "Instrument's settings panel", ""},
                 {"KIT: the samples its pads play. \"<\" and \">\" change them all at once, the dice picks a kit for "
                  "you.",
                  8, 0, false, "Instrument's settings panel", ""},
                 {"Move your mouse across an instrument's thumbnail to preview it. Drag it onto the playground to add "
                  "it.",
                  13, 0, false, "Instrument library", ""},
                 {"Drag a sample onto the playground to create a new pad with it, or onto an existing pad's slot in "
                  "INSTRUMENTS to change its sound.",
                  12, 0, false, "Samples library", ""},
             }},
            // Chapter 3
            {"Connect a Padwright device",
             "Play KLOM with your fingers: the free VANTORQUELL Padwright app turns your phone or tablet into its "
             "playing surface.",
             {
                 {"Install VANTORQUELL Padwright: scan the code for your phone or tablet.", 0, 4, true,
                  "Connect a Padwright device",
                  "Put the device on the same Wi-Fi network as this computer, then open the app."},
                 {"Pick your device under PADWRIGHT DEVICES: its frame shows on the playground.", 14, 0, false,
                  "Select your device", ""},
                 {"That frame is what your device shows: move it and resize it. The device shows and plays only what "
                  "is inside.",
                  15, 0, false, "Fit your display", ""},
             }},
            // Chapter 4
            {"Record MIDI",
             "Record what you play as MIDI in your DAW, to edit it and play it back.",
             {
                 {"Click DAW REC: your pads then go through your DAW, which can record them as MIDI.", 16, 5, false,
                  "Record MIDI", ""},
                 {"The VANTORQUELL bridge is a small app installed with KLOM, which starts with your computer, in the "
                  "menu bar on a Mac, the system tray on Windows. It passes your pads to your DAW through a MIDI port "
                  "named VANTORQUELL.",
                  0, 0, false, "VANTORQUELL bridge", ""},
                 {"Set this track's MIDI input to VANTORQUELL. In case you have multiple instances of KLOM, each one "
                  "plays on its own channel.",
                  0, 0, false, "Set MIDI track in your DAW", ""},
                 {"Arm the track, record, and play: the DAW records the notes, and plays them back through KLOM. Don't "
                  "forget to route the recorded MIDI back to KLOM to hear it.",
                  0, 0, false, "Record MIDI", ""},
             }},
        };
    }

    // Splits the done text into the titles it records. Each call splits afresh and returns its own
    // array, so callers may change the result, as withTourRecorded does. A title that held a "|"
    // would come back as two parts and never match again, so chapter titles must stay free of that
    // character.
    juce::StringArray doneParts (const juce::String& toursDone)
    {
        juce::StringArray parts;

        // An empty text means no chapter is recorded and gives an empty array. The first title
        // added to it is then joined without a separator in front.
        if (toursDone.isEmpty())
            return parts;

        // Every stretch counts, even an empty one between two separators.
        parts.addTokens (toursDone, "|", {});
        // The parts keep the order of the text, blanks and duplicates included: "A||B" gives "A",
        // "" and "B". Joining them again with the same separator restores the text unchanged.
        return parts;
    }
} // namespace

// Gives the one shared table, whose order is the chapter index used by tourChapterDone. The done
// text holds titles instead of indexes, so moving a chapter keeps its record, while rewording its
// title makes it count as not done for a text saved with the old wording.
const std::vector<TourChapter>& tourChapterSteps()
{
    // A function-local static is built by the first call, and the language makes that safe even
    // when two threads arrive together. Later calls pay nothing for the long list of strings, and
    // the reference stays valid until the program shuts down.
    static const std::vector<TourChapter> chapters = buildChapters();
    return chapters;
}

// Turns the index into a title through the table and looks for that title among the recorded
// parts. Titles in the text that belong to no chapter are simply never asked for, so they do no
// harm.
bool tourChapterDone (const juce::String& toursDone, int chapter)
{
    const auto& chapters = tourChapterSteps();

    // The range test has to come before the subscript below, which does no checking of its own.
    // The size is cast to int so that a negative index is compared as a signed number; with five
    // chapters, 0 to 4 pass while -1 and 5 give false. An empty text skips the splitting.
    if (chapter < 0 || chapter >= (int)chapters.size() || toursDone.isEmpty())
        return false;

    // With "Quick tour|Record MIDI", chapters 0 and 4 are done and chapter 1, "Roll the dice and
    // play", is not. Comparing whole parts keeps a title from matching inside a longer one, which
    // a plain substring search would allow.
    return doneParts (toursDone).contains (chapters[(size_t)chapter].title);
}

// Works on a copy of the parts and leaves the given text alone; keeping the result is up to the
// caller. The title is not checked against the table, so it must be spelled exactly as the
// chapter's own title for tourChapterDone to find it later.
std::optional<juce::String> withTourRecorded (const juce::String& toursDone, const juce::String& title)
{
    auto parts = doneParts (toursDone);

    // No value, unlike a text, tells the caller that there is nothing new to keep. It also stops a
    // tour taken twice from being listed twice.
    if (parts.contains (title))
        return std::nullopt;

    parts.add (title);
    // The separator must stay the one doneParts splits on. "Quick tour" with "Record MIDI" added
    // becomes "Quick tour|Record MIDI", and an empty text becomes just the title.
    return parts.joinIntoString ("|");
}
} // namespace klom::ui
