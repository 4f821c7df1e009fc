/*
 * Tests the shader warm-up at three levels: as a component that starts, times out and finishes; as
 * warmPrograms run directly in a test GL context against a temporary cache folder; and as part of
 * the editor, whose wait popup reads its progress. The finish callback arrives through the message
 * loop, so a test has to run that loop before it counts calls. The shader cache folder, the
 * standard error buffer and the settings are shared by the whole process, which is why the helpers
 * and the editor tests put them back at the end.
 */
#include "plugin/editor/renderer/ShaderWarmup.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/settings/Settings.h"

#include "DiagnosticsLines.h"
#include "TestSupport.h"
#include "plugin/processor/InstanceRoots.h"
#include "vq_touchfield/view/gl/GLTestContext.h"
#include "vq_touchfield/view/gl/ShaderCache.h"
#include "vq_touchfield/view/gl/ShaderSources.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <sstream>

namespace al = vq_touchfield::aldetail;

namespace
{
/** Everything written to standard error while it lives. */
struct CapturedErrors
{
    // Swaps the buffer behind std::cerr for the one in text. The destructor puts the old one back
    // before text is destroyed, otherwise later output would go to a dead buffer. Nested captures
    // have to end in reverse order, which block scopes ensure.
    CapturedErrors() { previous = std::cerr.rdbuf (text.rdbuf()); }
    ~CapturedErrors() { std::cerr.rdbuf (previous); }

    // trim removes the line break after the last message, so a single message compares equal to a
    // one-string array.
    juce::StringArray lines() const { return juce::StringArray::fromLines (juce::String (text.str()).trim()); }

    std::stringstream text;
    std::streambuf* previous = nullptr;
};

/** Runs the message loop until the condition holds or 20 s have passed. */
bool runUntil (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 20000;

    // The condition is tested before the loop is run, so one that already holds returns at once.
    // Running in 5 ms slices lets posted calls and timers through, which a plain sleep on this
    // thread would hold up.
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    // Evaluated once more after the loop, so the condition is called repeatedly and must not have
    // side effects that matter.
    return condition();
}

struct CacheFolder
{
    // temp is a member and so exists before this body runs. On the way out the destructor body
    // clears the folder setting before temp itself is destroyed, so the setting never outlasts the
    // folder.
    CacheFolder() { al::setShaderCacheFolder (temp.folder.getChildFile ("Shader Cache")); }
    ~CacheFolder() { al::setShaderCacheFolder ({}); }

    vq_test::TemporaryFolder temp{"klom-warmup"};
};

/** Rows whose pair of sources no earlier row has: the others find the file
    an earlier row wrote. */
int distinctPrograms()
{
    std::set<juce::String> seen;

    // The separator keeps the two sources apart: without it "ab" with "c" and "a" with "bc" would
    // count as one program.
    for (const auto& row : al::programs())
        seen.insert (row.vertexSource() + "\n--\n" + row.fragmentSource());

    return (int)seen.size();
}

int countMatching (const juce::StringArray& lines, const juce::String& start)
{
    int n = 0;

    for (const auto& line : lines)
        n += line.startsWith (start) ? 1 : 0;

    return n;
}
} // namespace

TEST (ShaderWarmup, WithOpenGLOffNoContextIsMadeAndOnFinishedRunsOnce)
{
    ShaderWarmup warmup;
    int calls = 0;
    warmup.onFinished = [&] { ++calls; };
    warmup.openGLEnabled = [] { return false; };
    warmup.setBounds (0, 0, 1, 1);
    warmup.start();
    // A second start must not lead to a second callback. Both calls are made before the message
    // loop runs, so a doubled post would still be waiting and would show in the count below.
    warmup.start();

    EXPECT_TRUE (warmup.isFinished());
    EXPECT_FALSE (warmup.context.isAttached());
    EXPECT_FALSE (warmup.isTimerRunning());
    EXPECT_FALSE (warmup.isVisible());
    EXPECT_TRUE (runUntil ([&] { return calls > 0; }));
    // Gives a second posted call time to arrive. Checking the count straight after the first call
    // would miss it.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (warmup.progress(), std::make_pair (0, 0));
}

