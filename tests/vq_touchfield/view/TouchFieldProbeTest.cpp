// The touch field in a probe process of its own, on the private network:
// a session that establishes, takes a file's pads into its own plug-in element
// and answers touch, view and layout lines.

#include "ScopedEnvironment.h"
#include "vq_networking/ProbeProcess.h"

#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/ViewSession.h"

#include <gtest/gtest.h>

namespace IDs = vq_touchfield::IDs;

namespace
{
struct TouchProbe
{
    explicit TouchProbe (const juce::StringArray& arguments, const juce::File& errorFile = {})
        : process (arguments, errorFile)
    {
        started = process.readStartLine().has_value();
    }

    juce::String waitFor (const juce::String& start, int timeoutMs = 30000)
    {
        const auto line = process.waitForLine ([&] (const juce::String& l) { return l.startsWith (start); }, timeoutMs);
        return line.value_or ("(none)");
    }

    /** Sends one line and returns its answer. */
    juce::String ask (const juce::String& text)
    {
        if (!process.writeLine (text))
            return "(not sent)";

        // The session's digest lines come whenever the map changes.
        const auto line = process.waitForLine ([] (const juce::String& l)
                                               { return l.startsWith ("VQ_") && !l.startsWith ("VQ_SYNC"); });
        return line.value_or ("(none)");
    }

    vq_test::ProbeProcess process;
    bool started = false;
};

juce::File writePads (const juce::File& folder)
{
    juce::ValueTree pads (IDs::PADS);
    pads.appendChild (vq_test::widgetElement (IDs::PAD, 1, {0.0f, 0.25f, 0.2f, 0.5f}), nullptr);
    pads.appendChild (vq_test::widgetElement (IDs::PAD, 2, {0.4f, 0.25f, 0.2f, 0.5f}), nullptr);
    auto hidden = vq_test::widgetElement (IDs::PAD, 3, {0.8f, 0.25f, 0.2f, 0.5f});
    hidden.setProperty (IDs::visible, false, nullptr);
    pads.appendChild (hidden, nullptr);

    const auto file = folder.getChildFile ("pads.xml");
    file.replaceWithText (pads.toXmlString());
    return file;
}
} // namespace

TEST (TouchFieldProbe, PlaysItsOwnPadsThroughTheLines)
{
    vq_test::TemporaryFolder folder ("vq-touch-probe");
    TouchProbe probe ({"--touch-field", "300x100", "--pads", writePads (folder.folder).getFullPathName()});
    ASSERT_TRUE (probe.started);
    ASSERT_EQ (probe.waitFor ("VQ_TOUCH_READY", 60000), "VQ_TOUCH_READY plugin=0 widgets=3");

    struct Step
    {
        const char* line;
        const char* answer;
    };

    const std::vector<Step> steps{
        {"view 2 0 0 1 1", "VQ_OK"},
        {"bounds", "VQ_BOUNDS 0:1=0,25,60,50,1 0:2=120,25,60,50,1 0:3=240,25,60,50,0"},
        {"at 150 50", "VQ_AT 0:2"},
        {"at 90 50", "VQ_AT"},
        {"tomap 150 50", "VQ_MAP 0.5 0.5"},
        {"down 0 30 50 1", "VQ_OK"},
        {"move 0 270 50 0.5", "VQ_OK"},
        {"trail", "VQ_TRAIL live=1 samples=2"},
        {"up 0 270 50", "VQ_OK"},
        {"trail", "VQ_TRAIL live=0 samples=2"},
        {"set 2 x 0.45", "VQ_OK"},
        {"wait 50", "VQ_OK"},
        {"bounds", "VQ_BOUNDS 0:1=0,25,60,50,1 0:2=135,25,60,50,1 0:3=240,25,60,50,0"},
        {"region 0 0 0.5 1", "VQ_OK"},
        {"bounds", "VQ_BOUNDS 0:1=0,25,60,50,1 0:2=135,25,60,50,1"},
        {"region none", "VQ_OK"},
        {"view 1 0 0 1 1", "VQ_OK"},
        {"tomap 0 0", "VQ_MAP -1 0"},
        {"at 110 50", "VQ_AT 0:1"},
        {"no such line", "VQ_ERR unknown line"},
        {"set 99 x 1", "VQ_ERR no such widget"},
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.line);
        auto answer = probe.ask (step.line);

        // A widget follows its element on its own queue: ask again until it has.
        for (const auto end = juce::Time::getMillisecondCounter() + 20000; juce::String (step.line) == "bounds" &&
                                                                           answer != step.answer &&
                                                                           juce::Time::getMillisecondCounter() < end;)
            answer = probe.ask (step.line);

        EXPECT_EQ (answer, juce::String (step.answer));
    }
}

