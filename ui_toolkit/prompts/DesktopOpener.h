#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace klomui
{
/** Whatever hands a path or an address to the desktop: it answers whether the
    desktop's opener could be started. */
using DesktopOpenerHandler = std::function<bool (const juce::String& target)>;

/** Hands one path or address to the desktop's opener (xdg-open), as a single
    argument of the program itself: never through a shell, and never by
    running the target. True when the opener could be started. */
bool openWithDesktop (const juce::String& target);

/** Opens an http or https address in the web browser; any other scheme is
    refused (false) without asking the desktop. */
bool openWebAddress (const juce::URL& address);

/** Opens an existing file with its default application; false for anything
    that is not a file. */
bool openDocument (const juce::File& file);

/** Puts another handler in place of the desktop (tests, the editor probe); an
    empty one puts xdg-open back. Message thread only. */
void setDesktopOpenerHandler (DesktopOpenerHandler handler);
} // namespace klomui
