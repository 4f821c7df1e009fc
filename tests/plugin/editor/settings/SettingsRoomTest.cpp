/*
 * Drives the settings room through its own methods and fields and checks its layout, logo, pages,
 * sections and painting, mostly against exact numbers. The fixture puts one hidden room on a plain
 * layer; refreshUpdates shows the settings page, refreshTourButtons the help page, and close or
 * Escape hides the room again. Tests that need a visible room call one of the first two before
 * anything else. Painted parts are drawn into images by calling their painters, and button clicks
 * need the message loop before their effect can be seen.
 */
#include "plugin/editor/settings/SettingsRoom.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/Tones.h"

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "plugin/processor/InstanceRoots.h"

namespace settings_room_test
{
/** A room on a layer of its own, on one instance. */
struct RoomFixture : ::testing::Test
{
    void SetUp() override
    {
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        room = std::make_unique<SettingsRoom> (*instance);
        // Set before the room is first shown, so the count starts at 0 and the first
        // refreshUpdates brings it to 1.
        room->onShownChanged = [this] { ++shownChanges; };
        layer.setBounds (0, 0, 1216, 704);
        // addChildComponent adds the room without making it visible, so a test begins with a
        // hidden room.
        layer.addChildComponent (*room);
    }

    void TearDown() override
    {
        // This only detaches the room, which the unique_ptr owns; the room then goes before the
        // instance it was built on.
        layer.removeAllChildren();
        room.reset();
        instance.reset();
    }

    // A component's area in the room's coordinates, however deeply it is nested; its own bounds
    // are relative to its direct parent.
    juce::Rectangle<int> inRoom (juce::Component& c) const { return room->getLocalArea (&c, c.getLocalBounds()); }

    vq_touchfield::TubeLogo::Inputs logo() const { return room->logoScene.logo.getInputs(); }

    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    juce::Component layer;
    std::unique_ptr<SettingsRoom> room;
    // Counts showing and hiding alike.
    int shownChanges = 0;
};
} // namespace settings_room_test

using settings_room_test::RoomFixture;

TEST_F (RoomFixture, LayoutNumbersForRoomSizes)
{
    for (const auto size : {juce::Point<int> (1216, 704), juce::Point<int> (900, 600), juce::Point<int> (2000, 1000)})
    {
        SCOPED_TRACE (size.toString());
        layer.setSize (size.x, size.y);
        room->refreshUpdates (0);
        ASSERT_EQ (room->getBounds(), layer.getLocalBounds()) << "the room fills its layer";

        const auto column = inRoom (room->contentColumn);
        // The column runs to the middle of the room but keeps at least 400 px: at 900 the middle
        // is 450, so a column that starts right of x = 50 runs past it.
        EXPECT_EQ (column.getWidth(), juce::jmax (400, size.x / 2 - column.getX()));
        EXPECT_GE (column.getWidth(), 400);

        const auto stage = room->logoStage.getBounds();
        // The column ends at half the width or beyond, so at these sizes the 16 px gap after it
        // decides: at 1216 the stage starts at 624 or later, while 0.34 of the width is 413. The
        // limit to size.x keeps the stage's width from going negative.
        const auto left =
            juce::jlimit (0, size.x, juce::jmax (column.getRight() + 16, juce::roundToInt (0.34 * size.x)));
        EXPECT_EQ (stage, juce::Rectangle<int> (left, 0, size.x - left, size.y));

        const auto ow = stage.getWidth(), oh = stage.getHeight();
        // This leaves 144 - 96 = 48 px at the right and 50 - 28 = 22 px below. The version line
        // keeps the same 48 px (288 - 240), and the back button ends 16 px left of this one (280 -
        // 120 = 160 against 144).
        EXPECT_EQ (room->closeButton.getBounds(), juce::Rectangle<int> (ow - 144, oh - 50, 96, 28));
        EXPECT_EQ (room->versionLine.getBounds(), juce::Rectangle<int> (ow - 288, 26, 240, 20));
        EXPECT_EQ (room->backButton.getBounds(), juce::Rectangle<int> (ow - 144 - 136, oh - 50, 120, 28));
        EXPECT_FALSE (room->backButton.isVisible());
    }
}

