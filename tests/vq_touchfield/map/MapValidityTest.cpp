/*
 * Checks what findMapValidityProblems reports for a map, one line of text per problem, and that it
 * stays silent on maps it has nothing to say about. Most maps are parsed from XML, where each
 * attribute arrives as text; the last two tests build the tree by hand so that properties hold
 * real ints and doubles, and the final one also sends it through the binary form and
 * readBoundedValueTree. Apart from that final test, the whole list is compared, so an extra line,
 * a missing line, another order or a changed word fails.
 */
#include "vq_touchfield/map/MapValidity.h"
#include "vq_networking/sync/BoundedValueTreeReader.h"
#include "vq_touchfield/IDs.h"

#include <limits>

#include <gtest/gtest.h>

using vq_touchfield::findMapValidityProblems;

namespace
{
// A text that does not parse gives an invalid tree. The check then fails the running test and
// prints the text, but it does not stop it: the invalid tree is still returned and handed on.
juce::ValueTree mapFromXml (const juce::String& xml)
{
    auto map = juce::ValueTree::fromXml (xml);
    EXPECT_TRUE (map.isValid()) << xml;
    return map;
}

juce::StringArray problemsOf (const juce::String& xml) { return findMapValidityProblems (mapFromXml (xml)); }

// One string per list lets a single comparison cover number, order and wording of the lines. An
// empty list joins to an empty string, which is what the maps without problems are compared with.
juce::String joined (const juce::StringArray& lines) { return lines.joinIntoString ("\n"); }
} // namespace

