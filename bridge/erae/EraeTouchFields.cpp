/*
 * Keeps the set of served surfaces in step with the MIDI port lists and passes what they send to
 * the right field. refresh runs at construction and on each port list change; it opens and closes
 * inputs, drops fields whose output left, then makes fields for new outputs under the lowest free
 * index. That index is part of the prefix each surface puts before its replies, so
 * handleIncomingMidiMessage finds the field by prefix, whichever input the message came through.
 * Only the message thread changes the entries, and it does so under the lock the input threads
 * take to read them.
 */
#include "bridge/erae/EraeTouchFields.h"

#include "vq_networking/diagnostics/Diagnostics.h"

#include <cstring>

namespace EraeConnect
{

EraeTouchFields::EraeTouchFields (SurfaceSession& sessionToUse, MidiPorts& portsToUse,
                                  const juce::String& computerNameToUse)
    : session (sessionToUse)
    , ports (portsToUse)
    , computerName (computerNameToUse)
{
    // onChange cannot be set yet, so surfaces found here are not announced through it;
    // getConnected has them.
    refresh();
    deviceListConnection = MidiDeviceListConnection::make (ports, [this] { refresh(); });
}

EraeTouchFields::~EraeTouchFields()
{
    // The order matters: first no port change can start another refresh, then the inputs stop
    // calling in, and only then do the fields go.
    deviceListConnection.reset();

    for (auto& [identifier, input] : inputs)
        input->stop();

    inputs.clear();

    // Fields go under the lock, so no input thread is inside one as it goes.
    std::map<juce::String, Entry> gone;
    {
        const juce::ScopedLock guard (lock);
        gone.swap (entries);
        gone.clear();
    }
}

int EraeTouchFields::lowestFreeIndex() const
{
    std::set<int> used;

    for (const auto& [identifier, entry] : entries)
        used.insert (entry.index);

    // With 1 and 3 in use this gives 2. 0 is never a valid number and tells refresh that all are
    // taken.
    for (int index = 1; index <= maxSurfaces; ++index)
        if (used.count (index) == 0)
            return index;

    return 0;
}

void EraeTouchFields::refresh()
{
    bool changed = false;

    // Inputs: open new ones (a failure is tried again next time), close those gone.
    std::set<juce::String> inputIdentifiers;

    for (const auto& info : ports.getAvailableInputs())
    {
        if (Erae::modelOfPort (info.name) == nullptr)
            continue;

        // Noted before the checks below, because the closing loop drops every open input that is
        // not in this set.
        inputIdentifiers.insert (info.identifier);

        if (inputs.count (info.identifier) > 0)
            continue;

        if (auto input = ports.openInput (info.identifier, this))
        {
            input->start();
            inputs[info.identifier] = std::move (input);
        }
    }

    for (auto it = inputs.begin(); it != inputs.end();)
    {
        if (inputIdentifiers.count (it->first) > 0)
        {
            ++it;
            continue;
        }

        // erase returns the following element, so the loop steps forward by itself only when it
        // keeps one.
        it->second->stop();
        it = inputs.erase (it);
    }

    // Outputs: each surface's output carries its field and its entry. Those that
    // left go first, so a newcomer in the same look takes their reply number.
    const auto outputs = ports.getAvailableOutputs();
    std::set<juce::String> outputIdentifiers;

    for (const auto& info : outputs)
        if (Erae::modelOfPort (info.name) != nullptr)
            outputIdentifiers.insert (info.identifier);

    // Their fields die outside the lock: the farewell goes out on the message
    // thread while input threads may still route to the others.
    std::vector<Entry> gone;
    {
        const juce::ScopedLock guard (lock);

        for (auto it = entries.begin(); it != entries.end();)
        {
            if (outputIdentifiers.count (it->first) > 0)
            {
                ++it;
                continue;
            }

            // Moving the entry out keeps its field alive past the lock, until gone is cleared.
            gone.push_back (std::move (it->second));
            it = entries.erase (it);
        }
    }

    if (!gone.empty())
        changed = true;

    // The fields that left say farewell here, before any newcomer is opened, unless a caller of
    // getField still holds one.
    gone.clear();

    for (const auto& info : outputs)
    {
        // Looking into entries without the lock is fine on this thread, as no other thread changes
        // them.
        const auto* model = Erae::modelOfPort (info.name);

        if (model == nullptr || entries.count (info.identifier) > 0)
            continue;

        const auto index = lowestFreeIndex();

        if (index == 0)
        {
            // Served surfaces keep working; the newcomer waits for a free number.
            if (refusedIdentifiers.insert (info.identifier).second)
                vq_networking::Diagnostics::log ("Erae: no reply number left for " + info.name +
                                                 ", surface not served");
            continue;
        }

        auto field = std::make_shared<EraeTouchField> (surfaceId (computerName, info.identifier), info.name,
                                                       info.identifier, *model, index, session);

        // No entry is stored, so the next refresh tries this output again.
        if (!field->openOutput (ports))
            continue;

        refusedIdentifiers.erase (info.identifier);

        // Looks up onChange when called, so a handler set after construction is reached too.
        field->onChange = [this]
        {
            if (onChange)
                onChange();
        };

        {
            // The entry must be in place before enterApiMode, or the answer to its zone request
            // could arrive with no field to match.
            const juce::ScopedLock guard (lock);
            entries[info.identifier] = Entry{index, field};
        }

        field->enterApiMode();
        changed = true;
    }

    // Forgets refused surfaces that were unplugged, so one that returns and is refused again is
    // logged again.
    for (auto it = refusedIdentifiers.begin(); it != refusedIdentifiers.end();)
        it = outputIdentifiers.count (*it) > 0 ? std::next (it) : refusedIdentifiers.erase (it);

    if (changed && onChange)
        onChange();
}

void EraeTouchFields::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (!message.isSysEx())
        return;

