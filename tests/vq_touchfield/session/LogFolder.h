#pragma once

#include "TestSupport.h"
#include "vq_networking/diagnostics/Diagnostics.h"

namespace vq_test
{
/** The diagnostics log of the process, switched on and written into a
    temporary folder for as long as the test holds this. */
struct LogFolder
{
    LogFolder()
    {
        vq_networking::Diagnostics::initialise ("KLOM", folder.folder);
        vq_networking::Diagnostics::setEnabled (true);
    }

    juce::String text() const
    {
        juce::String all;

        for (const auto& file : vq_networking::Diagnostics::getLogFiles())
            all << file.loadFileAsString();

        return all;
    }

    vq_test::TemporaryFolder folder;
};
} // namespace vq_test