// Each row holds a map with one kind of fault and the full text it must give. Numbers after #
// count PLUGIN elements from zero, so the second of two is #1. Faults inside a plug-in are
// prefixed with that plug-in's id, and the text then names the element and where it sits.
TEST (MapValidity, EveryProblemText)
{
    struct Case
    {
        // Printed when the row fails, since the compared texts alone do not say which case they
        // belong to.
        const char* what;
        const char* map;
        // The complete list for this map, in order; the row with two groups using -1 needs two
        // equal lines.
        juce::StringArray problems;
    };

    // Some rows fix more than a text. Two groups with id -1 give the reserved line twice and no
    // duplicate line, while -5 is an ordinary id that is reported only when repeated. With
    // widgetIds 1, 2, 1 the third PAD is the one named, not the first. A STEP is located by its
    // PAD, not by the TOUCH or STEPS between them. Sound source ids are compared with case, so
    // "Kick" is reported although "kick" is declared.
    const Case cases[] = {
        {"repeated pluginId",
         R"(<MAP><TOUCHFIELD><PLUGIN pluginId="3"/><PLUGIN pluginId="3"/></TOUCHFIELD></MAP>)",
         {"PLUGIN pluginId=3 (#1) repeats a pluginId already used -- the two share one widget namespace and one "
          "MIDI channel"}},
        {"missing pluginId",
         R"(<MAP><TOUCHFIELD><PLUGIN pluginId="1"/><PLUGIN peerUuid="0123456789abcdef0123456789abcdef"/></TOUCHFIELD></MAP>)",
         {"PLUGIN #1 (peerUuid=\"0123456789abcdef0123456789abcdef\") has no pluginId, so it loads as plugin 0 -- "
          "colliding with whichever PLUGIN really is 0, and putting its pads on MIDI channel 1"}},
        {"widget without widgetId",
         R"(<MAP><TOUCHFIELD><PLUGIN pluginId="0"><SVG_WIDGET x="4" y="5"/></PLUGIN></TOUCHFIELD></MAP>)",
         {"PLUGIN pluginId=0: <SVG_WIDGET x=\"4\" y=\"5\"> in PLUGIN pluginId=0 has no widgetId, so loadGroup "
          "skips it -- no widget, no pipeline, and it never plays"}},
        {"duplicate widgetId",
         R"(<MAP><TOUCHFIELD><PLUGIN pluginId="0"><PAD widgetId="1"/><PAD widgetId="2"/><PAD widgetId="1" x="9"/></PLUGIN></TOUCHFIELD></MAP>)",
         {"PLUGIN pluginId=0: duplicate widgetId 1 on <PAD widgetId=\"1\" x=\"9\"> in PLUGIN pluginId=0 -- "
          "`widgets` is a map, so only the first one is built"}},
        {"group without groupId",
         R"(<MAP><TOUCHFIELD><PLUGIN pluginId="2"><GROUP groupId="4"><GROUP/></GROUP></PLUGIN></TOUCHFIELD></MAP>)",
         {"PLUGIN pluginId=2: <GROUP> in <GROUP groupId=\"4\"> has no groupId, so loadGroup never descends into "
          "it -- every pad inside is lost too"}},
        {"group using -1, twice",
         R"(<MAP><TOUCHFIELD><PLUGIN pluginId="2"><GROUP groupId="-1"/><GROUP groupId="-1"/></PLUGIN></TOUCHFIELD></MAP>)",
         {"PLUGIN pluginId=2: <GROUP groupId=\"-1\"> in PLUGIN pluginId=2 uses groupId -1, which is reserved for "
          "the PLUGIN's own top-level merge node",
          "PLUGIN pluginId=2: <GROUP groupId=\"-1\"> in PLUGIN pluginId=2 uses groupId -1, which is reserved for "
          "the PLUGIN's own top-level merge node"}},
        {"duplicate groupId",
         R"(<MAP><TOUCHFIELD><PLUGIN pluginId="2"><GROUP groupId="-5"><GROUP groupId="-5"/></GROUP></PLUGIN></TOUCHFIELD></MAP>)",
         {"PLUGIN pluginId=2: duplicate groupId -5 on <GROUP groupId=\"-5\"> in <GROUP groupId=\"-5\"> -- "
          "`groupNodes` is a map, so only the first merge node is kept and a `group:-5` destination reaches just "
          "that one"}},
        {"gesture without pipelineId",
         R"(<MAP><TOUCHFIELD><PLUGIN pluginId="0"><PAD widgetId="3"><TOUCH note="60"/></PAD></PLUGIN></TOUCHFIELD></MAP>)",
         {"PLUGIN pluginId=0: <TOUCH note=\"60\"> in <PAD widgetId=\"3\"> has no pipelineId, so it is never built "
          "and nothing can address its nodes"}},
        {"pipeline without pipelineId",
         R"(<MAP><TOUCHFIELD><PLUGIN pluginId="0"><PIPELINE/></PLUGIN></TOUCHFIELD></MAP>)",
         {"PLUGIN pluginId=0: <PIPELINE> in PLUGIN pluginId=0 has no pipelineId, so it is never built and "
          "nothing can address its nodes"}},
        {"step sharing its gesture's pipelineId",
         R"(<MAP><TOUCHFIELD><PLUGIN pluginId="0"><PAD widgetId="3"><TOUCH pipelineId="8"><STEPS><STEP pipelineId="8"/></STEPS></TOUCH></PAD></PLUGIN></TOUCHFIELD></MAP>)",
         {"PLUGIN pluginId=0: duplicate pipelineId 8 on <STEP pipelineId=\"8\"> in <PAD widgetId=\"3\"> -- pad, "
          "group and step pipelines share one namespace, and addPipeline keeps the first"}},
        {"undeclared sound source",
         R"(<MAP><TOUCHFIELD><PLUGIN pluginId="1"><PIPELINE pipelineId="1"><SOUND_SOURCE id="kick"/><NOTE><SEND destination="sound-source:Kick"/><SEND destination="sound-source:kick"/></NOTE></PIPELINE></PLUGIN></TOUCHFIELD></MAP>)",
         {"PLUGIN pluginId=1: SEND destination \"sound-source:Kick\" names a sound source id no SOUND_SOURCE node "
          "in this plugin declares"}},
    };

    // A failed expectation does not end the loop, so one run shows each row whose text has
    // changed.
    for (const auto& c : cases)
        EXPECT_EQ (joined (problemsOf (c.map)), joined (c.problems)) << c.what;
}

