/*
 * Checks what the field hands to its OpenGL renderer, and what simple widgets paint, without
 * opening a GL context. The fixture builds a field over a session; tests attach a renderer, cause
 * touches, map changes or reloads on the field, and then take a frame or read the look to see what
 * arrived. Taking a frame empties the collected trail samples, so the order of takes matters. One
 * test takes frames on a second thread while the widgets are being rebuilt. The remaining tests
 * build SVG, progress and text widgets directly and look at their drawables and pixels.
 */
#include "vq_touchfield/view/ViewSession.h"

#include "vq_touchfield/view/SimpleWidgets.h"
#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/gl/GLTouchFieldRenderer.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <thread>

using vq_test::ViewSession;
using vq_test::widgetElement;
using vq_touchfield::GLTouchFieldRenderer;
using vq_touchfield::TouchField;
namespace IDs = vq_touchfield::IDs;

namespace
{
// `field` is null until a test calls show(). The session is declared first, so it is destroyed
// after the field that refers to it.
struct HandOff : public ::testing::Test
{
    // Adds the elements as a plugin of the session and only then builds the field over it. At 400
    // x 200 an element of half the map each way is 200 x 100 pixels. An empty list gives a field
    // without widgets.
    void show (const std::vector<juce::ValueTree>& elements)
    {
        plugin = session.addOwnPlugin (0, elements);
        field = std::make_unique<TouchField> (session);
        field->fitMode = 2;
        field->setSize (400, 200);
    }

    juce::Time now() const { return juce::Time::getCurrentTime(); }

    ViewSession session;
    juce::ValueTree plugin;
    std::unique_ptr<TouchField> field;
};
} // namespace

TEST_F (HandOff, AttachDetachAttachLeavesOneRendererAndItsTimer)
{
    show ({widgetElement (IDs::PAD, 1, {0.0f, 0.0f, 0.5f, 0.5f})});
    field->setVisible (true);

    field->attachGLRenderer();
    auto* first = field->getRenderer();
    ASSERT_NE (first, nullptr);
    // A second attach must keep the running renderer: a new one would lose what the first has
    // collected and leave `first` dangling.
    field->attachGLRenderer();
    EXPECT_EQ (field->getRenderer(), first);
    EXPECT_TRUE (field->isTimerRunning());
    EXPECT_EQ (field->getTimerInterval(), 16);

    field->detachGLRenderer();
    EXPECT_EQ (field->getRenderer(), nullptr);
    EXPECT_FALSE (field->isTimerRunning());
    // Detaching with nothing attached must do no harm.
    field->detachGLRenderer();

    field->attachGLRenderer();
    ASSERT_NE (field->getRenderer(), nullptr);
    EXPECT_TRUE (field->isTimerRunning());
    EXPECT_EQ (field->getTimerInterval(), 16);
    // A renderer attached late gets the visible area at once, without waiting for the next resize.
    EXPECT_EQ (field->getRenderer()->getVisibleRect(), field->getVisibleRect());

    // The renderer's takes: the pad's record, where the field laid it out
    // (200 x 100 pixels, inside its 2 pixel outline: 0.005 of the 400 pixel wide map).
    const auto frame = field->getRenderer()->takeFrame();
    ASSERT_EQ (frame.widgets.size(), 1u);
    EXPECT_TRUE (frame.widgets[0].visible);
    // Half of the 2 pixel outline comes off each side: 1 to 199 across and 1 to 99 down.
    EXPECT_EQ (frame.widgets[0].bounds, juce::Rectangle<float> (1.0f, 1.0f, 198.0f, 98.0f));
}

