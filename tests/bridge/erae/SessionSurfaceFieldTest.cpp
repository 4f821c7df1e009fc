// A surface played into a real touch field of the bridge's session: fingers
// reach the pads under them, its viewport frames the map, and what the field
// shows is what the surface is sent.

#include "bridge/erae/SessionSurfaceField.h"
#include "bridge/erae/EraeTouchFields.h"

#include "bridge/erae/FakeErae.h"
#include "vq_touchfield/view/Pad.h"
#include "vq_touchfield/view/ViewSession.h"

#include <gtest/gtest.h>

using namespace EraeConnect;
using namespace vq_test;
namespace IDs = vq_touchfield::IDs;

namespace
{
/** A recording widget painted in one colour: pad 1 red, pad 2 green. */
class PaintedWidget : public RecordingWidget
{
public:
    using RecordingWidget::RecordingWidget;

    // Both colours use only the channel values 0 and 255, and lime is pure 00ff00, so a pixel can
    // be compared exactly with what was painted.
    void paint (juce::Graphics& g) override { g.fillAll (widgetId == 1 ? juce::Colours::red : juce::Colours::lime); }
};

/** The bridge's session as the surfaces see it, its fields with painted widgets. */
class PaintedSession : public SurfaceSession
{
public:
    PaintedSession (vq_touchfield::SystemicProcessor& s, std::shared_ptr<juce::StringArray> logToUse)
        : session (s)
        , log (std::move (logToUse))
    {
    }

    // The lambda holds its own copy of the shared pointer, so the log lives as long as a field can
    // still make widgets.
    std::unique_ptr<SurfaceField> makeField() override
    {
        return std::make_unique<SessionSurfaceField> (
            session, [log = log] (vq_touchfield::SystemicProcessor& p, const juce::ValueTree& e, int plugin, int widget)
            { return std::make_unique<PaintedWidget> (p, e, plugin, widget, log); });
    }

    juce::ValueTree getSessionMap() override { return session.getSessionMap(); }

private:
    vq_touchfield::SystemicProcessor& session;
    std::shared_ptr<juce::StringArray> log;
};

struct SessionBench
{
    // The order matters: the pads are there before a field is made, and the hook is set before
    // EraeTouchFields is built, because its constructor sends the message that gives the surface
    // its reply number.
    SessionBench()
    {
        session.addOwnPlugin (0, {widgetElement (IDs::PAD, 1, {0.0f, 0.0f, 0.5f, 1.0f}),
                                  widgetElement (IDs::PAD, 2, {0.5f, 0.0f, 0.5f, 1.0f})});
        ports.onSend = [this] (const juce::String& identifier, const juce::MidiMessage& message)
        { surface.heard (identifier, message); };
        fields = std::make_unique<EraeTouchFields> (surfaces, ports, "studio");
    }

    // fields is destroyed after this body has run, so what it sends on its way out no longer
    // reaches the surface.
    ~SessionBench() { ports.onSend = nullptr; }

    // Wait for fieldExists() first: before that one of the two pointers is null. The reference
    // cast throws if the field is of another type.
    vq_touchfield::TouchField& touchField()
    {
        return dynamic_cast<SessionSurfaceField&> (*fields->getField ("erae-a")->getField()).getTouchField();
    }

    // Two stages are checked: the surface is served at once, but its inner field is made only when
    // the zone has arrived.
    bool fieldExists()
    {
        const auto field = fields->getField ("erae-a");
        return field != nullptr && field->getField() != nullptr;
    }

    /** The pixel of the last frame at x, y counted from the top, as the surface shows it. */
    juce::Colour shownAt (int x, int y)
    {
        // Needs at least one frame. The copy keeps the pixels alive while p points into them.
        const auto frame = surface.frames().back();
        // Frame rows start at the bottom: y 12 of 24 is row 11, and with x 5 and width 42 the
        // pixel starts at byte (11 * 42 + 5) * 3 = 1401.
        const auto row = frame.height - 1 - y;
        const auto* p = frame.rgb.data() + (size_t)((row * frame.width + x) * 3);
        return juce::Colour (p[0], p[1], p[2]);
    }

    // Replaces whatever viewports there are by one for this surface, or by none when no area is
    // given.
    void setViewport (std::optional<juce::Rectangle<float>> area)
    {
        // Held until the function returns, so removing the old viewport and adding the new one
        // fall within one edit.
        const vq_touchfield::SystemicProcessor::ScopedSessionEdit edit (session);
        auto viewports = session.getSessionMap().getOrCreateChildWithName (IDs::VIEWPORTS, nullptr);
        viewports.removeAllChildren (nullptr);

        if (!area.has_value())
            return;

        juce::ValueTree viewport (IDs::VIEWPORT);
        viewport.setProperty (IDs::peerUuid, fields->getField ("erae-a")->id.toDashedString(), nullptr);
        viewport.setProperty (IDs::x, area->getX(), nullptr);
        viewport.setProperty (IDs::y, area->getY(), nullptr);
        viewport.setProperty (IDs::width, area->getWidth(), nullptr);
        viewport.setProperty (IDs::height, area->getHeight(), nullptr);
        viewports.appendChild (viewport, nullptr);
    }

