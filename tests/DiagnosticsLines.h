#pragma once

#include "TestSupport.h"

#include "vq_networking/diagnostics/Diagnostics.h"

#include <regex>

namespace vq_test
{
/** The lines this process writes to its diagnostics log from now on, without
    their time stamps. The log is one per process: a test process that has no
    log yet gets one in a temporary folder of its own, one that has (an
    instance made it) is read where it is. */
class DiagnosticsLines
{
public:
    DiagnosticsLines()
    {
        using vq_networking::Diagnostics;

        if (!Diagnostics::getLogFolder().has_value())
            Diagnostics::initialise ("vq-test", processFolder().folder);

        if (!Diagnostics::isEnabled())
            Diagnostics::setEnabled (true);

        skipped = text().length();
    }

    juce::StringArray lines() const
    {
        static const std::regex stamp (R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  )");
        juce::StringArray result;

        for (const auto& line : juce::StringArray::fromLines (text().substring (skipped)))
        {
            std::smatch match;
            const auto raw = line.toStdString();

            if (std::regex_search (raw, match, stamp))
                result.add (juce::String (raw.substr ((size_t)match.length())));
        }

        return result;
    }

    /** The lines that match the pattern whole. */
    int count (const std::string& pattern) const
    {
        const std::regex re (pattern);
        int n = 0;

        for (const auto& line : lines())
            n += std::regex_match (line.toStdString(), re) ? 1 : 0;

        return n;
    }

    juce::String all() const { return lines().joinIntoString ("\n"); }

private:
    static TemporaryFolder& processFolder()
    {
        static TemporaryFolder folder{"vq-test-log"};
        return folder;
    }

    /** The newest log file of the process: a run writes one. */
    static juce::String text()
    {
        const auto files = vq_networking::Diagnostics::getLogFiles();
        return files.isEmpty() ? juce::String() : files.getFirst().loadFileAsString();
    }

    int skipped = 0;
};
} // namespace vq_test
