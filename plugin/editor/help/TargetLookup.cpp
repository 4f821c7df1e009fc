/*
 * Finds components in a JUCE tree by component ID or C++ class name, so callers need no pointers
 * to them. Searches walk the tree depth first and test each component against its ID, then its
 * demangled run-time type. A separate visibility check climbs the parents and picks among several
 * matches.
 */
#include "plugin/editor/help/TargetLookup.h"

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <typeindex>

namespace klom::help
{
namespace
{
    /** Demangling allocates, so each class is named once. */
    const juce::String& nameOf (const std::type_info& type)
    {
        // Unlocked, so calls must stay on one thread. Map entries do not move, which keeps the
        // returned references valid as names are added.
        static std::map<std::type_index, juce::String> names;
        const auto found = names.find (type);

        if (found != names.end())
            return found->second;

        int status = 0;
        char* demangled = abi::__cxa_demangle (type.name(), nullptr, nullptr, &status);
        juce::String name = status == 0 && demangled != nullptr ? juce::String (demangled) : juce::String (type.name());
        // __cxa_demangle allocates with malloc, so the caller frees it; free accepts the null of a
        // failed call.
        std::free (demangled);
        return names.emplace (type, name).first->second;
    }

    // A parent comes before its children, and siblings follow child order, which decides what
    // counts as the first match.
    void collect (juce::Component* component, const char* name, std::vector<juce::Component*>& out, bool firstOnly)
    {
        if (component == nullptr || (firstOnly && !out.empty()))
            return;

        if (matches (*component, name))
        {
            out.push_back (component);

            if (firstOnly)
                return;
        }

        for (auto* child : component->getChildren())
            collect (child, name, out, firstOnly);
    }
} // namespace

bool isShown (const juce::Component* component)
{
    if (component == nullptr)
        return false;

    for (;;)
    {
        if (!component->isVisible())
            return false;

        // A tree not attached to the desktop counts as not shown, even if every component in it is
        // visible.
        if (component->getParentComponent() == nullptr)
            return component->isOnDesktop();

        component = component->getParentComponent();
    }
}

juce::String className (const juce::Component& component) { return nameOf (typeid (component)); }

bool matches (const juce::Component& component, const char* name)
{
    if (component.getComponentID() == name)
        return true;

    const auto& full = nameOf (typeid (component));
    const auto length = (int)std::strlen (name);

    if (full.length() < length || !full.endsWith (name))
        return false;

    // Whole names only: "PageHost" is not "Host", but "a::PageHost" is "PageHost".
    return full.length() == length || full.substring (0, full.length() - length).endsWith ("::");
}

juce::Component* find (juce::Component* root, const char* name)
{
    std::vector<juce::Component*> out;
    collect (root, name, out, true);
    return out.empty() ? nullptr : out.front();
}

std::vector<juce::Component*> findAll (juce::Component* root, const char* name)
{
    std::vector<juce::Component*> out;
    collect (root, name, out, false);
    return out;
}

// Falls back to the first hidden match, so a non-null result does not prove that the component is
// shown.
juce::Component* findShowing (juce::Component* root, const char* name)
{
    const auto all = findAll (root, name);

    for (auto* component : all)
        if (isShown (component))
            return component;

    return all.empty() ? nullptr : all.front();
}
} // namespace klom::help
