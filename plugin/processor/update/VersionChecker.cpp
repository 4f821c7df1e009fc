/*
 * Fetches the release document on a worker thread and turns it into a list sorted newest first.
 * run fetches, parses and publishes, then sets finished; a failed fetch leaves releases absent.
 * The worker and the destructor share the request pointer under requestLock, so that a request
 * under way can be cancelled from outside.
 */
#include "plugin/processor/update/VersionChecker.h"

#include "plugin/model/FixedNames.h"
#include "plugin/model/library/ThreadStopping.h"
#include "plugin/processor/settings/PluginVersion.h"

#include <algorithm>
#include <cstdlib>

juce::String VersionTriple::toString() const
{
    return juce::String (major) + "." + juce::String (minor) + "." + juce::String (patch);
}

VersionTriple splitVersion (const juce::String& text)
{
    if (text.isEmpty())
        return {};

    juce::StringArray parts;
    parts.addTokens (text, ".", {});

    if (parts.size() != 3)
        return {};

    // atoi stops at the first character that is no digit: "1.2.3-beta" reads as 1.2.3, and an
    // empty part as 0.
    const auto read = [] (const juce::String& part) { return std::atoi (part.toRawUTF8()); };
    return {read (parts[0]), read (parts[1]), read (parts[2])};
}

void VersionChecker::ReleaseList::publish (std::vector<Release> releases)
{
    // The list has to be complete before the flag is stored: a reader that sees the flag reads the
    // list without a lock.
    list = std::move (releases);
    present.store (true, std::memory_order_release);
}

VersionChecker::VersionChecker()
    : VersionChecker (klom::releaseNotesUrl.get())
{
}

VersionChecker::VersionChecker (juce::URL documentAddress)
    : platform::JoinableThread ("versionChecker")
    , address (std::move (documentAddress))
{
}

VersionChecker::~VersionChecker()
{
    // Signalled before the lock is taken: the worker tests the flag under the same lock before it
    // registers its stream, so either the stream is found here and cancelled, or the worker gives
    // up before connecting.
    signalThreadShouldExit();

    {
        const std::lock_guard lock (requestLock);

        if (request != nullptr)
            request->cancel();
    }

    // Called with requestLock released, because the worker needs it to clear request before it can
    // end.
    klom::stopThreadWithoutForce (*this, stopTimeoutMs);
}

VersionTriple VersionChecker::currentVersion()
{
    static const VersionTriple version = splitVersion (klom::currentVersionString());
    return version;
}

bool VersionChecker::isNewerThanCurrent (const std::vector<Release>& list)
{
    const auto newest = list.empty() ? VersionTriple{} : list.front().version;
    // The parts compare as numbers, so 1.0.10 is newer than 1.0.9.
    return currentVersion() < newest;
}

juce::String VersionChecker::getLatestVersionString() const
{
    if (!releases.has_value())
        return {};

    return releases->empty() ? VersionTriple{}.toString() : releases->front().version.toString();
}

std::vector<VersionChecker::Release> VersionChecker::parseReleases (const juce::String& text)
{
    std::vector<Release> result;
    const auto document = juce::JSON::parse (text);

    if (const auto* elements = document.getArray())
    {
        for (const auto& element : *elements)
        {
            // An element without a version gives an empty text, thus 0.0.0, and is dropped.
            const auto version = splitVersion (element["version"].toString());

            if (version == VersionTriple{})
                continue;

            Release release;
            release.version = version;

            const auto texts = [&] (const char* key)
            {
                juce::StringArray list;

                if (const auto* items = element[key].getArray())
                    for (const auto& item : *items)
                        list.add (item.toString());

                return list;
            };

            // Only secure addresses are kept: the settings room opens them in the browser.
            const auto secureUrl = [&] (const char* key)
            {
                const auto value = element[key].toString().trim();
                return value.startsWithIgnoreCase ("https://") ? juce::URL (value) : juce::URL();
            };

            release.newFeatures = texts ("new-features");
            release.fixes = texts ("fixes");
            release.notes = texts ("notes");
            release.urlMac = secureUrl ("url_mac");
            release.urlWin = secureUrl ("url_win");
            result.push_back (std::move (release));
        }
    }

    if (result.size() > 1)
    {
        std::sort (result.begin(), result.end(),
                   [] (const Release& a, const Release& b) { return a.version < b.version; });
        // isNewerThanCurrent and getLatestVersionString take the front entry as the newest.
        std::reverse (result.begin(), result.end());
    }

    return result;
}

std::optional<juce::String> VersionChecker::fetchDocument()
{
    juce::WebInputStream stream (address, false);
    stream.withConnectionTimeout (connectionTimeoutMs);

    {
        const std::lock_guard lock (requestLock);

        if (threadShouldExit())
            return std::nullopt;

        request = &stream;
    }

    std::optional<juce::String> body;

    if (stream.connect (nullptr) && !threadShouldExit() && stream.getStatusCode() == 200)
    {
        juce::MemoryOutputStream received;
        char buffer[8192];

        for (;;)
        {
            if (threadShouldExit())
                break;

            const int got = stream.read (buffer, (int)sizeof (buffer));

            if (got <= 0)
            {
                // Only a stream that ended without an error yields a body, so a reply cut off
                // midway is never parsed.
                if (!stream.isError())
                    body = received.toUTF8();

                break;
            }

            // Tested before writing: with 1044480 bytes held, another 8192 would make 1052672,
            // above the limit of 1048576, and the whole document is given up.
            if ((int)received.getDataSize() + got > maxDocumentBytes)
                break;

            received.write (buffer, (size_t)got);
        }
    }

    // Every path after the registration has to pass here: request points at a local stream, and
    // the destructor must not find it once that stream is gone.
    const std::lock_guard lock (requestLock);
    request = nullptr;
    return body;
}

void VersionChecker::run()
{
    if (const auto body = fetchDocument())
        releases.publish (parseReleases (body->trim()));

    // Set after publishing, so whoever sees finished finds releases in its final state.
    finished.store (true);
}
