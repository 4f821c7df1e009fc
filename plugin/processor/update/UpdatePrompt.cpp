/*
 * Tells the user of a newer release through the open editor's banner. A timer tick goes on to
 * newVersionPrompter only while an editor with a hidden banner exists; that method weighs the
 * stored time stamp and the user's setting, then the list published by versionChecker.
 */
#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/IDs.h"
#include "plugin/processor/settings/Settings.h"
#include "plugin/processor/update/UpdateBanner.h"

namespace
{
constexpr juce::int64 checkIntervalMs = 86400000; // one day

UpdateBanner* bannerOf (juce::AudioProcessor& processor)
{
    // Null without an open editor, and also for an editor that does not implement UpdateBanner.
    return dynamic_cast<UpdateBanner*> (processor.getActiveEditor());
}
} // namespace

void PluginProcessor::timerCallback()
{
    if (auto* banner = bannerOf (*this); banner != nullptr && !banner->isUpdateBannerShown())
        newVersionPrompter();
}

void PluginProcessor::newVersionPrompter()
{
    auto* banner = bannerOf (*this);

    if (banner == nullptr || banner->isUpdateBannerShown())
        return;

    bool prompt = false;

    {
        auto settings = Settings::load();

        if (settings != nullptr && settings->tree.isValid())
        {
            auto& tree = settings->tree;
            // Read before the stamp is overwritten below. A missing stamp parses as time 0, so the
            // check then counts as due.
            const auto last = juce::Time::fromISO8601 (tree[klom::IDs::lastUpdateCheck].toString());
            const auto due = last.toMilliseconds() + checkIntervalMs;
            const auto now = juce::Time::getCurrentTime();

            // Stamped on every tick that gets here, so that the other
            // instances of the process find the check done for today.
            tree.setProperty (klom::IDs::lastUpdateCheck, now.toISO8601 (true), nullptr);

            prompt = due < now.toMilliseconds() && (bool)tree.getProperty (klom::IDs::checkForUpdates, false);
        }
    }

    // has_value has to be tested before the list is dereferenced, since the worker may still be
    // filling it.
    if (prompt && versionChecker.releases.has_value() && VersionChecker::isNewerThanCurrent (*versionChecker.releases))
    {
        banner->showUpdateBanner ("New version available. Download version " + versionChecker.getLatestVersionString());
        stopTimer();
    }

    if (versionChecker.finished.load() && isTimerRunning())
        stopTimer();
}
