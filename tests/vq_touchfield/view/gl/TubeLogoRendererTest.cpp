/*
 * Renders a whole touch field through its real renderer, once with the logo unplaced and once
 * placed, and compares the pictures. The field holds a single pad whose render record is fixed, so
 * the expected colours are known. The logo lives in a LogoStage that the field only points to, and
 * the renderer finds it through the field. Each frame creates the renderer's GL state, draws,
 * reads back and closes again, in that order and in one call to run.
 */
#include "GLTestContext.h"
#include "vq_touchfield/view/ViewSession.h"

#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"
#include "vq_touchfield/view/gl/LogoStage.h"
#include "vq_touchfield/view/gl/TubeLogoMesh.h"

#include <gtest/gtest.h>

using vq_touchfield::PadRenderState;
using vq_touchfield::TouchField;
namespace IDs = vq_touchfield::IDs;
using namespace juce::gl;

namespace
{
/** A pad whose render record is fixed by the test. */
class FixedPad : public vq_test::RecordingWidget
{
public:
    FixedPad (vq_touchfield::SystemicProcessor& p, const juce::ValueTree& e, int plugin, int widget,
              PadRenderState recordToUse)
        : RecordingWidget (p, e, plugin, widget, std::make_shared<juce::StringArray>())
        , record (recordToUse)
    {
    }

    // Hands over the stored record in place of one worked out from the widget's state, so the pad
    // looks the same in every frame.
    void publishRenderState() override { setRenderRecord (record); }

    PadRenderState record;
};

constexpr int width = 200, height = 100;

/** Field pixel (x, y), y down, of an RGBA8 read-back. */
std::array<int, 3> at (const std::vector<juce::uint8>& rgba, int x, int y)
{
    // glReadPixels returns the bottom row first, so y is flipped: (50, 50) lies in row 49, at byte
    // (49 x 200 + 50) x 4 = 39400.
    const auto i = (size_t)(((height - 1 - y) * width + x) * 4);
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}
} // namespace

TEST (TubeLogoRenderer, TheFieldsRendererCompositesThroughTheLogo)
{
    vq_test::ViewSession session;
    session.addOwnPlugin (0, {vq_test::widgetElement (IDs::PAD, 1, {0.0f, 0.0f, 0.5f, 1.0f})});

    // The bounds hold pixel (50, 50) well inside the border and end before (150, 50), so these two
    // points show the pure fill and the empty ground.
    PadRenderState pad;
    pad.visible = true;
    pad.bounds = {10.0f, 10.0f, 80.0f, 80.0f};
    pad.fillColour = 0xffff0000;
    pad.strokeColour = 0xff00ff00;
    pad.borderWidth = 6.0f;

    TouchField field (session,
                      [pad] (vq_touchfield::SystemicProcessor& p, const juce::ValueTree& e, int plugin,
                             int widget) -> std::unique_ptr<vq_touchfield::WidgetComponent>
                      { return std::make_unique<FixedPad> (p, e, plugin, widget, pad); });
    field.setSize (width, height);
    // Without the pad in the field's list the colour checks further down would say nothing about
    // the logo, so the test stops here.
    ASSERT_EQ (field.copyRenderWidgets().size(), 1u);

    vq_touchfield::GLTouchFieldRenderer renderer (field);
    vq_touchfield::gl::PadLightingSettings look;
    // Depth and the clock's sun are switched off so that the unplaced frame can be compared with
    // exact colours.
    look.neonDepth = 0.0f;
    look.alSunFromClock = 0;
    renderer.setLook (look, true);

    vq_touchfield::LogoStage stage;
    const auto word = vq_touchfield::tubelogo::buildTubeWord ({"M 20 8 L 20 224", "M 60 8 L 140 224"});
    stage.logo.setMesh (word.mesh, word.centre, word.width, word.height);
    field.setGLStage (&stage);

    vq_test::GLTestContext gl;
    // Returns one finished frame as bytes. Since the renderer is opened and closed every time, the
    // second frame also shows that everything can be built again.
    const auto frame = [&]
    {
        std::vector<juce::uint8> rgba ((size_t)(width * height * 4), 0);
        const auto ran = gl.run (
            [&] (juce::OpenGLContext&)
            {
                GLuint texture = 0, framebuffer = 0;
                glGenTextures (1, &texture);
                glBindTexture (GL_TEXTURE_2D, texture);
                glTexImage2D (GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
                glGenFramebuffers (1, &framebuffer);
                // Bound before rendering so that the field's output lands in this texture.
                glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
                glFramebufferTexture2D (GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
                glViewport (0, 0, width, height);

                renderer.newOpenGLContextCreated();
                renderer.renderOpenGL();

                // Bound again because rendering may leave another framebuffer bound, and the read
                // takes whichever is current.
                glBindFramebuffer (GL_FRAMEBUFFER, framebuffer);
                glPixelStorei (GL_PACK_ALIGNMENT, 1);
                glReadPixels (0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
                renderer.openGLContextClosing();

                glBindFramebuffer (GL_FRAMEBUFFER, 0);
                glDeleteFramebuffers (1, &framebuffer);
                glDeleteTextures (1, &texture);
            });
        EXPECT_TRUE (ran);
        return rgba;
    };

    // Scale 0: the field's own picture, unturned.
    const auto flat = frame();
    EXPECT_EQ (at (flat, 50, 50), (std::array<int, 3>{255, 0, 0})) << "the pad's fill";
    EXPECT_EQ (at (flat, 150, 50), (std::array<int, 3>{0, 0, 0})) << "the ground";
    EXPECT_FALSE (stage.logo.isBroken());

    // Placed: the tubes in front of the turned plane change the picture.
    stage.logo.setPlacement ({100.0f, 50.0f}, 60.0f);
    const auto turned = frame();
    EXPECT_FALSE (stage.logo.isBroken()) << "the programs built with the renderer's context current";
    EXPECT_NE (turned, flat);

    // The stage was declared after the field and is destroyed first, so the field's pointer is
    // taken away before it would dangle.
    field.setGLStage (nullptr);
}
