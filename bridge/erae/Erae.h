#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <variant>

/** The SysEx API of Erae Touch and Erae 2 surfaces: their models, the 7-to-8
    bit packing, the commands the bridge sends and the replies it reads. */
namespace EraeConnect::Erae
{

struct Model
{
    juce::String portName;
    juce::Array<juce::uint8> header;
};

/** The supported models, Erae Touch first. */
const juce::Array<Model>& getModels();

/** The model of a port by its name, numbered ("2- Erae Touch MIDI") or a
    further unit ("Erae Touch MIDI #2") alike; null for any other port. */
const Model* modelOfPort (const juce::String& portName);

struct ZoneBoundary
{
    unsigned char zone = 0;
    unsigned char width = 0;
    unsigned char height = 0;

    bool operator== (const ZoneBoundary& other) const
    {
        return zone == other.zone && width == other.width && height == other.height;
    }
};

struct Fingerstream
{
    int action = 0; // 0 down, 1 move, 2 up
    unsigned char zone = 0;
    juce::uint64 fingerId = 0;
    float x = 0, y = 0, z = 0;
};

class Listener
{
public:
    virtual ~Listener() = default;
    virtual void receiveFingerstream (Fingerstream&) {}
    virtual void receiveZoneBoundary (ZoneBoundary&) {}
    virtual void receiveAPIVersion (unsigned char) {}
};

/** Unpacks n 7-bit bytes (whole groups of a group byte and up to 7 data bytes)
    into dst; returns the XOR of all n source bytes. */
unsigned char sevenToEightBits (const unsigned char* src, size_t n, unsigned char* dst);

/** Packs 8-bit bytes 7 to 8: each group of up to 7 bytes becomes a group byte
    holding their top bits (the first byte's in bit 6) followed by their low
    7 bits. */
juce::Array<juce::uint8> eightToSevenBits (const juce::uint8* src, size_t n);

/** XOR of all bytes. */
juce::uint8 checksumOf (const juce::uint8* bytes, size_t n);

// The commands, each a whole SysEx message: F0, the model's header bytes, the command, F7.
juce::MidiMessage enterApiMode (const juce::Array<juce::uint8>& header, const juce::Array<juce::uint8>& replyPrefix);
juce::MidiMessage askZoneBoundary (const juce::Array<juce::uint8>& header);
juce::MidiMessage clearZone (const juce::Array<juce::uint8>& header);
juce::MidiMessage leaveApiMode (const juce::Array<juce::uint8>& header);

/** Draws an RGB picture on the zone at 0, 0. The surface's origin is its lower
    left corner, so rows go out from the bottom row up. */
juce::MidiMessage drawImage (const juce::Array<juce::uint8>& header, unsigned char zone, const juce::Image& picture);

/** The body of a reply after F0 and the reply prefix, up to F7. */
using Reply = std::variant<std::monostate, ZoneBoundary, unsigned char, Fingerstream>;

/** Reads one reply body; std::monostate for anything the API does not send
    (a wrong length, another 7F reply, a bad checksum). */
Reply parseReply (const juce::uint8* body, size_t size);

/** The longest reply a surface sends (a long finger message), without F0,
    F7 and the prefix. */
inline constexpr size_t longestReplyBody = 27;

} // namespace EraeConnect::Erae
