/*
 * Writes an instrument of the session to its library file and tells whether it has changed since.
 * persistKitsToLibrary picks the target, asking userLibraryFileFor when the instrument has no user
 * file yet, and exportInstrumentTree builds the tree and writes it. A successful export then
 * records the instrument as saved, drops the cached library listing and calls the change callback,
 * in that order. hasInstrumentDrifted compares the live instrument with the text recorded at that
 * point.
 */
#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/InstrumentSave.h"
#include "plugin/model/kit/InstrumentChokes.h"
#include "plugin/model/kit/InstrumentModel.h"
#include "plugin/model/kit/KitSnapshot.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "vq_touchfield/IDs.h"

namespace
{
namespace TF = vq_touchfield::IDs;
namespace S = klom::SoundIDs;

// Must match the text addInstrumentFromFile puts in libraryOrigin. If the two differ, factory
// instruments are no longer recognised below.
const juce::String factoryOriginPrefix{"factory:"};

/** The current kit preset of every sound source of the tree becomes a fresh
    snapshot of its kit, keeping the preset's own properties and place. */
void refreshCurrentKitPresets (PluginProcessor& processor, juce::ValueTree tree)
{
    if (tree.hasType (TF::SOUND_SOURCE))
    {
        if (auto kits = tree.getChildWithName (klom::IDs::KITS); kits.isValid())
        {
            const auto current = kits[klom::IDs::current].toString();

            for (int i = 0; i < kits.getNumChildren(); ++i)
            {
                const auto old = kits.getChild (i);

                if (!old.hasType (klom::IDs::KIT_PRESET) || old[klom::IDs::name].toString() != current)
                    continue;

                auto fresh = processor.writeInstrumentKits (tree, current);
                auto replacement = fresh.createCopy();
                // Replaces all properties of the snapshot with those of the old preset, so only
                // the snapshot's children are new.
                replacement.copyPropertiesFrom (old, nullptr);
                // Removing first and inserting at the same index keeps the order: a preset at
                // index 1 of three is replaced at index 1. The loop then ends, so a later preset
                // of the same name stays as it is.
                kits.removeChild (i, nullptr);
                kits.addChild (replacement, i, nullptr);
                break;
            }
        }
    }

    for (auto child : tree)
        refreshCurrentKitPresets (processor, child);
}
} // namespace

juce::ValueTree PluginProcessor::ownSoundSource (const juce::String& id) const
{
    juce::ValueTree found;

    forEachSoundSourceNode (
        [&] (const juce::ValueTree& node)
        {
            // The walk cannot be stopped early, so this check keeps the first match when several
            // nodes carry the id.
            if (!found.isValid() && node[TF::id].toString() == id)
                found = node;
        });

    return found;
}

juce::ValueTree PluginProcessor::writeInstrumentKits (const juce::ValueTree& soundSource, const juce::String& name)
{
    return klom::kits::snapshotKit (soundSource, name);
}

bool PluginProcessor::exportInstrumentTree (const juce::String& id, const juce::File& file)
{
    const auto group = klom::groupOfInstrument (ownPluginNode(), id);

    if (!group.isValid())
        return false;

    auto tree = klom::instrument_placement::makeInstrumentTree (group);
    klom::stripInstrumentLinks (tree);
    refreshCurrentKitPresets (*this, tree);

    klom::instrument_save::SamplePathMap paths;
    // Runs before the tree is turned into XML, so whatever it changes in the tree reaches the
    // file.
    klom::instrument_save::copySamplesIntoLibrary (tree, {}, klom::importedSamplesFolder(),
                                                   klom::factorySamplesFolder(), klom::sessionSamplesFolder(), paths);

    // Writes UTF-8 without a byte order mark and with CRLF line ends. A failed write returns
    // before the instrument is marked saved, so it is still compared with its earlier saved text.
    if (file == juce::File() || file.isDirectory() || !file.replaceWithText (tree.toXmlString(), false, false, "\r\n"))
        return false;

    markInstrumentSaved (id);

    {
        // The block ends before the callback, because a callback that lists the library takes this
        // same lock.
        const std::lock_guard lock (instrumentLibraryLock);
        instrumentLibraryCacheValid = false;
    }

    if (onInstrumentLibraryChanged)
        onInstrumentLibraryChanged();

    return true;
}

