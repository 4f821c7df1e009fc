/*
 * Checks the frames that show on the map which part each connected device displays. The pads on
 * the map give a box, fitDeviceFrames pads and stretches it to the device's proportions, and the
 * result is stored as a child of VIEWPORTS under the device's uuid. The tests follow that path
 * from worked numbers, through the rules for when an existing frame is re-fitted or left alone, to
 * the device list built from network peers. Frames are written only once sessionJoined is set, so
 * each test sets it before it expects one.
 */
#include "plugin/model/placement/PlayfieldGrid.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

namespace
{
namespace TF = vq_touchfield::IDs;
using klom_test::InstanceRoots;

// Sets the process-wide grid step for one scope. The destructor puts back 0.025 and not the value
// it found, so two of these must not be nested.
struct GridStep
{
    explicit GridStep (float step) { klom::playfield::gridStep.store (step); }
    ~GridStep() { klom::playfield::gridStep.store (0.025f); }
};

// The parent is taken by value, but a ValueTree is a handle to shared data, so the pad lands in
// the caller's tree.
void addPad (juce::ValueTree parent, float x, float y, float w, float h)
{
    parent.appendChild (juce::ValueTree (TF::PAD, {{TF::x, x}, {TF::y, y}, {TF::width, w}, {TF::height, h}}), nullptr);
}

// Returns an invalid tree when the device has no frame. That also covers a map without VIEWPORTS,
// because an invalid tree has no children to loop over.
juce::ValueTree frameFor (PluginProcessor& processor, const juce::Uuid& uuid)
{
    for (const auto& frame : processor.getSessionMap().getChildWithName (TF::VIEWPORTS))
        if (juce::Uuid (frame[TF::peerUuid].toString()) == uuid)
            return frame;

    return {};
}

// The ASSERT leaves only this helper, not the calling test, which goes on after a failure.
void expectFrame (const juce::ValueTree& frame, float x, float y, float w, float h)
{
    ASSERT_TRUE (frame.isValid());
    EXPECT_NEAR ((float)frame[TF::x], x, 1e-5f);
    EXPECT_NEAR ((float)frame[TF::y], y, 1e-5f);
    EXPECT_NEAR ((float)frame[TF::width], w, 1e-5f);
    EXPECT_NEAR ((float)frame[TF::height], h, 1e-5f);
}
} // namespace

TEST (DeviceFrames, WorkedExamplesAndGridStep)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);
    processor->sessionJoined.store (true);

    struct Case
    {
        const char* label;
        juce::Rectangle<float> pads;
        float aspect, step, x, y, w, h;
    };

    // The box grows by one grid step on each side, then its shorter direction is stretched around
    // the centre until width / height is the aspect. Phone: 0.4 by 0.2 becomes 0.45 by 0.25, the
    // height must be 0.45 / 0.5 = 0.9, and around the centre 0.4 that starts at -0.05. Tall pads:
    // 0.15 by 0.85 widens to 0.85 * 1.5 = 1.275, and around 0.45 that starts at -0.1875. A frame
    // may thus reach outside 0..1.
    const Case cases[] = {
        {"phone, portrait", {0.2f, 0.3f, 0.4f, 0.2f}, 0.5f, 0.025f, 0.175f, -0.05f, 0.45f, 0.9f},
        {"tablet", {0.2f, 0.3f, 0.4f, 0.2f}, 1.5f, 0.025f, 0.175f, 0.25f, 0.45f, 0.3f},
        {"tall pads", {0.4f, 0.1f, 0.1f, 0.8f}, 1.5f, 0.025f, -0.1875f, 0.075f, 1.275f, 0.85f},
        // A step of 0 or less falls back to 0.1: padded 0.6 by 0.4, snapped alike.
        {"no grid step", {0.2f, 0.3f, 0.4f, 0.2f}, 1.5f, 0.0f, 0.1f, 0.2f, 0.6f, 0.4f},
        // No size reported: proportions 0.5.
        {"no aspect", {0.2f, 0.3f, 0.4f, 0.2f}, 0.0f, 0.025f, 0.175f, -0.05f, 0.45f, 0.9f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        GridStep step (c.step);
        auto& map = processor->getSessionMap();
        // Drops the pads and the frame of the previous case, which would otherwise enlarge the box
        // or stay as a second frame.
        map.removeAllChildren (nullptr);
        auto plugin = klom_test::ownPlugin (*processor);
        juce::ValueTree group (TF::GROUP);
        // Two pads spanning the case's box: one loose, one in an instrument.
        addPad (plugin, c.pads.getX(), c.pads.getY(), 0.05f, 0.05f);
        // This pad ends exactly at the right and bottom edge of the box, while the loose one
        // starts at its top left. If either kind of pad were skipped, the frame would come out
        // smaller than expected.
        addPad (group, c.pads.getRight() - 0.05f, c.pads.getBottom() - 0.05f, 0.05f, 0.05f);
        plugin.appendChild (group, nullptr);

        const juce::Uuid phone;
        processor->fitDeviceFrames (false, {{phone, "Phone", true, true, "wlan", c.aspect}});
        const auto frame = frameFor (*processor, phone);
        expectFrame (frame, c.x, c.y, c.w, c.h);
        EXPECT_EQ (frame[TF::name].toString(), "Phone");
        EXPECT_TRUE ((bool)frame["auto"]);
    }
}

