/*
 * Checks which drag descriptions may create something, how lists of files become one, and how the
 * create zone acts on both. Descriptions are strings with a fixed prefix or objects with a flag
 * property; the first test reads and writes them through the functions in klom::drag. The zone
 * tests then call its mouse and drag handlers directly and collect what arrives in onDrop and
 * onClick. Since several rules ask whether a path exists and is a file, the fixture puts real
 * files into a temporary folder and deletes it afterwards.
 */
#include "plugin/editor/inspector/CreateZone.h"
#include "plugin/editor/drag/DragDescriptions.h"
#include "ui_toolkit/look/Type.h"

#include <gtest/gtest.h>

#include <cmath>

/* The editor's drag descriptions read and written in their fixed forms, and
   the create zone's choice of drags, clicks and its size. */

namespace create_zone_test
{
juce::var descriptionObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // DynamicObject is reference counted: the var returned below takes hold of it and frees it
    // with its last copy, so nothing here deletes it.
    auto* o = new juce::DynamicObject();

    for (const auto& [key, value] : properties)
        o->setProperty (key, value);

    return juce::var (o);
}

juce::MouseEvent zoneRelease (juce::Component& target, juce::ModifierKeys mods, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    // Press and release share one position, so the last argument alone tells the zone whether the
    // mouse was dragged in between.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {10.0f, 10.0f}, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now,
                             {10.0f, 10.0f}, now, 1, dragged);
}

/** A folder with audio files, a text file and a sub-folder. */
struct CreateZoneFiles : ::testing::Test
{
    void SetUp() override
    {
        // A failed ASSERT in SetUp keeps the test body from running, so no test works on a
        // half-made folder. TearDown still runs.
        ASSERT_TRUE (folder.createDirectory());

        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE (audio (i).replaceWithText ("x"));

        ASSERT_TRUE (text().replaceWithText ("x"));
        ASSERT_TRUE (sub().createDirectory());
        ASSERT_TRUE (instrument().replaceWithText ("<x/>"));
    }

    void TearDown() override { folder.deleteRecursively(); }

    // The capital extension is deliberate test data: these names must count as audio although
    // other paths write it in small letters. The files hold only an "x", so their content cannot
    // be what decides.
    juce::File audio (int i) const { return folder.getChildFile ("s" + juce::String (i) + ".WAV"); }
    juce::File text() const { return folder.getChildFile ("notes.txt"); }
    juce::File sub() const { return folder.getChildFile ("sub"); }
    juce::File instrument() const { return folder.getChildFile ("kit.weird"); }

    // Test processes run side by side: a name of this test's own, so that no other
    // one makes or deletes it under this one's feet.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("createZone-" + juce::Uuid().toString());
};
} // namespace create_zone_test

using namespace create_zone_test;

