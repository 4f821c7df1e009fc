/*
 * Drives the editor through a probe session that takes one text command per call and answers with
 * one text line, then checks those lines word for word or by prefix. Each test lays out its
 * instance folders, quiet settings and fixture files before it starts the session. Commands act on
 * one live editor, so order matters: a press, drag or page switch holds for the commands after it.
 * Positions come from the answers themselves: a found part reports x, y, width and height, from
 * which the tests work out where to click.
 */
#include "plugin/processor/settings/Settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>

#include "plugin/editor/EditorProbeSession.h"
#include "plugin/processor/InstanceRoots.h"

/* The editor probe's library commands as the outside checks read them: the
   INSTRUMENTS page, the audition zone under a real press, the output peak,
   the drag state and a card's menu. */

TEST (LibraryProbe, AnswersForTheInstrumentsPageAndTheAuditionZone)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    klom_test::InstanceRoots roots;
    klom_test::EditorProbeSession::saveQuietSettings();
    const auto factory = roots.sharedRoot().getChildFile ("Factory Instruments");
    factory.createDirectory();

    // The two names differ only in case, so the fixture needs a file system that keeps both files,
    // and the library answer must list both cards.
    for (const auto* name : {"Boom", "boom"})
        factory.getChildFile (juce::String (name) + ".instrument.xml")
            .replaceWithText ("<KLOM_INSTRUMENT version=\"1\"><GROUP><PAD x=\"0\" y=\"0\" width=\"0.2\" "
                              "height=\"0.2\"><TOUCH><NOTE note=\"36\"/></TOUCH></PAD><PIPELINE><SOUND_SOURCE "
                              "id=\"inst_1\" name=\"" +
                              juce::String (name) + "\" type=\"kick\"/></PIPELINE></GROUP></KLOM_INSTRUMENT>");

    // A bare PLUGIN node gives the instance no kit, which the peak check further down relies on.
    const auto pads = roots.temp / "pads.xml";
    pads.replaceWithText ("<PLUGIN/>");
    klom_test::EditorProbeSession session ({"--pads", pads.getFullPathName()});
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };
    // The bytes are UTF-8 for a middle dot between two spaces. They go through CharPointer_UTF8
    // because a plain char literal handed to juce::String is expected to be ASCII.
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

    EXPECT_EQ (ask ("open"), "VQ_OK 1216 704");
    EXPECT_EQ (ask ("library"),
               "VQ_LIBRARY 1 1 1\tALL|KICK\tKICK\tBoom" + dot + "K|boom" + dot + "K\tBoom.instrument.xml\t-");

    const auto strip = juce::StringArray::fromTokens (ask ("titled Instruments"), " ", "");
    // Stops here on a miss: absent tokens would read as 0 and the click would land at 14, 14
    // instead of on the strip.
    ASSERT_EQ (strip[0], "VQ_FOUND");
    EXPECT_EQ (
        ask ("click " + juce::String (strip[1].getIntValue() + 14) + " " + juce::String (strip[2].getIntValue() + 14)),
        "VQ_OK");
    // Only the second number has changed, from 1 to 0, so the click altered that state and left
    // the page as it was.
    EXPECT_TRUE (ask ("library").startsWith ("VQ_LIBRARY 1 0 1\t"));

    const auto zone = juce::StringArray::fromTokens (ask ("find LibraryAuditionZone"), " ", "");
    ASSERT_EQ (zone[0], "VQ_FOUND");

    // Parts nested in another class are found by either of their names.
    for (const auto& [built, nested] :
         {std::pair{"LibraryAuditionZone", "LibraryPanel::AuditionZone"},
          std::pair{"LibraryAuditionZone", "AuditionZone"}, std::pair{"InspectorWrapHead", "InspectorPanel::WrapHead"},
          std::pair{"InspectorRollMenuButton", "InspectorPanel::RollMenuButton"}})
    {
        const auto answer = ask (juce::String ("find ") + built);
        // Checked before the comparison below, since two equal failure answers would otherwise
        // pass as a match.
        EXPECT_TRUE (answer.startsWith ("VQ_FOUND ")) << built << ": " << answer;
        EXPECT_EQ (ask (juce::String ("find ") + nested), answer) << nested;
    }
    const int x = zone[1].getIntValue() + zone[3].getIntValue() / 2;
    // Aims at the middle of a band that starts 54 px below the zone's top and ends 16 px above its
    // bottom. With a height of 170 the band runs from 54 to 154, and the press lands at 54 + 100 /
    // 2 = 104.
    const int y = zone[2].getIntValue() + 54 + (zone[4].getIntValue() - 70) / 2;
    EXPECT_EQ (ask ("audition"), "VQ_AUDITION -1 1 0\tBoom" + dot + "K\tKICK\t-\t-");
    EXPECT_EQ (ask ("down " + juce::String (x) + " " + juce::String (y)), "VQ_OK");
    // The first number is -1 at rest, 0 while the button is held and -1 again after the release.
    EXPECT_TRUE (ask ("audition").startsWith ("VQ_AUDITION 0 1 0\t"));
    EXPECT_EQ (ask ("up " + juce::String (x) + " " + juce::String (y)), "VQ_OK");
    EXPECT_TRUE (ask ("audition").startsWith ("VQ_AUDITION -1 "));

    EXPECT_TRUE (ask ("peak").startsWith ("VQ_PEAK 0.")) << "no kit: nothing sounds";
    EXPECT_EQ (ask ("dragging"), "VQ_DRAGGING 0");

    // A card carries its file after 7 px, not 6.
    const auto card = juce::StringArray::fromTokens (ask ("find CardView 1"), " ", "");
    ASSERT_EQ (card[0], "VQ_FOUND");
    const int cx = card[1].getIntValue() + card[3].getIntValue() / 2;
    const int cy = card[2].getIntValue() + card[4].getIntValue() / 2;
    // Sends a mouse command dx pixels to the right of the card's centre. The height never changes,
    // so dx is the whole distance from the press.
    const auto at = [&] (const char* kind, int dx)
    { return ask (juce::String (kind) + " " + juce::String (cx + dx) + " " + juce::String (cy)); };

    EXPECT_EQ (at ("down", 0), "VQ_OK");
    EXPECT_EQ (at ("drag", 6), "VQ_OK");
    EXPECT_EQ (ask ("dragging"), "VQ_DRAGGING 0");
    // One pixel further than the last drag, yet it starts the carry: the distance counts from the
    // press, not from the previous move.
    EXPECT_EQ (at ("drag", 7), "VQ_OK");
    EXPECT_EQ (ask ("dragging"),
               "VQ_DRAGGING 1 klom-instrument:" + factory.getChildFile ("boom.instrument.xml").getFullPathName());

    // One drag per press: once Escape has cancelled it, the same press starts
    // no other; the next press does.
    const auto cancelDrag = [&]
    {
        EXPECT_EQ (ask ("dragcancel"), "VQ_OK");

        // The drag may end some time after the cancel is acknowledged, so this polls for up to 500
        // rounds.
        for (int attempt = 0; attempt < 500 && ask ("dragging") != "VQ_DRAGGING 0"; ++attempt)
            ask ("wait 20");

        // Asks afresh, so the result is right whether the loop ended by success or by running out
        // of rounds.
        return ask ("dragging") == "VQ_DRAGGING 0";
    };

    ASSERT_TRUE (cancelDrag());
    // No "up" has been sent yet, so this is still the first press, well past the 7 px threshold.
    EXPECT_EQ (at ("drag", 20), "VQ_OK");
    EXPECT_EQ (ask ("dragging"), "VQ_DRAGGING 0") << "the same press";
    EXPECT_EQ (at ("up", 20), "VQ_OK");

    EXPECT_EQ (at ("down", 0), "VQ_OK");
    EXPECT_EQ (at ("drag", 7), "VQ_OK");
    EXPECT_TRUE (ask ("dragging").startsWith ("VQ_DRAGGING 1 klom-instrument:")) << "a new press";
    ASSERT_TRUE (cancelDrag());
    EXPECT_EQ (at ("up", 7), "VQ_OK");

    // The card's menu, read and closed through the toolkit's menu: a factory
    // instrument offers its deletion disabled.
    EXPECT_EQ (at ("rclick", 0), "VQ_OK");
    EXPECT_EQ (ask ("menu"), "VQ_MENU\t1 d- Factory instruments can't be deleted");
    EXPECT_EQ (ask ("pick -"), "VQ_OK");
    EXPECT_EQ (ask ("menu"), "VQ_NONE");
}