TEST_F (RoomFixture, ALogoBoxUnder120PixelsDrawsNothing)
{
    room->refreshUpdates (0);
    ASSERT_TRUE (room->logoShown) << "a full-size room shows its logo";
    EXPECT_GT (logo().scale, 0.0f);

    // One side under 120 is enough to drop the logo, so 119 is tried as width and as height, and
    // 120 x 120 is the smallest box that shows it.
    const struct
    {
        juce::Rectangle<int> box;
        bool shown;
    } cases[] = {
        {{10, 20, 119, 400}, false}, {{10, 20, 120, 400}, true}, {{10, 20, 400, 119}, false},
        {{0, 0, 120, 120}, true},    {{10, 20, 0, 0}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.box.toString());
        room->placeLogoIn (c.box);
        EXPECT_EQ (room->logoShown, c.shown);
        // A box that is too small gives an empty list of shapes, not an absent one, so the
        // optional holds a value in both cases.
        ASSERT_TRUE (room->logoStage.shapes.has_value());
        EXPECT_EQ (room->logoStage.shapes->size(), c.shown ? room->letterShapes.size() : 0u);

        if (c.shown)
        {
            // The word takes 60% of the tighter dimension and keeps its proportions. It is centred
            // in the box: {10, 20, 120, 400} gives (70, 220).
            const auto s = 0.6f * juce::jmin ((float)c.box.getWidth() / room->wordWidth,
                                              (float)c.box.getHeight() / room->wordHeight);
            EXPECT_EQ (logo().centre, c.box.toFloat().getCentre());
            EXPECT_FLOAT_EQ (logo().scale, s);
        }
        else
        {
            // The inputs are reset along with the shapes, so nothing remains of the box placed
            // before.
            EXPECT_FLOAT_EQ (logo().scale, 0.0f);
            EXPECT_EQ (logo().centre, juce::Point<float>());
        }
    }

    // With no letters, the size check above would compare 0 with 0 for the shown boxes too.
    EXPECT_FALSE (room->letterShapes.empty());
    room->close();
    EXPECT_FALSE (room->logoShown) << "hidden";
    EXPECT_FLOAT_EQ (logo().scale, 0.0f);
}

TEST_F (RoomFixture, HoverInsideAndOutsideTheRoom)
{
    room->refreshUpdates (0);
    // Takes a point in the root frame and converts it to the component the event is for, since a
    // MouseEvent's position is relative to that component.
    const auto at = [this] (juce::Point<float> inRoot, juce::Component& over)
    {
        const auto local = over.getLocalPoint (&room->rootFrame, inRoot);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), local, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &over, &over, juce::Time::getCurrentTime(), local, juce::Time::getCurrentTime(),
                                 1, false);
    };

    // The stage reaches the room's right edge, so x = 1216 - 100 = 1116 lies on it.
    const juce::Point<float> inside{(float)room->getWidth() - 100.0f, 300.0f};
    room->hoverWatch.mouseMove (at (inside, room->rootFrame));
    EXPECT_TRUE (logo().hovering);
    EXPECT_EQ (logo().mouse, inside - room->logoStage.getPosition().toFloat()) << "in the stage's pixels";

    // JUCE keeps sending drags to the component where the press began, so a position outside it,
    // here x = -5, does arrive. It has to end the hover and reset the mouse point.
    room->hoverWatch.mouseDrag (at ({-5.0f, 300.0f}, room->rootFrame));
    EXPECT_FALSE (logo().hovering) << "a drag that left the room";
    EXPECT_EQ (logo().mouse, juce::Point<float>());
}

TEST_F (RoomFixture, VersionLineAndItsDoubleClick)
{
    const auto hash = SettingsRoom::buildHash();
    EXPECT_EQ (hash.length(), 40);
    EXPECT_TRUE (hash.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (room->versionLine.text, "v1.0.1  (" + hash.substring (0, 7) + ")");
    EXPECT_EQ (SettingsRoom::versionText ("abc12"), "v1.0.1  (abc12)") << "a short hash is shown whole";
    EXPECT_EQ (room->versionLine.getTooltip(), "Double-click: copy the build's hash");

    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &room->versionLine, &room->versionLine, juce::Time::getCurrentTime(), {},
                                  juce::Time::getCurrentTime(), 2, false);

    juce::SystemClipboard::copyTextToClipboard ("before");
    room->versionLine.mouseDoubleClick (click);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), hash) << "without showNotice";

    juce::StringArray notices;
    room->showNotice = [&notices] (const juce::String& text) { notices.add (text); };
    // The marker is put back because the hash left by the first double-click would otherwise
    // satisfy the next check.
    juce::SystemClipboard::copyTextToClipboard ("before");
    room->versionLine.mouseDoubleClick (click);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), hash);
    EXPECT_EQ (notices, juce::StringArray ("Copied to the clipboard: " + hash));
}