TEST_F (CreateZoneFiles, DescriptionsReadAndWriteTheirFixedForms)
{
    struct Case
    {
        juce::var description;
        std::vector<int> gestures;
        bool accepted;
    };

    const auto samples = [] (juce::StringArray paths)
    { return juce::var ("sample-file:" + paths.joinIntoString ("\n")); };
    const auto missing = folder.getChildFile ("gone.wav").getFullPathName();

    // Gesture lists are read part by part: an empty part counts as 0, so "4," gives 4 and 0,
    // spaces and trailing letters are skipped, and 9 and -1 are dropped. A list with nothing left
    // is refused. The axes form needs only its prefix, in the right case, and gives no gestures.
    // For objects the property must be true, not merely present. Of several sample files the first
    // one decides: audio before text is accepted, text before audio is not. An instrument must be
    // an existing file, whatever its extension.
    const Case cases[] = {
        {"gesture-block:2,5", {2, 5}, true},
        {"gesture-block:9,3", {3}, true},
        {"gesture-block:-1", {}, false},
        {"gesture-block:", {}, false},
        {"gesture-block", {}, false},
        {"gesture-block:4,", {4, 0}, true},
        {"gesture-block:1,,2", {1, 0, 2}, true},
        {"gesture-block: 7x,+3", {7, 3}, true},
        {"Gesture-block:1", {}, false},
        {"gesture-block-axes", {}, true},
        {"gesture-block-axes:x", {}, true},
        {"gesture-block-axesfoo", {}, true},
        {"Gesture-block-axes", {}, false},
        {descriptionObject ({{"padMove", 1}}), {}, true},
        {descriptionObject ({{"padMove", false}}), {}, false},
        {descriptionObject ({{"klomGestureSlot", true}}), {}, true},
        {descriptionObject ({{"klomGestureSlot", false}}), {}, false},
        {"klomGestureSlot", {}, false},
        {samples ({audio (0).getFullPathName(), text().getFullPathName()}), {}, true},
        {samples ({text().getFullPathName(), audio (0).getFullPathName()}), {}, false},
        {samples ({sub().getFullPathName(), audio (0).getFullPathName()}), {}, false},
        {samples ({missing, audio (0).getFullPathName()}), {}, false},
        {"klom-instrument:" + instrument().getFullPathName(), {}, true},
        {"klom-instrument:" + sub().getFullPathName(), {}, false},
        {"klom-instrument:kit.weird", {}, false},
        {"foo", {}, false},
        {juce::var(), {}, false},
    };

    for (const auto& c : cases)
    {
        // Hides the fixture's text() inside this loop; it labels the failing case.
        const auto text = c.description.toString();
        EXPECT_EQ (klom::drag::gestureBlockGestures (c.description), c.gestures) << text;
        EXPECT_EQ (klom::drag::acceptsCreateDrop (c.description), c.accepted) << text;
    }

    juce::Array<juce::File> twenty;

    for (int i = 0; i < 20; ++i)
        twenty.add (audio (i));

    juce::StringArray first16;

    for (int i = 0; i < 16; ++i)
        first16.add (audio (i).getFullPathName());

    // The count passed is 20, but only the first 16 paths are written. With no files the bare
    // prefix remains.
    EXPECT_EQ (klom::drag::sampleFileDescription (twenty.begin(), 20).toString(),
               "sample-file:" + first16.joinIntoString ("\n"));
    EXPECT_EQ (klom::drag::sampleFileDescription (nullptr, 0).toString(), "sample-file:");
}

