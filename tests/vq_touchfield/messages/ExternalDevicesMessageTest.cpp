/*
 * Checks how a list of devices is laid out as one flat OSC message and read back, with five
 * arguments per device: a dashed id, two strings and two int32 values. Decoding goes through
 * roundTrip, so the encoded bytes are covered together with the argument checks. One malformed
 * group makes the decoder refuse the whole message, while an empty list is valid.
 */
#include "vq_touchfield/messages/ExternalDevicesMessage.h"

#include <gtest/gtest.h>

using vq_touchfield::ExternalDevicesMessage;
using Device = ExternalDevicesMessage::Device;

namespace
{
const juce::String idText = "0123abcd-4567-89ef-0123-456789abcdef";

// Encodes to bytes and parses them again before decoding, so the argument types are those read
// from the bytes. An empty optional means that the decoder refused the message.
std::optional<ExternalDevicesMessage> roundTrip (const vq_networking::OSCMessage& message)
{
    const auto bytes = message.toMemoryBlock();
    return ExternalDevicesMessage::fromMessage (vq_networking::OSCMessage::fromMemoryBlock (bytes));
}
} // namespace

TEST (ExternalDevicesMessage, CarriesFiveArgumentsPerDeviceAndReadsThemBack)
{
    const std::vector<Device> devices{
        {juce::Uuid (idText), "Erae Touch (1)", "Erae Touch MIDI", 42, 24},
        {juce::Uuid (idText.replace ("0123abcd", "ffffffff")), "Erae 2", "Erae 2 MIDI", 0, 0}};
    const ExternalDevicesMessage message (devices);

    EXPECT_EQ (message.getAddressPattern().toString(), "/external-devices");
    // Two devices of five arguments each make ten. The assertion stops the test before the indexed
    // reads below.
    ASSERT_EQ (message.size(), 10);
    EXPECT_EQ (message[0].getString(), idText);
    EXPECT_EQ (message[1].getString(), "Erae Touch (1)");
    EXPECT_EQ (message[2].getString(), "Erae Touch MIDI");
    EXPECT_EQ (message[3].getInt32(), 42);
    EXPECT_EQ (message[4].getInt32(), 24);

    const auto decoded = roundTrip (message);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->devices, devices);
}

TEST (ExternalDevicesMessage, NoDeviceIsAMessageWithoutArguments)
{
    const ExternalDevicesMessage message ({});
    EXPECT_EQ (message.size(), 0);

    const auto decoded = roundTrip (message);
    // An empty list must stay distinct from a refusal: the optional holds a value, and its device
    // list is empty.
    ASSERT_TRUE (decoded.has_value());
    EXPECT_TRUE (decoded->devices.empty());
}

TEST (ExternalDevicesMessage, DropsAnythingButWholeWellFormedGroups)
{
    // Appends one well-formed group of five arguments, where a case can vary the id alone.
    auto group = [] (vq_networking::OSCMessage& m, const juce::String& id)
    {
        m.addString (id);
        m.addString ("Erae Touch");
        m.addString ("Erae Touch MIDI");
        m.addInt32 (42);
        m.addInt32 (24);
    };

    struct Case
    {
        const char* what;
        std::function<vq_networking::OSCMessage()> make;
    };

    const std::vector<Case> cases{
        {"another address",
         [&]
         {
             vq_networking::OSCMessage m ("/external-device");
             group (m, idText);
             return m;
         }},
        {"a count that is not a multiple of five",
         [&]
         {
             vq_networking::OSCMessage m ("/external-devices");
             group (m, idText);
             // Five arguments and one more make six, so the count is wrong although the first
             // group is whole.
             m.addString ("extra");
             return m;
         }},
        {"an int where the port name belongs",
         [&]
         {
             vq_networking::OSCMessage m ("/external-devices");
             m.addString (idText);
             m.addString ("Erae Touch");
             // The count is still five here, so the refusal has to come from the type of the third
             // argument.
             m.addInt32 (1);
             m.addInt32 (42);
             m.addInt32 (24);
             return m;
         }},
        {"a float size",
         [&]
         {
             vq_networking::OSCMessage m ("/external-devices");
             m.addString (idText);
             m.addString ("Erae Touch");
             m.addString ("Erae Touch MIDI");
             // The value equals the valid 42, but a float is refused rather than converted.
             m.addFloat32 (42.0f);
             m.addInt32 (24);
             return m;
         }},
        {"an id that is no dashed UUID in the second group",
         [&]
         {
             vq_networking::OSCMessage m ("/external-devices");
             group (m, idText);
             // juce::Uuid itself can read 32 digits without dashes, so the decoder has to check
             // the form of the text. The valid first group does not save the message.
             group (m, "0123abcd456789ef0123456789abcdef");
             return m;
         }},
    };

    for (const auto& c : cases)
        EXPECT_FALSE (roundTrip (c.make()).has_value()) << c.what;

    // Upper-case hexadecimal is the same UUID.
    vq_networking::OSCMessage upper ("/external-devices");
    group (upper, idText.toUpperCase());
    const auto decoded = roundTrip (upper);
    ASSERT_TRUE (decoded.has_value());
    EXPECT_EQ (decoded->devices.at (0).id, juce::Uuid (idText));
}
