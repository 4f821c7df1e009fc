#include "plugin/model/files/GuardedXml.h"

namespace klom
{
namespace
{
    juce::ValueTree treeOf (const std::unique_ptr<juce::XmlElement>& xml)
    {
        return xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    }
} // namespace

juce::ValueTree readGuardedXmlTree (const void* data, std::size_t size, const XmlReadLimits& limits)
{
    return treeOf (parseGuardedXml (data, size, limits));
}

juce::ValueTree readGuardedXmlTree (const juce::MemoryBlock& bytes, const XmlReadLimits& limits)
{
    return readGuardedXmlTree (bytes.getData(), bytes.getSize(), limits);
}

juce::ValueTree readGuardedXmlTree (juce::InputStream& in, const XmlReadLimits& limits)
{
    return treeOf (parseGuardedXml (in, limits));
}

std::unique_ptr<juce::XmlElement> parseGuardedXmlFile (const juce::File& file, const XmlReadLimits& limits)
{
    if (!file.existsAsFile() || file.getSize() > (juce::int64)limits.maxBytes)
        return {};

    juce::FileInputStream in (file);

    if (!in.openedOk())
        return {};

    return parseGuardedXml (in, limits);
}

juce::ValueTree readGuardedXmlFile (const juce::File& file, const XmlReadLimits& limits)
{
    return treeOf (parseGuardedXmlFile (file, limits));
}
} // namespace klom
