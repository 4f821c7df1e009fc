#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

/** The one way bytes from outside are read as XML: saved states, presets (plain
    or zipped), instrument, kit and map files, settings, and the usbmux daemon's
    property lists.

    The framework's XML parser trusts its input: bytes that are not UTF-8 make
    it read past the end, a processing instruction inside an element makes it
    loop forever, it recurses once per nesting level, and where the markup is
    wrong it carries on reading what follows as something else. So the bytes
    the parser will get are checked first, token by token as the parser
    itself cuts them (comments from "<!--" to the next "-->", processing
    instructions from "<?" to the next "?>", CDATA sections, quoted values,
    the five named references and character references), against a strict
    form of the language in which the parser never has to recover: valid UTF-8,
    ASCII names, no processing instruction inside the root element, no
    document type unless asked for (and then without an internal subset), and
    fixed limits of depth, elements, attributes and bytes. Attributes named
    "base64:…" are the framework's binary properties, whose stated size its
    tree reader allocates at once: each must hold the text of the size it
    states, and all of them together stay within a memory budget. What is
    refused reads exactly as a damaged document: nothing. */
namespace vq_networking
{
struct XmlReadLimits
{
    /** Documents may carry embedded samples in their attributes, so the bytes
        are bounded only far above the elements' budget. */
    std::size_t maxBytes = 1024 * 1024 * 1024;
    int maxDepth = 256;
    /** Elements and CDATA sections: each becomes a node of the parsed tree. */
    std::size_t maxElements = 200000;
    std::size_t maxAttributes = 1000000;
    /** The bytes that base64 attributes (the framework's binary properties)
        say they hold, added up: the framework allocates each as soon as it
        reads its size. */
    std::size_t maxBinaryBytes = 768 * 1024 * 1024;
    /** A document type declaration before the root, with no internal subset
        (property lists carry one; its entities are never used, since every
        reference but the predefined and numeric ones is refused). */
    bool allowDocumentType = false;
};

/** Checks one document, all at once or in pieces as its bytes arrive (read
    from a file, inflated from an archive), so that a document past its
    limits is refused after little more than the bytes that break them. */
class XmlGuard
{
public:
    enum class Verdict
    {
        needMore,
        readable,
        refused
    };

    explicit XmlGuard (const XmlReadLimits& limits = {});

    /** Checks the document as far as it has arrived. `data` holds every byte
        received so far (it may have moved since the last call, and holds the
        same bytes at the same offsets); `complete` says the end is there.
        Once readable or refused, the verdict stays. */
    Verdict check (const void* data, std::size_t size, bool complete);

private:
    enum class Step
    {
        done,
        refused,
        incomplete
    };

    enum class Stage
    {
        prolog,
        root,
        epilog
    };

    XmlReadLimits limits;
    Verdict verdict = Verdict::needMore;
    bool started = false;
    std::size_t position = 0;
    std::size_t checkedUtf8 = 0;
    Stage stage = Stage::prolog;
    bool documentTypeSeen = false;
    std::size_t numElements = 0;
    std::size_t numAttributes = 0;
    std::size_t binaryBytes = 0;
    std::vector<std::pair<std::size_t, std::size_t>> openNames; // offset and length of each open element's name

    // The bytes of the current call, up to the last one known to be valid UTF-8.
    const char* text = nullptr;
    std::size_t end = 0;

    Verdict decide (const char* data, std::size_t size, bool complete);
    Step nextToken();
    Step readMarkup (std::size_t at);
    Step readText (std::size_t at);
    Step readStartTag (std::size_t at);
    Step readEndTag (std::size_t at);
    Step readDocumentType (std::size_t at);
    Step skipPast (std::size_t from, std::string_view terminator);
    Step readReference (std::size_t at, std::size_t& next) const;
    bool isReadableBinary (std::size_t valueStart, std::size_t valueEnd, std::size_t& tagBinaryBytes) const;
    std::size_t nameEnd (std::size_t at) const noexcept;
    std::size_t spaceEnd (std::size_t at) const noexcept;
};

/** The part of the bytes the framework's parser is given: without a leading
    byte order mark and the 0 bytes some writers put at the end. */
std::string_view xmlDocumentText (const void* data, std::size_t size) noexcept;

/** Whether the bytes may go to the framework's parser. */
bool isReadableXml (const void* data, std::size_t size, const XmlReadLimits& limits = {});

/** The document's root element, or null when the bytes are refused or do not
    parse. */
std::unique_ptr<juce::XmlElement> parseGuardedXml (const void* data, std::size_t size,
                                                   const XmlReadLimits& limits = {});

/** The same, read from a stream in growing pieces and checked as they arrive;
    reading stops at the first refusal. */
std::unique_ptr<juce::XmlElement> parseGuardedXml (juce::InputStream& in, const XmlReadLimits& limits = {});
} // namespace vq_networking
