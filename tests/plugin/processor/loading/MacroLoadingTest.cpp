#include "plugin/engine/sound/KlomSamplerSound.h"
#include "plugin/model/IDs.h"
#include "vq_touchfield/messages/EngineMessages.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

namespace
{
namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;
using klom_test::GroupBuilder;
using klom_test::InstanceRoots;
} // namespace

// Macros reach the sound parameters from the model, from in-place kit edits
// and from "/set-sampler-macro" actions addressed to the sound source.
TEST (MacroLoading, ModelMacrosAndActionsMoveTheEnginesSounds)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);
    processor->prepareToPlay (48000.0, 64);
    auto plugin = klom_test::ownPlugin (*processor);

    const auto sample =
        klom_test::writeToneWav (roots.temp.folder.getChildFile ("samples").getChildFile ("a.wav"), 0.5f);
    auto group = GroupBuilder ("inst_1").sound (sample, 60).pad (1, 0, {60}).build();
    auto source = klom_test::soundSourceIn (group);
    juce::ValueTree macros (klom::IDs::MACROS);
    juce::ValueTree macro (klom::IDs::MACRO, {{TF::id, 2}, {klom::IDs::value, 1.0}});
    macro.appendChild (
        juce::ValueTree (klom::IDs::MAPPING, {{klom::IDs::parameter, "1/gainDb"}, {klom::IDs::amount, -0.25}}),
        nullptr);
    macros.appendChild (macro, nullptr);
    source.appendChild (macros, nullptr);
    plugin.appendChild (group, nullptr);
    processor->handleUpdateNowIfNeeded();

    const auto found = processor->engines.find ("inst_1");
    ASSERT_NE (found, processor->engines.end());
    auto& engine = *found->second;
    ASSERT_EQ (engine.soundsByChild.size(), 1u);
    auto* sound = engine.soundsByChild[0];
    auto level = [&] { return sound->gainDb.get(); };

    // -0.25 of the knob from 0 dB is -18 dB.
    EXPECT_NEAR (level(), -18.0f, 1.0e-4f);

    // The model moves the macro.
    macro.setProperty (klom::IDs::value, 0.5, nullptr);
    processor->handleUpdateNowIfNeeded();
    EXPECT_NEAR (level(), -9.0f, 1.0e-4f);

    // A kit edit in place keeps the sound and modulates its new value.
    klom_test::kitIn (group).getChild (0).setProperty (S::gainDb, -6.0, nullptr);
    processor->handleUpdateNowIfNeeded();
    ASSERT_EQ (engine.soundsByChild[0], sound);
    EXPECT_NEAR (level(), -15.0f, 1.0e-4f);

    // An action addressed to the sound source; the model's unchanged value
    // does not take it back.
    engine.actionIn (vq_touchfield::SetSamplerMacroMessage (2, 0.0f));
    EXPECT_NEAR (level(), -6.0f, 1.0e-4f);
    source.setProperty (TF::name, "renamed", nullptr);
    processor->handleUpdateNowIfNeeded();
    EXPECT_NEAR (level(), -6.0f, 1.0e-4f);
    EXPECT_EQ (engine.liveMacroValues[1].load(), 0.0f);

    // Without the mapping the kit value is back.
    macro.removeAllChildren (nullptr);
    macro.setProperty (klom::IDs::value, 1.0, nullptr);
    processor->handleUpdateNowIfNeeded();
    EXPECT_NEAR (level(), -6.0f, 1.0e-4f);
    EXPECT_TRUE (engine.macroMappings.empty());
}
