#pragma once

#include <juce_core/juce_core.h>

/** Where the VANTORQUELL bridge program lies on this computer, and how the
    plug-in starts it. */
namespace klom::bridge_program
{
/** The program named by `KLOM_BRIDGE_PROGRAM` when that is set; else
    "~/.local/bin/VANTORQUELL" when it is there; else the first "VANTORQUELL"
    on `PATH`; else "~/.local/bin/VANTORQUELL", where it would be installed. */
juce::File locate();

/** True when the path is an executable file. */
bool isInstalled (const juce::File& program);

/** Starts the program detached (a session of its own, no arguments, no shell);
    it is never waited for, owned or stopped. True when it was started. */
bool startDetached (const juce::File& program);
} // namespace klom::bridge_program