TEST_F (HandOff, TheTrailKeepsEightLiveTouchesAndSixtyFourSamples)
{
    show ({});
    field->attachGLRenderer();
    auto* renderer = field->getRenderer();

    // Nine fingers, one more than the trail follows. The ninth, id 8, gets no live entry but still
    // leaves a sample, which makes 8 live touches and 9 samples.
    for (int id = 0; id < 9; ++id)
        field->touchDown (id, {(float)id, 1.0f}, 1.0f, now());

    auto frame = renderer->takeFrame();
    EXPECT_EQ (frame.liveTouches.size(), 8u);
    EXPECT_EQ (frame.liveTouches.count (8), 0u);
    EXPECT_EQ (frame.samples.size(), 9u);
    // The take above has already emptied the samples, so nothing is drawn twice.
    EXPECT_TRUE (renderer->takeFrame().samples.empty());

    // An up ends the live touch; its samples stay until taken.
    field->touchMove (0, {5.0f, 5.0f}, 1.0f, now());
    field->touchUp (0, {5.0f, 5.0f}, now());
    frame = renderer->takeFrame();
    EXPECT_EQ (frame.liveTouches.count (0), 0u);
    // The one sample comes from the move; the lift adds none.
    EXPECT_EQ (frame.samples.size(), 1u);

    // 65 moves, x from 0 to 64, for 64 places: the oldest is pushed out, so the samples left run
    // from x = 1 to x = 64.
    for (int i = 0; i < 65; ++i)
        field->touchMove (1, {(float)i, 2.0f}, 1.0f, now());

    frame = renderer->takeFrame();
    ASSERT_EQ (frame.samples.size(), 64u);
    EXPECT_EQ (frame.samples.front().position.x, 1.0f);
    EXPECT_EQ (frame.samples.back().position.x, 64.0f);
}

TEST_F (HandOff, ShapesBecomeRecordsWithTheirSidesShifted)
{
    show ({});
    field->setSize (100, 100);

    // A square from 0.2 to 0.6 of the map, 20 to 60 pixels here. The style at index i belongs to
    // the side from point i to the next one: top, right, bottom, left.
    const auto square = [] (std::array<juce::int32, 4> styles)
    {
        TouchField::Shape shape;
        shape.points = {juce::Point<float> (0.2f, 0.2f), {0.6f, 0.2f}, {0.6f, 0.6f}, {0.2f, 0.6f}};
        shape.pointCount = 4;
        shape.sideStyles = styles;
        shape.fillColour = 0xff112233;
        shape.strokeColour = 0xff445566;
        shape.shapeColour = 0xff778899;
        shape.value = 7;
        return shape;
    };

    // Two points enclose no area, so this shape gets no record, though it still takes up a number.
    TouchField::Shape line;
    line.pointCount = 2;

    field->shapes =
        std::vector<TouchField::Shape>{square ({1, 1, 1, 1}), square ({1, 2, 1, 1}), line, square ({0, 5, 1, 1})};
    field->shapeFlag = true;
    field->shapeGapPx = 3.0f;
    // The shapes and the gap were written straight into the field, so publishing has to be asked
    // for.
    field->publishShapeRenderState();

    const auto records = field->copyShapeRecords();
    ASSERT_EQ (records.size(), 3u);

    struct Case
    {
        const char* name;
        // The place in the list of shapes, not in the records.
        size_t index;
        // The place counted from 1, with the skipped line included: the last square is 4 although
        // its record is the third.
        int shapeId;
        std::array<juce::Point<float>, 4> points;
        float corner;
        std::array<float, 4> sideStyles;
    };

    // 100 px per map unit: border 1.5 px, corner 2 px; style-1 sides move out 3 px, others 1 px.
    const std::vector<Case> cases{
        {"all sides of style 1", 0, 1, {juce::Point<float> (17, 17), {63, 17}, {63, 63}, {17, 63}}, 2.0f, {1, 1, 1, 1}},
        {"right side of style 2",
         1,
         2,
         {juce::Point<float> (17, 17), {61, 17}, {61, 63}, {17, 63}},
         0.0f,
         {1, 2, 1, 1}},
        {"other styles count as 0",
         3,
         4,
         {juce::Point<float> (17, 19), {61, 19}, {61, 63}, {17, 63}},
         0.0f,
         {0, 0, 1, 1}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The line at index 2 has no record, so the square at index 3 is found at 2.
        const auto& r = records[c.index == 3 ? 2 : c.index];
        EXPECT_TRUE (r.visible);
        EXPECT_EQ (r.shapeId, c.shapeId);
        EXPECT_TRUE (r.shapeFlag);
        EXPECT_EQ (r.pointCount, 4);
        EXPECT_EQ (r.fillColour, 0xff112233u);
        EXPECT_EQ (r.shapeValue, 7);
        EXPECT_FLOAT_EQ (r.borderWidth, 1.5f);
        // The corner is rounded only when all four sides are of style 1; a single other style
        // makes it 0.
        EXPECT_FLOAT_EQ (r.cornerRadius, c.corner);
        // Style 5 is published as 0, and its side moves out by 1 pixel: the right side goes from
        // 60 to 61.
        EXPECT_EQ (r.sideStyles, c.sideStyles);

        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_NEAR (r.points[i].x, c.points[i].x, 1.0e-3f) << i;
            EXPECT_NEAR (r.points[i].y, c.points[i].y, 1.0e-3f) << i;
        }

        // The bounds start half a border inside the shifted point: 1.5 / 2 = 0.75, so 17 becomes
        // 17.75.
        EXPECT_NEAR (r.bounds.getX(), c.points[0].x + 0.75f, 1.0e-3f);
        EXPECT_EQ (r.shapeBounds, r.bounds);
    }

    // Without a gap, all style 1 keeps its corners.
    field->shapeGapPx = 0.0f;
    field->publishShapeRenderState();
    EXPECT_NEAR (field->copyShapeRecords()[0].points[0].x, 20.0f, 1.0e-3f);

    // No size, no shapes.
    field->setSize (0, 0);
    field->publishShapeRenderState();
    EXPECT_TRUE (field->copyShapeRecords().empty());
}