TEST (DeviceFrames, AutomaticFramesFollowManualOnesStay)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);
    auto& map = processor->getSessionMap();
    map.removeAllChildren (nullptr);
    auto plugin = klom_test::ownPlugin (*processor);
    addPad (plugin, 0.2f, 0.3f, 0.4f, 0.2f);

    const juce::Uuid phone, other;
    // The empty name makes the frame fall back to "Device", checked below.
    const PluginProcessor::DeviceInfo device{phone, "", true, false, {}, 0.5f};

    // Not the bootstrapping instance: nothing is written.
    processor->fitDeviceFrames (true, {device});
    processor->refreshDeviceFrames (true);
    EXPECT_FALSE (map.getChildWithName (TF::VIEWPORTS).isValid());

    processor->sessionJoined.store (true);
    processor->fitDeviceFrames (false, {device});

    // The first frame creates VIEWPORTS in its canonical place beside TOUCHFIELD.
    const auto viewports = map.getChildWithName (TF::VIEWPORTS);
    ASSERT_TRUE (viewports.isValid());
    // The canonical index is the place where a child would be inserted, so it is worked out on a
    // copy from which VIEWPORTS has been taken out again.
    auto expected = map.createCopy();
    expected.removeChild (expected.getChildWithName (TF::VIEWPORTS), nullptr);
    juce::ValueTree probe (TF::VIEWPORTS);
    EXPECT_EQ (map.indexOf (viewports), vq_touchfield::canonicalInsertionIndex (expected, probe));
    auto frame = frameFor (*processor, phone);
    EXPECT_EQ (frame[TF::name].toString(), "Device");
    EXPECT_EQ (frame[TF::peerUuid].toString(), phone.toDashedString());

    // Ratio within 0.01 of the device's: the tick leaves it; beyond: re-fitted.
    frame.setProperty (TF::width, 0.455, nullptr);
    processor->fitDeviceFrames (false, {device});
    EXPECT_NEAR ((float)frame[TF::width], 0.455f, 1e-6f);
    frame.setProperty (TF::width, 0.5, nullptr);
    processor->fitDeviceFrames (false, {device});
    EXPECT_NEAR ((float)frame[TF::width], 0.45f, 1e-5f);

    // A device without a size is re-fitted only by force.
    frame.setProperty (TF::width, 0.7, nullptr);
    processor->fitDeviceFrames (false, {{phone, "", true, false, {}, 0.0f}});
    EXPECT_NEAR ((float)frame[TF::width], 0.7f, 1e-6f);
    // Without a size the forced fit uses the proportions 0.5, which leads to the same 0.45 as
    // before.
    processor->fitDeviceFrames (true, {{phone, "", true, false, {}, 0.0f}});
    EXPECT_NEAR ((float)frame[TF::width], 0.45f, 1e-5f);

    // Set by hand: never resized, even by force.
    processor->updateDeviceViewport (device, "Mine", false, {0.1f, 0.1f}, {0.3f, 0.3f});
    // The mark is removed, not set to false: its absence is what makes a frame a manual one.
    EXPECT_FALSE (frame.hasProperty ("auto"));
    // The phone now reports another name and ratio, and neither may reach its manual frame. The
    // second device is new and still gets a frame of its own in the same call.
    processor->fitDeviceFrames (true, {{phone, "X", true, false, {}, 2.0f}, {other, "Tab", true, false, {}, 1.0f}});
    expectFrame (frame, 0.1f, 0.1f, 0.3f, 0.3f);
    EXPECT_EQ (frame[TF::name].toString(), "Mine");
    EXPECT_EQ (viewports.getNumChildren(), 2);
}

