/*
 * Settles the download service root once and builds the release document's address from it. An
 * empty environment value falls back to the build setting silently, a refused one with a log line.
 */
#include "plugin/model/FixedNames.h"

#include "vq_networking/diagnostics/Diagnostics.h"

namespace klom
{
namespace
{
    bool isLoopbackHost (const juce::String& host)
    {
        // hostOf keeps the brackets of an IPv6 address, hence the "[::1]" spelling.
        return host == "127.0.0.1" || host == "::1" || host == "[::1]" || host.equalsIgnoreCase ("localhost");
    }

    /** The host part of an address: what lies between "://" and the next
        "/", "?" or "#", without user information and port. */
    juce::String hostOf (const juce::String& address)
    {
        auto rest = address.fromFirstOccurrenceOf ("://", false, false);
        const int end = rest.indexOfAnyOf ("/?#");

        if (end >= 0)
            rest = rest.substring (0, end);

        rest = rest.fromLastOccurrenceOf ("@", false, false);

        // The colons inside the brackets belong to the address: "[::1]:8080" gives "[::1]".
        if (rest.startsWithChar ('['))
            return rest.upToFirstOccurrenceOf ("]", true, false);

        return rest.upToFirstOccurrenceOf (":", false, false);
    }
} // namespace

juce::String downloadServiceRoot (const juce::String& buildSetting, const juce::String& environmentValue)
{
    const auto value = environmentValue.trim();

    if (value.isEmpty())
        return buildSetting;

    const auto scheme = value.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    const auto host = hostOf (value);

    if (value.contains ("://") && host.isNotEmpty() &&
        (scheme == "https" || (scheme == "http" && isLoopbackHost (host))))
        return value;

    vq_networking::Diagnostics::log ("releaseNotesUrl: VQ_DOWNLOAD_SERVICE_URL ignored, it is neither an https "
                                     "address nor one on this computer");
    return buildSetting;
}

const juce::URL& ReleaseNotesAddress::get() const
{
    // A function-local static is initialised once even with several threads calling, so later
    // changes to the environment variable have no effect.
    static const juce::URL url =
        juce::URL (downloadServiceRoot (VQ_DOWNLOAD_SERVICE_URL,
                                        juce::SystemStats::getEnvironmentVariable ("VQ_DOWNLOAD_SERVICE_URL", {})))
            .getChildURL (juce::String (detail::productWord).toLowerCase() + "ReleaseNotes.json");
    return url;
}
} // namespace klom
