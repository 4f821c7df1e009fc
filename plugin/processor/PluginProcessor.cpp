#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/processor/BuildRevision.h"
#include "plugin/processor/lifecycle/StaleFilePruning.h"
#include "plugin/processor/lifecycle/Translations.h"
#include "plugin/processor/settings/PluginVersion.h"
#include "plugin/processor/settings/Settings.h"
#include "vq_networking/diagnostics/Diagnostics.h"

namespace
{
using vq_networking::Diagnostics;

bool loggingOn() { return Diagnostics::isEnabled(); }

juce::String computerName()
{
    auto name = juce::SystemStats::getComputerName();

    if (name.endsWith (".local"))
        name = name.dropLastCharacters (6);

    return name;
}

juce::String hostDescription (const juce::PluginHostType& host)
{
    const juce::String description (host.getHostDescription());
    return description.isEmpty() ? juce::String ("Unknown") : description;
}

juce::String uuidHex (const juce::Uuid& uuid) { return uuid.toString(); }

juce::StringArray indexRoots()
{
    return {klom::factorySamplesFolder().getFullPathName(), klom::importedSamplesFolder().getFullPathName(),
            klom::userDataFolder().getChildFile ("Dice Picks").getFullPathName()};
}
} // namespace

//==============================================================================
PluginProcessor::BusesProperties PluginProcessor::makeBuses()
{
    return BusesProperties()
        .withOutput ("1-2", juce::AudioChannelSet::stereo(), true)
        .withOutput ("3-4", juce::AudioChannelSet::stereo(), false)
        .withOutput ("5-6", juce::AudioChannelSet::stereo(), false)
        .withOutput ("7-8", juce::AudioChannelSet::stereo(), false)
        .withOutput ("9-10", juce::AudioChannelSet::stereo(), false);
}

PluginProcessor::PluginProcessor (const BusesProperties& buses)
    : juce::AudioProcessor (buses)
    , PresetUiController (klom::userPresetsFolder(), klom::factoryPresetsFolder())
    , Metronome (static_cast<juce::AudioProcessor&> (*this))
    , peerContext ({computerName(), hostDescription (hostType), {}, std::nullopt, 0, 0})
    , levelsTicker ([] {})
    , deviceFrameTicker ([] {})
    , sessionRoomsWatcher ([this] (bool enabled) { onSessionRoomsChanged (enabled); })
    , enginesLock (endpointsLock)
    , parameters (*this, &undoManager, klom::IDs::KLOM, {})
    , sampleIndex (klom::userDataFolder(), indexRoots())
    , sampleTypes (klom::userDataFolder())
    , rollSource (klom::loadRollSource (klom::userDataFolder(), sampleIndex.scanRoots(), klom::factorySamplesFolder(),
                                        klom::userDataFolder().getChildFile ("Dice Picks")))
    , dicePool (klom::DicePool::Feeds{[this]
                                      {
                                          std::vector<juce::File> files;

                                          for (const auto& entry : sampleIndex.copyEntries())
                                              files.push_back (entry.file);

                                          return files;
                                      },
                                      [this] (const juce::File& file) { return sampleTypes.typeFor (file).type; },
                                      [this] { return sampleIndex.getGeneration(); },
                                      [this] { return sampleTypes.getGeneration(); }},
                rollSource)
    , knownDevices (klom::IDs::KNOWN_DEVICES)
    , tapListener (*this)
{
    for (auto& grid : auditionNoteGrid)
        grid.store (-1);

    if (rollSource.mode == klom::RollSource::sampleFolders)
        dicePool.start();

    versionChecker.startThread (juce::Thread::Priority::normal);

    const bool assetsReady = assetFoldersReady();

    Diagnostics::initialise ("KLOM", klom::userDataFolder().getChildFile ("Diagnostics"));

    if (!assetsReady)
        reportAssetsError();

    if (loggingOn())
        Diagnostics::log (startLine());

    klom::StaleFilePruning::launchOnce();

    setRoom (sessionRoomsWatcher.getLastValueSeen() ? klom::readLastRoom() : 1);

    installTranslations();

    getSessionMap().addListener (&sessionStateListener);

    addOSCMessageListener (&tapListener);

    startTimer (1000);
    levelsTicker.startTimer (16);
    deviceFrameTicker.startTimer (1000);
}

