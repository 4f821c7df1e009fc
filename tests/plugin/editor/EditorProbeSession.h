#pragma once

#include "plugin/processor/settings/Settings.h"
#include "vq_networking/ProbeProcess.h"

namespace klom_test
{
/** The editor probe started with its arguments, answering one command at a
    time on its standard input and output. */
class EditorProbeSession
{
public:
    explicit EditorProbeSession (const juce::StringArray& arguments)
        : probe (arguments, {}, "vq_editor_probe")
        , readyLine (probe.readLine (60000).value_or ("(no answer)"))
    {
    }

    /** Saves the settings a probe's editor opens with: software drawing and
        the onboarding done, so no tour covers the screen. */
    static void saveQuietSettings()
    {
        Settings::load()->tree.setProperty ("enableOpenGL", false, nullptr);
        Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
        Settings::load()->save();
    }

    /** The probe's first line: "VQ_EDITOR_READY plugin=…" once its editor exists. */
    const juce::String& ready() const { return readyLine; }

    /** Sends one command and waits for its one-line answer. */
    juce::String ask (const juce::String& line)
    {
        if (!probe.writeLine (line))
            return "(not written)";

        return probe.readLine (30000).value_or ("(no answer)");
    }

    vq_test::ProbeProcess probe;

private:
    juce::String readyLine;
};
} // namespace klom_test