TEST_F (RoomFixture, PagesTitlesAndClosing)
{
    // Entries pair a body (first) with its header (second). Other tests rely on this order, with
    // DISPLAY at 1 and SESSION at 2.
    const juce::StringArray settingsTitles{"UPDATES", "DISPLAY", "SESSION", "HELP", "DIAGNOSTICS", "CREDITS"};
    ASSERT_EQ ((int)room->settingsGroup.entries.size(), settingsTitles.size());

    for (int i = 0; i < settingsTitles.size(); ++i)
        EXPECT_EQ (room->settingsGroup.entries[(size_t)i].second->getTitle(), settingsTitles[i]);

    EXPECT_EQ (room->helpGroup.entries.size(), room->helpTopics.size() + 1) << "the chapters, then USER GUIDE";
    EXPECT_EQ (room->helpGroup.entries.back().second->getTitle(), "USER GUIDE");

    // With 0 the page is shown and no section opens; the call with 2 further down opens the
    // updates section. The folded state has to be checked between the two.
    room->refreshUpdates (0);
    EXPECT_TRUE (room->isVisible());
    EXPECT_EQ (shownChanges, 1);
    EXPECT_EQ (room->settingsGroup.open, nullptr) << "nothing opened yet: all folded";

    // isVisible reads a component's own flag, so a folded body must be switched off itself, not
    // just sit in a hidden parent.
    for (auto& [body, header] : room->settingsGroup.entries)
        EXPECT_FALSE (body->isVisible());

    room->refreshUpdates (2);
    EXPECT_EQ (room->settingsGroup.open, &room->sectionBodies[SettingsRoom::updatesSection]);

    // Chapters 0 and 1 count as done, so the help page opens at entry 2.
    room->isTourDone = [] (int chapter) { return chapter < 2; };
    room->refreshTourButtons();
    EXPECT_TRUE (room->helpShown);
    EXPECT_TRUE (room->backButton.isVisible());
    EXPECT_EQ (room->scroller.getViewedComponent(), &room->helpColumn);
    EXPECT_EQ (room->helpGroup.open, room->helpGroup.entries[2].first) << "the first chapter not done";

    // Both pages share one scroller, which swaps its column. The settings group keeps its own open
    // section meanwhile, so going back finds it as it was.
    room->backButton.triggerClick();
    ASSERT_TRUE (vq_test::pumpUntil ([this] { return !room->helpShown; }));
    EXPECT_EQ (room->scroller.getViewedComponent(), &room->settingsColumn);
    EXPECT_FALSE (room->backButton.isVisible());
    EXPECT_EQ (room->settingsGroup.open, &room->sectionBodies[SettingsRoom::updatesSection]) << "kept";

    // Compared with the count at this point, so the check does not depend on what switching pages
    // reported.
    const auto before = shownChanges;
    EXPECT_TRUE (room->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (room->isVisible());
    EXPECT_EQ (shownChanges, before + 1);

    // Escape has closed the room, so it is shown again to try the button's way of closing it.
    room->refreshUpdates (0);
    room->closeButton.triggerClick();
    ASSERT_TRUE (vq_test::pumpUntil ([this] { return !room->isVisible(); }));
}

TEST_F (RoomFixture, HeldKeysOnTheHelpPage)
{
    std::vector<int> started;
    room->startTour = [&started] (int chapter) { started.push_back (chapter); };
    // No isTourDone is set here, and the first chapter is the one that opens.
    room->refreshTourButtons();
    ASSERT_EQ (room->helpGroup.open, room->helpGroup.entries[0].first);

    room->keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (room->helpGroup.open, room->helpGroup.entries[0].first) << "no wrap-around";
    room->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_EQ (room->helpGroup.open, room->helpGroup.entries[1].first);
    // Return starts the open chapter: the up key stopped at 0 and the down key moved to 1, so 1 is
    // passed on.
    room->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_EQ (started, std::vector<int>{1});
}

TEST_F (RoomFixture, SectionsOpenOneAtATime)
{
    room->refreshUpdates (0);
    auto& group = room->settingsGroup;
    auto& display = *group.entries[1].first;
    auto& session = *group.entries[2].first;

    // onClick is called directly, so the change is there at once, without the message loop.
    group.entries[1].second->onClick();
    EXPECT_EQ (group.open, &display);
    EXPECT_TRUE (display.isVisible());
    EXPECT_FALSE (session.isVisible());

    // The next header's position is kept to show that the second click moves nothing in the
    // layout.
    const auto headerY = group.entries[2].second->getY();
    group.entries[1].second->onClick();
    EXPECT_EQ (group.open, &display) << "a click on the open header changes nothing";
    EXPECT_EQ (group.entries[2].second->getY(), headerY);

    group.entries[2].second->onClick();
    EXPECT_EQ (group.open, &session) << "in one step";
    EXPECT_FALSE (display.isVisible());
    EXPECT_TRUE (session.isVisible());
}

TEST_F (RoomFixture, HeaderTonesChevronsAndCheckMarks)
{
    // Headers painted alone: the title's tone sits in its text, the chevron at the right.
    SettingsRoom::SectionGroup group;
    klomui::Frame parent, openBody, closedBody;
    klomui::Clickable openHeader, closedHeader;
    bool done = false;
    room->beginSection (parent, openBody, openHeader, "OPEN", group, {});
    // done is captured by reference, so flipping it later changes the next paint without another
    // call to beginSection.
    room->beginSection (parent, closedBody, closedHeader, "CLOSED", group, [&done] { return done; });
    group.open = &openBody;

    for (auto* header : {&openHeader, &closedHeader})
        header->setBounds (0, 0, 300, 26);

    // Paints the header on a transparent image and returns the brightness of the most opaque pixel
    // in the area, or 0 where nothing was painted.
    const auto brightest = [] (klomui::Clickable& header, juce::Rectangle<int> area)
    {
        juce::Image image (juce::Image::ARGB, 300, 26, true);
        juce::Graphics g (image);
        header.painter (g, header.getLocalBounds());
        // The most opaque pixel: its colour is the ink's, untouched by the edges' blending.
        juce::Colour best = juce::Colours::transparentBlack;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                    best = image.getPixelAt (x, y);

        return best.getAlpha() == 0 ? 0.0f : best.getBrightness();
    };

    const auto tone6 = klomui::tone (6).getBrightness(), tone8 = klomui::tone (8).getBrightness();
    // The chevron's area ends at the header's right edge (284 + 16 = 300), and the check mark's
    // ends 8 px before the chevron (262 + 14 = 276).
    const juce::Rectangle<int> title (0, 0, 80, 22), chevron (284, 6, 16, 16), check (262, 6, 14, 16);
    EXPECT_NEAR (brightest (openHeader, title), tone6, 0.02f) << "open: bright title";
    EXPECT_NEAR (brightest (openHeader, chevron), tone8, 0.02f) << "its chevron follows only the hover";
    EXPECT_NEAR (brightest (closedHeader, title), tone8, 0.02f);
    EXPECT_NEAR (brightest (closedHeader, check), 0.0f, 0.01f) << "no check mark";

    done = true;
    EXPECT_GT (brightest (closedHeader, check), 0.5f) << "the predicate turned true";
    EXPECT_EQ (group.entries.size(), 2u);
    EXPECT_EQ (openHeader.getHeight(), 26);
}

TEST_F (RoomFixture, ProseMeasuresAndRepaintsOnlyOnChange)
{
    SettingsRoom::Prose prose;
    // Without a positive width to wrap to, the text is measured at 400 px; 0 and -1 both count as
    // no width.
    EXPECT_EQ (prose.getNaturalSize ({}), juce::Point<int> (400, 0)) << "empty: no height";
    EXPECT_EQ (prose.getNaturalSize ({-1, -1}).x, 400);

    prose.setText ("A long sentence that has to wrap onto more than one line in a narrow block of text.", 7);
    const auto oneLine = prose.getNaturalSize ({2000, -1}).y;
    EXPECT_GT (oneLine, 0);
    EXPECT_GT (prose.getNaturalSize ({120, -1}).y, oneLine) << "wraps";

    // The tone counts as a change too: the same words with 6 in place of 7 cause exactly one
    // repaint.
    const auto repaints = prose.repaintCount;
    prose.setText (prose.text, 7);
    EXPECT_EQ (prose.repaintCount, repaints) << "no change, no repaint";
    prose.setText (prose.text, 6);
    EXPECT_EQ (prose.repaintCount, repaints + 1);

    // Centred vertically: one line with an ellipsis, where the wrapped block shows more.
    prose.setSize (120, 60);
    // Counts the pixel rows that hold any ink. The break leaves just the inner loop, so a row
    // counts once however many pixels it has.
    const auto rowsWithInk = [&prose]
    {
        juce::Image image (juce::Image::ARGB, 120, 60, true);
        juce::Graphics g (image);
        prose.painter (g, prose.getLocalBounds());
        int rows = 0;

        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                {
                    ++rows;
                    break;
                }

        return rows;
    };

    const auto wrappedRows = rowsWithInk();
    // Set straight on the field, with no setText after it: the painter reads the justification
    // when it draws.
    prose.justification = juce::Justification::centredLeft;
    EXPECT_LT (rowsWithInk(), wrappedRows);

    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &prose, &prose, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(),
                                  2, false);
    prose.mouseDoubleClick (click); // nothing set: nothing happens
    int doubles = 0;
    prose.onDoubleClick = [&doubles] (const juce::MouseEvent&) { ++doubles; };
    prose.mouseDoubleClick (click);
    EXPECT_EQ (doubles, 1);
}