// Takes instrumentLibraryLock itself, so a caller must not already hold it.
bool PluginProcessor::isFactoryInstrumentName (const juce::String& name)
{
    const std::lock_guard lock (instrumentLibraryLock);
    const auto entries = klom::instrument_file::scanFolder (klom::factoryInstrumentsFolder(), instrumentFileCache);
    return std::any_of (entries.begin(), entries.end(), [&] (const auto& entry) { return entry.name == name; });
}

// May rename the instrument as a side effect. An unknown id gives an empty file.
juce::File PluginProcessor::userLibraryFileFor (const juce::String& id)
{
    auto source = ownSoundSource (id);

    if (!source.isValid())
        return {};

    auto name = source[klom::IDs::name].toString();

    if (name.isEmpty())
        name = id;

    // A new name is needed only while the instrument still bears a factory name and no user file
    // has it. An instrument already renamed, or one with an existing user file, keeps its name.
    if (source[klom::IDs::libraryOrigin].toString().startsWith (factoryOriginPrefix) &&
        !klom::userInstrumentFile (name).exists() && isFactoryInstrumentName (name))
    {
        const auto taken = [this] (const juce::String& candidate)
        { return klom::userInstrumentFile (candidate).exists() || isFactoryInstrumentName (candidate); };

        auto copyName = name + " mod";

        // "Kick" becomes "Kick mod"; if a user or factory instrument has that name, "Kick mod 2"
        // is tried, then "Kick mod 3".
        for (int n = 2; taken (copyName); ++n)
            copyName = name + " mod " + juce::String (n);

        {
            const ScopedSessionEdit scope (*this);
            source.setProperty (klom::IDs::name, copyName, nullptr);
        }

        if (userMessageHook)
            userMessageHook ("Saved as \"" + copyName + "\" in your instruments. The factory \"" + name +
                             "\" is untouched.");

        name = copyName;
    }

    return klom::userInstrumentFile (name);
}

void PluginProcessor::persistKitsToLibrary (const juce::String& id)
{
    // Only instruments that were read from a file or exported before have a saved text; others are
    // left alone.
    if (savedInstrumentTexts.count (id) == 0)
        return;

    const auto source = ownSoundSource (id);

    if (!source.isValid())
        return;

    auto name = source[klom::IDs::name].toString();

    if (name.isEmpty())
        name = id;

    const auto file = klom::userInstrumentFile (name);
    const bool fromFactory = source[klom::IDs::libraryOrigin].toString().startsWith (factoryOriginPrefix);

    // A user instrument whose file is gone is not written again, whereas a factory one goes on to
    // get a user copy.
    if (!file.existsAsFile() && !fromFactory)
        return;

    // An existing user file is overwritten directly, so the possible rename happens only on the
    // first save of a factory instrument.
    const auto target = file.existsAsFile() ? file : userLibraryFileFor (id);

    if (target == juce::File())
        return;

    target.getParentDirectory().createDirectory();
    exportInstrumentTree (id, target);
}

bool PluginProcessor::hasInstrumentDrifted (const juce::String& id) const
{
    const auto saved = savedInstrumentTexts.find (id);

    if (saved == savedInstrumentTexts.end())
        return false;

    const auto source = ownSoundSource (id);

    if (!source.isValid())
        return false;

    // The node two levels above the sound source is the one markInstrumentSaved fingerprints too;
    // taking another node here would make unchanged instruments read as drifted.
    return klom::instrumentFingerprint (source.getParent().getParent()) != saved->second;
}

juce::var PluginProcessor::instrumentOutputBus (const juce::String& id) const
{
    const auto source = ownSoundSource (id);

    // Bus 0 stands for no stored value, the same default setInstrumentOutputBus compares with.
    if (!source.isValid() || !source.hasProperty (klom::IDs::outputBus))
        return 0;

    return source[klom::IDs::outputBus];
}