    // Members are declared in the order they depend on each other and destroyed in reverse, so
    // fields goes first, while the session, ports and surface it uses still exist.
    ViewSession session;
    FakeMidiPorts ports;
    FakeEraeSurface surface{ports, "Erae Touch MIDI", "erae-a"};
    std::shared_ptr<juce::StringArray> log = std::make_shared<juce::StringArray>();
    PaintedSession surfaces{session, log};
    std::unique_ptr<EraeTouchFields> fields;
};
} // namespace

TEST (SessionSurfaceField, FingersPlayTheSessionsPadsAndTheFrameShowsTheField)
{
    SessionBench bench;
    ASSERT_TRUE (pumpUntil ([&] { return bench.fieldExists(); }));

    auto& field = bench.touchField();
    EXPECT_TRUE (field.squarePads);
    EXPECT_EQ (field.getBounds(), juce::Rectangle<int> (0, 0, 42, 24));
    EXPECT_EQ (field.getStageWidgets().size(), 2u);

    // The surface counts y from its lower edge.
    bench.surface.finger (0, 5, 10.0f, 20.0f);
    bench.surface.finger (1, 5, 30.0f, 20.0f);
    bench.surface.finger (2, 5, 30.0f, 20.0f);
    ASSERT_TRUE (pumpUntil ([&] { return bench.log->size() >= 4; }));
    // Surface y 20 becomes 24 - 20 = 4. The pads meet at 0.5 * 42 = 21, so the move from x 10 to
    // 30 crosses there: pad 2 is entered from its left side at 21,4 and pad 1 is released at the
    // same point. The final up goes to pad 2 alone.
    EXPECT_EQ (bench.log->joinIntoString (", "), "1 down 5 10,4, 2 enter 5 21,4 left, 1 up 5 21,4, 2 up 5 30,4");

    ASSERT_TRUE (pumpUntil ([&] { return bench.surface.frames().size() >= 2; }));
    // Column 5 lies left of the border at 21 and column 36 right of it.
    EXPECT_EQ (bench.shownAt (5, 12), juce::Colours::red);
    EXPECT_EQ (bench.shownAt (36, 12), juce::Colours::lime);
}

TEST (SessionSurfaceField, TheSurfacesViewportFramesThePartOfTheMapItPlays)
{
    SessionBench bench;
    ASSERT_TRUE (pumpUntil ([&] { return bench.fieldExists(); }));
    auto surfaceField = bench.fields->getField ("erae-a");
    // Draws one frame with the whole map first, so the viewport set below is a change to a field
    // already in use.
    surfaceField->drawFrame();
    auto& field = bench.touchField();

    // The right half only: pad 2 alone is built, stretched over the surface.
    bench.setViewport (juce::Rectangle<float> (0.5f, 0.0f, 0.5f, 1.0f));
    surfaceField->drawFrame();
    EXPECT_EQ (field.mapView, juce::Rectangle<float> (0.5f, 0.0f, 0.5f, 1.0f));
    // The fit mode goes with the viewport: 2 while one is set, and 0 again once it is gone.
    EXPECT_EQ (field.fitMode, 2);
    // The widgets are not rebuilt within drawFrame(), so the loop has to run before they can be
    // counted.
    ASSERT_TRUE (pumpUntil ([&] { return field.getStageWidgets().size() == 1; }));
    EXPECT_EQ (field.getStageWidgets()[0]->widgetId, 2);

    // shownAt() reads the last frame, so a new one is drawn now that the widgets have been
    // rebuilt.
    surfaceField->drawFrame();
    EXPECT_EQ (bench.shownAt (5, 12), juce::Colours::lime);

    // Column 5 of 42 now stands for map x 0.5 + 5 / 42 * 0.5, about 0.56, which is in pad 2. With
    // the whole map shown the same finger would hit pad 1.
    bench.surface.finger (0, 6, 5.0f, 20.0f);
    ASSERT_TRUE (pumpUntil ([&] { return bench.log->contains ("2 down 6 5,4"); }));

    // Without it the whole map again.
    bench.setViewport (std::nullopt);
    surfaceField->drawFrame();
    EXPECT_EQ (field.mapView, juce::Rectangle<float> (0.0f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ (field.fitMode, 0);
    // Pad 1 can come back only if the filter that left it out is lifted along with the view.
    EXPECT_FALSE (field.regionFilter.has_value());
    ASSERT_TRUE (pumpUntil ([&] { return field.getStageWidgets().size() == 2; }));
    surfaceField->drawFrame();
    EXPECT_EQ (bench.shownAt (5, 12), juce::Colours::red);
}

TEST (SessionSurfaceField, IsATouchFieldOfTheSessionWithSquarePadsAndTheSessionsOwnWidgets)
{
    ViewSession session;
    session.addOwnPlugin (0, {widgetElement (IDs::PAD, 1, {0.0f, 0.0f, 1.0f, 1.0f})});
    // No widget factory is given here, so the field makes the session's own widgets, which the
    // cast to Pad below confirms.
    SessionSurfaceField field (session);
    field.getComponent().setBounds (0, 0, 42, 24);

    // The component handed to the surface is the touch field itself, not a wrapper, so bounds set
    // on one are those of the other.
    EXPECT_EQ (&field.getComponent(), &field.getTouchField());
    EXPECT_TRUE (field.getTouchField().squarePads);
    ASSERT_EQ (field.getTouchField().getStageWidgets().size(), 1u);
    EXPECT_NE (dynamic_cast<vq_touchfield::Pad*> (field.getTouchField().getStageWidgets()[0]), nullptr);
}
