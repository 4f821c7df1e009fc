#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vq_test
{
/** One line per item: "id text [ticked] [disabled]", "---" for separators,
    "> text" for a submenu followed by its items indented. */
inline juce::StringArray describe (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::StringArray lines;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
        {
            lines.add (indent + "---");
            continue;
        }

        auto line =
            indent + (item.subMenu != nullptr ? juce::String (">") : juce::String (item.itemID)) + " " + item.text;

        if (item.isTicked)
            line << " [ticked]";

        if (!item.isEnabled)
            line << " [disabled]";

        lines.add (line);

        if (item.subMenu != nullptr)
            lines.addArray (describe (*item.subMenu, indent + "  "));
    }

    return lines;
}

} // namespace vq_test
