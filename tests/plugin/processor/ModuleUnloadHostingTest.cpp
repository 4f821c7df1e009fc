#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include "ScopedEnvironment.h"
#include "TestSupport.h"

/* A host unloads the plug-in's module when a user removes its last instance or
   the host rescans, and loads it again for the next instance. Whatever the
   module made for as long as it is loaded must go with it: once the module is
   gone, nothing it left in the host's memory has an owner any more. The leak
   checker finds such memory; it runs in a process of its own (the disabled
   phase test below), since it must be loaded before the program starts. */

namespace
{
juce::File bundle()
{
    // <bundle>/Contents/x86_64-linux/KLOM.so
    return juce::File (KLOM_VST3_BINARY).getParentDirectory().getParentDirectory().getParentDirectory();
}

bool moduleLoaded()
{
    auto* handle = dlopen (KLOM_VST3_BINARY, RTLD_NOW | RTLD_NOLOAD);

    if (handle != nullptr)
        dlclose (handle);

    return handle != nullptr;
}

/** One session of a host with the plug-in: an instance made, played and
    deleted, then the module unloaded as the framework's hosting does when it
    shuts down (its cache of open modules is one of the objects deleted then). */
void hostOneSession()
{
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle().getFullPathName());
        ASSERT_EQ (found.size(), 1);

        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 256, error);
        ASSERT_NE (instance, nullptr) << error;

        instance->prepareToPlay (48000.0, 256);

        // The message-thread work of the instance has run once it reports its latency.
        ASSERT_TRUE (vq_test::pumpUntil ([&] { return instance->getLatencySamples() == 32; }));

        juce::AudioBuffer<float> buffer (instance->getTotalNumOutputChannels(), 256);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8)100), 0);
        instance->processBlock (buffer, midi);
        instance->releaseResources();
    }

    juce::DeletedAtShutdown::deleteAll();
}
} // namespace

TEST (ModuleUnloadHosting, LeavesNothingOfTheModuleInTheHostOnceUnloaded)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build's programs carry the leak checker themselves.
    constexpr const char* leakChecker = nullptr;
#else
    constexpr const char* leakChecker = VQ_LEAK_CHECKER_RUNTIME;
#endif
    vq_test::ScopedEnvironment checker{"LD_PRELOAD", leakChecker};

    // Only the check the phase asks for counts, not one at the program's end.
    const auto options = juce::SystemStats::getEnvironmentVariable ("LSAN_OPTIONS", {});
    vq_test::ScopedEnvironment checkOnlyWhenAsked{
        "LSAN_OPTIONS", ((options.isEmpty() ? "" : options + ":") + "leak_check_at_exit=0").toRawUTF8()};

    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    ASSERT_TRUE (child.start (
        juce::StringArray{self, "--gtest_also_run_disabled_tests",
                          "--gtest_filter=ModuleUnloadHostingPhase.DISABLED_HostsSessionsUnderTheLeakChecker"}));
    const auto output = child.readAllProcessOutput();
    // Its output ended, so it is ending: the limit only guards against a hang.
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test.")) << output;
}

TEST (ModuleUnloadHostingPhase, DISABLED_HostsSessionsUnderTheLeakChecker)
{
    using LeakCheck = int (*)();
    const auto check = reinterpret_cast<LeakCheck> (dlsym (RTLD_DEFAULT, "__lsan_do_recoverable_leak_check"));
    ASSERT_NE (check, nullptr) << "the leak checker is loaded";

    vq_test::TemporaryFolder temp{"klom-unload"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", (temp / "shared").getFullPathName().toRawUTF8()};

    // The backlog probe on, with an interval longer than the test: its sampler
    // is made too, and writes nothing.
    vq_test::ScopedEnvironment backlog{"VQ_BACKLOG_MS", "3600000"};

    for (int i = 0; i < 3; ++i)
    {
        hostOneSession();
        ASSERT_FALSE (moduleLoaded()) << "the host unloaded the module";
    }

    EXPECT_EQ (check(), 0) << "memory of the module's is left without an owner (the report is above)";
}