TEST_F (HandOff, TheLookReachesTheRendererAndLightValuesPushOncePerChange)
{
    show ({});
    // Set before the renderer is attached, and different from the 9.0 in the look, so the checks
    // can tell which of the two won.
    session.getSessionMap().setProperty (IDs::sunClockShiftHours, 1.5, nullptr);

    vq_touchfield::gl::PadLightingSettings look;
    look.mode = 2;
    look.showGesturePictos = 1;
    look.alSunClockShiftHours = 9.0f;
    field->lookSettings = look;
    field->attachGLRenderer();
    // The renderer gets mode 3 for a 2 in the look. The push further down shows the same for 1,
    // while 4 arrives unchanged.
    EXPECT_EQ (field->getRenderer()->getLook().mode, 3);
    EXPECT_TRUE (field->getRenderer()->getPictograms());

    look.mode = 1;
    look.showGesturePictos = 0;
    // With a renderer attached, a push has to reach it at once; the checks follow without a timer
    // tick or a message loop.
    field->pushLightSettings (look);
    EXPECT_EQ (field->getRenderer()->getLook().mode, 3);
    EXPECT_FALSE (field->getRenderer()->getPictograms());
    // The map's sun clock wins over the record's.
    EXPECT_EQ (field->lookSettings.alSunClockShiftHours, 1.5f);
    EXPECT_EQ (field->getRenderer()->getLook().alSunClockShiftHours, 1.5f);

    look.mode = 4;
    field->pushLightSettings (look);
    EXPECT_EQ (field->getRenderer()->getLook().mode, 4);

    // Only differences from here on count, since the attach and the pushes above may already have
    // raised the number.
    const auto pushes = field->getLightPushCount();
    session.getSessionMap().setProperty (IDs::lightFalloff, 0.25, nullptr);
    EXPECT_EQ (field->getLightPushCount(), pushes + 1);
    EXPECT_EQ (field->getRenderer()->getLook().alFalloff, 0.25f);
    // Writing an equal value sends no change from the tree. The string on the next line is a
    // change to the tree, but it reads as the same number, so it must not push either.
    session.getSessionMap().setProperty (IDs::lightFalloff, 0.25, nullptr);
    session.getSessionMap().setProperty (IDs::lightFalloff, "0.25", nullptr);
    EXPECT_EQ (field->getLightPushCount(), pushes + 1);

    // An override of the falloff wins over the map.
    field->lightFalloffOverride = 0.75f;
    // Changes another property on purpose: the push it causes must carry the override of 0.75,
    // although the map still says 0.25.
    session.getSessionMap().setProperty (IDs::sunClockLockedMinute, 30, nullptr);
    EXPECT_EQ (field->getLightPushCount(), pushes + 2);
    EXPECT_EQ (field->lookSettings.alFalloff, 0.75f);
    EXPECT_EQ (field->lookSettings.alSunClockLockedMinute, 30);
}

