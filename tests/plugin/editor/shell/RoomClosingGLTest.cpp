// Closing a room with OpenGL on gives the playfield back, drawn by its
// renderer, on Mesa's software rasterizer. Runs on an X server of its own.

#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/settings/Settings.h"
#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"

#include <gtest/gtest.h>

#include "OwnDisplayRun.h"
#include "plugin/editor/InstanceEditorFixture.h"
#include "plugin/processor/InstanceRoots.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace
{
using namespace juce::gl;

/** The playfield's next frame as drawn: how many of its pixels are not black. */
class FrameReader
{
public:
    explicit FrameReader (vq_touchfield::TouchField& fieldToRead)
        : field (fieldToRead)
    {
    }

    /** Asks for a frame and pumps until it was read; -1 when none came. */
    int nextFramesLitPixels()
    {
        auto* renderer = field.getRenderer();

        if (renderer == nullptr)
            return -1;

        read = false;
        renderer->afterFrame = [this]
        {
            GLint viewport[4] = {};
            glGetIntegerv (GL_VIEWPORT, viewport);
            std::vector<juce::uint8> rgba ((size_t)(viewport[2] * viewport[3] * 4));
            glPixelStorei (GL_PACK_ALIGNMENT, 1);
            glReadPixels (0, 0, viewport[2], viewport[3], GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
            int count = 0;

            for (size_t i = 0; i + 3 < rgba.size(); i += 4)
                count += rgba[i] + rgba[i + 1] + rgba[i + 2] > 24 ? 1 : 0;

            litPixels = count;
            read = true;
        };

        field.requestFrame();
        const auto came = vq_test::pumpUntil ([&] { return read.load(); }, 60000);
        renderer->afterFrame = nullptr;
        return came ? litPixels.load() : -1;
    }

private:
    vq_touchfield::TouchField& field;
    std::atomic<bool> read{false};
    std::atomic<int> litPixels{0};
};
} // namespace

TEST (RoomClosingGL, ClosingEachRoomReturnsToAPaintedPlayfield)
{
    if (vq_test::ranOnADisplayOfItsOwn())
        return;

    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
    Settings::load()->tree.setProperty ("enableOpenGL", true, nullptr);
    auto editor = klom_test::openEditor (*instance);
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);

    auto& main = editor->mainLayer.touchField;

    // The lit look is what is checked, even where the editor would choose the plain one.
    for (auto* field : {&main, &editor->settingsRoom.logoStage, &editor->presetRoom.screen.field})
        field->onRateUnusable = nullptr;

    ASSERT_TRUE (vq_test::pumpUntil (
        [&] { return main.getRenderer() != nullptr && main.getRenderer()->getFramesRendered() > 0; }, 120000));
    FrameReader reader (main);
    EXPECT_GT (reader.nextFramesLitPixels(), 100) << "the playfield before any room";

    struct Room
    {
        const char* name;
        std::function<void()> open, close;
        std::function<bool()> shown;
    };

    auto& settingsRoom = editor->settingsRoom;
    auto& presetRoom = editor->presetRoom;
    const Room rooms[] = {
        {"settings room", [&] { settingsRoom.refreshUpdates (0); }, [&] { settingsRoom.close(); },
         [&] { return settingsRoom.isVisible(); }},
        {"preset room", [&] { presetRoom.open(); }, [&] { presetRoom.close(); },
         [&] { return presetRoom.isVisible(); }},
    };

    for (const auto& room : rooms)
    {
        room.open();
        EXPECT_TRUE (room.shown()) << room.name;
        EXPECT_FALSE (main.isGLChosen()) << room.name;

        // Its stage starts drawing: a frame of it may be in flight as it closes.
        vq_test::pumpUntil ([] { return false; }, 1500);
        room.close();

        ASSERT_TRUE (vq_test::pumpUntil ([&] { return !room.shown() && main.getRenderer() != nullptr; }, 60000))
            << room.name;
        EXPECT_GT (reader.nextFramesLitPixels(), 100) << room.name;
    }
}
