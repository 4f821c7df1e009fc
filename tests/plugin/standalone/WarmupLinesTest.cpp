#include "ScopedEnvironment.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

/* The standalone instrument opens its editor at start; the editor warms the
   light pass's programs in a context of its own and says so in the
   diagnostics log, one line per program built and a summary, leaving the
   console quiet, and leaves the binaries in the user root's "Shader Cache". */

namespace
{
/** The program's standard output and error, read on a thread of their own. */
class ProgramOutput
{
public:
    ~ProgramOutput()
    {
        process.kill();
        done = true;

        if (reader.joinable())
            reader.join();
    }

    bool start (const juce::String& path)
    {
        if (!process.start (juce::StringArray{path}, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return false;

        reader = std::thread (
            [this]
            {
                // One byte at a time: the framework's read waits until its
                // buffer is full, and the lines come a few at a time.
                std::string line;

                while (!done)
                {
                    char c = 0;

                    if (process.readProcessOutput (&c, 1) <= 0)
                        break;

                    line += c;

                    if (c == '\n')
                    {
                        const std::lock_guard<std::mutex> sl (lock);
                        text += juce::String::fromUTF8 (line.data(), (int)line.size());
                        line.clear();
                    }
                }
            });
        return true;
    }

    juce::String taken()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return text;
    }

private:
    juce::ChildProcess process;
    std::thread reader;
    std::atomic<bool> done{false};
    std::mutex lock;
    juce::String text;
};
} // namespace

TEST (StandaloneWarmup, TheDiagnosticsLogCarriesTheWarmupLinesAndTheCacheIsFilled)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";

    vq_test::TemporaryFolder home;
    const vq_test::ScopedEnvironment homeFolder ("HOME", home.folder.getFullPathName().toRawUTF8());
    const vq_test::ScopedEnvironment data ("XDG_DATA_HOME", (home / "data").getFullPathName().toRawUTF8());
    const vq_test::ScopedEnvironment shared ("XDG_DATA_DIRS", (home / "shared").getFullPathName().toRawUTF8());
    const vq_test::ScopedEnvironment port ("VQ_NETWORKING_BROADCAST_PORT", "27847");

    ProgramOutput program;
    ASSERT_TRUE (program.start (KLOM_STANDALONE_PROGRAM));

    const auto logs = (home / "data").getChildFile ("VANTORQUELL/KLOM/Diagnostics");
    const auto summary = [&]
    {
        for (const auto& file : logs.findChildFiles (juce::File::findFiles, false, "*.log"))
            for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
                if (line.contains ("  AnalyticLightPass: warm-up: ") && line.contains (" shaders compiled, "))
                    return line;

        return juce::String();
    };

    ASSERT_TRUE (vq_test::pumpUntil ([&] { return summary().isNotEmpty(); }, 60000)) << program.taken();
    EXPECT_TRUE (summary().contains (" of 12 shaders compiled, ")) << summary();
    EXPECT_FALSE (summary().contains ("no cache folder")) << summary();
    EXPECT_FALSE (program.taken().contains ("ShaderWarmup: ")) << program.taken();
    EXPECT_FALSE (program.taken().contains ("AnalyticLightPass: ")) << program.taken();

    const auto cache = (home / "data").getChildFile ("VANTORQUELL/KLOM/Shader Cache");
    EXPECT_GT (cache.getNumberOfChildFiles (juce::File::findFiles, "*.glbin"), 0) << cache.getFullPathName();
}
