#include "plugin/editor/settings/SettingsRoom.h"
#include "plugin/editor/settings/LogoPlacement.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"

using klom::settings::LogoPlacement;
using klom::settings::placeLogo;

TEST (LogoPlacement, SixTenthsOfTheWordsFitAtTheAreasCentreAndNothingUnder120Pixels)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<float> area;
        bool showing;
        LogoPlacement expected;
    };

    // A word 2 units wide and 0.5 high.
    const Case cases[] = {
        {"width limits", {100.0f, 50.0f, 400.0f, 300.0f}, true, {{300.0f, 200.0f}, 0.6f * 200.0f}},
        {"height limits", {0.0f, 0.0f, 800.0f, 120.0f}, true, {{400.0f, 60.0f}, 0.6f * 240.0f}},
        {"hidden", {0.0f, 0.0f, 800.0f, 600.0f}, false, {}},
        {"119 wide", {0.0f, 0.0f, 119.0f, 400.0f}, true, {}},
        {"119 high", {0.0f, 0.0f, 400.0f, 119.0f}, true, {}},
        {"120 wide", {0.0f, 0.0f, 120.0f, 400.0f}, true, {{60.0f, 200.0f}, 0.6f * 60.0f}},
    };

    for (const auto& c : cases)
    {
        const auto placement = placeLogo (c.area, 2.0f, 0.5f, c.showing);
        EXPECT_EQ (placement.centre, c.expected.centre) << c.name;
        EXPECT_FLOAT_EQ (placement.scale, c.expected.scale) << c.name;
    }

    EXPECT_EQ (placeLogo ({0.0f, 0.0f, 400.0f, 400.0f}, 0.0f, 0.0f, true), LogoPlacement{}) << "no word";
}

TEST (SettingsRoom, ShowsTheWordAsTubeLettersInItsPreviewWhileOpen)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);

    {
        SettingsRoom room (*instance);
        EXPECT_EQ (room.preview.getGLStage(), &room.logoStage);

        const auto inputs = room.logoStage.logo.getInputs();
        ASSERT_NE (inputs.mesh, nullptr);
        EXPECT_EQ (inputs.mesh->groupLetters, (std::vector<int>{0, 1, 2, 3})) << "one dimming group per letter";
        EXPECT_FALSE (inputs.mesh->vertices.empty());
        EXPECT_FLOAT_EQ (inputs.params.pitchDeg, 12.5f);
        EXPECT_FLOAT_EQ (inputs.params.tubeGain, 1.55f);
        EXPECT_FLOAT_EQ (inputs.hoverLight.warmth, 0.5f);
        EXPECT_NEAR (inputs.wordHeight, 216.0f / 232.0f, 1e-4f) << "the letters' strokes from 8 to 224";
        EXPECT_GT (inputs.wordWidth, 2.0f * inputs.wordHeight);
        EXPECT_EQ (inputs.modelCentre, room.wordCentre);
        EXPECT_FLOAT_EQ (inputs.scale, 0.0f) << "hidden";

        juce::Component layer;
        layer.setBounds (0, 0, 1216, 704);
        layer.addChildComponent (room);
        EXPECT_EQ (room.getBounds(), layer.getLocalBounds()) << "the room covers its layer";

        room.setOpen (true);
        const auto area = room.preview.getLocalBounds().toFloat();
        ASSERT_GE (area.getWidth(), 120.0f);
        const auto open = room.logoStage.logo.getInputs();
        EXPECT_EQ (open.centre, area.getCentre());
        EXPECT_FLOAT_EQ (open.scale,
                         0.6f * juce::jmin (area.getWidth() / room.wordWidth, area.getHeight() / room.wordHeight));

        layer.setSize (1216, 100);
        EXPECT_FLOAT_EQ (room.logoStage.logo.getInputs().scale, 0.0f) << "under 120 px high";
        EXPECT_EQ (room.logoStage.logo.getInputs().centre, juce::Point<float>());

        layer.setSize (1216, 704);
        EXPECT_GT (room.logoStage.logo.getInputs().scale, 0.0f);

        room.setOpen (false);
        EXPECT_FLOAT_EQ (room.logoStage.logo.getInputs().scale, 0.0f) << "closed";
        layer.removeChildComponent (&room);
    }
}
