#include "plugin/processor/PluginProcessor.h"

#include "vq_touchfield/messages/InstrumentLevelsMessage.h"

// The room's requests to this instance and its periodic reports to the room.

namespace
{
enum TapKind : juce::uint32
{
    tapNoteOn = 1,
    tapNoteOff = 2,
    tapController = 3
};

constexpr float audibleLevel = 0.001f;

juce::Component* topLevelWindowOf (juce::Component* component)
{
    if (component == nullptr)
        return nullptr;

    auto* top = component->getTopLevelComponent();
    return top != nullptr && top->getPeer() != nullptr ? top : nullptr;
}

void raise (juce::Component& window)
{
    if (auto* peer = window.getPeer())
        peer->setMinimised (false);

    window.toFront (true);
}

bool hasDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }
} // namespace

//==============================================================================
void PluginProcessor::handleTap (const vq_networking::MidiMessage& message)
{
    const auto* bytes = message.midi.getRawData();
    const int size = message.midi.getRawDataSize();
    const int status = size > 0 ? bytes[0] : 0;
    const int data1 = size > 1 ? bytes[1] & 0x7f : 0;
    const int data2 = size > 2 ? bytes[2] & 0x7f : 0;
    const int channel = status & 0x0f;
    const int type = status & 0xf0;

    if (type == 0x90 && data2 > 0)
    {
        midiTap.lastNoteOnWord.store ((channel + 1) * 256 + data1);
        midiTap.noteOnCount.fetch_add (1);
    }

    juce::uint32 kind;

    if (type == 0x90)
        kind = data2 > 0 ? tapNoteOn : tapNoteOff;
    else if (type == 0x80)
        kind = tapNoteOff;
    else if (type == 0xb0)
        kind = tapController;
    else
        return;

    const auto event = (juce::uint32)data2 | ((juce::uint32)data1 << 8) | ((juce::uint32)channel << 20) | (kind << 24);

    // The event is in its slot before the index moves past it; listener calls
    // never overlap, so there is one writer.
    const auto index = midiTap.eventWriteIndex.load();
    midiTap.events[(size_t)index % midiTap.events.size()].store (event);
    midiTap.eventWriteIndex.store (index + 1);
}

void PluginProcessor::handleExternalDevices (const vq_touchfield::ExternalDevicesMessage& message,
                                             const juce::Uuid& sender)
{
    // A sender the peer cannot place is no peer of the room.
    if (sender.isNull())
        return;

    const juce::ScopedLock lock (externalDevicesLock);
    externalDevices[sender] = message.devices;
}

void PluginProcessor::handleWindowRequest (const vq_touchfield::WindowMessage& message, const juce::Uuid& sender)
{
    if (sender.isNull())
        return;

    // 0 shows and 1 hides, as the instance tabs and the bridge send it.
    if (message.value == vq_touchfield::WindowMessage::show)
        callOnTimer ([this] { showEditorWindow(); });
    else
        callOnTimer ([this] { hideEditorWindow(); });
}

//==============================================================================
void PluginProcessor::showEditorWindow()
{
    // A host without a display (a render server, a test) has nowhere to show it.
    if (!hasDisplay())
        return;

    juce::Component* hostWindow = nullptr;

    {
        const juce::ScopedLock lock (getCallbackLock());
        hostWindow = topLevelWindowOf (getActiveEditor());
    }

    if (hostWindow != nullptr)
    {
        raise (*hostWindow);
        return;
    }

    if (detachedWindow != nullptr)
    {
        raise (*detachedWindow);
        return;
    }

    auto window =
        std::make_unique<DetachedEditorWindow> ("KLOM", juce::Colour (0xff1a1a1a), juce::DocumentWindow::allButtons);
    auto* created = window.get();
    window->onClose = [this, created]
    {
        // Deleted later: the window is inside its own close button's callback.
        juce::MessageManager::callAsync (
            [this, weakAlive = std::weak_ptr<std::atomic<bool>> (alive), created]
            {
                const auto stillAlive = weakAlive.lock();

                if (stillAlive == nullptr || !stillAlive->load() || detachedWindow.get() != created)
                    return;

                detachedWindow.reset();
            });
    };

    if (const int index = getOurPluginId(); index >= 0)
        window->setName ("KLOM - CH " + juce::String (index + 1));

    window->setUsingNativeTitleBar (true);

    // The same editor the host would be given, made through the host interface.
    auto* editor = createEditor();
    window->setContentOwned (editor, true);
    window->setConstrainer (editor->getConstrainer());
    window->setResizable (true, false);
    window->centreWithSize (window->getWidth(), window->getHeight());
    window->setVisible (true);

    detachedWindow = std::move (window);
    raise (*detachedWindow);
}

void PluginProcessor::hideEditorWindow()
{
    if (detachedWindow != nullptr)
    {
        const auto closing = std::move (detachedWindow);
        return;
    }

    juce::Component* hostWindow = nullptr;

    {
        const juce::ScopedLock lock (getCallbackLock());
        hostWindow = topLevelWindowOf (getActiveEditor());
    }

    if (hostWindow != nullptr)
        hostWindow->getPeer()->setMinimised (true);
}

//==============================================================================
void PluginProcessor::sendInstrumentLevels()
{
    std::vector<vq_touchfield::InstrumentLevelsMessage::Instrument> instruments;

    // The map of engines changes only on this thread.
    for (const auto& [id, engine] : engines)
    {
        if (engine == nullptr)
            continue;

        vq_touchfield::InstrumentLevelsMessage::Instrument instrument{id, engine->publishedLevel.load(), {}};

        // A quiet instrument's note levels are all 0: nothing to look at.
        const auto notesSounding = engine->publishedNotesSounding.load (std::memory_order_acquire);

        for (int note = 0; notesSounding && note < 128; ++note)
        {
            const float level = engine->publishedNoteLevels[(size_t)note].load (std::memory_order_relaxed);

            if (level > audibleLevel)
                instrument.notes.push_back (
                    {note, level, engine->notePitches[(size_t)note].load (std::memory_order_relaxed)});
        }

        instruments.push_back (std::move (instrument));
    }

    const int pluginId = getOurPluginId();

    if (pluginId < 0)
        return;

    auto& cells = getInstrumentLevels();
    bool active = false;

    for (const auto& instrument : instruments)
    {
        cells.write (pluginId, instrument.id, instrument.level, -1, 0.0f);

        for (const auto& note : instrument.notes)
            cells.write (pluginId, instrument.id, note.level, note.note, note.secondValue);

        active = active || instrument.level > audibleLevel || !instrument.notes.empty();
    }

    // Once more after everything fell silent, so that every peer can clear its display.
    if (active || levelsActive)
        sendTcpToAll (vq_touchfield::InstrumentLevelsMessage (pluginId, instruments));

    levelsActive = active;
}

void PluginProcessor::sendNoteToSoundSource (const juce::String& soundSourceId, int note, bool on)
{
    const auto found = engines.find (soundSourceId);

    if (found == engines.end() || found->second == nullptr || note < 0)
        return;

    const auto number = note & 0x7f;
    auto message = on ? juce::MidiMessage::noteOn (1, number, (juce::uint8)127)
                      : juce::MidiMessage::noteOff (1, number, (juce::uint8)0);
    message.setTimeStamp (0.0);

    // Enqueueing may allocate a block; when that fails the note is lost.
    found->second->noteQueue.enqueue (std::move (message));
}
