#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "vq_networking/ProbeProcess.h"

/* The editor probe answers as the outside checks read it: one instance in a
   process of its own, its editor opened as a host opens it. */

namespace
{
void writePreset (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText (juce::ValueTree ("KLOM").toXmlString());
}
} // namespace

TEST (EditorProbe, OpensTheEditorAndAnswersForTheMainLayerAndThePresets)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    klom_test::InstanceRoots roots;
    Settings::load()->tree.setProperty ("enableOpenGL", false, nullptr);
    Settings::load()->save();

    // With nothing current, previous and next step through the factory folder.
    const auto factory = roots.sharedRoot().getChildFile ("Factory Presets");
    writePreset (factory.getChildFile ("Bass.preset"));
    writePreset (factory.getChildFile ("Keys.preset"));
    const auto pads = roots.temp / "pads.xml";
    pads.replaceWithText ("<PLUGIN/>");

    vq_test::ProbeProcess probe ({"--pads", pads.getFullPathName()}, {}, "vq_editor_probe");
    const auto ready = probe.readLine (60000);
    ASSERT_TRUE (ready.has_value());
    EXPECT_TRUE (ready->startsWith ("VQ_EDITOR_READY plugin=")) << *ready;

    const auto ask = [&] (const juce::String& line) -> juce::String
    {
        if (!probe.writeLine (line))
            return "(not written)";

        return probe.readLine (30000).value_or ("(no answer)");
    };

    EXPECT_EQ (ask ("open"), "VQ_OK 1216 704");
    EXPECT_EQ (ask ("tabs").upToLastOccurrenceOf ("DEVICES", true, false), "VQ_TABS 0 EDIT|DEVICES");
    EXPECT_TRUE (ask ("find TooltipFooter").endsWith (" 32 1"));
    EXPECT_EQ (ask ("find NoSuchClass"), "VQ_NONE");
    EXPECT_EQ (ask ("wait 300"), "VQ_OK");
    EXPECT_EQ (ask ("footer"),
               juce::String (juce::CharPointer_UTF8 ("VQ_FOOTER FFF3F3F5 NOTES 0/128 \xc2\xb7 CC 0/119")));
    EXPECT_EQ (ask ("presets"), "VQ_PRESETS\tBass.preset\tKeys.preset");
    EXPECT_TRUE (ask ("next").startsWith ("VQ_PRESET Bass "));
    EXPECT_TRUE (ask ("next").startsWith ("VQ_PRESET Keys "));
    EXPECT_TRUE (ask ("previous").startsWith ("VQ_PRESET Bass "));
    EXPECT_EQ (ask ("load -"), "VQ_PRESET - 0");
    EXPECT_TRUE (ask ("state " + (roots.temp / "state.xml").getFullPathName()).startsWith ("VQ_OK "));
    EXPECT_TRUE ((roots.temp / "state.xml").loadFileAsString().contains ("KLOM"));
    EXPECT_EQ (ask ("close"), "VQ_OK");
    EXPECT_TRUE (ask ("footer").startsWith ("VQ_ERROR "));
    EXPECT_TRUE (ask ("nonsense").startsWith ("VQ_ERROR "));
}