TEST (TouchFieldProbe, TwoProbesShowEachOthersPads)
{
    vq_test::TemporaryFolder folder ("vq-touch-probe");
    const auto pads = writePads (folder.folder);
    TouchProbe first ({"--touch-field", "300x100", "--pads", pads.getFullPathName(), "--connection", "P2P"});
    ASSERT_TRUE (first.started);
    ASSERT_EQ (first.waitFor ("VQ_TOUCH_READY", 60000), "VQ_TOUCH_READY plugin=0 widgets=3");

    // The second joins the first's session and adds its pads under a plug-in id of its own.
    TouchProbe second ({"--touch-field", "300x100", "--pads", pads.getFullPathName()});
    ASSERT_TRUE (second.started);
    const auto ready = second.waitFor ("VQ_TOUCH_READY", 60000);
    ASSERT_TRUE (ready.startsWith ("VQ_TOUCH_READY plugin=1")) << ready;

    const auto end = juce::Time::getMillisecondCounter() + 30000;
    juce::String firstAt, secondAt;

    do
    {
        firstAt = first.ask ("at 30 50");
        secondAt = second.ask ("at 30 50");
    } while ((firstAt != "VQ_AT 0:1 1:1" || secondAt != "VQ_AT 0:1 1:1") && juce::Time::getMillisecondCounter() < end &&
             first.ask ("wait 100") == "VQ_OK");

    EXPECT_EQ (firstAt, "VQ_AT 0:1 1:1");
    EXPECT_EQ (secondAt, "VQ_AT 0:1 1:1");
}

TEST (TouchFieldProbe, TheGLFieldIsAWindowOfItsOwnThatDrawsAndTakesLookLines)
{
    vq_test::TemporaryFolder folder ("vq-touch-probe");
    vq_test::ScopedEnvironment dataHome{"XDG_DATA_HOME", folder.folder.getFullPathName().toRawUTF8()};
    TouchProbe probe ({"--touch-field", "240x120", "--pads", writePads (folder.folder).getFullPathName(), "--gl"});
    ASSERT_TRUE (probe.started);
    ASSERT_EQ (probe.waitFor ("VQ_TOUCH_READY", 60000), "VQ_TOUCH_READY plugin=0 widgets=3");

    // The renderer draws on its own thread: frames come.
    auto frames = [&]
    {
        const auto answer = probe.ask ("frames");
        EXPECT_TRUE (answer.startsWith ("VQ_FRAMES n=")) << answer;
        return answer.fromFirstOccurrenceOf ("n=", false, false).getIntValue();
    };

    auto drawn = frames();

    for (const auto end = juce::Time::getMillisecondCounter() + 20000;
         drawn == 0 && juce::Time::getMillisecondCounter() < end;)
    {
        probe.ask ("wait 20");
        drawn = frames();
    }

    EXPECT_GT (drawn, 0);

    EXPECT_EQ (probe.ask ("look alShadows 0"), "VQ_OK");
    EXPECT_EQ (probe.ask ("look alSkyColour #102030"), "VQ_OK");
    EXPECT_EQ (probe.ask ("look mode 0"), "VQ_OK");
    EXPECT_EQ (probe.ask ("look noSuchField 1"), "VQ_ERR unknown look field noSuchField");

    // Still drawing after the look changes.
    const auto before = frames();

    for (const auto end = juce::Time::getMillisecondCounter() + 20000;
         frames() <= before && juce::Time::getMillisecondCounter() < end;)
        probe.ask ("wait 20");

    EXPECT_GT (frames(), before);

    // On the virtual screen: exactly the field, under its own title, at the top
    // level (xwininfo's -name misses a UTF-8 name; its tree lists it).
    juce::ChildProcess tree;
    ASSERT_TRUE (tree.start (juce::StringArray{"xwininfo", "-root", "-children"}));
    const auto text = tree.readAllProcessOutput();
    const auto lines = juce::StringArray::fromLines (text);
    bool found = false;

    for (const auto& line : lines)
        found = found || (line.contains ("\"KLOM touch probe\"") && line.contains (" 240x120+"));

    EXPECT_TRUE (found) << text;
}

