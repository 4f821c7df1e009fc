/*
 * Runs the probe program as a child process and checks its printed lines and exit code. Each run
 * writes the gesture to a temporary XML file, passes its path with the options, and collects
 * standard output. Events are given as block:sample:hex bytes and actions as block:node:address,
 * followed by the argument. A run ends with exit code 0 and VQ_DONE, or with 2 when the input is
 * refused.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

// vq_pipeline_probe (build/tools), run on gestures written by the tests.

namespace
{
struct ProbeRun
{
    // Stays -1 when the build folder is not set or the program does not start, so both tests fail
    // then instead of passing unnoticed.
    int exitCode = -1;
    juce::StringArray lines;
};

ProbeRun runPipelineProbe (const juce::String& gestureXml, const juce::StringArray& arguments)
{
    const auto* buildDir = std::getenv ("VQ_BUILD_DIR");

    if (buildDir == nullptr)
        return {};

    // Removed with its contents at the end of the scope, so it has to outlive the child that reads
    // the gesture.
    vq_test::TemporaryFolder folder ("vq-pipeline-probe");
    const auto gesture = folder / "gesture.xml";
    gesture.replaceWithText (gestureXml);

    juce::StringArray command{juce::String (buildDir) + "/tools/vq_pipeline_probe", "--gesture",
                              gesture.getFullPathName()};
    command.addArray (arguments);

    juce::ChildProcess process;

    if (!process.start (command, juce::ChildProcess::wantStdOut))
        return {};

    ProbeRun run;
    // Output is read to its end before waiting: a child blocked on a full pipe would not finish.
    // Trimming drops the last line break, which would otherwise add an empty line.
    run.lines = juce::StringArray::fromLines (process.readAllProcessOutput().trimEnd());
    process.waitForProcessToFinish (20000);
    run.exitCode = (int)process.getExitCode();
    return run;
}
} // namespace

TEST (PipelineProbe, RunsAGestureBlockByBlock)
{
    struct Case
    {
        const char* name;
        const char* gesture;
        juce::StringArray arguments;
        juce::StringArray expected;
    };

    // At 120 bpm a beat is 24000 samples, so from 0.9 to beat 1 is 2400 = 4 * 512 + 352. The
    // note-off moves by the same amount: 2500 = 4 * 512 + 452. In the shake, 50 to 70 exceeds the
    // threshold of 10 and plays UP; 80 to 62 is a fall of 18, which releases UP and plays DOWN.
    // Counted from 70 it would be only 8.
    const std::vector<Case> cases{
        {"a note on the beat grid of a play head",
         R"(<TOUCH pipelineId="5" note="36"><NOTE note="60"/><QUANTIZER/></TOUCH>)",
         {"--bpm", "120", "--ppq", "0.9", "--in", "0:0:902464", "--in", "0:100:802400", "--blocks", "6"},
         {"VQ_OUT 4 352 90 3c 64", "VQ_OUT 4 452 80 3c 00", "VQ_DONE"}},
        {"no play head: at once",
         R"(<TOUCH pipelineId="5" note="36"><NOTE note="60"/><QUANTIZER/></TOUCH>)",
         {"--in", "1:7:902464", "--blocks", "2"},
         {"VQ_OUT 1 7 90 3c 64", "VQ_DONE"}},
        {"steps moved by actions on the steps node (node 1)",
         R"(<LEFT pipelineId="7" note="36"><STEPS>
              <STEP pipelineId="71"><NOTE note="60"/></STEP>
              <STEP pipelineId="72"><NOTE note="61"/></STEP>
              <STEP pipelineId="73"><NOTE note="62"/></STEP></STEPS></LEFT>)",
         {"--in", "0:0:902464", "--action", "1:1:/steps-goto:2", "--in", "1:0:902464", "--action", "2:1:/steps-incr:-2",
          "--in", "2:0:902464", "--blocks", "3"},
         {"VQ_OUT 0 0 90 3c 64", "VQ_OUT 1 0 90 3e 64", "VQ_OUT 2 0 90 3c 64", "VQ_DONE"}},
        {"an axis as a controller, at another rate and block size",
         R"(<TOUCH pipelineId="5" note="36" ccx="16"><CCX ccNumber="74" channel="2"/></TOUCH>)",
         {"--rate", "44100", "--block", "64", "--blocks", "2", "--in", "1:63:b01040"},
         {"VQ_OUT 1 63 b1 4a 40", "VQ_DONE"}},
        {"a shake plays its sub-pipelines",
         R"(<RIGHT pipelineId="9" note="36" ccy="17"><SHAKE_Y threshold="10">
              <UP pipelineId="91"><NOTE note="70"/></UP><DOWN pipelineId="92"><NOTE note="50"/></DOWN>
            </SHAKE_Y></RIGHT>)",
         {"--in", "0:0:902478", "--in", "0:1:b01132", "--in", "0:3:b01146", "--in", "0:4:b01150", "--in", "0:6:b0113e",
          "--blocks", "1"},
         {"VQ_OUT 0 3 90 46 78", "VQ_OUT 0 6 80 46 00", "VQ_OUT 0 6 90 32 78", "VQ_DONE"}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = runPipelineProbe (c.gesture, c.arguments);
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_EQ (run.lines.joinIntoString (" | "), c.expected.joinIntoString (" | "));
    }
}

TEST (PipelineProbe, RefusesWhatItCannotRun)
{
    const auto gesture = R"(<TOUCH pipelineId="5" note="36"><NOTE/></TOUCH>)";

    // One fault per run: a tempo without a position, half a byte, a block that is not a number, an
    // address without a slash, an empty block size, an unknown option.
    for (const auto& arguments : std::vector<juce::StringArray>{{"--bpm", "120"},
                                                                {"--in", "0:0:9"},
                                                                {"--in", "x:0:902464"},
                                                                {"--action", "0:0:no-slash"},
                                                                {"--block", "0"},
                                                                {"--frobnicate", "1"}})
    {
        const auto run = runPipelineProbe (gesture, arguments);
        EXPECT_EQ (run.exitCode, 2) << arguments.joinIntoString (" ");
    }

    EXPECT_EQ (runPipelineProbe ("<PAD/>", {}).exitCode, 2);
    EXPECT_EQ (runPipelineProbe ("not xml", {}).exitCode, 2);
}
