#include "plugin/editor/shell/PluginEditor.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "vq_touchfield/view/gl/ShaderCache.h"

TEST (PluginEditor, OpensAtTheDesignSizeAndResizesUpToSixTimesIt)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> created (instance->createEditorIfNeeded());
    auto* editor = dynamic_cast<PluginEditor*> (created.get());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (&editor->processor, instance.get());
    EXPECT_EQ (instance->getActiveEditor(), editor);

    EXPECT_EQ (editor->getWidth(), 1216);
    EXPECT_EQ (editor->getHeight(), 704);
    EXPECT_TRUE (editor->isResizable());

    auto* limits = editor->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 1216);
    EXPECT_EQ (limits->getMinimumHeight(), 704);
    EXPECT_EQ (limits->getMaximumWidth(), 7296);
    EXPECT_EQ (limits->getMaximumHeight(), 2112);

    editor->setBoundsConstrained ({0, 0, 9000, 3000});
    EXPECT_EQ (editor->getWidth(), 7296);
    EXPECT_EQ (editor->getHeight(), 2112);

    // Painted headless: an opaque dark surface.
    juce::Image image (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (image);
    editor->paint (g);
    EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 255);

    created.reset();
    EXPECT_EQ (instance->getActiveEditor(), nullptr);
}

TEST (PluginEditor, PointsTheShaderCacheAtTheUserRootAndHoldsTheBuiltInLook)
{
    klom_test::InstanceRoots roots;
    vq_touchfield::aldetail::setShaderCacheFolder ({});
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);

    std::unique_ptr<juce::AudioProcessorEditor> created (instance->createEditorIfNeeded());
    auto* editor = dynamic_cast<PluginEditor*> (created.get());
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (vq_touchfield::aldetail::shaderCacheFolder(), roots.userRoot().getChildFile ("Shader Cache"));
    EXPECT_FALSE (roots.userRoot().getChildFile ("Shader Cache").exists());
    EXPECT_EQ (editor->look, vq_touchfield::gl::PadLightingParams::fromJson());

    created.reset();
    vq_touchfield::aldetail::setShaderCacheFolder ({});
}
