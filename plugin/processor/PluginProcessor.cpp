#include "plugin/processor/PluginProcessor.h"

#include "platform/ThreadNaming.h"
#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/processor/BuildRevision.h"
#include "plugin/processor/lifecycle/StaleFilePruning.h"
#include "plugin/processor/lifecycle/Translations.h"
#include "plugin/processor/settings/PluginVersion.h"
#include "plugin/processor/settings/Settings.h"
#include "plugin/processor/transport/HostPosition.h"
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/sync/SyncTrace.h"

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
    , levelsTicker ([this] { sendInstrumentLevels(); })
    , deviceFrameTicker ([this] { refreshDeviceFrames (false); })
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
    , windowListener (*this, [this] (const vq_touchfield::WindowMessage& message, const juce::Uuid& sender)
                      { handleWindowRequest (message, sender); })
    , externalDevicesListener (*this, [this] (const vq_touchfield::ExternalDevicesMessage& message,
                                              const juce::Uuid& sender) { handleExternalDevices (message, sender); })
    , tapListener (*this,
                   [this] (const vq_networking::MidiMessage& message, const juce::Uuid&) { handleTap (message); })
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

    addOSCMessageListener (&windowListener);
    addOSCMessageListener (&tapListener);
    addOSCMessageListener (&externalDevicesListener);

    // The plug-in wrapper's own message thread, when it runs one, shows whose it is.
    juce::MessageManager::callAsync ([] { platform::nameFrameworkMessageThread ("KLOM messages"); });

    startTimer (1000);
    levelsTicker.startTimer (16);
    deviceFrameTicker.startTimer (1000);
}

PluginProcessor::~PluginProcessor()
{
    alive->store (false);

    if (loggingOn())
        Diagnostics::log ("KLOM instance " + uuidHex (getUuid()) + " closed");

    // Traced sync runs tell what each instance's own element held at the end.
    if (vq_networking::syncTraceOn())
    {
        const auto own = ownPluginNode();
        vq_networking::syncTrace (getUuid(), "own element at close: " +
                                                 (own.isValid() ? "children " + juce::String (own.getNumChildren())
                                                                : juce::String ("missing")));
    }

    // Off the network first: no socket thread may call into this object while its
    // members go.
    disconnect();
    stopTimerCallbacks();

    stopTimer();
    levelsTicker.stopTimer();
    deviceFrameTicker.stopTimer();

    removeOSCMessageListener (&windowListener);
    removeOSCMessageListener (&tapListener);
    removeOSCMessageListener (&externalDevicesListener);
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
    samplesPerBlock = juce::jmax (0, samplesPerBlock);
    preparedChannelCount = juce::jmax (2, getTotalNumOutputChannels());

    int channelsBefore = 0;

    for (int i = 0; i < (int)busFirstChannel.size(); ++i)
    {
        const auto* bus = getBus (false, i);
        const bool stereoEnabled = bus != nullptr && bus->isEnabled() && bus->getNumberOfChannels() == 2;
        busFirstChannel[(size_t)i] = stereoEnabled ? channelsBefore : -1;

        if (bus != nullptr && bus->isEnabled())
            channelsBefore += bus->getNumberOfChannels();
    }

    busFirstChannel[0] = 0;

    prepareFixedBlocks (preparedChannelCount, samplesPerBlock);
    sliceMidi.ensureSize (2048 * 16);

    if (engineScratch.getNumChannels() != 2 || engineScratch.getNumSamples() != fixedBlockSize)
        engineScratch.setSize (2, fixedBlockSize);

    engineMidi.ensureSize (2048 * 16);

    setLatencySamples (fixedBlockSize);

    sampleRate = newSampleRate;
    blockSize = samplesPerBlock;

    const double blockSeconds = newSampleRate > 0.0 ? fixedBlockSize / newSampleRate : 0.0;
    meterRise = (float)std::exp (-blockSeconds / 0.005);
    meterFall = (float)std::exp (-blockSeconds / 0.07);

    enableRamp.setGainLinear (1.0f);
    enableRamp.setRampDurationSeconds (0.01);
    enableRamp.prepare (
        {newSampleRate, (juce::uint32)juce::jmax (1, samplesPerBlock), (juce::uint32)preparedChannelCount});

    vq_touchfield::SystemicProcessor::prepareToPlay (newSampleRate, samplesPerBlock);

    if (auditionEngine == nullptr)
        auditionEngine = std::make_unique<KlomSamplerEngine> (*this);

    auditionEngine->prepareToPlay (newSampleRate, samplesPerBlock);

    const std::lock_guard lock (enginesLock);

    for (auto& [id, engine] : engines)
        engine->prepareToPlay (newSampleRate, samplesPerBlock);
}

