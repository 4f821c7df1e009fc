#pragma once

#include "vq_networking/diagnostics/DiagnosticReport.h"
#include "vq_networking/diagnostics/SystemDescription.h"

#include <functional>

namespace vq_networking
{

class Peer;

/** What the program that saves a report tells about itself. The peer fills it
    from its definition, its room and its diagnostics log; every function runs
    on the message thread. */
struct DiagnosticReportSubject
{
    juce::String name;    // the peer definition's name
    juce::String version; // major.minor.patch
    juce::Uuid uuid;
    int room = 1;

    /** The parts' own sections (the peer's addDiagnostics and its overrides). */
    std::function<void (DiagnosticReport&)> addDiagnostics;

    std::function<bool()> isCollectionEnabled;
    std::function<juce::Array<juce::File>()> getLogFiles;

    /** Writes one line to the diagnostics log. */
    std::function<void (const juce::String&)> log;
};

/** The outcome of a save, as the done callback receives it. */
struct DiagnosticReportOutcome
{
    juce::String title;
    juce::String message;
    bool isError = false;
    juce::File file; // the file written, or that failed to be
};

using DiagnosticReportDone = std::function<void (const juce::String& title, const juce::String& message, bool isError)>;

/** The local time's offset from UTC at that moment: "+05:30", "-03:30", or
    "Z" when there is none. */
juce::String formatUtcOffset (juce::Time time);

/** The "report.txt" text. `entryNames` is the report's contents before the
    summary itself is added. */
juce::String makeDiagnosticReportSummary (const DiagnosticReportSubject& subject, bool collectionEnabled,
                                          const SystemDescription& system, const juce::StringArray& entryNames,
                                          juce::Time created);

/** Collects the parts' sections, the log files and the summary. */
DiagnosticReport buildDiagnosticReport (const DiagnosticReportSubject& subject, const SystemDescription& system,
                                        juce::Time created);

/** The name the file chooser offers, legal as a file name. */
juce::String getDefaultDiagnosticReportFileName (const juce::String& peerName, juce::Time now);

/** The file the chooser opens on: that name in the user's desktop folder, or
    in the home folder where there is no desktop folder. */
juce::File getDefaultDiagnosticReportFile (const juce::String& peerName, juce::Time now);

/** Writes the archive to the chosen file, its extension forced to "zip", and
    says how it went. */
DiagnosticReportOutcome writeDiagnosticReport (const DiagnosticReport& report, const juce::File& chosenFile,
                                               juce::Time confirmedAt);

/** The whole operation: builds the report, lets the user choose a file and
    writes it. Message thread only; returns at once. `done` runs once on the
    message thread when a file was chosen, never when the user cancels; an
    empty `done` shows the outcome in an alert window. */
void saveDiagnosticReport (DiagnosticReportSubject subject, DiagnosticReportDone done);

/** What a peer tells about itself in its report: its definition's name and
    version, its uuid and room, its own and its derived classes' sections
    (Peer::addDiagnostics) and this program's diagnostics log. The peer is
    only asked while the report is built. Message thread. */
DiagnosticReportSubject makeDiagnosticReportSubject (Peer& peer);

/** Saves a report of the peer and everything derived from it; see the
    subject's overload. The default file name comes from the peer
    definition's name. */
void saveDiagnosticReport (Peer& peer, DiagnosticReportDone done);

/** A non-blocking alert with one "OK" button. */
void showInAlertWindow (const juce::String& title, const juce::String& message, bool isError);

} // namespace vq_networking
