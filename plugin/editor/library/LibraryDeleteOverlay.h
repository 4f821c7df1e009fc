#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The question over the audition zone before a library instrument is
    deleted: "Delete <name>?" with DELETE and KEEP. KEEP and Escape hide it;
    DELETE and Return hide it and run `onDelete`. */
class LibraryDeleteOverlay : public juce::Component
{
public:
    LibraryDeleteOverlay();

    juce::String name;
    std::function<void()> onDelete;
    juce::TextButton deleteButton{"DELETE"};
    juce::TextButton keepButton{"KEEP"};
    juce::Rectangle<int> questionArea;

    /** "Delete <name>?", the name shortened with "…" until it fits the width in the font. */
    static juce::String fittedQuestion (const juce::String& name, const juce::Font& font, int width);

    /** The question as painted now. */
    juce::String question() const;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
};