void PluginProcessor::releaseResources() {}

bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Further input buses are not looked at: the host cannot feed what is not enabled.
    if (!layouts.getMainInputChannelSet().isDisabled())
        return false;

    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;

    for (const auto& bus : layouts.outputBuses)
        if (!bus.isDisabled() && bus != juce::AudioChannelSet::stereo())
            return false;

    return true;
}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;
    const int numSamples = buffer.getNumSamples();

    // A host that plays before preparing gets silence: the fixed-block buffers
    // do not exist yet.
    if (getMaxHostBlock() <= 0)
    {
        buffer.clear();
        midi.clear();
        return;
    }

    // The routine's pipelines and the fixed blocks' audition read the
    // position of this block's first sample.
    followHostPosition (*this, getPlayHead());
    setRenderingOffline (isNonRealtime());
    vq_touchfield::SystemicProcessor::processBlock (midi, numSamples, &metronomePlayHead);
    renderStartTime = getRoutineBlockStart();

    if (!updateAudioPath())
    {
        buffer.clear();
        midi.clear();
        return;
    }

    if (buffer.getNumChannels() == preparedChannelCount)
    {
        if (!renderSilentHostBlock (buffer, midi))
        {
            renderHostBlock (buffer, midi);

            juce::dsp::AudioBlock<float> whole (buffer);
            enableRamp.process (juce::dsp::ProcessContextReplacing<float> (whole));
        }
    }
    else
    {
        buffer.clear();
    }

    midi.clear();
    advance (numSamples);
}

void PluginProcessor::renderHostBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    const int maxBlock = getMaxHostBlock();

    if (numSamples <= maxBlock)
    {
        process (buffer, midi);
        return;
    }

    // A host block beyond the size it announced: slices of the prepared size, so
    // the ring never overruns and nothing is allocated.
    const auto blockStart = renderStartTime;

    for (int start = 0; start < numSamples; start += maxBlock)
    {
        renderStartTime = blockStart + start;
        const int length = juce::jmin (maxBlock, numSamples - start);
        juce::AudioBuffer<float> slice (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        sliceMidi.clear();
        sliceMidi.addEvents (midi, start, length, -start);
        process (slice, sliceMidi);
    }
}

