#include "plugin/processor/PluginProcessor.h"

// The lesson's end is built with the session bootstrap.
void PluginProcessor::finishOnboardingLesson() {}
