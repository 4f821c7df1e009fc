#include "DesktopAtoms.h"

// Before main, so before JUCE opens the display: its windows then carry valid properties.
static const bool desktopAtomsMade = vq_test::makeWindowManagerAtoms();