// Guards against false reports: a line that appears for one of these maps means the check has
// become stricter or looks at more of the tree than before.
TEST (MapValidity, ValidMapsAndMapsWithoutTouchFieldHaveNoProblems)
{
    // The third map repeats widgetId 7, pipelineId 1 and groupId 1 across two plug-ins, which
    // fails if the ids seen so far are carried from one PLUGIN to the next. The fourth hides a PAD
    // without widgetId and two PLUGINs without pluginId where they must not be read. In the fifth
    // the SOUND_SOURCE comes after the SENDs and inside a GROUP, so the declared ids of the whole
    // plug-in have to be known before a SEND can be judged.
    const char* maps[] = {
        R"(<MAP/>)",
        R"(<MAP><CLOCK bpm="90"/></MAP>)",
        // Ids only need to be unique within their plug-in element.
        R"(<MAP><TOUCHFIELD>
             <PLUGIN pluginId="0"><PAD widgetId="7"><TOUCH pipelineId="1"/></PAD><GROUP groupId="1"/></PLUGIN>
             <PLUGIN pluginId="1"><PAD widgetId="7"><TOUCH pipelineId="1"/></PAD><GROUP groupId="1"/></PLUGIN>
           </TOUCHFIELD></MAP>)",
        // Only the first TOUCHFIELD is read; other children are the view's.
        R"(<MAP><TOUCHFIELD><PLUGIN pluginId="0"/><VIEWPORTS><PAD/></VIEWPORTS></TOUCHFIELD>
             <TOUCHFIELD><PLUGIN/><PLUGIN/></TOUCHFIELD></MAP>)",
        // A declared sound source, declared deeper than the SEND, or addressed by our own number.
        R"(<MAP><TOUCHFIELD><PLUGIN pluginId="4">
             <PIPELINE pipelineId="1"><NOTE><SEND destination="sound-source:snare"/><SEND destination="plugin:4:sound-source:snare"/></NOTE></PIPELINE>
             <GROUP groupId="2"><PIPELINE pipelineId="2"><SOUND_SOURCE id="snare"/></PIPELINE></GROUP>
           </PLUGIN></TOUCHFIELD></MAP>)",
        // Other destinations, and texts that are no address at all, are not looked at.
        R"(<MAP><TOUCHFIELD><PLUGIN pluginId="4"><PIPELINE pipelineId="1"><NOTE>
             <SEND destination="group:-1"/><SEND destination="pipeline:1:0"/><SEND destination="widget:3"/>
             <SEND destination="sound-source:"/><SEND destination="nonsense"/><SEND/>
           </NOTE></PIPELINE></PLUGIN></TOUCHFIELD></MAP>)",
    };

    // The map's own text serves as the label, as these rows have no name.
    for (const auto* map : maps)
        EXPECT_EQ (joined (problemsOf (map)), "") << map;
}

// A SEND is judged only when its destination means the plug-in that holds it, either with no
// plug-in prefix or with that plug-in's own number. For the same reason plugin:1:sound-source:x
// inside plug-in 2 gives no line, although plug-in 1 declares no x.
TEST (MapValidity, SoundSourcesOfAnotherPluginAreCheckedOnlyWhereTheyAreDeclared)
{
    // The SEND to plug-in 2 inside plug-in 1 is not reported even though
    // plug-in 2 lacks the id; inside plug-in 2 it is.
    const auto problems = problemsOf (R"(<MAP><TOUCHFIELD>
        <PLUGIN pluginId="1"><PIPELINE pipelineId="1"><NOTE><SEND destination="plugin:2:sound-source:hat"/></NOTE></PIPELINE></PLUGIN>
        <PLUGIN pluginId="2"><PIPELINE pipelineId="1"><NOTE><SEND destination="plugin:2:sound-source:hat"/><SEND destination="plugin:1:sound-source:x"/></NOTE></PIPELINE></PLUGIN>
        <PLUGIN><PIPELINE pipelineId="1"><NOTE><SEND destination="sound-source:y"/></NOTE></PIPELINE></PLUGIN>
      </TOUCHFIELD></MAP>)");

    // The PLUGIN without pluginId gives one line and no more: its SEND to sound-source:y is not
    // reported, though nothing declares y. It is the third PLUGIN, hence #2, and its absent
    // peerUuid shows as an empty text.
    EXPECT_EQ (joined (problems),
               joined ({"PLUGIN pluginId=2: SEND destination \"plugin:2:sound-source:hat\" names a sound source id no "
                        "SOUND_SOURCE node in this plugin declares",
                        "PLUGIN #2 (peerUuid=\"\") has no pluginId, so it loads as plugin 0 -- colliding with "
                        "whichever PLUGIN really is 0, and putting its pads on MIDI channel 1"}));
}

