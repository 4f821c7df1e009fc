#include "plugin/processor/PluginProcessor.h"

// The frames follow the connected devices once those are known to the instance.
void PluginProcessor::refreshDeviceFrames (bool) {}