TEST_F (RoomFixture, ButtonRowRoles)
{
    klomui::Frame parent, row;
    juce::TextButton plain ("PLAIN"), primary ("PRIMARY"), zero ("ZERO");
    // A missing property converts to 0, so the plain button and the one with role 0 look alike
    // when read as numbers. Both end up with 1, while 2 stays.
    primary.getProperties().set (klomui::detail::id::role, 2);
    zero.getProperties().set (klomui::detail::id::role, 0);
    juce::TextButton* buttons[] = {&plain, &primary, &zero};
    SettingsRoom::buttonRow (parent, row, buttons, 3);

    EXPECT_EQ ((int)plain.getProperties()[klomui::detail::id::role], 1);
    EXPECT_EQ ((int)primary.getProperties()[klomui::detail::id::role], 2) << "kept";
    EXPECT_EQ ((int)zero.getProperties()[klomui::detail::id::role], 1);
    EXPECT_EQ ((int)plain.getProperties()[klomui::detail::id::minWidth], 112);
    EXPECT_TRUE ((bool)row.getProperties()[klomui::detail::id::isRow]);
    EXPECT_EQ (row.getParentComponent(), &parent);
    EXPECT_EQ (plain.getParentComponent(), &row);
}

TEST_F (RoomFixture, TheStageDrawsTheWordAsTubeLetters)
{
    EXPECT_EQ (room->logoStage.getGLStage(), &room->logoScene);
    const auto inputs = logo();
    // The mesh is in place before the room was ever shown; only the scale stays at 0.
    ASSERT_NE (inputs.mesh, nullptr);
    EXPECT_EQ (inputs.mesh->groupLetters, (std::vector<int>{0, 1, 2, 3})) << "one dimming group per letter";
    EXPECT_NEAR (inputs.wordHeight, 216.0f / 232.0f, 1e-4f);
    EXPECT_FLOAT_EQ (inputs.scale, 0.0f) << "hidden";
}