// Order is part of the result, so this map spreads its faults over several depths and two
// plug-ins; collecting them by kind instead of by element would fail here.
TEST (MapValidity, ListsEveryProblemInElementOrder)
{
    // Each element's own problems before those below it, plug-in elements in
    // child order, a plug-in's own problem before its content's.
    const auto problems = problemsOf (R"(<MAP><TOUCHFIELD>
        <PLUGIN pluginId="5">
          <PAD x="1" y="2"><TOUCH/></PAD>
          <GROUP groupId="1"><PAD widgetId="1"/><PAD widgetId="1"/></GROUP>
          <PIPELINE pipelineId="1"><NOTE><SEND destination="sound-source:a"/></NOTE></PIPELINE>
        </PLUGIN>
        <OTHER/>
        <PLUGIN pluginId="5"><PIPELINE pipelineId="1"/><PIPELINE pipelineId="1"/></PLUGIN>
      </TOUCHFIELD></MAP>)");

    // The repeated pluginId is reported at the second PLUGIN, and its content is still checked
    // afterwards, which gives the duplicate pipelineId line. That PLUGIN is #1 although OTHER
    // stands before it, because only PLUGIN elements are counted. The PAD without widgetId is also
    // still entered, so its TOUCH gets a line of its own.
    EXPECT_EQ (joined (problems),
               joined ({
                   "PLUGIN pluginId=5: <PAD x=\"1\" y=\"2\"> in PLUGIN pluginId=5 has no widgetId, so loadGroup skips "
                   "it -- no widget, no pipeline, and it never plays",
                   "PLUGIN pluginId=5: <TOUCH> in <PAD x=\"1\" y=\"2\"> has no pipelineId, so it is never built and "
                   "nothing can address its nodes",
                   "PLUGIN pluginId=5: duplicate widgetId 1 on <PAD widgetId=\"1\"> in <GROUP groupId=\"1\"> -- "
                   "`widgets` is a map, so only the first one is built",
                   "PLUGIN pluginId=5: SEND destination \"sound-source:a\" names a sound source id no SOUND_SOURCE "
                   "node in this plugin declares",
                   "PLUGIN pluginId=5 (#1) repeats a pluginId already used -- the two share one widget namespace and "
                   "one MIDI channel",
                   "PLUGIN pluginId=5: duplicate pipelineId 1 on <PIPELINE pipelineId=\"1\"> in PLUGIN pluginId=5 -- "
                   "pad, group and step pipelines share one namespace, and addPipeline keeps the first",
               }));
}

TEST (MapValidity, DescribesElementsByTheirIdsNoteAndPosition)
{
    // All six described properties in their fixed order, whatever order the
    // element holds them in; others are left out.
    juce::ValueTree pad{vq_touchfield::IDs::PAD};
    // Set in an order unlike the expected one, with colour as the property that must not show up.
    // The description has to come out as widgetId, pipelineId, groupId, note, x, y.
    pad.setProperty (vq_touchfield::IDs::y, 2.5, nullptr);
    pad.setProperty (vq_touchfield::IDs::colour, "ff0000", nullptr);
    pad.setProperty (vq_touchfield::IDs::note, 61, nullptr);
    pad.setProperty (vq_touchfield::IDs::x, 1, nullptr);
    pad.setProperty (vq_touchfield::IDs::groupId, 3, nullptr);
    pad.setProperty (vq_touchfield::IDs::pipelineId, 2, nullptr);
    pad.setProperty (vq_touchfield::IDs::widgetId, 9, nullptr);

    juce::ValueTree plugin{vq_touchfield::IDs::PLUGIN};
    plugin.setProperty (vq_touchfield::IDs::pluginId, 0, nullptr);
    plugin.appendChild (pad, nullptr);
    // A ValueTree is a handle to a shared node, and a node can be in a parent's list only once, so
    // the second PAD must be a copy. The repeated widgetId is what makes the check describe the
    // element at all.
    plugin.appendChild (pad.createCopy(), nullptr);

    juce::ValueTree touchField{vq_touchfield::IDs::TOUCHFIELD};
    touchField.appendChild (plugin, nullptr);
    juce::ValueTree map{vq_touchfield::IDs::MAP};
    map.appendChild (touchField, nullptr);

    // Just one line is expected: the two PADs also share pipelineId 2 and groupId 3, but on a PAD
    // those are no pipeline or group ids and do not count as duplicates.
    EXPECT_EQ (joined (findMapValidityProblems (map)),
               "PLUGIN pluginId=0: duplicate widgetId 9 on <PAD widgetId=\"9\" pipelineId=\"2\" groupId=\"3\" "
               "note=\"61\" x=\"1\" y=\"2.5\"> in PLUGIN pluginId=0 -- `widgets` is a map, so only the first one is "
               "built");
}

