/*
 * Collects what a program knows about itself into a diagnostic report, lets the user pick a file
 * and writes the report there as a ZIP archive. A save gathers the subject's sections, its log
 * files and a text summary, then opens an asynchronous file chooser; the callback does the rest,
 * from writing the archive to handing over the outcome. Texts are fixed before the chooser opens,
 * while log files are only copied when the archive is written.
 */
#include "vq_networking/diagnostics/DiagnosticReportSaving.h"

#include "platform/DesktopFolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace vq_networking
{

namespace
{
    // Serves both as the summary's entry name and as the name left out of its contents list, so
    // the two stay in step.
    const juce::String summaryFileName{"report.txt"};

    juce::String twoDigits (long value) { return juce::String (value).paddedLeft ('0', 2); }
} // namespace

juce::String formatUtcOffset (juce::Time time)
{
    // The framework's offset text loses the sign of offsets under one hour and
    // its offset goes through mktime(), which can miss at daylight-saving
    // changes; the C library's own offset for that moment is exact.
    const auto seconds = static_cast<std::time_t> (time.toMilliseconds() / 1000);
    std::tm local{};

    // A failed conversion gives "Z" as well, just like a zero offset.
    if (localtime_r (&seconds, &local) == nullptr || local.tm_gmtoff == 0)
        return "Z";

    // Dividing the absolute value keeps minus signs out of both digit pairs; the sign is added
    // separately. For example, -12600 seconds gives 210 minutes, so 3 and 30, and the result is
    // "-03:30".
    const auto offsetMinutes = std::labs (local.tm_gmtoff) / 60;
    return juce::String (local.tm_gmtoff < 0 ? "-" : "+") + twoDigits (offsetMinutes / 60) + ":" +
           twoDigits (offsetMinutes % 60);
}

juce::String makeDiagnosticReportSummary (const DiagnosticReportSubject& subject, bool collectionEnabled,
                                          const SystemDescription& system, const juce::StringArray& entryNames,
                                          juce::Time created)
{
    juce::String text;
    const auto line = [&text] (const juce::String& content) { text << content << "\n"; };

    line ("VANTORQUELL diagnostic report");
    line ({});
    line ("Created: " + created.toString (true, true, true, true) + " (UTC" + formatUtcOffset (created) + ")");
    line ("App: " + subject.name + " v" + subject.version);
    line ("Peer: " + subject.uuid.toString() + ", room " + juce::String (subject.room));
    line (juce::String ("Diagnostics collection: ") + (collectionEnabled ? "on" : "off") +
          " (this build's default: on)");
    line ({});
    line ("OS: " + system.operatingSystem + " (64-bit)");
    line ("Device: " + system.deviceDescription + " " + system.deviceManufacturer);
    line ("Computer name: " + system.computerName);
    line ("CPU: " + system.cpuVendor + " " + system.cpuModel + ", " + juce::String (system.numPhysicalCpus) +
          " physical / " + juce::String (system.numLogicalCpus) + " logical cores, " +
          juce::String (system.cpuSpeedMegahertz) + " MHz");
    line ("Memory: " + juce::String (system.memoryMegabytes) + " MB");
    line ("Language: " + system.userLanguage + "-" + system.userRegion);
    line ("JUCE: " + system.juceVersion);
    line ({});
    line ("Contents:");

    // The summary's name can only turn up here if a section used it, and that entry is replaced by
    // the summary afterwards.
    for (const auto& name : entryNames)
        if (name != summaryFileName)
            line ("  " + name);

    if (!collectionEnabled)
    {
        line ({});
        line ("Diagnostics collection is off: no logs, only what the app knew when the report was made.");
    }

    return text;
}

DiagnosticReport buildDiagnosticReport (const DiagnosticReportSubject& subject, const SystemDescription& system,
                                        juce::Time created)
{
    DiagnosticReport report;

    // Sections go in first, then logs, then the summary: under an equal name the later entry
    // replaces the earlier.
    if (subject.addDiagnostics)
        subject.addDiagnostics (report);

    // Whatever logs exist go in, even with collection off (there are none then).
    if (subject.getLogFiles)
        for (const auto& logFile : subject.getLogFiles())
            report.addFile ("logs/" + logFile.getFileName(), logFile);

    // A subject without this function counts as having collection off.
    const auto collectionEnabled = subject.isCollectionEnabled && subject.isCollectionEnabled();
    report.add (summaryFileName,
                makeDiagnosticReportSummary (subject, collectionEnabled, system, report.getEntryNames(), created));
    return report;
}

juce::String getDefaultDiagnosticReportFileName (const juce::String& peerName, juce::Time now)
{
    // A dash joins hour and minute because a colon would be dropped from a legal file name: 14:07
    // becomes "14-07".
    return juce::File::createLegalFileName (peerName + " diagnostics " + now.formatted ("%Y-%m-%d %H-%M") + ".zip");
}

juce::File getDefaultDiagnosticReportFile (const juce::String& peerName, juce::Time now)
{
    return platform::getUserDesktopFolder().getChildFile (getDefaultDiagnosticReportFileName (peerName, now));
}

DiagnosticReportOutcome writeDiagnosticReport (const DiagnosticReport& report, const juce::File& chosenFile,
                                               juce::Time confirmedAt)
{
    // Replaces an extension that is already there: "a.txt" becomes "a.zip". The outcome carries
    // this file, not the chosen one.
    const auto file = chosenFile.withFileExtension ("zip");

    if (report.writeArchive (file, confirmedAt))
        return {
            "Diagnostic report saved",
            "Saved as \"" + file.getFileName() +
                "\".\n\n"
                "Please email it to the VANTORQUELL team, with a few words on what you were doing and what went wrong.",
            false, file};

    return {"Diagnostic report", "The report couldn't be written to " + file.getFullPathName() + ".", true, file};
}

// The subject's isCollectionEnabled and log functions are called again after the chooser closes,
// so whatever they refer to must live until then.
void saveDiagnosticReport (DiagnosticReportSubject subject, DiagnosticReportDone done)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (!done)
        done = showInAlertWindow;

    const auto now = juce::Time::getCurrentTime();
    // Shared because the callback is stored in a std::function, which needs copyable captures.
    auto report = std::make_shared<const DiagnosticReport> (
        buildDiagnosticReport (subject, SystemDescription::ofThisComputer(), now));

    const auto defaultFile = getDefaultDiagnosticReportFile (subject.name, now);

    auto chooser = std::make_shared<juce::FileChooser> ("Save diagnostic report", defaultFile, "*.zip");
    // Taken before the capture below moves the shared pointer and leaves `chooser` empty.
    auto* chooserToLaunch = chooser.get();

    // The callback owns the chooser, which keeps it alive after this function returns.
    chooserToLaunch->launchAsync (
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
        [chooser = std::move (chooser), report, subject = std::move (subject),
         done = std::move (done)] (const juce::FileChooser& closed) mutable
        {
            // The chooser is still running the code that called us: let it go
            // once that has returned.
            juce::MessageManager::callAsync ([finished = std::move (chooser)] {});

            // The posted message owns the chooser now, so the result is copied out at once, before
            // control returns to the message loop.
            const auto chosen = closed.getResult();

            if (chosen == juce::File())
                return;

            // A fresh time, as the dialog may have been open for long; it stamps the text entries,
            // while the summary keeps its creation time.
            const auto outcome = writeDiagnosticReport (*report, chosen, juce::Time::getCurrentTime());

            if (!outcome.isError)
            {
                // Collection is asked about again, since it may have changed meanwhile. The line
                // comes after the write, so this archive doesn't contain it.
                if (subject.log && subject.isCollectionEnabled && subject.isCollectionEnabled())
                    subject.log ("Diagnostic report saved: " + outcome.file.getFileName());

                outcome.file.revealToUser();
            }

            done (outcome.title, outcome.message, outcome.isError);
        });
}

void showInAlertWindow (const juce::String& title, const juce::String& message, bool isError)
{
    juce::AlertWindow::showAsync (
        juce::MessageBoxOptions()
            .withIconType (isError ? juce::MessageBoxIconType::WarningIcon : juce::MessageBoxIconType::InfoIcon)
            .withTitle (title)
            .withMessage (message)
            .withButton ("OK"),
        nullptr);
}

} // namespace vq_networking
