/*
 * Passes files and web addresses to the desktop through a single point, openWithDesktop, where an
 * installed handler takes precedence over xdg-open. The two narrower functions check their target
 * first and pass it on as text.
 */
#include "ui_toolkit/prompts/DesktopOpener.h"

namespace klomui
{
namespace
{
    DesktopOpenerHandler& installedOpener()
    {
        static DesktopOpenerHandler handler;
        return handler;
    }
} // namespace

bool openWithDesktop (const juce::String& target)
{
    if (target.isEmpty())
        return false;

    if (auto& handler = installedOpener())
        return handler (target);

    // The opener runs on by itself; the child handle only starts it.
    juce::ChildProcess opener;
    // Flags of 0 ask for no output pipes, as nothing here reads what the opener prints.
    return opener.start (juce::StringArray{"xdg-open", target}, 0);
}

bool openWebAddress (const juce::URL& address)
{
    const auto text = address.toString (true);
    // Lower case lets "HTTPS:" through as well; text without a colon is compared whole and so is
    // refused.
    const auto scheme = text.upToFirstOccurrenceOf (":", false, false).toLowerCase();

    if ((scheme != "http" && scheme != "https") || address.getDomain().isEmpty())
        return false;

    return openWithDesktop (text);
}

bool openDocument (const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || !file.existsAsFile())
        return false;

    return openWithDesktop (file.getFullPathName());
}

void setDesktopOpenerHandler (DesktopOpenerHandler handler) { installedOpener() = std::move (handler); }
} // namespace klomui
