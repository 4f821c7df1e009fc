#include "plugin/model/files/GuardedXml.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klom
{
namespace
{
    /** Documents up to this size are read in one piece. */
    constexpr off_t wholeFileRead = 256 * 1024;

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
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return {};

    // One opening and one look at what was opened: only a regular file is
    // read (a pipe would block the reading), never one past the byte limit.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);

    if (fd < 0)
        return {};

    struct stat info
    {
    };
    std::unique_ptr<juce::XmlElement> parsed;

    if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && (std::size_t)info.st_size <= limits.maxBytes)
    {
        bool readWhole = false;

        if (info.st_size <= wholeFileRead)
        {
            // Small documents (most of them) are read at once and checked as a
            // whole; one that grows meanwhile is read as a stream below.
            const auto size = (std::size_t)info.st_size;
            juce::HeapBlock<char> bytes (size + 1);
            std::size_t filled = 0;

            while (filled <= size)
            {
                const auto got = ::read (fd, bytes + filled, size + 1 - filled);

                if (got < 0 && errno == EINTR)
                    continue;

                if (got <= 0)
                    break;

                filled += (std::size_t)got;
            }

            if (filled <= size)
            {
                parsed = parseGuardedXml (bytes.get(), filled, limits);
                readWhole = true;
            }
        }

        if (!readWhole)
        {
            juce::FileInputStream in (file);

            if (in.openedOk())
                parsed = parseGuardedXml (in, limits);
        }
    }

    ::close (fd);
    return parsed;
}

juce::ValueTree readGuardedXmlFile (const juce::File& file, const XmlReadLimits& limits)
{
    return treeOf (parseGuardedXmlFile (file, limits));
}
} // namespace klom