TEST_F (HandOff, WidgetsDestroyedMidFrameAreNeverReadAfterTheyGo)
{
    std::vector<juce::ValueTree> pads;

    // A 4 x 4 grid of quarter-sized pads. For i = 5 both the remainder and the quotient by 4 are
    // 1, so the pad starts at (0.25, 0.25).
    for (int i = 0; i < 16; ++i)
        pads.push_back (widgetElement (IDs::PAD, i + 1, {(float)(i % 4) / 4.0f, (float)(i / 4) / 4.0f, 0.25f, 0.25f}));

    show (pads);
    field->attachGLRenderer();
    auto* renderer = field->getRenderer();

    // The render thread copies frames while the message thread rebuilds the
    // widgets again and again.
    std::atomic<bool> stop{false};
    std::atomic<int> frames{0};
    // The thread captures locals by reference, so it has to be joined before this test returns.
    std::thread renderThread (
        [&]
        {
            while (!stop.load())
            {
                const auto frame = renderer->takeFrame();

                // A visible record without a width was never properly filled. The thread then
                // leaves, and `frames` stands still from there on.
                for (const auto& record : frame.widgets)
                    if (record.visible && record.bounds.getWidth() <= 0.0f)
                        return;

                ++frames;
            }
        });

    // Each reload destroys and rebuilds all 16 pads, and each move adds to the trail, so both
    // kinds of data change under the reader.
    for (int i = 0; i < 200; ++i)
    {
        field->loadMap();
        field->touchMove (0, {(float)i, 1.0f}, 1.0f, now());
    }

    // Makes sure that frames really were taken. It has to be an EXPECT: an ASSERT would return
    // before join(), and destroying a running std::thread ends the process.
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return frames.load() > 10; }));
    stop = true;
    renderThread.join();

    // A slot taken before a reload outlives the widget that filled it.
    const auto slots = field->copyRenderWidgets();
    field->loadMap();
    ASSERT_EQ (slots.size(), 16u);
    // The field and the old widget have let go of their shares, so this copy is the last owner and
    // its record can still be read.
    EXPECT_EQ (slots[0].use_count(), 1);
    EXPECT_TRUE (slots[0]->record.visible);
}