PluginProcessor::~PluginProcessor()
{
    if (loggingOn())
        Diagnostics::log ("KLOM instance " + uuidHex (getUuid()) + " closed");

    // Off the network first: no socket thread may call into this object while its
    // members go.
    disconnect();
    stopTimerCallbacks();

    stopTimer();
    levelsTicker.stopTimer();
    deviceFrameTicker.stopTimer();

    removeOSCMessageListener (&tapListener);
    getSessionMap().removeListener (&sessionStateListener);

    cancelPendingUpdate();
}

juce::String PluginProcessor::startLine() const
{
    return "KLOM v" + klom::currentVersionString() + " (" + klom::buildRevision().substring (0, 7) + "), " +
           juce::AudioProcessor::getWrapperTypeDescription (wrapperType) + " in " + hostDescription (hostType) +
           ": instance " + uuidHex (getUuid()) + " started";
}

bool PluginProcessor::assetFoldersReady()
{
    // The presets folder is only asked for (and so created) when the instruments folder is there.
    return klom::userInstrumentsFolder().isDirectory() && klom::userPresetsFolder().isDirectory();
}

void PluginProcessor::reportAssetsError()
{
    // A host without a display (a render server, a test) gets the message in the log.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Assets Error",
                                                "Failed to initialize assets.");
    else if (loggingOn())
        Diagnostics::log ("Assets Error: Failed to initialize assets.");
}

void PluginProcessor::installTranslations()
{
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (klom::builtInTranslations(), false));
}

void PluginProcessor::onSessionRoomsChanged (bool enabled)
{
    if (loggingOn())
        Diagnostics::log (juce::String ("Session rooms ") + (enabled ? "enabled" : "disabled"));

    if (!enabled)
    {
        setRoom (1);
        klom::writeLastRoom (getRoom());
    }
}

//==============================================================================
const juce::String PluginProcessor::getName() const { return "KLOM"; }

void PluginProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    blockSize = samplesPerBlock;

    if (auditionEngine == nullptr)
        auditionEngine = std::make_unique<KlomSamplerEngine> (*this);

    auditionEngine->prepareToPlay (newSampleRate, samplesPerBlock);
}

void PluginProcessor::releaseResources() {}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (!layouts.inputBuses.isEmpty())
        return false;

    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    for (const auto& bus : layouts.outputBuses)
        if (!bus.isDisabled() && bus != juce::AudioChannelSet::stereo())
            return false;

    return true;
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    buffer.clear();
    advance (buffer.getNumSamples());
}

void PluginProcessor::renderAudition (juce::AudioBuffer<float>& block, int numSamples)
{
    if (auditionEngine == nullptr)
        return;

    if (!auditionLoaded.load())
    {
        auditionMidi.clear();
        discardAudition (auditionQueue, pendingAuditionNotes);
        return;
    }

    quantizeAuditionBlock (auditionQueue, auditionNoteGrid, auditionDefaultGrid, pendingAuditionNotes,
                           *metronomePlayHead.getPosition(), getSampleRate(), numSamples, auditionMidi);

    auditionEngine->processBlock (block, auditionMidi);
}

//==============================================================================
vq_networking::PeerDefinition PluginProcessor::getPeerDefinition() const
{
    vq_networking::PeerDefinition definition;
    definition.name = getName();
    definition.version = vq_networking::VersionNumber::fromString (klom::currentVersionString());
    definition.isSessionHolder = true;
    return definition;
}

vq_networking::PeerContext PluginProcessor::getPeerContext() const { return peerContext; }

void PluginProcessor::parameterChanged (const juce::String&, float) { exchangeDirty (true); }

void PluginProcessor::timerCallback() {}

juce::ValueTree PluginProcessor::currentPresetState() { return juce::ValueTree (klom::IDs::KLOM); }

void PluginProcessor::applyPreset (const juce::ValueTree&) {}

void PluginProcessor::handleAsyncUpdate() {}
