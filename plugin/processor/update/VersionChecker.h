#pragma once

#include "platform/JoinableThread.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <compare>
#include <mutex>
#include <optional>
#include <vector>

/** A release number: major, minor and patch, ordered in that order. 0.0.0
    stands for no valid version. */
struct VersionTriple
{
    int major = 0;
    int minor = 0;
    int patch = 0;

    auto operator<=> (const VersionTriple&) const = default;

    /** "major.minor.patch" in decimal. */
    juce::String toString() const;
};

/** The text split at every "." (empty parts count): exactly three parts give
    their leading numbers as a C library reads them; anything else is 0.0.0. */
VersionTriple splitVersion (const juce::String& text);

/** The instance's worker that learns which releases of the plug-in exist: one
    GET of the release document, once, in the background. Started by the
    processor's constructor; its destructor cancels a request still under way
    and stops the thread within two seconds (and waits on, should it not end,
    rather than kill it). */
class VersionChecker : public platform::JoinableThread
{
public:
    /** One release of the release document. */
    struct Release
    {
        VersionTriple version;
        juce::StringArray newFeatures;
        juce::StringArray fixes;
        juce::StringArray notes;
        juce::URL urlMac;
        juce::URL urlWin;
    };

    /** The list of releases, newest first, as the worker publishes it: absent
        until a reply was read, then present for good. Readers on any thread
        test has_value() before they touch the list. */
    class ReleaseList
    {
    public:
        bool has_value() const noexcept { return present.load (std::memory_order_acquire); }
        explicit operator bool() const noexcept { return has_value(); }
        const std::vector<Release>& value() const noexcept { return list; }
        const std::vector<Release>& operator*() const noexcept { return list; }
        const std::vector<Release>* operator->() const noexcept { return &list; }

    private:
        friend class VersionChecker;
        void publish (std::vector<Release> releases);

        std::atomic<bool> present{false};
        std::vector<Release> list;
    };

    /** Checks the release document at the given address; by default the
        download service's (klom::releaseNotesUrl). */
    VersionChecker();
    explicit VersionChecker (juce::URL documentAddress);
    ~VersionChecker() override;

    /** The plug-in's own version, 1.0.1. */
    static VersionTriple currentVersion();

    /** True when the first entry of the list (newest first) is newer than
        the plug-in; false for an empty list. */
    static bool isNewerThanCurrent (const std::vector<Release>& list);

    /** The newest release as "major.minor.patch"; empty while no list is
        present, "0.0.0" for an empty one. */
    juce::String getLatestVersionString() const;

    /** The releases of a document's text, newest first. Elements whose
        version reads 0.0.0 are left out; a text that is no JSON array gives
        an empty list. */
    static std::vector<Release> parseReleases (const juce::String& text);

    /** Set once run has ended, whatever the outcome. */
    std::atomic<bool> finished{false};

    ReleaseList releases;

    static constexpr int stopTimeoutMs = 2000;
    static constexpr int connectionTimeoutMs = 10000;
    /** Larger documents are not taken. */
    static constexpr int maxDocumentBytes = 1024 * 1024;

private:
    void run() override;

    /** The reply body of a successful (200) request, or nothing. */
    std::optional<juce::String> fetchDocument();

    const juce::URL address;

    // The request under way, cancelled by the destructor.
    std::mutex requestLock;
    juce::WebInputStream* request = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionChecker)
};
