#include "plugin/processor/lifecycle/StaleFilePruning.h"

#include "plugin/model/FixedNames.h"
#include "plugin/model/files/DataFolders.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

namespace klom
{
namespace
{
    namespace fs = std::filesystem;

    juce::int64 modificationMs (const fs::path& path)
    {
        struct stat info;

        if (::lstat (path.c_str(), &info) != 0)
            return 0;

        return (juce::int64)info.st_mtim.tv_sec * 1000 + info.st_mtim.tv_nsec / 1000000;
    }

    std::vector<fs::path> listEntries (const fs::path& folder)
    {
        std::vector<fs::path> found;
        std::error_code error;

        for (fs::directory_iterator it (folder, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment (error))
            found.push_back (it->path());

        return found;
    }

    bool isRealFolder (const fs::path& path)
    {
        std::error_code error;
        return fs::is_directory (fs::symlink_status (path, error));
    }

    bool countsAsContent (const fs::path& entry) { return !entry.filename().string().starts_with ("."); }

    /** The process's pruning thread. Joined when the module's objects are
        destroyed at unload; the job checks the flag between files. */
    struct PruningJob
    {
        ~PruningJob()
        {
            stopRequested = true;

            if (thread.joinable())
                thread.join();
        }

        std::once_flag once;
        std::thread thread;
        std::atomic<bool> stopRequested{false};
        std::atomic<bool> done{false};
        std::atomic<int> launches{0};
    };

    PruningJob& job()
    {
        static PruningJob instance;
        return instance;
    }
} // namespace

namespace
{
    /** The work itself, free of the framework: at module unload the thread may
        still run while the framework's statics are already gone. */
    void pruneFolder (const fs::path& root, juce::int64 limitMs, const std::function<bool()>& shouldStop)
    {
        if (root.empty() || !isRealFolder (root))
            return;

        for (const auto& subfolder : listEntries (root))
        {
            if (!isRealFolder (subfolder))
                continue;

            for (const auto& entry : listEntries (subfolder))
            {
                if (shouldStop && shouldStop())
                    return;

                std::error_code error;

                if (fs::is_regular_file (fs::symlink_status (entry, error)) && modificationMs (entry) < limitMs)
                    fs::remove (entry, error);
            }

            const auto left = listEntries (subfolder);

            if (std::none_of (left.begin(), left.end(), countsAsContent))
            {
                // The hidden leftovers go one by one (links as they are, never
                // what they point to), then the folder only while it is empty:
                // an instance restoring a session may be writing a sample into
                // it right now, and that file must not go with it.
                std::error_code error;

                for (const auto& hidden : left)
                    fs::remove_all (hidden, error);

                fs::remove (subfolder, error);
            }
        }
    }

    std::vector<fs::path> sessionFileFolders()
    {
        const auto userRoot = userDataFolder();
        return {fs::path (userRoot.getChildFile ("Session Samples").getFullPathName().toStdString()),
                fs::path (userRoot.getChildFile ("Dice Picks").getFullPathName().toStdString())};
    }

    juce::int64 retentionLimitMs()
    {
        return (juce::Time::getCurrentTime() - juce::RelativeTime::seconds (sampleRetentionAge)).toMilliseconds();
    }
} // namespace

void pruneStaleFilesIn (const juce::File& folder, juce::Time limit, const std::function<bool()>& shouldStop)
{
    if (folder.getFullPathName().isEmpty())
        return;

    pruneFolder (fs::path (folder.getFullPathName().toStdString()), limit.toMilliseconds(), shouldStop);
}

void pruneStaleSessionFiles (const std::function<bool()>& shouldStop)
{
    const auto limitMs = retentionLimitMs();

    for (const auto& folder : sessionFileFolders())
    {
        if (shouldStop && shouldStop())
            return;

        pruneFolder (folder, limitMs, shouldStop);
    }
}

void StaleFilePruning::launchOnce()
{
    auto& state = job();

    std::call_once (state.once,
                    [&state]
                    {
                        ++state.launches;
                        // Everything that needs the framework is found here, on the launching thread.
                        state.thread = std::thread (
                            [&state, folders = sessionFileFolders(), limitMs = retentionLimitMs()]
                            {
                                pthread_setname_np (pthread_self(), "klom pruning");
                                const std::function<bool()> stop = [&state] { return state.stopRequested.load(); };

                                for (const auto& folder : folders)
                                    if (!stop())
                                        pruneFolder (folder, limitMs, stop);

                                state.done = true;
                            });
                    });
}

int StaleFilePruning::launches() { return job().launches.load(); }

bool StaleFilePruning::waitUntilDone (int timeoutMs)
{
    auto& state = job();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;

    while (state.launches.load() > 0 && !state.done.load())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}
} // namespace klom
