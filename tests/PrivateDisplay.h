#pragma once

#include <juce_core/juce_core.h>

namespace vq_test
{
/** A private X server (Xvfb) and the name of its display (":N", empty when it
    could not be started); stopped with the object. Tests that run in parallel
    on one shared display take the display's focus from each other, and a
    window that loses it closes its open menu: a probe on a display of its own
    keeps both. */
struct PrivateDisplay
{
    PrivateDisplay()
    {
        if (!server.start (juce::StringArray{"Xvfb", "-displayfd", "1", "-screen", "0", "1600x1000x24", "-noreset",
                                             "-nolisten", "tcp"},
                           juce::ChildProcess::wantStdOut))
            return;

        juce::String line;
        char c = 0;

        while (line.length() < 8 && server.readProcessOutput (&c, 1) == 1 && c != '\n')
            line << juce::String::charToString ((juce::juce_wchar) (juce::uint8)c);

        if (line.containsOnly ("0123456789") && line.isNotEmpty())
            name = ":" + line;
    }

    ~PrivateDisplay()
    {
        if (server.isRunning())
            server.kill();
    }

    PrivateDisplay (const PrivateDisplay&) = delete;
    PrivateDisplay& operator= (const PrivateDisplay&) = delete;

    juce::ChildProcess server;
    juce::String name;
};
} // namespace vq_test
