/*
 * Keeps one settings object alive per process and stores small whole numbers for the room in text
 * files. Loading looks for the live object through a weak pointer under a spin lock, and only when
 * none is left does it build a tree from the file or from defaults. The shared pointer's deleter
 * takes the same lock to save, which ties writing to the last holder letting go.
 */
#include "plugin/processor/settings/Settings.h"

#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/GuardedXml.h"
#include "vq_networking/diagnostics/Diagnostics.h"

#include <limits>

namespace
{
juce::SpinLock& settingsLock()
{
    static juce::SpinLock lock;
    return lock;
}

// Weak on purpose: a shared pointer here would count as a holder, so the deleter that saves would
// not run when the last user lets go.
std::weak_ptr<Settings>& liveSettings()
{
    static std::weak_ptr<Settings> live;
    return live;
}

void logLine (const juce::String& line)
{
    if (vq_networking::Diagnostics::isEnabled())
        vq_networking::Diagnostics::log (line);
}

// Removed from each tree that is read, so they vanish from the file at the next save.
const juce::Identifier obsoleteKeys[]{"duophonicEnabled", "onboardingUpdate1_0_3Completed", "lastMapFilename"};
} // namespace

juce::File Settings::getFile() { return klom::userDataFolder().getChildFile (fileName); }

juce::ValueTree Settings::freshTree()
{
    juce::ValueTree fresh (klom::IDs::SETTINGS);
    fresh.setProperty (klom::IDs::checkForUpdates, true, nullptr);
    fresh.setProperty (klom::IDs::enableOpenGL, true, nullptr);
    return fresh;
}

std::shared_ptr<Settings> Settings::load()
{
    const juce::SpinLock::ScopedLockType lock (settingsLock());

    if (auto live = liveSettings().lock())
        return live;

    // The private constructor is out of reach for std::make_shared, hence the plain new.
    std::unique_ptr<Settings> created (new Settings());
    const auto file = getFile();

    if (!file.existsAsFile())
    {
        created->tree = freshTree();
    }
    else
    {
        created->tree = klom::readGuardedXmlFile (file);

        if (created->tree.isValid())
        {
            for (const auto& key : obsoleteKeys)
                created->tree.removeProperty (key, nullptr);
        }
        else
        {
            // Kept untouched, so that whatever the user had is not overwritten by defaults.
            logLine ("Settings: \"" + file.getFullPathName() +
                     "\" could not be read; using defaults and leaving the file as it is");
        }
    }

    std::shared_ptr<Settings> shared (created.release(),
                                      [] (Settings* settings)
                                      {
                                          {
                                              // A load that comes right after waits for this save,
                                              // so it reads what was just written.
                                              const juce::SpinLock::ScopedLockType saveLock (settingsLock());
                                              settings->save();
                                          }
                                          delete settings;
                                      });
    liveSettings() = shared;
    return shared;
}

// Takes no lock itself: the deleter calls it with the settings lock held, and a SpinLock is not
// re-entrant.
void Settings::save()
{
    if (!tree.isValid())
        return;

    const auto file = getFile();

    if (!file.replaceWithText (tree.toXmlString(), false, false, "\r\n"))
        logLine ("Settings: could not write \"" + file.getFullPathName() + "\"");
}

namespace klom
{
int readRoomFile (const juce::File& file)
{
    const auto text = file.existsAsFile() ? file.loadFileAsString() : juce::String();

    if (text.isEmpty() || !text.containsOnly ("0123456789"))
        return 1;

    constexpr auto maximum = std::numeric_limits<int>::max();
    juce::int64 value = 0;

    for (auto c : text)
    {
        // Before each step the value is below the int maximum, so ten times it plus a digit fits
        // 64 bits. "007" gives 7; "2147483648" passes the limit on its last digit and gives
        // 2147483647.
        value = value * 10 + (c - '0');

        if (value >= maximum)
            return maximum;
    }

    return (int)value;
}

void writeRoomFile (const juce::File& file, int room)
{
    // No line end or byte order mark is written, since readRoomFile accepts digits alone. A
    // negative room would be stored with its minus sign and read back as 1.
    if (!file.replaceWithText (juce::String (room), false, false, "\r\n"))
        logLine ("Could not write \"" + file.getFullPathName() + "\"");
}

int readLastRoom() { return readRoomFile (userDataFolder().getChildFile (lastRoomFileName)); }

void writeLastRoom (int room) { writeRoomFile (userDataFolder().getChildFile (lastRoomFileName), room); }
} // namespace klom
