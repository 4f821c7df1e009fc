#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Finds the editor's parts that the help steps point at without tying the
    help to how each screen holds them: a part is found by its component ID or
    by its class name ("LibraryPanel", "InspectorPanel::PageHost", a namespace
    may be left out). Screens whose part has no class of its own give it one
    of the IDs below. Message thread. */
namespace klom::help
{
/** IDs of parts that share their class with others. */
namespace ids
{
    inline constexpr const char* rollButton = "rollButton";       // the inspector's dice that rolls the playground
    inline constexpr const char* quantizeFrame = "quantizeFrame"; // the inspector's playground quantize controls
    // Parts of an instrument card, in each of its two arrangements.
    inline constexpr const char* cardNameRow = "cardNameRow";
    inline constexpr const char* cardMixControls = "cardMixControls";
    inline constexpr const char* cardMixButtons = "cardMixButtons";
    inline constexpr const char* cardQuantize = "cardQuantize";
    inline constexpr const char* cardOut = "cardOut";
    inline constexpr const char* cardKitLine = "cardKitLine";
} // namespace ids

/** Whether the component's own class is the named one (or its ID is the name). */
bool matches (const juce::Component& component, const char* name);

/** The first component below root (root included, depth first) that matches. */
juce::Component* find (juce::Component* root, const char* name);

/** Every component below root that matches. */
std::vector<juce::Component*> findAll (juce::Component* root, const char* name);

/** The first match that is showing, or the first match when none is. */
juce::Component* findShowing (juce::Component* root, const char* name);

/** Whether the component and all its parents are visible and the top one is
    on the desktop. Unlike juce::Component::isShowing it does not ask the window
    system whether the window is minimised, which costs a round trip to the X
    server on every call; the help asks this for its targets ten times a second. */
bool isShown (const juce::Component* component);

/** The class name of a component with its namespaces: "vq_touchfield::TouchField". */
juce::String className (const juce::Component& component);

/** Lets a tree of rows tell where its rows are, first row first, in its own
    coordinates; the tours outline the first one. */
class RowGeometry
{
public:
    virtual ~RowGeometry() = default;
    virtual std::vector<juce::Rectangle<int>> rowGeometry() const = 0;
};
} // namespace klom::help
