/*
 * Points the environment at temporary folders and creates a plug-in processor in this process
 * without a host. createInstance takes no roots and sets none, so a test that wants isolated data
 * constructs an InstanceRoots first.
 */
#pragma once

#include "plugin/processor/PluginProcessor.h"

#include "ScopedEnvironment.h"
#include "TestSupport.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace klom_test
{
/** Temporary user and shared data roots and an announce port of this process,
    for instances created as the VST3 wrapper creates them. */
struct InstanceRoots
{
    // Must stay the first member: home and shared build their paths from it, and members
    // initialise in declaration order.
    vq_test::TemporaryFolder temp{"klom-instance"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", (temp / "home").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment shared{"XDG_DATA_DIRS", (temp / "shared").getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment port{"VQ_NETWORKING_BROADCAST_PORT", "27710"};

    juce::File userRoot() const { return temp.folder.getChildFile ("home/VANTORQUELL/KLOM"); }
    juce::File sharedRoot() const { return temp.folder.getChildFile ("shared/VANTORQUELL/KLOM"); }
    juce::File makerFolder() const { return temp.folder.getChildFile ("home/VANTORQUELL"); }
};

inline std::unique_ptr<PluginProcessor> createInstance()
{
    // JUCE's AudioProcessor constructor reads this type, so it is set before the factory call and
    // reset after it, or later processors would also count as VST3.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    auto* processor = dynamic_cast<PluginProcessor*> (created.get());

    if (processor == nullptr)
        return nullptr;

    // Released only after the cast succeeded; on the null return above, created still owns the
    // object and deletes it.
    created.release();
    return std::unique_ptr<PluginProcessor> (processor);
}
} // namespace klom_test