TEST_F (RoomFixture, TheFooterPaintsTheMakersLogoUnderBy)
{
    room->refreshUpdates (0);
    ASSERT_NE (room->makerLogo, nullptr) << "the maker's wordmark is embedded";

    const auto area = room->footer.getLocalBounds();
    ASSERT_EQ (area.getHeight(), 200);
    const auto background = klomui::tone (0);
    juce::Image image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);

    {
        juce::Graphics g (image);
        // The ground is filled in first, so that ink can be told by being clearly brighter than
        // it.
        g.fillAll (background);
        room->footer.painter (g, area);
    }

    // The columns and rows where something other than the ground shows, in a band of rows.
    const auto inked = [&] (int top, int bottom)
    {
        juce::Rectangle<int> box;

        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > background.getBrightness() + 0.15f)
                    box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({x, y, 1, 1});

        return box;
    };

    // In a footer 200 px high this is 104: the wordmark takes rows 78 to 103, "by" is looked for
    // in rows 52 to 67, and rows 104 to 199 stay free.
    const auto logoBottom = area.getHeight() - 96;
    const auto logo = inked (logoBottom - 26, logoBottom);
    EXPECT_FALSE (logo.isEmpty()) << "the wordmark is painted 26 px high above the free 96 px";
    EXPECT_LE (logo.getX(), 2) << "at the footer's left edge";
    // At 26 px high, proportions of 1448 to 192 give a width of about 196, and 192 to 200 is
    // accepted to allow for soft edges.
    EXPECT_NEAR (logo.getRight(), 26.0 * 1448 / 192, 4.0) << "its proportions kept";
    EXPECT_GE (logo.getHeight(), 20);
    EXPECT_TRUE (inked (logoBottom, area.getHeight()).isEmpty()) << "nothing in the free space";
    EXPECT_FALSE (inked (logoBottom - 26 - 10 - 16, logoBottom - 26 - 10).isEmpty()) << "the word \"by\" above it";
}
