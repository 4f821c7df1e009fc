/*
 * Checks two promises of the processor: an edit run as a transaction is one named undo step
 * followed by a single session reload, and a factory preset loads by name only from a real file.
 * Each test declares its roots ahead of the processor, so they are set up before it and destroyed
 * after it. The edit test compares load counts taken before and after, then walks back through the
 * undo history.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

#include <stdexcept>

namespace
{
namespace TF = vq_touchfield::IDs;
using klom_test::InstanceRoots;
} // namespace

TEST (KitEditFrame, AnEditIsOneNamedUndoStepAndOneSessionReload)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);
    auto plugin = klom_test::ownPlugin (*processor);
    auto* undo = &processor->undoManager;
    // Read after the setup, so loads caused by claiming the plugin are left out of the comparison.
    const int loadsBefore = processor->getSessionLoadCount();

    processor->runEditTransaction ("Duplicate sound",
                                   [&]
                                   {
                                       // Ten writes and two new children make twelve tree changes,
                                       // yet the load count may rise by just one.
                                       for (int i = 1; i <= 10; ++i)
                                           plugin.setProperty (TF::x, i, undo);

                                       plugin.appendChild (juce::ValueTree (TF::TEXT_WIDGET), undo);
                                       plugin.appendChild (juce::ValueTree (TF::SVG_WIDGET), undo);
                                   });

    EXPECT_EQ (processor->getSessionLoadCount(), loadsBefore + 1);
    EXPECT_EQ (processor->getSessionEditDepth(), 0);
    EXPECT_EQ (undo->getUndoDescription(), "Duplicate sound");

    // A change that names no transaction of its own is a step of its own.
    plugin.setProperty (TF::y, 3, undo);
    // The empty name shows that y did not join the finished edit; had it done so, "Duplicate
    // sound" would still be on top.
    EXPECT_EQ (undo->getUndoDescription(), "");
    undo->undo();
    EXPECT_EQ (undo->getUndoDescription(), "Duplicate sound");
    undo->undo();
    EXPECT_FALSE (plugin.hasProperty (TF::x));
    EXPECT_EQ (plugin.getNumChildren(), 0);

    // A throwing edit still closes its scope, and the session reloads once.
    const int loadsBeforeThrow = processor->getSessionLoadCount();
    EXPECT_THROW (processor->runEditTransaction ("Name pad",
                                                 [&]
                                                 {
                                                     plugin.setProperty (TF::x, 1, undo);
                                                     throw std::runtime_error ("refused");
                                                 }),
                  std::runtime_error);
    EXPECT_EQ (processor->getSessionEditDepth(), 0);
    EXPECT_EQ (processor->getSessionLoadCount(), loadsBeforeThrow + 1);
}

TEST (KitEditFrame, AFactoryPresetLoadsByNameOnlyWhenItsFileExists)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);

    const auto folder = klom::factoryPresetsFolder();
    const auto tennis = folder.getChildFile ("TENNIS.preset");
    juce::ValueTree preset (klom::IDs::KLOM, {{klom::IDs::pluginVersion, "1.0.1"}});
    ASSERT_TRUE (tennis.replaceWithText (preset.toXmlString()));
    // A folder with the right name tests that existing is not enough: the preset has to be a file.
    folder.getChildFile ("DRAW.preset").createDirectory();

    processor->loadFactoryPreset ("PLAY");
    processor->loadFactoryPreset ("DRAW");
    EXPECT_FALSE (processor->getCurrentFile().has_value());

    processor->loadFactoryPreset ("TENNIS");
    ASSERT_TRUE (processor->getCurrentFile().has_value());
    EXPECT_EQ (*processor->getCurrentFile(), tennis);
    EXPECT_FALSE (processor->isDirty());
}