bool PluginProcessor::renderSilentHostBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi)
{
    // Many idle instances in one host spend their audio time walking fixed
    // blocks that come out silent. The fixed blocks read no input and pass
    // their MIDI on only to the note tracking, so with no MIDI, no carry of
    // rendered audio, the path fully open (its gain of 1 on silence changes
    // nothing) and every engine idle, all they would do is the bookkeeping
    // below.
    const int numSamples = buffer.getNumSamples();

    // Only the render changes an engine from the inside; anything handed to
    // one from outside (here or on another thread) counts in soundWakeups
    // once it is there. So engines found silent after the last block, with
    // the count where it stood before they were asked, are silent still, and
    // none of them is asked again: one word instead of a few cache lines per
    // engine. Read before asking, so that a wake-up counted meanwhile is
    // seen by the next block.
    const auto wakeups = soundWakeups.load (std::memory_order_acquire);
    const bool knownSilent = std::exchange (enginesKnownSilent, false) && wakeups == wakeupsWhenFoundSilent;

    if (!silentBlocksSkipped.load() || !midi.isEmpty() || numSamples > getMaxHostBlock() || enableRamp.isSmoothing() ||
        enableRamp.getGainLinear() != 1.0f)
        return false;

    bool auditionLive = false;
    std::unique_lock<std::recursive_mutex> lock;

    if (!knownSilent)
    {
        lock = std::unique_lock (enginesLock, std::try_to_lock);

        if (!lock.owns_lock() || !allEnginesStaySilent (auditionLive))
            return false;
    }

    // The fixed blocks this host block would have rendered, and the time the
    // last of them stands for.
    const int fixedBlocks = processSilently (buffer);

    if (fixedBlocks < 0)
        return false;

    if (fixedBlocks > 0)
    {
        // Once per silence: the engines' own bookkeeping of a skipped block
        // leaves them as the next skipped blocks would (they are rendered
        // with the time of their block), and an audition that is not loaded
        // drops what it held. Nothing reaches either later without a wake-up.
        if (!knownSilent)
        {
            const auto lastBlockTime = fixedBlockTime();

            for (auto& [id, engine] : engines)
                engine->skipIdleBlock (lastBlockTime, fixedBlockSize);

            if (auditionLive)
                auditionEngine->skipIdleBlock (lastBlockTime, fixedBlockSize);
            else if (auditionEngine != nullptr)
                discardAudition (auditionQueue, pendingAuditionNotes);
        }

        if (audioActive.load() && trackedNote.valid)
            trackedNote.lengthSamples += fixedBlocks * fixedBlockSize;
    }

    if (fixedBlocks > 0 || knownSilent)
    {
        enginesKnownSilent = true;
        wakeupsWhenFoundSilent = wakeups;
    }

    if (knownSilent)
        ++unaskedSilentBlocks;

    // The audio thread is the only writer: no locked increment.
    skippedSilentBlocks.store (skippedSilentBlocks.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return true;
}

bool PluginProcessor::allEnginesStaySilent (bool& auditionLive)
{
    for (auto& [id, engine] : engines)
        if (!engineStaysSilent (*engine))
            return false;

    auditionLive = auditionEngine != nullptr && auditionLoaded.load();

    if (auditionLive)
    {
        const bool pending = std::any_of (pendingAuditionNotes.begin(), pendingAuditionNotes.end(),
                                          [] (const PendingAuditionNote& slot) { return slot.active; });

        if (pending || auditionQueue.size_approx() != 0 || !auditionEngine->isIdle())
            return false;
    }

    return true;
}

bool PluginProcessor::engineStaysSilent (KlomSamplerEngine& engine)
{
    if (engine.instrumentLevel != 0.0f || !engine.isIdle())
        return false;

    const float p = juce::jlimit (-1.0f, 1.0f, engine.pan.load());
    const float left = p > 0.0f ? std::cos (p * juce::MathConstants<float>::halfPi) : 1.0f;
    const float right = p < 0.0f ? std::cos (-p * juce::MathConstants<float>::halfPi) : 1.0f;
    return engine.lastPanGains[0] == left && engine.lastPanGains[1] == right;
}

bool PluginProcessor::updateAudioPath()
{
    const bool enabled = audioEnabled.load();
    const bool active = audioActive.load();
    const bool moving = enableRamp.isSmoothing();
    const bool targetOpen = enableRamp.getGainLinear() > 0.5f;

    if (enabled)
    {
        // Also when a fade-out was cut short by switching on again: never stay
        // silent while the path is meant to run.
        if (!moving && !targetOpen)
            enableRamp.setGainLinear (1.0f);
        else if (!active && !moving)
            audioActive.store (true);

        return true;
    }

    if (!active)
        return false;

    if (moving)
        return true;

    if (targetOpen)
    {
        enableRamp.setGainLinear (0.0f);
        return true;
    }

    audioActive.store (false);
    return false;
}

juce::int64 PluginProcessor::fixedBlockTime() const noexcept
{
    return renderStartTime + getFixedBlockOffset() - fixedBlockSize;
}

void PluginProcessor::processFixedBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    const int numSamples = block.getNumSamples();
    const auto blockTime = fixedBlockTime();

    if (audioActive.load())
        trackNotes (midi, numSamples);

    block.clear();

    {
        const std::unique_lock lock (enginesLock, std::try_to_lock);

        // The loader is rebuilding the engines: this block goes without them.
        if (lock.owns_lock())
            for (auto& [id, engine] : engines)
                renderEngine (*engine, block, numSamples, blockTime);
    }

    renderAudition (block, numSamples, blockTime);
}

void PluginProcessor::trackNotes (const juce::MidiBuffer& midi, int numSamples)
{
    for (const auto metadata : midi)
    {
        const auto message = metadata.getMessage();
        const int offset = metadata.samplePosition;

        if (message.isNoteOff() || message.isNoteOn (true))
        {
            if (trackedNote.valid)
            {
                trackedNote.lengthSamples += offset;
                lastPlayedNote = trackedNote;
                trackedNote.valid = false;
            }
        }

        if (message.isNoteOn())
            trackedNote = {message.getNoteNumber(), message.getVelocity(), -offset, true};
    }

    if (trackedNote.valid)
        trackedNote.lengthSamples += numSamples;
}