TEST (ShaderWarmup, CompilesEveryProgramOnceAndASecondWarmupFindsThemCached)
{
    CacheFolder cache;
    vq_test::GLTestContext gl;
    bool keeps = false;
    // The answer is carried out in a bool because ASSERT_TRUE works by returning from the
    // enclosing function, and inside the lambda it would leave only the lambda.
    ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext&) { keeps = al::driverKeepsProgramBinaries(); }));
    ASSERT_TRUE (keeps) << "Mesa keeps program binaries";

    const auto rows = (int)al::programs().size();
    // The number 12 is written out again in the expected log lines and progress pairs below, so
    // adding or removing a program means changing those as well.
    ASSERT_EQ (rows, 12);

    {
        CapturedErrors console;
        vq_test::DiagnosticsLines errors;
        ShaderWarmup first;
        ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& c) { first.warmPrograms (c); }));
        const auto built = distinctPrograms();
        // The first number counts programs compiled, the second the rows found without a cache
        // file at the outset. Rows sharing both sources are all counted in the second but compiled
        // once, so the two differ whenever there are such rows.
        EXPECT_EQ (first.progress(), std::make_pair (built, 12));

        const auto lines = errors.lines();
        // One line per compiled program and then the summary. With 11 distinct programs that makes
        // 12 lines, the summary being lines[11].
        ASSERT_EQ (lines.size(), built + 1) << lines.joinIntoString ("\n");
        EXPECT_EQ (countMatching (lines, "AnalyticLightPass: warm-up: "), built + 1);
        EXPECT_TRUE (lines[0].startsWith ("AnalyticLightPass: warm-up: bake shader built in ")) << lines[0];
        EXPECT_TRUE (lines[0].endsWith (" ms"));
        const auto& summary = lines[built];
        EXPECT_TRUE (
            summary.startsWith ("AnalyticLightPass: warm-up: " + juce::String (built) + " of 12 shaders compiled, "))
            << summary;
        EXPECT_TRUE (summary.endsWith (" ms"));
        EXPECT_FALSE (summary.contains ("no cache folder"));
        EXPECT_TRUE (console.lines().isEmpty()) << "the console stays quiet: " << console.lines().joinIntoString ("\n");
        // One decimal place.
        const auto figure =
            summary.fromFirstOccurrenceOf ("compiled, ", false, false).upToFirstOccurrenceOf (" ", false, false);
        // From "compiled, 123.4 ms" the figure is "123.4", and what follows its point is "4", one
        // character long.
        EXPECT_EQ (figure.fromFirstOccurrenceOf (".", false, false).length(), 1) << figure;
    }

    {
        vq_test::DiagnosticsLines errors;
        // A new object, so no count is carried over from the first one: zero compiled comes from
        // the files already in the cache folder.
        ShaderWarmup second;
        ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& c) { second.warmPrograms (c); }));
        EXPECT_EQ (second.progress(), std::make_pair (0, 0));
        const auto lines = errors.lines();
        ASSERT_EQ (lines.size(), 1) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].startsWith ("AnalyticLightPass: warm-up: 0 of 12 shaders compiled, ")) << lines[0];
    }

    // A cache file that no longer loads counts as cached and as compiled.
    juce::File broken;
    ASSERT_TRUE (gl.run (
        [&] (juce::OpenGLContext&)
        {
            // Row 3 has to be the sun bake program, since the log line expected below names it.
            // Reordering the programs breaks this test.
            const auto& row = al::programs()[3];
            broken = al::shaderCacheFile (row.vertexSource(), row.fragmentSource());
        }));
    ASSERT_TRUE (broken.existsAsFile());
    // The file stays in place with contents that cannot load. It still counts as cached, so
    // to-compile is 0, but the program has to be built after all, so compiled is 1. Whoever turns
    // this pair into a fraction must allow for a first number above the second.
    ASSERT_TRUE (broken.replaceWithText ("not a program binary"));

    {
        vq_test::DiagnosticsLines errors;
        ShaderWarmup third;
        ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& c) { third.warmPrograms (c); }));
        EXPECT_EQ (third.progress(), std::make_pair (1, 0)) << "compiled above to-compile";
        const auto lines = errors.lines();
        ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("\n");
        EXPECT_TRUE (lines[0].startsWith ("AnalyticLightPass: warm-up: sun bake shader built in "));
        EXPECT_TRUE (lines[1].startsWith ("AnalyticLightPass: warm-up: 1 of 12 shaders compiled, "));
    }
}

