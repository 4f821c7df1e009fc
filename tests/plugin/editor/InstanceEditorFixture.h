#pragma once

#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"

namespace klom_test
{
/** The instance's editor, drawn as the settings say; null when the instance made none. */
inline std::unique_ptr<PluginEditor> openEditor (PluginProcessor& instance)
{
    std::unique_ptr<juce::AudioProcessorEditor> created (instance.createEditorIfNeeded());
    auto* editor = dynamic_cast<PluginEditor*> (created.get());

    if (editor == nullptr)
        return nullptr;

    created.release();
    return std::unique_ptr<PluginEditor> (editor);
}

/** The instance's editor, drawn in software; null when the instance made none. */
inline std::unique_ptr<PluginEditor> openSoftwareEditor (PluginProcessor& instance)
{
    Settings::load()->tree.setProperty ("enableOpenGL", false, nullptr);
    return openEditor (instance);
}

/** One instance with its editor open (software drawing), on fresh user roots. */
struct InstanceEditorFixture : public ::testing::Test
{
    void SetUp() override
    {
        instance = createInstance();
        ASSERT_NE (instance, nullptr);
        editor = openSoftwareEditor (*instance);
        ASSERT_NE (editor, nullptr);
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