void PluginProcessor::renderEngine (KlomSamplerEngine& engine, juce::AudioBuffer<float>& block, int numSamples,
                                    juce::int64 blockTime)
{
    engineMidi.clear();

    const int bus = mainBusOnly.load() ? 0 : juce::jlimit (0, 4, engine.busIndex);
    int first = busFirstChannel[(size_t)bus];

    if (first < 0 || first + 2 > block.getNumChannels())
        first = 0;

    engineScratch.clear();
    engine.processBlock (engineScratch, engineMidi, blockTime);

    // An engine that rendered nothing left its cleared scratch as it was: its
    // level is that of silence (0), without the logarithm.
    const bool rendered = engine.renderedLastBlock();
    const int channels = engineScratch.getNumChannels();
    float sumOfSquares = 0.0f;

    for (int c = 0; c < channels; ++c)
    {
        const auto rms = engineScratch.getRMSLevel (c, 0, numSamples);
        sumOfSquares += rms * rms * (float)numSamples;
    }

    if (numSamples > 0 && sampleRate > 0.0)
    {
        const double mean = sumOfSquares / ((double)numSamples * juce::jmax (1, channels));
        const auto level =
            rendered ? (float)juce::jlimit (0.0, 1.0, (10.0 * std::log10 (mean + 1e-12) + 48.0) / 48.0) : 0.0f;
        const float previous = engine.instrumentLevel;
        float a;

        if (numSamples == fixedBlockSize)
            a = level > previous ? meterRise : meterFall;
        else
            a = (float)std::exp (-(numSamples / sampleRate) / (level > previous ? 0.005 : 0.07));

        auto smoothed = a * (previous - level) + level;

        // A falling level reaches exactly 0 far below what any meter shows
        // (the note meters stop there too): until it does, the engine counts
        // as sounding and its instance renders every block the long way.
        if (smoothed < 0.0001f)
            smoothed = 0.0f;

        engine.instrumentLevel = smoothed;
        engine.publishedLevel.store (smoothed);
    }

    const float p = juce::jlimit (-1.0f, 1.0f, engine.pan.load());
    const float left = p > 0.0f ? std::cos (p * juce::MathConstants<float>::halfPi) : 1.0f;
    const float right = p < 0.0f ? std::cos (-p * juce::MathConstants<float>::halfPi) : 1.0f;
    auto& last = engine.lastPanGains;

    if (!(left == 1.0f && right == 1.0f && last[0] == 1.0f && last[1] == 1.0f))
    {
        if (numSamples > 0 && channels == 2 && sumOfSquares > 0.0f)
        {
            engineScratch.applyGainRamp (0, 0, numSamples, last[0], left);
            engineScratch.applyGainRamp (1, 0, numSamples, last[1], right);
        }

        last = {left, right};
    }

    block.addFrom (first, 0, engineScratch, 0, 0, numSamples);
    block.addFrom (first + 1, 0, engineScratch, 1, 0, numSamples);
}

void PluginProcessor::renderAudition (juce::AudioBuffer<float>& block, int numSamples, juce::int64 blockTime)
{
    if (auditionEngine == nullptr)
        return;

    if (!auditionLoaded.load())
    {
        auditionMidi.clear();
        discardAudition (auditionQueue, pendingAuditionNotes);
        return;
    }

    // The grid is read at the time this fixed block stands for, not at the
    // host block's start: a held note then starts on its step's own sample.
    auto position = *metronomePlayHead.getPosition();
    const auto shift = blockTime - getRoutineBlockStart();
    const auto bpm = position.getBpm().orFallback (0.0);
    const auto rate = getSampleRate();

    if (bpm > 0.0 && rate > 0.0)
        if (const auto ppq = position.getPpqPosition())
            position.setPpqPosition (*ppq + (double)shift * bpm / (60.0 * rate));

    if (const auto samples = position.getTimeInSamples())
        position.setTimeInSamples (*samples + shift);

    quantizeAuditionBlock (auditionQueue, auditionNoteGrid, auditionDefaultGrid, pendingAuditionNotes, position, rate,
                           numSamples, auditionMidi);

    auditionEngine->processBlock (block, auditionMidi, blockTime);
}

//==============================================================================
vq_networking::PeerDefinition PluginProcessor::getPeerDefinition() const
{
    vq_networking::PeerDefinition definition;
    definition.name = getName();
    // Anything but three parts is no version we can stand for.
    if (juce::StringArray::fromTokens (klom::currentVersionString(), ".", {}).size() == 3)
        definition.version = vq_networking::VersionNumber::fromString (klom::currentVersionString());

    definition.isSessionHolder = true;
    return definition;
}

vq_networking::PeerContext PluginProcessor::getPeerContext() const { return peerContext; }

void PluginProcessor::parameterChanged (const juce::String&, float) { exchangeDirty (true); }

void PluginProcessor::handleAsyncUpdate() { loadSamplers(); }
