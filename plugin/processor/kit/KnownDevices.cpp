// The phones and tablets this instance has met, remembered with the saved
// state, and the editor's small questions about the model.

#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/SamplePaths.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

namespace
{
namespace TF = vq_touchfield::IDs;

// Returns a handle to the stored child itself, not a copy, so properties set on the result change
// the remembered list. With no match the result is an invalid tree, which callers test or pass on.
juce::ValueTree knownDeviceNode (const juce::ValueTree& devices, const juce::String& uuidText)
{
    for (const auto& child : devices)
        if (child.hasType (klom::IDs::KNOWN_DEVICE) && child[klom::IDs::peerUuid].toString() == uuidText)
            return child;

    return {};
}
} // namespace

std::vector<PluginProcessor::DeviceInfo> PluginProcessor::rememberKnownDevice()
{
    // Fetched before the lock is taken, so connectedDevices() does not run while knownDevicesLock
    // is held.
    const auto devices = connectedDevices();
    const juce::ScopedLock sl (knownDevicesLock);

    for (const auto& device : devices)
    {
        const auto text = device.uuid.toDashedString();
        auto node = knownDeviceNode (knownDevices, text);

        // The dashed uuid is the key. A device met before is updated in place, and a new one goes
        // to the end of the list, so no uuid is added twice.
        if (!node.isValid())
        {
            node = juce::ValueTree (klom::IDs::KNOWN_DEVICE);
            node.setProperty (klom::IDs::peerUuid, text, nullptr);
            knownDevices.appendChild (node, nullptr);
        }

        // A device that reports no name keeps the one remembered from earlier.
        if (device.name.isNotEmpty())
            node.setProperty (TF::name, device.name, nullptr);

        // The live path is the one to remember: a device that now comes
        // directly no longer names its old relay.
        if (device.via.isNotEmpty())
            node.setProperty (klom::IDs::via, device.via, nullptr);
        else
            node.removeProperty (klom::IDs::via, nullptr);
    }

    std::vector<DeviceInfo> result;

    for (const auto& node : knownDevices)
    {
        if (!node.hasType (klom::IDs::KNOWN_DEVICE))
            continue;

        // Starts from the remembered values, so a device that is away still appears, with its last
        // name and path.
        DeviceInfo info;
        info.uuid = juce::Uuid (node[klom::IDs::peerUuid].toString());
        info.name = node[TF::name].toString();
        info.via = node[klom::IDs::via].toString();

        for (const auto& device : devices)
        {
            if (device.uuid != info.uuid)
                continue;

            // For a connected device the live path replaces the stored one, even when it is empty.
            info.connected = true;
            info.overUsb = device.overUsb;
            info.via = device.via;
        }

        result.push_back (info);
    }

    return result;
}

void PluginProcessor::forgetKnownDevice (const juce::Uuid& uuid)
{
    const juce::ScopedLock sl (knownDevicesLock);
    // An unknown uuid gives an invalid node, and removing that changes nothing. A device that is
    // still connected is added again by the next rememberKnownDevice().
    knownDevices.removeChild (knownDeviceNode (knownDevices, uuid.toDashedString()), nullptr);
}

// The caller keeps countLastSeen between calls. Several notes played between two calls yield one
// answer, for the latest of them.
std::optional<int> PluginProcessor::lastPlayedPad (int& countLastSeen)
{
    // The tap writes the word before the count: read in the other order.
    const int count = midiTap.noteOnCount.load();

    if (count == countLastSeen)
        return std::nullopt;

    // Recorded before the checks below, so a note they reject is not examined again on the next
    // call.
    countLastSeen = count;
    const int word = midiTap.lastNoteOnWord.load();
    const auto plugin = ownPluginNode();

    if (word < 0 || !plugin.isValid())
        return std::nullopt;

    // The word packs two numbers: the part above 256 must equal pluginId + 1, and the remainder is
    // the note. With pluginId 2 and note 60 the word is 3 * 256 + 60 = 828, which splits back into
    // 3 and 60.
    if (word / 256 != (int)plugin.getProperty (TF::pluginId, -1) + 1)
        return std::nullopt;

    if (const auto found = widgetOfNote.find (word % 256); found != widgetOfNote.end())
        return found->second;

    return std::nullopt;
}

juce::File PluginProcessor::sampleFileOf (const juce::String& storedPath)
{
    const auto file = klom::resolveSamplePath (storedPath, {});

    if (!storedPath.startsWith ("EMBEDDED/") || file.existsAsFile())
        return file;

    // Embedded in the saved state, and its file has gone: write it back.
    const juce::ValueTree sound (TF::SOUND, {{TF::samplePath, storedPath}});
    klom::embedded_samples::restoreMissing (sound, embeddedSamples,
                                            klom::userDataFolder().getChildFile ("Session Samples"));
    return file;
}

int PluginProcessor::instrumentQuantizeGrid (const juce::String& instrumentId) const
{
    const auto group = klom::groupOfInstrument (ownPluginNode(), instrumentId);
    const auto soundSource = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE);

    // An unknown instrument ends here as well: the invalid tree has no properties, so the answer
    // is -1, just as for an instrument with no grid stored.
    if (soundSource.hasProperty (klom::IDs::quantizeGrid))
        return (int)soundSource[klom::IDs::quantizeGrid];

    return -1;
}