// The picture names files of a watched folder in several ways: an image by xlink:href and by file
// URL, a `use`, and a fill by attribute and by style. Building and painting the widget must cause
// no open or read event in that folder.
TEST (SVGWidget, APictureNamingALocalFileOpensNothing)
{
    vq_test::TemporaryFolder folder;
    const auto picture = folder.folder.getChildFile ("secret.png");
    const auto other = folder.folder.getChildFile ("other.svg");
    {
        // The block closes the stream before the watch starts.
        juce::Image image (juce::Image::RGB, 4, 4, true);
        juce::FileOutputStream out (picture);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }
    // A valid target with the id the `use` asks for, so that a lookup would have something to
    // find.
    other.replaceWithText ("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect id=\"a\" width=\"5\" height=\"5\"/></svg>");

    const auto path = picture.getFullPathName();
    const auto svgText =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "width=\"10\" height=\"10\">"
        "<defs><linearGradient id=\"g\"><stop offset=\"0\" stop-color=\"red\"/></linearGradient></defs>"
        "<image xlink:href=\"" +
        path +
        "\" width=\"10\" height=\"10\"/>"
        "<image href=\"file://" +
        path +
        "\" width=\"10\" height=\"10\"/>"
        "<g><use xlink:href=\"" +
        other.getFullPathName() +
        "#a\"/>"
        "<rect width=\"10\" height=\"10\" fill=\"url(" +
        path + ")\" style=\"fill:url('" + path +
        "')\"/>"
        "<rect width=\"4\" height=\"4\" fill=\"url(#g)\"/></g></svg>";

    // Non-blocking, because the expected outcome is no event at all and a blocking read would wait
    // forever.
    const auto inotify = inotify_init1 (IN_NONBLOCK);
    ASSERT_GE (inotify, 0);
    // Added after both files were written, so what the test itself did to them is not counted.
    ASSERT_GE (inotify_add_watch (inotify, folder.folder.getFullPathName().toRawUTF8(), IN_OPEN | IN_ACCESS), 0);

    ViewSession session;
    auto element = widgetElement (IDs::SVG_WIDGET, 1, {0, 0, 1, 1});
    element.appendChild (juce::ValueTree::fromXml (svgText), nullptr);
    ASSERT_TRUE (element.getChildWithName (IDs::svg).isValid());
    vq_touchfield::SVGWidget widget (session, element, 0, 1);
    // The forbidden references are left out while the rest still gives a drawable, so the silence
    // of the watch is not due to a rejected picture.
    ASSERT_NE (widget.getDrawable(), nullptr);

    widget.setSize (20, 20);
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    {
        // Painting belongs to the check, as a reference might be followed only when it is drawn.
        juce::Graphics g (image);
        widget.paintEntireComponent (g, false);
    }

    char buffer[4096];
    const auto n = ::read (inotify, buffer, sizeof (buffer));
    ::close (inotify);
    // With no event waiting, the read returns -1; a positive count would mean that something was
    // opened or read.
    EXPECT_LE (n, 0) << "a file of the folder was opened";

    // What stays inside the document still draws.
    auto xml = juce::parseXML (svgText);
    // Works on the parsed document in place. The checks below show that the outside references are
    // gone while url(#g), which points inside the document, stays.
    vq_touchfield::SVGWidget::sanitiseSvg (*xml);
    const auto text = xml->toString();
    EXPECT_FALSE (text.contains ("<image"));
    EXPECT_FALSE (text.contains ("<use"));
    EXPECT_FALSE (text.contains (path));
    EXPECT_TRUE (text.contains ("url(#g)"));

    // Too long a picture is not drawn at all.
    juce::ValueTree big (IDs::svg);
    // The attribute alone reaches the limit, and the tag around it takes the text beyond it.
    big.setProperty ("data", juce::String::repeatedString ("x", (int)vq_touchfield::SVGWidget::maxSvgTextBytes),
                     nullptr);
    EXPECT_EQ (vq_touchfield::SVGWidget::makeDrawable (big), nullptr);
}

