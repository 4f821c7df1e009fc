#pragma once

#include "PrivateDisplay.h"
#include "ScopedEnvironment.h"
#include "plugin/processor/settings/Settings.h"
#include "vq_networking/ProbeProcess.h"

#include <memory>

namespace klom_test
{
/** The editor probe started with its arguments, answering one command at a
    time on its standard input and output. */
class EditorProbeSession
{
public:
    /** Where the probe's windows open: a display of the session's own (the
        shared one when none can be started), or the current DISPLAY. */
    enum class Display
    {
        own,
        current
    };

    explicit EditorProbeSession (const juce::StringArray& arguments, Display where = Display::own)
        : display (where == Display::own && std::getenv ("DISPLAY") != nullptr
                       ? std::make_unique<vq_test::PrivateDisplay>()
                       : nullptr)
        , probeProcess (launch (arguments, display.get()))
        , probe (*probeProcess)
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

    /** The arguments that open a probe's editor on a map of pads: saves the
        quiet settings and writes the map's XML as "pads.xml" into the folder. */
    static juce::StringArray quietOnPads (const juce::File& folder, const juce::String& pluginXml)
    {
        saveQuietSettings();
        const auto pads = folder.getChildFile ("pads.xml");
        pads.replaceWithText (pluginXml);
        return {"--pads", pads.getFullPathName()};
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

private:
    static std::unique_ptr<vq_test::ProbeProcess> launch (const juce::StringArray& arguments,
                                                          const vq_test::PrivateDisplay* own)
    {
        // The probe inherits the environment when it starts: DISPLAY names its
        // display only for that moment.
        std::unique_ptr<vq_test::ScopedEnvironment> onDisplay;

        if (own != nullptr && own->name.isNotEmpty())
            onDisplay = std::make_unique<vq_test::ScopedEnvironment> ("DISPLAY", own->name.toRawUTF8());

        return std::make_unique<vq_test::ProbeProcess> (arguments, juce::File(), "vq_editor_probe");
    }

    // Declared first: the probe ends before its display does.
    std::unique_ptr<vq_test::PrivateDisplay> display;

public:
    std::unique_ptr<vq_test::ProbeProcess> probeProcess;
    vq_test::ProbeProcess& probe;

private:
    juce::String readyLine;
};
} // namespace klom_test