/* The SAMPLES page through the probe's "samples": the root list of "Your
   folders", a search typed into the field, and a click that picks. */
TEST (LibraryProbe, AnswersForTheSamplesPage)
{
    if (std::getenv ("VQ_BUILD_DIR") == nullptr || std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "run through ctest under xvfb-run";

    klom_test::InstanceRoots roots;
    klom_test::EditorProbeSession::saveQuietSettings();
    const auto imported = roots.userRoot().getChildFile ("Imported Samples");
    ASSERT_TRUE (imported.createDirectory());
    // The content is no audio; the index is expected to count both files all the same.
    imported.getChildFile ("Kick_808-Hard.wav").replaceWithText ("x");
    imported.getChildFile ("Snare 10.wav").replaceWithText ("x");

    const auto pads = roots.temp / "pads.xml";
    pads.replaceWithText ("<PLUGIN/>");
    klom_test::EditorProbeSession session ({"--pads", pads.getFullPathName()});
    ASSERT_TRUE (session.ready().startsWith ("VQ_EDITOR_READY")) << session.ready();
    const auto ask = [&] (const juce::String& line) { return session.ask (line); };
    const auto fields = [] (const juce::String& answer) { return juce::StringArray::fromTokens (answer, "\t", ""); };
    const auto waitFor = [&] (const std::function<bool (const juce::String&)>& holds)
    {
        // Polls until the predicate holds or 400 waits have passed. The last answer is returned
        // either way, so a timeout shows up in the caller's checks with the text that was seen.
        auto answer = ask ("samples");

        for (int i = 0; i < 400 && !holds (answer); ++i)
        {
            ask ("wait 25");
            answer = ask ("samples");
        }

        return answer;
    };

    EXPECT_EQ (ask ("open"), "VQ_OK 1216 704");
    const auto strip = juce::StringArray::fromTokens (ask ("titled Samples"), " ", "");
    ASSERT_EQ (strip[0], "VQ_FOUND");
    ASSERT_EQ (
        ask ("click " + juce::String (strip[1].getIntValue() + 14) + " " + juce::String (strip[2].getIntValue() + 14)),
        "VQ_OK");
    EXPECT_TRUE (ask ("library").startsWith ("VQ_LIBRARY 0 0 "));

    // The root list once the index is done: "Imported Samples" with its two
    // samples, then the add tile below it.
    const auto roots1 =
        fields (waitFor ([] (const juce::String& a) { return a.contains ("\tr ") && a.contains ("Your folders"); }));
    ASSERT_EQ (roots1.size(), 6) << roots1.joinIntoString ("|");
    EXPECT_EQ (roots1[0], "VQ_SAMPLES 0 0");
    EXPECT_EQ (roots1[1], "Your folders");
    EXPECT_EQ (roots1[2], "-");
    EXPECT_EQ (roots1[3], "#");
    const auto root = juce::StringArray::fromTokens (roots1[4], " ", "");
    const auto add = juce::StringArray::fromTokens (roots1[5], " ", "");
    // Six tokens come before the name, the sixth being the sample count, and "Imported Samples"
    // splits into two more: 6 + 2 = 8. Joining from token 6 restores the name.
    ASSERT_EQ (root.size(), 8);
    EXPECT_EQ (root[0], "r");
    EXPECT_EQ (root[5], "2");
    EXPECT_EQ (root.joinIntoString (" ", 6), "Imported Samples");
    ASSERT_EQ (add[0], "a");
    EXPECT_EQ (add[2].getIntValue(), root[2].getIntValue() + 72) << "the add tile comes one tile row below";
    EXPECT_EQ (add.joinIntoString (" ", 6), "ADD OR DROP SOUNDFILES");

    // Typing into the search field (the keys go to the field itself: the
    // window's focus, which windows of other tests may take, plays no part).
    EXPECT_EQ (ask ("samples type 808 kick"), "VQ_OK");
    // The words are typed in the opposite order to the file name and must still match that one
    // file; "Snare 10.wav" drops out.
    const auto found = fields (waitFor ([] (const juce::String& a) { return a.contains ("#1 SAMPLE"); }));
    ASSERT_EQ (found.size(), 5) << found.joinIntoString ("|");
    EXPECT_EQ (found[1], "Searching your folders");
    EXPECT_EQ (found[3], "#1 SAMPLE");
    const auto hit = juce::StringArray::fromTokens (found[4], " ", "");
    ASSERT_EQ (hit[0], "s");
    // The row shows a tidied name: underscore and hyphen become spaces and the extension goes.
    EXPECT_EQ (hit.joinIntoString (" ", 6), "Kick 808 Hard");

    // A click on it picks it.
    EXPECT_EQ (ask ("click " + juce::String (hit[1].getIntValue() + hit[3].getIntValue() / 2) + " " +
                    juce::String (hit[2].getIntValue() + hit[4].getIntValue() / 2)),
               "VQ_OK");
    // The third field stays "-" until something is picked. The tabs on both sides of the pattern
    // keep the hyphen inside "Kick_808-Hard.wav" from counting, and the field gives the real file
    // name, not the tidied one.
    EXPECT_EQ (fields (waitFor ([] (const juce::String& a) { return !a.contains ("\t-\t"); }))[2], "Kick_808-Hard.wav");
}
