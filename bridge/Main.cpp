/*
 * Starts the JUCE application with PadwrightDaemonApplication as its application object.
 */
#include "bridge/shell/PadwrightDaemonApplication.h"

START_JUCE_APPLICATION (PadwrightDaemonApplication)