TEST (TouchFieldProbe, ABrokenLightShaderShowsTheFallBackAndTheFieldKeepsDrawing)
{
    vq_test::TemporaryFolder folder ("vq-touch-probe");
    vq_test::ScopedEnvironment dataHome{"XDG_DATA_HOME", folder.folder.getFullPathName().toRawUTF8()};
    const auto errors = folder.folder.getChildFile ("stderr.txt");
    const auto logs = folder.folder.getChildFile ("logs");
    TouchProbe probe ({"--touch-field", "160x100", "--pads", writePads (folder.folder).getFullPathName(), "--gl",
                       "--break-shader", "light", "--log-dir", logs.getFullPathName()},
                      errors);
    ASSERT_TRUE (probe.started);
    ASSERT_EQ (probe.waitFor ("VQ_TOUCH_READY", 60000), "VQ_TOUCH_READY plugin=0 widgets=3");

    const juce::String fallBack =
        "  AnalyticLightPass: the light shader failed to build -- falling back to the shipping renderer";
    const auto logText = [&]
    {
        juce::String text;

        for (const auto& file : logs.findChildFiles (juce::File::findFiles, false, "*.log"))
            text << file.loadFileAsString();

        return text;
    };

    for (const auto end = juce::Time::getMillisecondCounter() + 20000;
         !logText().contains (fallBack) && juce::Time::getMillisecondCounter() < end;)
        probe.ask ("wait 20");

    const auto text = logText();
    EXPECT_TRUE (text.contains (fallBack + "\n")) << text;
    EXPECT_TRUE (text.contains ("  AnalyticLightPass: bake shader built in ")) << text;
    EXPECT_FALSE (text.contains ("AnalyticLightPass: light shader")) << text;
    EXPECT_FALSE (errors.loadFileAsString().contains ("AnalyticLightPass: ")) << "the log has them, not the console";

    // The renderer goes on with its plain look: a frame asked for is drawn.
    const auto framesNow = [&]
    { return probe.ask ("frames").fromFirstOccurrenceOf ("n=", false, false).getIntValue(); };
    const auto before = framesNow();

    for (const auto end = juce::Time::getMillisecondCounter() + 20000;
         framesNow() <= before && juce::Time::getMillisecondCounter() < end;)
        probe.ask ("pixel 5 5");

    EXPECT_GT (framesNow(), before);

    // The cache is the user root's: the two programs built are in it.
    const auto cache = folder.folder.findChildFiles (juce::File::findFiles, true, "*.glbin");
    EXPECT_EQ (cache.size(), 1) << "bake only: the broken light stage never linked";
}

TEST (TouchFieldProbe, AnUnknownShaderNameIsRefused)
{
    vq_test::TemporaryFolder folder ("vq-touch-probe");
    TouchProbe probe ({"--touch-field", "160x100", "--pads", writePads (folder.folder).getFullPathName(), "--gl",
                       "--break-shader", "no such program"});
    EXPECT_FALSE (probe.started);
}

namespace
{
struct Pixel
{
    int r = -1, g = -1, b = -1;

    bool white (int floor) const { return r > floor && r == g && g == b; }
    bool operator== (const Pixel&) const = default;
};

/** The pixel a line that answers with one (pixel, trailpixel) names. */
Pixel pixelAnswerTo (TouchProbe& probe, const juce::String& line)
{
    const auto answer = probe.ask (line);
    const auto words = juce::StringArray::fromTokens (answer, " ", "");

    if (words.size() != 5 || words[0] != "VQ_PIXEL")
    {
        ADD_FAILURE() << answer << " to " << line;
        return {};
    }

    return {words[1].getIntValue(), words[2].getIntValue(), words[3].getIntValue()};
}

Pixel pixel (TouchProbe& probe, int x, int y)
{
    return pixelAnswerTo (probe, "pixel " + juce::String (x) + " " + juce::String (y));
}

juce::File writeGesturePads (const juce::File& folder)
{
    juce::ValueTree pads (IDs::PADS);
    // An edge gesture on the right, and a shake up (the pictogram's top side).
    // The map shows 0.25 to 0.75 of its height in the 240 x 120 field.
    auto marked = vq_test::widgetElement (IDs::PAD, 1, {0.0f, 0.3f, 0.4f, 0.4f});
    marked.setProperty (IDs::border, 0.025, nullptr); // 6 px
    const auto gestures = juce::ValueTree::fromXml (
        R"(<G><TOUCH pipelineId="5" note="36"><SHAKE_Y threshold="10"><UP pipelineId="51"><NOTE note="70"/></UP></SHAKE_Y></TOUCH>
           <RIGHT pipelineId="9" note="37"/></G>)");

    for (const auto& gesture : gestures)
        marked.appendChild (gesture.createCopy(), nullptr);

    pads.appendChild (marked, nullptr);
    pads.appendChild (vq_test::widgetElement (IDs::PAD, 2, {0.6f, 0.3f, 0.4f, 0.4f}), nullptr);

    const auto file = folder.getChildFile ("pads.xml");
    file.replaceWithText (pads.toXmlString());
    return file;
}
} // namespace