TEST_F (CreateZoneFiles, TheZoneTakesItsDragsAndHandsThemOn)
{
    CreateZone zone;
    zone.setSize (120, 28);
    juce::Array<juce::var> dropped;
    int clicks = 0;
    zone.onDrop = [&dropped] (const juce::var& d) { dropped.add (d); };
    zone.onClick = [&clicks] { ++clicks; };

    // Clicks: only a plain one that did not move opens the browser.
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    zone.mouseUp (zoneRelease (zone, left, false));
    zone.mouseUp (zoneRelease (zone, juce::ModifierKeys::rightButtonModifier, false));
    zone.mouseUp (zoneRelease (zone, left.withFlags (juce::ModifierKeys::ctrlModifier), false));
    zone.mouseUp (zoneRelease (zone, left, true));
    EXPECT_EQ (clicks, 1);

    // CreateZoneFiles: any audio file among them will do; the drop carries only those, in order, at most 16.
    EXPECT_FALSE (zone.isInterestedInFileDrag ({text().getFullPathName(), sub().getFullPathName()}));
    juce::StringArray paths{text().getFullPathName(), sub().getFullPathName(), audio (3).getFullPathName()};
    EXPECT_TRUE (zone.isInterestedInFileDrag (paths));
    // The same file is accepted inside an editor description, yet as a file drag from outside it
    // does not count as audio.
    EXPECT_FALSE (zone.isInterestedInFileDrag ({instrument().getFullPathName()}));

    zone.fileDragEnter (paths, 1, 1);
    EXPECT_TRUE (zone.dragHover);
    zone.fileDragExit (paths);
    EXPECT_FALSE (zone.dragHover);
    // Entered a second time, so that the next check shows the drop itself clearing the highlight
    // and not the exit before it.
    zone.fileDragEnter (paths, 1, 1);
    zone.filesDropped (paths, 1, 1);
    EXPECT_FALSE (zone.dragHover);
    ASSERT_EQ (dropped.size(), 1);
    EXPECT_EQ (dropped[0].toString(), "sample-file:" + audio (3).getFullPathName());

    juce::StringArray many{text().getFullPathName()};

    for (int i = 19; i >= 0; --i)
        many.add (audio (i).getFullPathName());

    zone.filesDropped (many, 0, 0);
    ASSERT_EQ (dropped.size(), 2);
    // Cuts at the first colon only, the one that ends the prefix, since a Windows path has another
    // after its drive letter.
    const auto lines = juce::StringArray::fromLines (dropped[1].toString().fromFirstOccurrenceOf (":", false, false));
    ASSERT_EQ (lines.size(), 16);
    EXPECT_EQ (lines[0], audio (19).getFullPathName());
    // The text file at the front takes none of the 16 places: the audio files run from 19 down to
    // 4. Had it been counted, the last one would be 5.
    EXPECT_EQ (lines[15], audio (4).getFullPathName());

    zone.filesDropped ({text().getFullPathName()}, 0, 0);
    EXPECT_EQ (dropped.size(), 2) << "nothing usable, nothing handed on";

    // Editor drags: the zone's rule decides; a drop hands on the description as it came.
    juce::Component source;
    const juce::DragAndDropTarget::SourceDetails slot (descriptionObject ({{"klomGestureSlot", true}}), &source, {});
    const juce::DragAndDropTarget::SourceDetails other ("foo", &source, {});
    EXPECT_TRUE (zone.isInterestedInDragSource (slot));
    EXPECT_FALSE (zone.isInterestedInDragSource (other));
    zone.itemDragEnter (slot);
    EXPECT_TRUE (zone.dragHover);
    zone.itemDropped (slot);
    EXPECT_FALSE (zone.dragHover);
    ASSERT_EQ (dropped.size(), 3);
    EXPECT_TRUE (dropped[2].getProperty ("klomGestureSlot", false));

    // With no receiver a drop must pass quietly, and the count stays at 3.
    zone.onDrop = nullptr;
    zone.itemDropped (slot);
    EXPECT_EQ (dropped.size(), 3);

    // Its natural size: twice the label's width plus 40, 28 high.
    const auto width =
        (int)std::ceil (klomui::font (3, false).withExtraKerningFactor (0.08f).getStringWidthFloat ("+ ADD"));
    // The size offered, 500 by 500, does not matter. The label's width is rounded up before it is
    // doubled: 40.2 px would count as 41 and give 122.
    EXPECT_EQ (zone.getNaturalSize ({500, 500}), juce::Point<int> (2 * width + 40, 28));
}

TEST_F (CreateZoneFiles, TheZoneShowsAnAcceptedDrag)
{
    CreateZone zone;
    zone.setSize (120, 28);
    const auto pixel = [&zone]
    {
        // Starts out transparent and gets no backdrop, so an alpha of 0 means that nothing was
        // painted there. The point (60, 3) is meant to lie inside the outline and above the label,
        // where only a fill can reach it.
        juce::Image image (juce::Image::ARGB, 120, 28, true);
        juce::Graphics g (image);
        zone.paintEntireComponent (g, false);
        return image.getPixelAt (60, 3);
    };

    const auto idle = pixel();
    zone.setDragHover (true);
    const auto lit = pixel();
    EXPECT_EQ (idle.getAlpha(), 0) << "idle: only the dashed outline and the label";
    EXPECT_GT (lit.getAlpha(), 0) << "an accepted drag fills the zone";
}