TEST (ShaderWarmup, ADriverWithoutBinariesWarmsNothing)
{
    vq_test::GLTestContext gl;
    // The folder is cleared rather than the driver changed. With nowhere to keep binaries,
    // warmPrograms ends with the message below and leaves both progress numbers at zero.
    al::setShaderCacheFolder ({});
    CapturedErrors errors;
    ShaderWarmup warmup;
    ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& c) { warmup.warmPrograms (c); }));
    EXPECT_EQ (errors.lines(),
               juce::StringArray ("ShaderWarmup: this driver keeps no shader binaries, nothing to warm"));
    EXPECT_EQ (warmup.progress(), std::make_pair (0, 0));
}

TEST (ShaderWarmup, WithoutAContextTheTimeOutEndsItAndAfterAContextItDoesNothing)
{
    CacheFolder cache;

    {
        // Not on screen: no context ever arrives.
        CapturedErrors errors;
        ShaderWarmup warmup;
        int calls = 0;
        warmup.onFinished = [&] { ++calls; };
        warmup.setBounds (0, 0, 1, 1);
        warmup.start();
        EXPECT_TRUE (warmup.isTimerRunning());
        EXPECT_EQ (warmup.getTimerInterval(), 4000);
        EXPECT_FALSE (warmup.isFinished());

        // Called by hand in place of waiting the 4000 ms. It finishes the warm-up and stops the
        // timer at once, while onFinished still needs the message loop.
        warmup.timerCallback();
        EXPECT_TRUE (warmup.isFinished());
        EXPECT_FALSE (warmup.isTimerRunning());
        EXPECT_TRUE (runUntil ([&] { return calls > 0; }));
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (errors.lines(), juce::StringArray ("ShaderWarmup: no OpenGL context after 4000 ms, not warming"));
    }

    {
        // On screen: the context arrives, the programs are built, and a late
        // time-out has nothing to say.
        CapturedErrors errors;
        vq_test::DiagnosticsLines log;
        ShaderWarmup warmup;
        int calls = 0;
        warmup.onFinished = [&] { ++calls; };
        warmup.setBounds (0, 0, 1, 1);
        // A context arrives only for a component that is on the desktop and visible, so both calls
        // come before start. The block above leaves them out to get the time-out.
        warmup.addToDesktop (0);
        warmup.setVisible (true);
        warmup.start();
        ASSERT_TRUE (runUntil ([&] { return calls > 0; }));
        EXPECT_TRUE (warmup.isFinished());
        EXPECT_FALSE (warmup.context.isAttached()) << "its GL thread ended";
        EXPECT_FALSE (warmup.isVisible());

        // Stands for a timer message that was already on its way when the warm-up finished. It
        // must neither call onFinished again nor print the time-out line.
        warmup.timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (calls, 1);
        EXPECT_EQ (countMatching (errors.lines(), "ShaderWarmup: no OpenGL context"), 0);
        // Exactly one summary means the programs were warmed once. Diagnostics and standard error
        // are captured separately, because the summary goes to the first and the time-out message
        // to the second.
        EXPECT_EQ (countMatching (log.lines(), "AnalyticLightPass: warm-up: " + juce::String (distinctPrograms()) +
                                                   " of 12 shaders compiled"),
                   1)
            << log.all();
        warmup.removeFromDesktop();
    }
}

