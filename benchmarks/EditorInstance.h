#pragma once

#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"

#include "tests/ScopedEnvironment.h"
#include "tests/TestSupport.h"

#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace vq_bench
{
/** One instance for the whole run, made as a VST3 host makes it, in data
    folders of the run's own, its session established and the first-use tour
    done. */
inline PluginProcessor& editorInstance()
{
    struct Roots
    {
        vq_test::TemporaryFolder temp{"klom-bench"};
        vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
        vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", (temp / "shared").getFullPathName().toRawUTF8()};
    };

    static Roots roots;
    static std::unique_ptr<PluginProcessor> processor = []
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        std::unique_ptr<PluginProcessor> made (dynamic_cast<PluginProcessor*> (createPluginFilter()));
        vq_test::pumpUntil ([&] { return made->sessionJoined.load(); });
        Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
        return made;
    }();
    return *processor;
}
} // namespace vq_bench