    // JUCE leaves out F0 and F7 here, so the data begins with the reply prefix.
    const auto* data = message.getSysExData();
    const auto size = (size_t)message.getSysExDataSize();

    // Nothing a surface answers is longer; anything else is not worth a lock.
    if (size > 2 + Erae::longestReplyBody)
        return;

    const juce::ScopedLock guard (lock);

    for (const auto& [identifier, entry] : entries)
    {
        const auto& prefix = entry.field->replyPrefix;
        const auto prefixSize = (size_t)prefix.size();

        // The length test comes first so memcmp cannot read past the message, and it also demands
        // at least one byte after the prefix. The surface with index 3 matches data beginning 01
        // 03.
        if (prefixSize >= size || std::memcmp (prefix.begin(), data, prefixSize) != 0)
            continue;

        auto reply = Erae::parseReply (data + prefixSize, size - prefixSize);

        // The listeners run with the lock held, which keeps refresh from removing the entry
        // meanwhile, so they must be quick; the field's own ones just post. A reply that parses to
        // monostate matches no branch and is dropped.
        if (auto* boundary = std::get_if<Erae::ZoneBoundary> (&reply))
            entry.field->listeners.call ([&] (Erae::Listener& l) { l.receiveZoneBoundary (*boundary); });
        else if (auto* version = std::get_if<unsigned char> (&reply))
            entry.field->listeners.call ([&] (Erae::Listener& l) { l.receiveAPIVersion (*version); });
        else if (auto* finger = std::get_if<Erae::Fingerstream> (&reply))
            entry.field->listeners.call ([&] (Erae::Listener& l) { l.receiveFingerstream (*finger); });

        // Indexes are unique among the entries, so no other prefix can match.
        return;
    }
}

std::vector<EraeTouchFields::Info> EraeTouchFields::getConnected() const
{
    std::vector<Info> connected;
    std::map<juce::String, int> perModel;
    {
        const juce::ScopedLock guard (lock);

        for (const auto& [identifier, entry] : entries)
        {
            const auto& field = *entry.field;
            // The name comes from the model, not the port, so a port numbered "2- Erae Touch MIDI"
            // shows as "Erae Touch".
            connected.push_back ({field.id, field.model.upToLastOccurrenceOf (" MIDI", false, false), field.identifier,
                                  field.model, entry.index, field.getZone()});
            ++perModel[field.model];
        }
    }

    // Needs its own pass, as the counts are complete only after the first. Two surfaces of one
    // model become "Erae Touch (1)" and "Erae Touch (2)", while a single one keeps the plain name.
    for (auto& info : connected)
        if (perModel[info.model] > 1)
            info.name << " (" << info.index << ")";

    return connected;
}

std::shared_ptr<EraeTouchField> EraeTouchFields::getField (const juce::String& identifier) const
{
    const juce::ScopedLock guard (lock);
    const auto found = entries.find (identifier);
    return found != entries.end() ? found->second.field : nullptr;
}

} // namespace EraeConnect
