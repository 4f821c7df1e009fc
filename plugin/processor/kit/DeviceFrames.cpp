/*
 * Keeps a viewport frame in the session map for each connected device, sized to surround the pads
 * in that device's aspect ratio. Peers are collected as rows, turned into devices, and fitted
 * against the bounds of the pads; updateDeviceViewport then writes each result into the tree. The
 * "auto" property on a frame ties the steps together: it marks the frames that fitting may change,
 * and a frame without it is left alone. The tree writes pass no undo manager, so they are not undo
 * steps.
 */
#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/placement/InstrumentPlacement.h"
#include "plugin/model/placement/PlayfieldGrid.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"

#include <cmath>

namespace
{
namespace TF = vq_touchfield::IDs;
using Vec2 = klom::instrument_file::Vec2;

const juce::Identifier autoFrame{"auto"};

// Compares parsed Uuids rather than strings, so the way the id was written, with or without
// dashes, makes no difference. An invalid tree means the device has no frame yet.
juce::ValueTree frameOf (const juce::ValueTree& viewports, const juce::Uuid& uuid)
{
    for (const auto& child : viewports)
        if (child.hasType (TF::VIEWPORT) && juce::Uuid (child[TF::peerUuid].toString()) == uuid)
            return child;

    return {};
}

// 0 stands for an unknown aspect, and fitDeviceFrames tests for it; 1200 by 800 gives 1.5.
float aspectOf (int width, int height) { return width > 0 && height > 0 ? (float)width / (float)height : 0.0f; }
} // namespace

juce::Rectangle<float> PluginProcessor::mapPadsBounds() const
{
    std::optional<juce::Rectangle<float>> box;

    // Descends only into plugins and groups, so pads at any depth of those count, whichever plugin
    // they belong to. It is a std::function because the lambda has to call itself.
    std::function<void (const juce::ValueTree&)> visit = [&] (const juce::ValueTree& node)
    {
        for (const auto& child : node)
        {
            if (child.hasType (TF::PAD))
                klom::instrument_placement::unitePadBoxes (
                    box, {(float)child.getProperty (TF::x, 0.0), (float)child.getProperty (TF::y, 0.0),
                          (float)child.getProperty (TF::width, 0.1), (float)child.getProperty (TF::height, 0.1)});
            else if (child.hasType (TF::PLUGIN) || child.hasType (TF::GROUP))
                visit (child);
        }
    };

    visit (sessionMap.getChildWithName (TF::TOUCHFIELD));

    // A map without pads, or with a box that has no area, yields the unit square, so callers
    // always get a rectangle with a positive size.
    if (!box.has_value() || box->getWidth() <= 0.0f || box->getHeight() <= 0.0f)
        return {0.0f, 0.0f, 1.0f, 1.0f};

    return *box;
}

std::vector<PluginProcessor::DeviceInfo> PluginProcessor::connectedDevices() const
{
    std::vector<DevicePeerRow> rows;

    for (const auto& [uuid, definition] : getPeerDefinitions())
        rows.push_back (
            {uuid, definition.name, getPeerContextForUuid (uuid), getActivePathName (uuid), getKnownPaths (uuid)});

    return devicesFromPeers (rows);
}

std::vector<PluginProcessor::DeviceInfo>
PluginProcessor::devicesFromPeers (const std::vector<DevicePeerRow>& peers) const
{
    std::vector<DeviceInfo> devices;

    for (const auto& peer : peers)
    {
        // A peer whose name matches is a device itself. Any other peer is treated as a relay and
        // contributes the external devices stored under its uuid.
        if (peer.name.containsIgnoreCase ("Padwright"))
        {
            DeviceInfo info;
            info.uuid = peer.uuid;
            info.name = peer.context.computerName.isNotEmpty() ? peer.context.computerName : peer.name;
            info.aspect = aspectOf (peer.context.width, peer.context.height);
            // Reached directly: `via` names only a relaying peer.
            info.connected = true;
            // Only the path in use decides: a known USB path does not count while the active path
            // is another host.
            info.overUsb = std::any_of (peer.knownPaths.begin(), peer.knownPaths.end(),
                                        [&] (const vq_networking::PeerPath& path)
                                        { return path.host == peer.activePath && (path.usb || path.viaUsb); });
            devices.push_back (info);
            continue;
        }

        auto label = peer.name;

        if (peer.context.computerName.isNotEmpty())
            label << " on " << peer.context.computerName;

        // Read where they are, under the lock the peer's listener writes them
        // under: no copy of the list is needed.
        const juce::ScopedLock sl (externalDevicesLock);

        if (const auto found = externalDevices.find (peer.uuid); found != externalDevices.end())
            for (const auto& device : found->second)
                devices.push_back ({device.id, device.name.isNotEmpty() ? device.name : device.model, true, false,
                                    label, aspectOf (device.width, device.height)});
    }

    return devices;
}