TEST (DeviceFrames, DeviceListFromPeersAndBridges)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);
    processor->sessionJoined.store (true);

    const juce::Uuid app, bridge, plugin, surfaceA, surfaceB;
    vq_networking::PeerContext appContext;
    appContext.computerName = "Ana's phone";
    appContext.width = 1080;
    appContext.height = 2160;
    vq_networking::PeerContext bridgeContext;
    bridgeContext.computerName = "studio-mac";

    // Surfaces connected to another peer are stored under that peer's uuid. The second one has no
    // name, so its model stands in for it.
    vq_touchfield::ExternalDevicesMessage::Device first{surfaceA, "Left", "Erae", 300, 200};
    vq_touchfield::ExternalDevicesMessage::Device second{surfaceB, "", "Erae II", 200, 200};
    processor->externalDevices[bridge] = {first, second};
    processor->externalDevices[plugin] = {};

    vq_networking::PeerPath wifi;
    wifi.host = "198.18.0.2";
    vq_networking::PeerPath usb;
    usb.host = "10.0.0.2";
    usb.usb = true;

    // The bridge is represented by its two surfaces and gets no entry itself, and the peer with an
    // empty device list adds none, which leaves three. The phone's current host equals that of its
    // usb path, and this match is what sets overUsb.
    const auto devices = processor->devicesFromPeers ({
        {app, "padwright iOS", appContext, "10.0.0.2", {wifi, usb}},
        {bridge, "VANTORQUELL", bridgeContext, "", {}},
        {plugin, "KLOM", {}, "", {}},
    });

    ASSERT_EQ (devices.size(), 3u);
    EXPECT_EQ (devices[0].uuid, app);
    EXPECT_EQ (devices[0].name, "Ana's phone");
    // 1080 / 2160 = 0.5, from the size in the peer's context; the surfaces use their own, 300 /
    // 200 = 1.5.
    EXPECT_FLOAT_EQ (devices[0].aspect, 0.5f);
    EXPECT_TRUE (devices[0].overUsb);
    EXPECT_EQ (devices[0].via, "") << "reached directly: no relay";
    EXPECT_EQ (devices[1].uuid, surfaceA);
    EXPECT_EQ (devices[1].name, "Left");
    EXPECT_FLOAT_EQ (devices[1].aspect, 1.5f);
    EXPECT_EQ (devices[1].via, "VANTORQUELL on studio-mac");
    EXPECT_FALSE (devices[1].overUsb);
    EXPECT_EQ (devices[2].name, "Erae II");
    EXPECT_EQ (devices[2].via, "VANTORQUELL on studio-mac");

    // A path by that name without either kind flag is not direct; no context: the peer's name.
    const auto viaWifi = processor->devicesFromPeers ({{app, "Padwright", {}, "198.18.0.2", {wifi, usb}}});
    ASSERT_EQ (viaWifi.size(), 1u);
    EXPECT_FALSE (viaWifi[0].overUsb);
    EXPECT_EQ (viaWifi[0].name, "Padwright");
    // An aspect of 0 means that no size is known, the value for which fitDeviceFrames assumes 0.5.
    EXPECT_EQ (viaWifi[0].aspect, 0.0f);

    // Two surfaces of one bridge: two frames.
    processor->fitDeviceFrames (false, devices);
    EXPECT_EQ (processor->getSessionMap().getChildWithName (TF::VIEWPORTS).getNumChildren(), 3);
    EXPECT_TRUE (frameFor (*processor, surfaceB).isValid());
}
