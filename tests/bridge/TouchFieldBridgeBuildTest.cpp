// The bridge's build of the touch field: no frame timer, no renderer, no look;
// it still loads the map and routes finger contacts.

#include "vq_touchfield/view/ViewSession.h"

#include "vq_touchfield/view/TouchField.h"

#include <gtest/gtest.h>

#include <type_traits>

static_assert (VQ_BRIDGE_BUILD, "the bridge's tests build against the bridge's touch field");
static_assert (!std::is_base_of_v<juce::Timer, vq_touchfield::TouchField>);

TEST (BridgeTouchField, LoadsTheMapAndRoutesTouchesWithoutARenderer)
{
    namespace IDs = vq_touchfield::IDs;
    vq_test::ViewSession session;
    session.addOwnPlugin (0, {vq_test::widgetElement (IDs::PAD, 1, {0.0f, 0.0f, 0.5f, 1.0f}),
                              vq_test::widgetElement (IDs::PAD, 2, {0.5f, 0.0f, 0.5f, 1.0f})});
    auto log = std::make_shared<juce::StringArray>();
    vq_touchfield::TouchField field (
        session, [log] (vq_touchfield::SystemicProcessor& p, const juce::ValueTree& e, int pluginId, int widgetId)
        { return std::make_unique<vq_test::RecordingWidget> (p, e, pluginId, widgetId, log); });

    field.squarePads = true;
    field.setSize (200, 100);
    field.setMapView (2, {0.0f, 0.0f, 1.0f, 1.0f});
    ASSERT_EQ (field.getStageWidgets().size(), 2u);

    field.touchDown (4, {50.0f, 50.0f}, 0.7f, juce::Time::getCurrentTime());
    field.touchMove (4, {150.0f, 50.0f}, 0.7f, juce::Time::getCurrentTime());
    field.touchUp (4, {150.0f, 50.0f}, juce::Time::getCurrentTime());
    // Leaving one pad where the next begins: at equal points the enter comes first.
    EXPECT_EQ (*log, juce::StringArray ({"1 down 4 50,50", "2 enter 4 100,50 left", "1 up 4 100,50", "2 up 4 150,50"}));
    EXPECT_EQ (field.copyRenderWidgets().size(), 2u);
}