void PluginProcessor::refreshDeviceFrames (bool force)
{
    // Tested here as well as in fitDeviceFrames, so that no device list is gathered before the
    // session is joined.
    if (!sessionJoined.load())
        return;

    fitDeviceFrames (force, connectedDevices());
}

void PluginProcessor::fitDeviceFrames (bool force, const std::vector<DeviceInfo>& devices)
{
    // With no device to fit, the pads' bounds (a walk of the whole map, every
    // second in every instance) would go unused.
    if (!sessionJoined.load() || devices.empty())
        return;

    const auto viewports = sessionMap.getChildWithName (TF::VIEWPORTS);
    const auto box = mapPadsBounds();

    const float gridStep = klom::playfield::gridStep.load();
    const float step = gridStep > 0.0f ? gridStep : 0.1f;
    // One grid step of margin on each side, hence two per axis.
    const Vec2 padded{box.getWidth() + 2.0f * step, box.getHeight() + 2.0f * step};
    // Rounds up to whole steps. The small subtraction absorbs float noise: a quotient of 12.00001
    // gives 12 steps, not 13.
    const Vec2 snapped{std::ceil (padded.x / step - 0.0001f) * step, std::ceil (padded.y / step - 0.0001f) * step};
    const Vec2 centre{box.getX() + box.getWidth() / 2.0f, box.getY() + box.getHeight() / 2.0f};

    for (const auto& device : devices)
    {
        const float aspect = device.aspect > 0.0f ? device.aspect : 0.5f;

        if (const auto frame = frameOf (viewports, device.uuid); frame.isValid())
        {
            // A frame set by hand follows only the user.
            if (!(bool)frame.getProperty (autoFrame, false))
                continue;

            // Without force, an automatic frame is refitted only when the device's known aspect is
            // more than 0.01 away from the frame's, as after a rotation from 1.5 to 0.67. Moved
            // pads alone do not trigger it.
            if (!force)
            {
                const float width = (float)frame.getProperty (TF::width, 1.0);
                const float height = (float)frame.getProperty (TF::height, 1.0);
                const float ratio = height > 0.0f ? width / height : 0.0f;

                if (!(device.aspect > 0.0f && std::abs (ratio - device.aspect) > 0.01f))
                    continue;
            }
        }

        const float a = juce::jmax (aspect, 0.1f);
        // The axis that needs more room sets the size and the other follows from the aspect. Pads
        // of 1.0 by 0.5 with step 0.1 give 1.2 by 0.7 padded: aspect 2 needs only 0.6 of height
        // for that width, so the height rules and the frame is 1.4 by 0.7; aspect 1.5 needs 0.8,
        // so the width rules and it is 1.2 by 0.8.
        const Vec2 size = padded.x / a < padded.y ? Vec2{a * snapped.y, snapped.y} : Vec2{snapped.x, snapped.x / a};
        const Vec2 position{centre.x - size.x / 2.0f, centre.y - size.y / 2.0f};

        updateDeviceViewport (device, device.name.isNotEmpty() ? device.name : juce::String ("Device"), true, position,
                              size);
    }
}

void PluginProcessor::updateDeviceViewport (const DeviceInfo& device, const juce::String& name, bool isAuto,
                                            Vec2 position, Vec2 size)
{
    auto viewports = sessionMap.getChildWithName (TF::VIEWPORTS);

    if (!viewports.isValid())
    {
        juce::ValueTree created (TF::VIEWPORTS);
        // Canonicalised while still outside the session map, so listeners on the map see one added
        // child and not these separate changes.
        vq_touchfield::canonicalise (created, nullptr);
        sessionMap.addChild (created, vq_touchfield::canonicalInsertionIndex (sessionMap, created), nullptr);
        viewports = sessionMap.getChildWithName (TF::VIEWPORTS);
    }

    auto frame = frameOf (viewports, device.uuid);

    if (!frame.isValid())
    {
        // The uuid is written at creation because frameOf finds the frame by it on later calls.
        juce::ValueTree created (TF::VIEWPORT, {{TF::peerUuid, device.uuid.toDashedString()}});
        vq_touchfield::canonicalise (created, nullptr);
        viewports.addChild (created, vq_touchfield::canonicalInsertionIndex (viewports, created), nullptr);
        // ValueTree copies share one node, so the writes below reach the child just added.
        frame = created;
    }

    frame.setProperty (TF::x, position.x, nullptr);
    frame.setProperty (TF::y, position.y, nullptr);
    frame.setProperty (TF::width, size.x, nullptr);
    frame.setProperty (TF::height, size.y, nullptr);

    if (name.isNotEmpty())
        frame.setProperty (TF::name, name, nullptr);

    // Removing the mark hands the frame to the user: fitDeviceFrames then skips it, even when
    // forced.
    if (isAuto)
        frame.setProperty (autoFrame, true, nullptr);
    else
        frame.removeProperty (autoFrame, nullptr);
}
