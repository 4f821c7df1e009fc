#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace klom::ui
{
/** One step of a guided tour as written: its text, what it points at, what it
    waits for, and the extras of its card. */
struct TourItem
{
    juce::String body;
    /** 0 none ... 20 the help button; see HelpTours.cpp for the list. */
    int targetKind = 0;
    /** 0 Next, 1 roll click, 2 unlocked, 3 instrument open, 4 device connected, 5 DAW REC. */
    int advanceKind = 0;
    bool showsImages = false;
    /** Empty: the chapter's title. */
    juce::String title;
    /** Empty for none. */
    juce::String note;
};

/** A guided tour. Its title is also the key under which it is recorded as done. */
struct TourChapter
{
    juce::String title;
    juce::String description;
    std::vector<TourItem> items;
};

/** The five chapters, by index 0 to 4; built once, never changed. */
const std::vector<TourChapter>& tourChapterSteps();

/** Whether the chapter's title is one of the "|"-separated parts of the done
    text (whole part, case-sensitive); false for an index outside the table. */
bool tourChapterDone (const juce::String& toursDone, int chapter);

/** The done text with the title appended, or nothing when it is already there. */
std::optional<juce::String> withTourRecorded (const juce::String& toursDone, const juce::String& title);
} // namespace klom::ui
