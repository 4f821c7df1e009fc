/*
 * Checks what a timing trace writes by playing short scenes in child processes and reading the
 * file each leaves behind. A parent test names the scene and the trace path in two environment
 * variables and starts this same binary. TimingTraceChild.Run picks the scene from the first
 * variable, and the parent then judges the exit code and the text of the file.
 */
#include "plugin/editor/tracing/TimingTrace.h"

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "TestSupport.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <regex>

// The trace is opened once per process, so every case runs in a process of its
// own: this program again, with only TimingTraceChild.Run and a scene to play.

namespace
{
using klom::ui::TimingScope;

// Null unless a parent test set the variable, which is how Run tells a child from a plain run of
// the suite.
const char* scene() { return std::getenv ("VQ_TIMING_SCENE"); }

juce::File traceFile() { return juce::File (juce::String::fromUTF8 (std::getenv ("KLOM_UI_TIMING"))); }

/** Plays the scene in a child process; its exit code (0 when the child's
    own checks passed). */
int runScene (const char* name, const juce::File& trace)
{
    // Both variables must be set before the start, because the child inherits the environment as
    // it stands at launch.
    vq_test::ScopedEnvironment sceneVariable ("VQ_TIMING_SCENE", name);
    vq_test::ScopedEnvironment traceVariable ("KLOM_UI_TIMING", trace.getFullPathName().toRawUTF8());

    juce::ChildProcess child;
    // On Linux this link names the running binary, so the child is this program wherever it was
    // built.
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();

    if (!child.start (juce::StringArray{self, "--gtest_filter=TimingTraceChild.Run"}))
        return -1;

    // Drains the pipe until the child closes it; a long report could otherwise fill the pipe and
    // block the child.
    child.readAllProcessOutput();
    return child.waitForProcessToFinish (20000) ? (int)child.getExitCode() : -1;
}
} // namespace

TEST (TimingTraceChild, Run)
{
    if (scene() == nullptr)
        GTEST_SKIP() << "played only as a child of the trace tests";

    const juce::String name (scene());

    if (name == "example")
    {
        auto* record = klom::ui::timingRecord();
        ASSERT_NE (record, nullptr);
        // Times are printed relative to the record's start, so 1523.44 past it appears as 1523.4
        // and the length 2.7816 as 2.782.
        const auto start = klom::ui::timingStartOf (*record) + 1523.44;
        klom::ui::timingWriteLine (*record, "name", start, start + 2.7816);
    }
    else if (name == "nested")
    {
        const TimingScope outer ("outer");
        {
            // The inner block closes first, and a scope writes its line when it ends.
            const TimingScope inner ("inner");
        }
    }
    else if (name == "flush")
    {
        for (int i = 0; i < 63; ++i)
            const TimingScope scope ("line");

        ASSERT_EQ (traceFile().getSize(), 0) << "nothing is written before the 64th line";
        {
            const TimingScope scope ("line");
        }
        juce::StringArray lines;
        traceFile().readLines (lines);
        lines.removeEmptyStrings();
        EXPECT_EQ (lines.size(), 64);
    }
    else if (name == "off")
    {
        EXPECT_EQ (klom::ui::timingRecord(), nullptr);
        const TimingScope scope ("paint");
        EXPECT_EQ (scope.start, 0.0);
    }
    else
    {
        const TimingScope scope (name == "first" ? "first" : "second");
    }
}

TEST (TimingTrace, WritesStartNameAndDurationInTheirFixedDigits)
{
    vq_test::TemporaryFolder temp;
    const auto trace = temp / "trace.txt";

    ASSERT_EQ (runScene ("example", trace), 0);
    // One line is far below 64, so this also needs the trace to be written out when the child
    // exits.
    EXPECT_EQ (trace.loadFileAsString(), "1523.4 name 2.782\n");
}

TEST (TimingTrace, NestedScopesWriteTheInnerLineFirst)
{
    vq_test::TemporaryFolder temp;
    const auto trace = temp / "trace.txt";

    ASSERT_EQ (runScene ("nested", trace), 0);
    juce::StringArray lines;
    trace.readLines (lines);
    lines.removeEmptyStrings();

    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (juce::StringArray::fromTokens (lines[0], " ", "")[1], "inner");
    EXPECT_EQ (juce::StringArray::fromTokens (lines[1], " ", "")[1], "outer");

    for (const auto& line : lines)
        EXPECT_TRUE (std::regex_match (line.toStdString(), std::regex ("[0-9]+\\.[0-9] [a-z]+ [0-9]+\\.[0-9]{3}")))
            << line;
}

TEST (TimingTrace, FlushesEvery64Lines)
{
    vq_test::TemporaryFolder temp;
    EXPECT_EQ (runScene ("flush", temp / "trace.txt"), 0);
}

TEST (TimingTrace, ARunReplacesTheTraceOfTheRunBefore)
{
    vq_test::TemporaryFolder temp;
    const auto trace = temp / "trace.txt";

    ASSERT_EQ (runScene ("first", trace), 0);
    ASSERT_EQ (runScene ("second", trace), 0);

    EXPECT_FALSE (trace.loadFileAsString().contains ("first"));
    // The spaces pin the word to the name field between start and duration.
    EXPECT_TRUE (trace.loadFileAsString().contains (" second "));
}

TEST (TimingTrace, UnsetOrEmptyWritesNoFile)
{
    vq_test::TemporaryFolder temp;
    const auto trace = temp / "trace.txt";

    {
        // Started by hand because runScene passes a file's path, and this case needs an empty
        // value.
        vq_test::ScopedEnvironment sceneVariable ("VQ_TIMING_SCENE", "off");
        vq_test::ScopedEnvironment traceVariable ("KLOM_UI_TIMING", "");
        juce::ChildProcess child;
        const auto self = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();
        ASSERT_TRUE (child.start (juce::StringArray{self, "--gtest_filter=TimingTraceChild.Run"}));
        child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (20000));
        EXPECT_EQ (child.getExitCode(), 0u);
    }

    EXPECT_FALSE (trace.exists());
    // An empty folder also rules out a trace under another name.
    EXPECT_EQ (temp.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