// Ids are read as ints with fixed results: NaN becomes 0, and values beyond the range stop at its
// ends, so inf and 1.0e300 both become 2147483647 and -inf becomes -2147483648. The described
// properties keep the text of the double itself.
TEST (MapValidity, NonFiniteNumbersFromAPeerReadAsTextAndNeverAsInts)
{
    // A map as a peer sends it (the framework's binary tree), with doubles a
    // plain int conversion has no result for.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    juce::ValueTree plugin{vq_touchfield::IDs::PLUGIN};
    // A NaN pluginId counts as present and reads as 0, which is why the lines below start with
    // PLUGIN pluginId=0 and not with the text for a missing id.
    plugin.setProperty (vq_touchfield::IDs::pluginId, nan, nullptr);

    // The first nan, inf and -inf take the ids 0, 2147483647 and -2147483648. Next, 1.0e300 reads
    // as 2147483647 too and collides with inf; the last three values then repeat the first three,
    // so each of them gives a duplicate line.
    for (const auto value : {nan, inf, -inf, 1.0e300, nan, inf, -inf})
    {
        juce::ValueTree pad{vq_touchfield::IDs::PAD};
        pad.setProperty (vq_touchfield::IDs::widgetId, value, nullptr);
        pad.setProperty (vq_touchfield::IDs::pipelineId, value, nullptr);
        pad.setProperty (vq_touchfield::IDs::x, value, nullptr);
        plugin.appendChild (pad, nullptr);
    }

    // Sends a value below the int range through the reading of groupId as well; the expectations
    // below look only at the PADs.
    juce::ValueTree group{vq_touchfield::IDs::GROUP};
    group.setProperty (vq_touchfield::IDs::groupId, -inf, nullptr);
    plugin.appendChild (group, nullptr);

    juce::ValueTree touchField{vq_touchfield::IDs::TOUCHFIELD};
    touchField.appendChild (plugin, nullptr);
    juce::ValueTree sent{vq_touchfield::IDs::MAP};
    sent.appendChild (touchField, nullptr);

    // The binary form keeps a double as a double, whereas an XML attribute would arrive as text
    // and take another path through the reading of ids.
    juce::MemoryOutputStream bytes;
    sent.writeToStream (bytes);
    const auto map = vq_networking::readBoundedValueTree (bytes.getData(), bytes.getDataSize());
    // Stops here if the reader refuses the bytes, as the texts looked for below could not come
    // from an invalid map.
    ASSERT_TRUE (map.isValid());

    const auto problems = joined (findMapValidityProblems (map));
    // Only parts of the lines are matched from here on; their full wording and order are fixed by
    // the tests above.
    EXPECT_TRUE (problems.contains ("PLUGIN pluginId=0: duplicate widgetId 0 on <PAD widgetId=\"nan\" "
                                    "pipelineId=\"nan\" x=\"nan\">"))
        << problems;
    EXPECT_TRUE (problems.contains ("duplicate widgetId 2147483647 on <PAD widgetId=\"inf\" pipelineId=\"inf\" "
                                    "x=\"inf\">"))
        << problems;
    EXPECT_TRUE (problems.contains ("duplicate widgetId -2147483648 on <PAD widgetId=\"-inf\" pipelineId=\"-inf\" "
                                    "x=\"-inf\">"))
        << problems;
    EXPECT_TRUE (problems.contains ("duplicate widgetId 2147483647 on <PAD widgetId=\"1.0e300\"")) << problems;
}
