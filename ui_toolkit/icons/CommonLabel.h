#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A label without border whose in-place editor always takes the same look:
    white text on a blue selection, whatever the surrounding colours. */
class CommonLabel : public juce::Label
{
public:
    CommonLabel (const juce::String& text, juce::Justification justification);

    /** Called on every edit while the editor is open. */
    std::function<void()> onEditTextChange;

    /** A component (with its children) that still gets mouse events while the
        editor holds the modal state, e.g. the window around the label. */
    juce::Component* modalPassThrough = nullptr;

    bool canModalEventBeSentToComponent (const juce::Component* component) override;
};
