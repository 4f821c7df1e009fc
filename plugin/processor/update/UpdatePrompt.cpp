#include "plugin/processor/PluginProcessor.h"

#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/model/IDs.h"
#include "plugin/processor/settings/Settings.h"

namespace
{
constexpr juce::int64 checkIntervalMs = 86400000; // one day

PluginEditor* pluginEditorOf (juce::AudioProcessor& processor)
{
    return dynamic_cast<PluginEditor*> (processor.getActiveEditor());
}
} // namespace

void PluginProcessor::timerCallback()
{
    if (auto* editor = pluginEditorOf (*this); editor != nullptr && !editor->notificationPrompter.shown)
        newVersionPrompter();
}

void PluginProcessor::newVersionPrompter()
{
    auto* editor = pluginEditorOf (*this);

    if (editor == nullptr || editor->notificationPrompter.shown)
        return;

    bool prompt = false;

    {
        auto settings = Settings::load();

        if (settings != nullptr && settings->tree.isValid())
        {
            auto& tree = settings->tree;
            const auto last = juce::Time::fromISO8601 (tree[klom::IDs::lastUpdateCheck].toString());
            const auto due = last.toMilliseconds() + checkIntervalMs;
            const auto now = juce::Time::getCurrentTime();

            // Stamped on every tick that gets here, so that the other
            // instances of the process find the check done for today.
            tree.setProperty (klom::IDs::lastUpdateCheck, now.toISO8601 (true), nullptr);

            prompt = due < now.toMilliseconds() && (bool)tree.getProperty (klom::IDs::checkForUpdates, false);
        }
    }

    if (prompt && versionChecker.releases.has_value() && VersionChecker::isNewerThanCurrent (*versionChecker.releases))
    {
        auto& banner = editor->notificationPrompter;
        banner.text = "New version available. Download version " + versionChecker.getLatestVersionString();
        juce::Component::SafePointer<NotificationPrompter> safeBanner (&banner);
        banner.onClick = [safeBanner]
        {
            if (safeBanner == nullptr)
                return;

            if (safeBanner->onOpen)
                safeBanner->onOpen();

            if (safeBanner != nullptr)
                safeBanner->slideUp();
        };
        banner.setVisible (true);
        banner.slideDown();
        stopTimer();
    }

    if (versionChecker.finished.load() && isTimerRunning())
        stopTimer();
}