TEST (SimpleWidgets, ProgressAndTextPaint)
{
    ViewSession session;
    auto element = widgetElement (IDs::PROGRESS, 1, {0, 0, 1, 1});
    element.setProperty (IDs::colour, "ffff0000", nullptr);
    element.setProperty (IDs::bgColour, "ff0000ff", nullptr);
    element.setProperty (IDs::thickness, 0.1, nullptr);
    juce::Component parent;
    parent.setSize (100, 100);
    vq_touchfield::Progress progress (session, element, 0, 1);
    parent.addAndMakeVisible (progress);
    progress.setBounds (0, 0, 100, 100);

    // Paints into a new transparent image each time, so an earlier ring cannot show through.
    const auto paintRing = [&]
    {
        juce::Image image (juce::Image::ARGB, 100, 100, true);
        juce::Graphics g (image);
        progress.paintEntireComponent (g, false);
        return image;
    };

    // The arc starts at the top and runs clockwise, so half a turn ends at the bottom, short of
    // the left side. -0.5 runs the other way and does cover it. A max of 0 draws no arc, and 1e30
    // still paints a full ring.
    struct Case
    {
        juce::var value, max;
        bool leftIsArc;
    };

    // The ring's left-most point (x 5, y 50): arc only when the value winds past three quarters.
    for (const auto& c : std::vector<Case>{{1.0, 1.0, true},
                                           {0.0, 1.0, false},
                                           {0.5, 1.0, false},
                                           {1.0, 0.0, false},
                                           {1.0e30, 1.0, true},
                                           {-0.5, 1.0, true}})
    {
        // The widget holds a handle to this same tree, so the new values count at the next paint.
        element.setProperty (IDs::value, c.value, nullptr);
        element.setProperty (IDs::max, c.max, nullptr);
        const auto image = paintRing();
        const auto pixel = image.getPixelAt (5, 50);
        // Red is the arc and blue the ring behind it. Checking both shows that the point lies on
        // the ring and is not merely empty.
        EXPECT_EQ (pixel.getRed() > 200, c.leftIsArc) << c.value.toString() << "/" << c.max.toString();
        EXPECT_EQ (pixel.getBlue() > 200, !c.leftIsArc) << c.value.toString() << "/" << c.max.toString();
    }

    auto textElement = widgetElement (IDs::TEXT_WIDGET, 2, {0, 0, 1, 1});
    vq_touchfield::Text text (session, textElement, 0, 2);
    text.setSize (100, 20);
    const auto paintText = [&]
    {
        juce::Image image (juce::Image::ARGB, 100, 20, true);
        juce::Graphics g (image);
        text.paintEntireComponent (g, false);
        return image;
    };
    // Counts pixels with any opacity, which holds for whatever font and colour the text uses.
    const auto litPixels = [] (const juce::Image& image)
    {
        int lit = 0;

        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                lit += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

        return lit;
    };

    // Without a value there is nothing to write, so the image must stay fully transparent.
    EXPECT_EQ (litPixels (paintText()), 0);
    textElement.setProperty (IDs::value, "HELLO", nullptr);
    EXPECT_GT (litPixels (paintText()), 20);
}

TEST (SVGWidget, PicturesTheParserCannotTakeSafelyAreNotDrawn)
{
    // A path command without its numbers makes the framework's parser read
    // past the end of the text; huge coordinates reach float-to-int
    // conversions. Such a picture from a peer draws nothing.
    for (const auto* svg :
         {R"svg(<svg><path d="h"/></svg>)svg", R"svg(<svg><path d="v"/></svg>)svg", R"svg(<svg><path d="H"/></svg>)svg",
          R"svg(<svg><path d="V"/></svg>)svg", R"svg(<svg><path d="M0 0 L3e38 3e38"/></svg>)svg",
          R"svg(<svg><rect width="1e30" height="1e30"/></svg>)svg", R"svg(<svg viewBox="0 0 x1e9999999999 1"/>)svg"})
    {
        const auto tree = juce::ValueTree::fromXml (svg);
        // The XML itself is well formed, so the null below comes from what the picture contains.
        ASSERT_TRUE (tree.isValid()) << svg;
        EXPECT_EQ (vq_touchfield::SVGWidget::makeDrawable (tree), nullptr) << svg;
    }

    // The counterpart: an ordinary path with its numbers still has to be drawn.
    ViewSession session;
    auto element = widgetElement (IDs::SVG_WIDGET, 1, {0, 0, 1, 1});
    element.appendChild (
        juce::ValueTree::fromXml (R"svg(<svg><path d="M0 0 L10 0 L10 10 Z" fill="#ff0000"/></svg>)svg"), nullptr);
    vq_touchfield::SVGWidget widget (session, element, 0, 1);
    ASSERT_NE (widget.getDrawable(), nullptr);

    widget.setSize (20, 20);
    juce::Image image (juce::Image::ARGB, 20, 20, true);
    {
        juce::Graphics g (image);
        widget.paintEntireComponent (g, false);
    }
    // The 10 x 10 triangle is scaled to the 20 x 20 widget, so (15, 3) is (7.5, 1.5) in the
    // picture, inside the red. Unscaled, x = 15 would lie outside it.
    EXPECT_EQ (image.getPixelAt (15, 3).getRed(), 255);
}