TEST (ShaderWarmup, DestroyedDuringTheWarmupItCallsNoOnFinished)
{
    CacheFolder cache;
    // Shared by value with both callbacks, so a late call would still write to a live counter and
    // be seen, even though the warm-ups are gone by then.
    auto calls = std::make_shared<int> (0);

    {
        auto warmup = std::make_unique<ShaderWarmup>();
        warmup->onFinished = [calls] { ++*calls; };
        warmup->openGLEnabled = [] { return false; };
        warmup->start(); // the finish call is posted
    }

    {
        CapturedErrors errors;
        auto warmup = std::make_unique<ShaderWarmup>();
        warmup->onFinished = [calls] { ++*calls; };
        warmup->setBounds (0, 0, 1, 1);
        warmup->addToDesktop (0);
        warmup->setVisible (true);
        warmup->start();
        // Destroyed before the message loop has run again, with the component on screen and its
        // warm-up still unfinished.
        warmup.reset();
    }

    // Without running the loop the count would be zero whether or not a callback was still
    // pending.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_EQ (*calls, 0);
}

TEST (ShaderWarmup, TheEditorsWaitPopupReadsTheProgressUntilTheWarmupFinishes)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
    // createEditorIfNeeded hands the editor to the caller, who must delete it before the
    // processor. The unique_ptr is declared after instance, so that order holds on an early return
    // too.
    std::unique_ptr<PluginEditor> editor (dynamic_cast<PluginEditor*> (instance->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);

    auto& warmup = editor->shaderWarmup;
    auto& popup = editor->mainLayer.sessionWaitPopup;
    // Creating the editor is what sets this folder. The setting is not undone with the editor,
    // hence the reset at the end of the test.
    EXPECT_EQ (al::shaderCacheFolder(), roots.userRoot().getChildFile ("Shader Cache"));
    EXPECT_FALSE (warmup.isFinished()) << "not on screen: waiting for a context";
    EXPECT_TRUE (warmup.isTimerRunning());
    // With the session joined, the warm-up is the one thing left that keeps the popup from being
    // ready.
    instance->sessionJoined = true;
    EXPECT_FALSE (popup.ready());

    // The builds, as the warm-up's GL thread would run them.
    vq_test::GLTestContext gl;
    CapturedErrors errors;
    ASSERT_TRUE (gl.run ([&] (juce::OpenGLContext& c) { warmup.warmPrograms (c); }));
    EXPECT_EQ (popup.warmupProgress(), std::make_pair (distinctPrograms(), 12));

    // warmPrograms alone does not end the warm-up; finish does. It also puts the progress back to
    // zero, so the popup shows numbers only while the work is under way.
    warmup.finish();
    EXPECT_TRUE (popup.ready());
    EXPECT_EQ (popup.warmupProgress(), std::make_pair (0, 0));

    editor.reset();
    al::setShaderCacheFolder ({});
}

TEST (ShaderWarmup, TheEditorSkipsItWhenOpenGLIsSwitchedOff)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
    // Set before the editor is created, because the warm-up is expected to be finished as soon as
    // the editor exists. The setting is switched on again below for the tests that follow in the
    // same process.
    Settings::load()->tree.setProperty ("enableOpenGL", false, nullptr);
    std::unique_ptr<PluginEditor> editor (dynamic_cast<PluginEditor*> (instance->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (editor->shaderWarmup.isFinished());
    EXPECT_FALSE (editor->shaderWarmup.context.isAttached());
    editor.reset();
    Settings::load()->tree.setProperty ("enableOpenGL", true, nullptr);
    al::setShaderCacheFolder ({});
}
