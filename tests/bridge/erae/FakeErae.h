/*
 * Plays the hardware and the session around EraeTouchFields so that tests need neither.
 * EraeReplies builds the bytes a surface sends, FakeEraeSurface exchanges them over FakeMidiPorts
 * and decodes the frames it was sent, and RecordingField and FakeSurfaceSession stand at the other
 * end and note what arrives. A surface has to hear the API mode message before it replies, because
 * that message gives it the number its replies carry.
 */
#pragma once

#include "bridge/erae/Erae.h"
#include "bridge/erae/SurfaceSession.h"
#include "vq_touchfield/IDs.h"

#include "bridge/FakeMidiPorts.h"

#include <cstring>
#include <thread>

namespace vq_test
{

/** Reply bodies as a surface sends them. */
struct EraeReplies
{
    // Each float is sent as its four bytes, lowest first, whatever the byte order of the host:
    // 1.0f is 0x3f800000 and gives 00 00 80 3f. The twelve bytes are then packed, since data bytes
    // within SysEx must stay below 0x80.
    static std::vector<juce::uint8> packedPosition (float x, float y, float z)
    {
        juce::uint8 raw[12];
        const float values[] = {x, y, z};

        for (int i = 0; i < 3; ++i)
        {
            juce::uint32 bits;
            // Copying the bytes is the well-defined way to read a float's bits; a pointer cast
            // would break the aliasing rules.
            std::memcpy (&bits, &values[i], 4);

            for (int b = 0; b < 4; ++b)
                raw[i * 4 + b] = (juce::uint8) (bits >> (8 * b));
        }

        const auto packed = EraeConnect::Erae::eightToSevenBits (raw, 12);
        return {packed.begin(), packed.end()};
    }

    // Action and finger share the first byte: action 2 with finger 5 gives 0x25. The finger must
    // be 0 to 15, or it spills into the action.
    static std::vector<juce::uint8> shortFinger (int action, int finger, int zone, float x, float y, float z)
    {
        std::vector<juce::uint8> body{(juce::uint8) ((action << 4) | finger), (juce::uint8)zone};
        const auto position = packedPosition (x, y, z);
        body.insert (body.end(), position.begin(), position.end());
        // The checksum covers the packed position and leaves out the two bytes before it.
        body.push_back (EraeConnect::Erae::checksumOf (position.data(), position.size()));
        return body;
    }

    // Here the action has a byte to itself and the finger is a 64-bit number, sent lowest byte
    // first and packed on its own. The checksum again covers the position only, not the finger.
    static std::vector<juce::uint8> longFinger (int action, juce::uint64 finger, int zone, float x, float y, float z)
    {
        juce::uint8 id[8];

        for (int b = 0; b < 8; ++b)
            id[b] = (juce::uint8) (finger >> (8 * b));

        const auto packedId = EraeConnect::Erae::eightToSevenBits (id, 8);
        std::vector<juce::uint8> body{(juce::uint8)action, (juce::uint8)zone};
        body.insert (body.end(), packedId.begin(), packedId.end());
        const auto position = packedPosition (x, y, z);
        body.insert (body.end(), position.begin(), position.end());
        body.push_back (EraeConnect::Erae::checksumOf (position.data(), position.size()));
        return body;
    }

    // The index must be the number the surface was given, or the receiver ignores the message.
    // JUCE adds the SysEx start and end bytes itself.
    static juce::MidiMessage sysex (juce::uint8 index, const std::vector<juce::uint8>& body)
    {
        std::vector<juce::uint8> data{0x01, index};
        data.insert (data.end(), body.begin(), body.end());
        return juce::MidiMessage::createSysExMessage (data.data(), (int)data.size());
    }
};

/** An Erae surface on fake ports: an input and an output of the model's port
    name. It takes API mode, learns its reply number and, when asked for its
    zone, answers from a thread of its own as a MIDI input thread would. */
class FakeEraeSurface
{
public:
    // The output carries the plain id and the input adds "-in", so the two ports never share an
    // identifier. The ports must outlive the surface.
    FakeEraeSurface (FakeMidiPorts& p, const juce::String& portName, const juce::String& id)
        : ports (p)
        , output (id)
        , input (id + "-in")
    {
        ports.addInput (portName, input);
        ports.addOutput (portName, output);
    }

    // Takes both ports away. Messages already sent can still be read with commands() and frames().
    void unplug() { ports.removePort (output), ports.removePort (input); }

    /** Called by the test's send hook for every message on any output. */
    void heard (const juce::String& identifier, const juce::MidiMessage& message)
    {
        if (identifier != output || !message.isSysEx())
            return;

        const auto* data = message.getSysExData();
        const auto size = message.getSysExDataSize();

        // The message that enters API mode has 13 data bytes and hands over the reply number in
        // the last one. Testing the size first keeps the reads below within the data.
        if (size == 13 && data[7] == 0x01 && data[8] == 0x01 && data[9] == 0x04 && data[10] == 0x01)
            index = data[12];

        // The zone request has 12 data bytes. It has to come after the API mode message, or the
        // reply would carry a stale number. With zone empty it stays unanswered.
        if (size == 12 && data[10] == 0x10 && zone.has_value())
            reply ({0x7f, 0x01, zone->zone, zone->width, zone->height});
    }

