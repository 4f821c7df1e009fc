/*
 * Talks to an editor probe session in one-line text commands and checks the reply lines. Each test
 * writes a small map to a file in temporary roots, starts the session on it, checks the ready line
 * and then asks one command at a time. The order of commands matters: the card's parts and the tag
 * panel answer VQ_NONE until a click has opened an instrument. Both tests skip themselves when the
 * ctest environment is absent.
 */
#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include "plugin/editor/EditorProbeSession.h"
#include "plugin/processor/InstanceRoots.h"

/* The editor probe's card commands: the engines' audibility, the tag
   panel's commands while no instrument card is open, and the parts of the
   open instrument's card. */

namespace
{
/** A probe on fresh roots showing the map; the caller skips outside ctest's xvfb. */
struct ProbeOnMap
{
    // The initialiser already uses roots, which works because roots is declared above session and
    // members are built in declaration order. The map file is thus on disk before the session is
    // started with its path.
    explicit ProbeOnMap (const char* pluginXml)
        : session (writeMap (roots, pluginXml))
    {
    }

    // Static because it runs while the object is still being built: it may touch only what it is
    // handed. It returns the session's command line arguments.
    static juce::StringArray writeMap (klom_test::InstanceRoots& roots, const char* pluginXml)
    {
        klom_test::EditorProbeSession::saveQuietSettings();
        const auto pads = roots.temp / "pads.xml";
        pads.replaceWithText (pluginXml);
        return {"--pads", pads.getFullPathName()};
    }

    juce::String ask (const juce::String& line) { return session.ask (line); }

    // Keep roots above session: the session is then destroyed first, while the folder holding its
    // files still exists.
    klom_test::InstanceRoots roots;
    klom_test::EditorProbeSession session;
};

bool outsideCtest() { return std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr; }
} // namespace

TEST (CardProbe, AnswersForTheEnginesAndTheTagPanel)
{
    if (outsideCtest())
        GTEST_SKIP() << "run through ctest under xvfb-run";

    ProbeOnMap probe ("<PLUGIN>"
                      "<GROUP zOrder=\"1\"><PAD widgetId=\"1\" x=\"0\" y=\"0\" width=\"0.1\" height=\"0.1\"/>"
                      "<PIPELINE><SOUND_SOURCE id=\"snare\" name=\"Snare\"><KIT/></SOUND_SOURCE></PIPELINE></GROUP>"
                      "<GROUP zOrder=\"2\"><PAD widgetId=\"2\" x=\"0.2\" y=\"0\" width=\"0.1\" height=\"0.1\"/>"
                      "<PIPELINE><SOUND_SOURCE id=\"kick\" name=\"Kick\"><KIT/></SOUND_SOURCE></PIPELINE></GROUP>"
                      "</PLUGIN>");
    ASSERT_TRUE (probe.session.ready().startsWith ("VQ_EDITOR_READY")) << probe.session.ready();
    const auto ask = [&] (const juce::String& line) { return probe.ask (line); };

    // The map lists snare before kick, yet the reply has kick first, so the engines are not listed
    // in map order.
    EXPECT_EQ (ask ("engines"), "VQ_ENGINES\tkick 1\tsnare 1");
    EXPECT_EQ (ask ("open"), "VQ_OK 1216 704");
    EXPECT_EQ (ask ("tagpanel"), "VQ_NONE") << "no instrument is open";
    EXPECT_EQ (ask ("tagrows"), "VQ_NONE");
}

TEST (CardProbe, ReadsThePartsOfTheOpenInstrumentsCard)
{
    if (outsideCtest())
        GTEST_SKIP() << "run through ctest under xvfb-run";

    ProbeOnMap probe ("<PLUGIN>"
                      "<GROUP zOrder=\"1\"><PAD widgetId=\"1\" x=\"0\" y=\"0\" width=\"0.1\" height=\"0.1\"/>"
                      "<PIPELINE><SOUND_SOURCE id=\"kick\" name=\"Kick\"><KIT/></SOUND_SOURCE></PIPELINE></GROUP>"
                      "</PLUGIN>");
    ASSERT_TRUE (probe.session.ready().startsWith ("VQ_EDITOR_READY")) << probe.session.ready();
    const auto ask = [&] (const juce::String& line) { return probe.ask (line); };

    EXPECT_EQ (ask ("open"), "VQ_OK 1216 704");
    EXPECT_EQ (ask ("part nameEditor"), "VQ_NONE") << "no instrument is open";

    // A click on the instrument's block opens it, and its card heads the page.
    ASSERT_TRUE (ask ("rows").startsWith ("VQ_ROWS ")) << "the pool is built";
    // The reply reads "VQ_RECT x y width height", so tokens 1 to 4 are numbers. The click goes to
    // the middle of the card, x + width / 2 and y + height / 2.
    const auto card = juce::StringArray::fromTokens (ask ("rowgeom 0 card"), " ", "");
    ASSERT_EQ (card[0], "VQ_RECT");
    const auto x = card[1].getIntValue() + card[3].getIntValue() / 2,
               y = card[2].getIntValue() + card[4].getIntValue() / 2;
    EXPECT_EQ (ask ("rowmouse click " + juce::String (x) + " " + juce::String (y)), "VQ_OK");
    EXPECT_TRUE (ask ("inspector").contains (" kick ")) << ask ("inspector");

    const auto name = ask ("part nameEditor");
    EXPECT_TRUE (name.startsWith ("VQ_PART ")) << name;
    EXPECT_TRUE (name.endsWith (" Kick")) << name;
    EXPECT_TRUE (ask ("part kitRow.positionBand").startsWith ("VQ_PART ")) << ask ("part kitRow.positionBand");
    EXPECT_EQ (ask ("part noSuchPart"), "VQ_NONE");

    // The kit row opens the tag panel: no kit yet, so its "No tag" row is ticked.
    EXPECT_EQ (ask ("tagpanel"), "VQ_OK");
    EXPECT_TRUE (ask ("tagrows").endsWith ("\tt No tag")) << ask ("tagrows");
    EXPECT_EQ (ask ("close"), "VQ_OK");
}
