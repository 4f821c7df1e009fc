#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/editor/EditorProbeSession.h"
#include "plugin/processor/InstanceRoots.h"

/* The editor probe's "names" and "popup" answers on a real editor: the names
   the instrument rows draw, upper-cased and made unique by their badges, and
   no call-out while none is open. */

TEST (EditorProbe, NamesTheInstrumentRowsAndSeesNoCallOut)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    klom_test::InstanceRoots roots;
    Settings::load()->tree.setProperty ("enableOpenGL", false, nullptr);
    Settings::load()->save();

    const auto pads = roots.temp / "pads.xml";
    pads.replaceWithText (R"(<PLUGIN>
        <GROUP zOrder="0"><PAD widgetId="1" x="0.1" y="0.1" width="0.1" height="0.1"><TOUCH note="1"><NOTE note="0"/></TOUCH></PAD>
          <PIPELINE><SOUND_SOURCE id="i1" name="Kick_808" type="kick"><KIT/></SOUND_SOURCE></PIPELINE></GROUP>
        <GROUP zOrder="1"><PAD widgetId="2" x="0.4" y="0.1" width="0.1" height="0.1"><TOUCH note="2"><NOTE note="0"/></TOUCH></PAD>
          <PIPELINE><SOUND_SOURCE id="i2" name="808" type="snare"><KIT/></SOUND_SOURCE></PIPELINE></GROUP>
      </PLUGIN>)");

    klom_test::EditorProbeSession session ({"--pads", pads.getFullPathName()});
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY plugin=")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };

    EXPECT_TRUE (ask ("names").startsWith ("VQ_ERROR "));
    ASSERT_EQ (ask ("open"), "VQ_OK 1216 704");
    EXPECT_EQ (ask ("wait 300"), "VQ_OK");

    // The front-most first; "808" twice, each with its type's badge.
    EXPECT_EQ (ask ("names"), juce::String::fromUTF8 ("VQ_NAMES\ti2=808 \xc2\xb7 SN\ti1=808 \xc2\xb7 K"));
    EXPECT_EQ (ask ("popup"), "VQ_NONE");
    EXPECT_EQ (ask ("popup cell 0 0"), "VQ_NONE");
    EXPECT_EQ (ask ("close"), "VQ_OK");
}
