#pragma once

#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"

namespace klom_test
{
/** One instance with its editor open (software drawing), on fresh user roots. */
struct InstanceEditorFixture : public ::testing::Test
{
    void SetUp() override
    {
        instance = createInstance();
        ASSERT_NE (instance, nullptr);
        Settings::load()->tree.setProperty ("enableOpenGL", false, nullptr);
        std::unique_ptr<juce::AudioProcessorEditor> created (instance->createEditorIfNeeded());
        editor.reset (dynamic_cast<PluginEditor*> (created.get()));
        ASSERT_NE (editor, nullptr);
        created.release();
    }

    void TearDown() override
    {
        editor.reset();
        instance.reset();
    }

    InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    std::unique_ptr<PluginEditor> editor;
};
} // namespace klom_test