TEST (TouchFieldProbe, TheGLFieldDrawsTrailsPictogramsAndEdgeMarkers)
{
    vq_test::TemporaryFolder folder ("vq-touch-probe");
    vq_test::ScopedEnvironment dataHome{"XDG_DATA_HOME", folder.folder.getFullPathName().toRawUTF8()};
    TouchProbe probe (
        {"--touch-field", "240x120", "--pads", writeGesturePads (folder.folder).getFullPathName(), "--gl"});
    ASSERT_TRUE (probe.started);
    ASSERT_EQ (probe.waitFor ("VQ_TOUCH_READY", 60000), "VQ_TOUCH_READY plugin=0 widgets=2");
    EXPECT_EQ (probe.ask ("look mode 0"), "VQ_OK");

    const auto record = juce::StringArray::fromTokens (probe.ask ("record 1"), " ", "");
    ASSERT_EQ (record.size(), 10) << record.joinIntoString (" ");
    SCOPED_TRACE (record.joinIntoString (" "));
    EXPECT_EQ (record[8], "8") << "an edge gesture on the right";
    EXPECT_EQ (record[9], "1") << "a pictogram side at the top";
    const auto x = record[1].getFloatValue(), y = record[2].getFloatValue();
    const auto w = record[3].getFloatValue(), h = record[4].getFloatValue();
    const auto border = record[5].getFloatValue();

    // The border colour, at the middle of the left border band.
    const auto borderPixel = pixel (probe, juce::roundToInt (x), juce::roundToInt (y + h / 2));
    const auto fillPixel = pixel (probe, juce::roundToInt (x + w / 2), juce::roundToInt (y + h * 0.85f));
    ASSERT_NE (borderPixel, fillPixel) << "border and fill differ";

    // The pictogram's dot at the centre, in the border colour.
    EXPECT_EQ (pixel (probe, juce::roundToInt (x + w / 2), juce::roundToInt (y + h / 2)), borderPixel);

    // The right edge's marker: T = max(border / 2, 1), inset e from the outer edge.
    const auto t = std::max (border / 2.0f, 1.0f);
    const auto outerW = w + border, outerH = h + border;
    const auto e = std::min (0.25f * std::min (outerW, outerH), t / 2.0f + std::max (1.5f * t, 1.5f) + border);
    const auto markerX = (int)std::floor (x - border / 2.0f + outerW - e);
    // Read from frame after frame until it shows: on a busy machine a frame
    // once gave the grey of the marker's edge there.
    auto markerPixel = pixel (probe, markerX, juce::roundToInt (y + h * 0.7f));

    for (int frame = 0; frame < 30 && markerPixel != borderPixel; ++frame)
        markerPixel = pixel (probe, markerX, juce::roundToInt (y + h * 0.7f));

    EXPECT_EQ (markerPixel, borderPixel) << "marker at x " << markerX;

    // A stroke over the ground between the pads shows white under the pointer
    // at every step, then goes black.
    const auto groundX = 120, top = 10, bottom = 110;
    EXPECT_EQ (pixel (probe, groundX, 60), (Pixel{0, 0, 0}));
    EXPECT_EQ (probe.ask ("down 9 " + juce::String (groundX) + " " + juce::String (top) + " 1"), "VQ_OK");

    for (int yy = top + 10; yy <= bottom; yy += 10)
    {
        // Read from the frame that drew the move: the trail fades by more
        // than half with every frame after it, and how many frames pass
        // before a line is answered depends on how busy the machine is. The
        // first move can share its frame with the touch's start, which makes
        // it dimmer than the rest.
        const auto under =
            pixelAnswerTo (probe, "trailpixel 9 " + juce::String (groundX) + " " + juce::String (yy) + " 1");
        EXPECT_TRUE (under.white (40)) << "a white trail at y " << yy << ": " << under.r << " " << under.g << " "
                                       << under.b;
    }

    EXPECT_EQ (probe.ask ("up 9 " + juce::String (groundX) + " " + juce::String (bottom)), "VQ_OK");
    bool black = false;

    for (const auto end = juce::Time::getMillisecondCounter() + 20000;
         !black && juce::Time::getMillisecondCounter() < end;)
    {
        probe.ask ("wait 50");
        black = pixel (probe, groundX, 60) == Pixel{0, 0, 0};
    }

    EXPECT_TRUE (black) << "black again after the release";
}