    // Returns once the receiver has handled the message, so replies arrive in the order of the
    // calls. When called from heard() the sender is blocked meanwhile: a receiver that waits for
    // the sending thread, or for a lock it holds, would hang here.
    void reply (const std::vector<juce::uint8>& body)
    {
        const auto message = EraeReplies::sysex ((juce::uint8)index, body);
        std::thread inputThread ([this, message] { ports.play (input, message); });
        inputThread.join();
    }

    // y counts from the lower edge and z is the pressure. The id has to fit the short form, 0 to
    // 15.
    void finger (int action, int id, float x, float y, float z = 0.5f)
    {
        reply (EraeReplies::shortFinger (action, id, zone ? zone->zone : 0, x, y, z));
    }

    /** Draw frames received so far, as (width, height, unpacked RGB rows from the bottom up). */
    struct Frame
    {
        int width = 0, height = 0;
        std::vector<juce::uint8> rgb;
    };

    std::vector<Frame> frames()
    {
        std::vector<Frame> result;

        for (const auto& message : ports.sentOn (output))
        {
            const auto* data = message.getSysExData();
            const auto size = message.getSysExDataSize();

            // For a message that is not SysEx the data pointer is null, so isSysEx() has to be
            // tested before data[10] is read.
            if (!message.isSysEx() || size < 17 || data[10] != 0x23)
                continue;

            Frame frame{data[14], data[15], {}};
            // Sixteen bytes come before the pixels and one follows them, which makes 17.
            const auto packed = (size_t)size - 17;
            // Unpacking never yields more bytes than it reads, so the packed size is room enough.
            // The buffer is then cut to the real one, 42 * 24 * 3 = 3024 bytes for the default
            // zone.
            frame.rgb.resize (packed);
            EraeConnect::Erae::sevenToEightBits (data + 16, packed, frame.rgb.data());
            frame.rgb.resize ((size_t)(frame.width * frame.height * 3));
            result.push_back (std::move (frame));
        }

        return result;
    }

    /** The commands sent, by their command byte (the fourth after the header). */
    std::vector<int> commands()
    {
        std::vector<int> result;

        for (const auto& message : ports.sentOn (output))
            if (message.isSysEx() && message.getSysExDataSize() > 10)
                result.push_back (message.getSysExData()[10]);

        return result;
    }

    FakeMidiPorts& ports;
    const juce::String output, input;
    // What the surface answers when asked. Tests reset it before building EraeTouchFields to keep
    // the surface silent.
    std::optional<EraeConnect::Erae::ZoneBoundary> zone = EraeConnect::Erae::ZoneBoundary{0, 42, 24};
    // Zero until the API mode message has been heard.
    std::atomic<int> index{0};
};

/** A field that records what the surface plays into it and paints its upper
    half green and its lower half blue. */
class RecordingField : public EraeConnect::SurfaceField, public juce::Component
{
public:
    struct Touch
    {
        juce::String kind;
        int id;
        juce::Point<float> position;
        float pressure;
    };

    void touchDown (int id, juce::Point<float> p, float pressure, juce::Time, juce::uint16, juce::uint16) override
    {
        touches.push_back ({"down", id, p, pressure});
    }

    void touchMove (int id, juce::Point<float> p, float pressure, juce::Time, juce::uint16, juce::uint16) override
    {
        touches.push_back ({"move", id, p, pressure});
    }

    void touchUp (int id, juce::Point<float> p, juce::Time, juce::uint16, juce::uint16) override
    {
        // An up event brings no pressure, so 0 is recorded.
        touches.push_back ({"up", id, p, 0.0f});
    }

    // Calls are recorded even when the area is unchanged, so tests can count needless ones.
    void showMapArea (std::optional<juce::Rectangle<float>> area) override { shownAreas.push_back (area); }

    juce::Component& getComponent() override { return *this; }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colour (0xff0000ff));
        g.setColour (juce::Colour (0xff00ff00));
        // The rectangle is a temporary, and removeFromTop returns the strip it cuts off: rows 0 to
        // 11 of 24 turn green. With an odd height the extra row stays blue.
        g.fillRect (getLocalBounds().removeFromTop (getHeight() / 2));
    }

    std::vector<Touch> touches;
    std::vector<std::optional<juce::Rectangle<float>>> shownAreas;
};

class FakeSurfaceSession : public EraeConnect::SurfaceSession
{
public:
    // Tests look up the VIEWPORTS child and append to it, so it has to exist from the start.
    FakeSurfaceSession() { map.appendChild (juce::ValueTree (vq_touchfield::IDs::VIEWPORTS), nullptr); }

    std::unique_ptr<EraeConnect::SurfaceField> makeField() override
    {
        auto field = std::make_unique<RecordingField>();
        // The caller owns the field; this pointer dangles once the field is destroyed. Entries are
        // not removed, so the size tells how many fields were made.
        fields.push_back (field.get());
        return field;
    }

    juce::ValueTree getSessionMap() override { return map; }

    juce::ValueTree map{vq_touchfield::IDs::MAP};
    std::vector<RecordingField*> fields;
};

} // namespace vq_test
