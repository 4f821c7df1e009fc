// The usbmux codec beside the framework's own XML work on the same two
// documents: a Connect request encoded into a packet, and an Attached event
// decoded from its text.
#include "vq_usblink/usbmux/Plist.h"
#include "vq_usblink/usbmux/Usbmux.h"

#include <benchmark/benchmark.h>

namespace
{
// Builds the event as a dictionary nested in another. Each juce::var holds a counted reference to
// its DynamicObject, so the raw pointers need no delete.
juce::var attachedEvent()
{
    auto* properties = new juce::DynamicObject();
    properties->setProperty ("ConnectionSpeed", 480000000);
    properties->setProperty ("ConnectionType", "USB");
    properties->setProperty ("DeviceID", 3);
    properties->setProperty ("LocationID", 336592896);
    properties->setProperty ("ProductID", 4776);
    properties->setProperty ("SerialNumber", "00008030-001A2C3E0E38802E");
    auto* message = new juce::DynamicObject();
    message->setProperty ("DeviceID", 3);
    message->setProperty ("MessageType", "Attached");
    message->setProperty ("Properties", juce::var (properties));
    return juce::var (message);
}

// Built on first use: the framework's own statics must exist first.
const juce::var& connectRequest()
{
    static const auto request = vq_usblink::usbmux::makeConnectRequest (3, 17607);
    return request;
}

// The request as the codec itself writes it. The framework's side starts from this text, so both
// sides work on the same content.
const juce::String& connectText()
{
    static const auto text = vq_usblink::plist::writeDocument (connectRequest());
    return text;
}

const juce::String& attachedText()
{
    static const auto text = vq_usblink::plist::writeDocument (attachedEvent());
    return text;
}

juce::XmlElement::TextFormat plistFormat()
{
    juce::XmlElement::TextFormat format;
    // A parsed XmlElement does not keep the document type, so it has to be supplied again for
    // toString to write it.
    format.dtd = "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";
    // Far longer than any line here, so that toString spends no time breaking lines.
    format.lineWrapLength = 1000000;
    return format;
}

void BM_plistCodec_encodeConnect (benchmark::State& state)
{
    const auto& request = connectRequest();

    for (auto _ : state)
        benchmark::DoNotOptimize (vq_usblink::usbmux::encodePacket (request, 2));
}

void BM_plistCodec_juceToStringConnect (benchmark::State& state)
{
    // Parsed before timing: the loop measures only turning a finished element tree into text, with
    // neither the step from juce::var to elements nor the packet around the text.
    const auto xml = juce::parseXML (connectText());
    const auto format = plistFormat();

    for (auto _ : state)
        benchmark::DoNotOptimize (xml->toString (format));
}

void BM_plistCodec_decodeAttached (benchmark::State& state)
{
    const auto& text = attachedText();

    for (auto _ : state)
        benchmark::DoNotOptimize (vq_usblink::plist::readDocument (text));
}

void BM_plistCodec_juceParseAttached (benchmark::State& state)
{
    const auto& text = attachedText();

    // Stops at the element tree and makes no plist values from it. The tree is freed in the same
    // iteration, so its release is part of the time.
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::XmlDocument::parse (text));
}
} // namespace

// Registration runs before main but only stores the functions; the documents are made when a
// benchmark first asks for them.
BENCHMARK (BM_plistCodec_encodeConnect);
BENCHMARK (BM_plistCodec_juceToStringConnect);
BENCHMARK (BM_plistCodec_decodeAttached);
BENCHMARK (BM_plistCodec_juceParseAttached);

BENCHMARK_MAIN();
