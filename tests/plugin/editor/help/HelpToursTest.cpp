/*
 * Checks the tours below the level of the editor: the chapter table, the record of finished tours,
 * the steps built from the table, and the lookup that finds what a step points at. Screen lays out
 * a small copy of the main layer and fills a TourContext with pointers and callbacks into it.
 * buildTourSteps turns a chapter and that context into steps, the overlay runs them, and areaOf
 * reads back the area a step outlines. Showing a step can also open or close panels, so results
 * depend on the steps walked before it.
 */
#include "plugin/editor/help/HelpTours.h"
#include "plugin/editor/help/TargetLookup.h"
#include "plugin/editor/help/TourChapters.h"
#include "plugin/editor/help/TourHooks.h"

#include <gtest/gtest.h>

#include "ui_toolkit/selectors/TabStrip.h"

#include <memory>

namespace
{
// Stand-ins for the screens the tours point at, named as the real ones.
namespace fake
{
    // The nesting matters: the lookup compares trailing parts of the qualified class name, so
    // PageHost has to sit inside InspectorPanel to answer to "InspectorPanel::PageHost".
    struct InspectorPanel : juce::Component
    {
        struct PageHost : juce::Component
        {
        };
    };

    // Hands out row rectangles in its own coordinates. A test fills rows directly, and an empty
    // list stands for a tree with no rows.
    struct BlockRows : juce::Component, klom::help::RowGeometry
    {
        std::vector<juce::Rectangle<int>> rows;
        std::vector<juce::Rectangle<int>> rowGeometry() const override { return rows; }
    };

    struct InstrumentCard : juce::Component
    {
    };
    struct LibraryPanel : juce::Component
    {
    };
    struct DevicesPanel : juce::Component
    {
    };
    // Gets no component id and is not passed to the context, so the unlock step has only the class
    // name to find it by. The same goes for HelpButton.
    struct ModeSwitch : juce::Component
    {
    };
    struct HelpButton : juce::Component
    {
    };
} // namespace fake

/** A main layer in miniature, on the (virtual) display. */
struct Screen
{
    Screen()
    {
        root.setBounds (0, 0, 1216, 704);
        // Bounds are relative to the parent given, so a child of the inspector starts counting
        // from the inspector's corner at (860, 80).
        const auto add = [this] (juce::Component& parent, juce::Component& child, juce::Rectangle<int> bounds)
        {
            parent.addAndMakeVisible (child);
            child.setBounds (bounds);
        };
        add (root, library, {0, 40, 260, 600});
        add (root, field, {260, 40, 600, 600});
        add (root, inspector, {860, 80, 356, 560});
        add (root, tabRow, {860, 40, 356, 40});
        add (tabRow, tabs, {0, 0, 356, 40});
        tabs.labels = {"EDIT", "DEVICES", "ROOM 1"};
        add (root, devices, {860, 80, 356, 560});
        // Shares its rectangle with the inspector, so only one of the two may be visible at a
        // time; the inspector is the one shown at first.
        devices.setVisible (false);
        add (inspector, rows, {0, 40, 356, 200});
        add (inspector, roll, {300, 0, 40, 40});
        roll.setComponentID (klom::help::ids::rollButton);
        add (inspector, quantize, {0, 500, 356, 60});
        quantize.setComponentID (klom::help::ids::quantizeFrame);
        add (root, pageHost, {260, 440, 600, 200});
        add (root, lock, {1100, 4, 30, 30});
        add (root, help, {1140, 4, 30, 30});
        add (root, route, {0, 0, 150, 28});
        // JUCE counts a component as showing only when its top-level parent is visible and on the
        // desktop. Off the desktop, no child here would count as showing.
        root.addToDesktop (0);
        root.setVisible (true);

        context.root = &root;
        context.inspector = &inspector;
        context.touchField = &field;
        context.routeSwitch = &route;
        // The callbacks capture this and read the members live, so a test can change the screen or
        // the unlocked flag while a tour is running. A Screen must stay where it was built.
        context.devicesOpen = [this] { return devices.isVisible(); };
        context.setDevicesOpen = [this] (bool open)
        {
            // Keeps the two panels exclusive, since they cover the same place.
            devices.setVisible (open);
            inspector.setVisible (!open);
        };
        // Records the page instead of opening anything; the latest request is at the back.
        context.openLibrary = [this] (int page) { libraryPages.push_back (page); };
        context.clearSelection = [this] { ++clears; };
        context.unlocked = [this] { return unlocked; };
        context.deviceConnected = [] { return false; };
        context.dawRec = [] { return false; };

        overlay = std::make_unique<OnboardingOverlay> (OnboardingOverlay::Targets{&inspector, &library, &roll, {}});
        // Added last, and so in front of the other children, but not made visible: start() is what
        // shows it.
        root.addChildComponent (*overlay);
        overlay->setBounds (root.getLocalBounds());
    }

    ~Screen()
    {
        // The overlay holds pointers into the members, so it goes before them.
        overlay.reset();
        root.removeFromDesktop();
    }

    /** Chapter c at step i (1-based), shown; returns its target area. */
    juce::Rectangle<int> areaOf (int chapter, int step)
    {
        // Builds the steps anew on every call, so a wait is judged by the state of the screen now
        // and not by an earlier run.
        overlay->start (klom::help::buildTourSteps (chapter, context));

        // advance() also passes steps that wait, and each step gone through still has its side
        // effects, such as opening DEVICES. For step 4 the loop stops at index 3.
        while (overlay->currentIndex() < step - 1 && overlay->isActive())
            overlay->advance();

        // Reads the current step instead of the one asked for, which differ if the tour ended
        // early. The area is returned by value, as the next start replaces the steps.
        return overlay->getSteps()[(size_t)overlay->currentIndex()].targetArea;
    }

    juce::Component root, field, tabRow, route;
    fake::LibraryPanel library;
    fake::InspectorPanel inspector;
    klomui::TabStrip tabs;
    fake::DevicesPanel devices;
    fake::BlockRows rows;
    juce::TextButton roll{"dice"};
    juce::Component quantize;
    fake::InspectorPanel::PageHost pageHost;
    fake::ModeSwitch lock;
    fake::HelpButton help;
    std::vector<int> libraryPages;
    int clears = 0;
    bool unlocked = false;
    klom::help::TourContext context;
    std::unique_ptr<OnboardingOverlay> overlay;
};
} // namespace

TEST (HelpTours, ChapterTableHoldsTheFiveToursWithTheirTargetsAndWaits)
{
    const auto& chapters = klom::ui::tourChapterSteps();
    ASSERT_EQ (chapters.size(), 5u);
    // Equal addresses show that both calls return the same table and not a fresh copy.
    EXPECT_EQ (&chapters, &klom::ui::tourChapterSteps()) << "built once";

    // targets and waits run in parallel, one entry per step. The target number says what the step
    // points at, with 0 for nothing; a wait of 0 means the step waits for nothing.
    struct Row
    {
        const char* title;
        std::vector<int> targets;
        std::vector<int> waits;
    };

    const Row rows[] = {
        {"Quick tour", {0, 11, 18, 17, 19, 16, 14, 20}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"Roll the dice and play", {1, 11, 2, 3, 4, 8, 12}, {1, 0, 0, 3, 0, 0, 0}},
        {"Shape your playground", {9, 11, 10, 3, 4, 5, 6, 7, 8, 13, 12}, {2, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0}},
        {"Connect a Padwright device", {0, 14, 15}, {4, 0, 0}},
        {"Record MIDI", {16, 0, 0, 0}, {5, 0, 0, 0}},
    };

    for (size_t c = 0; c < 5; ++c)
    {
        const auto& chapter = chapters[c];
        EXPECT_EQ (chapter.title, rows[c].title);
        // An assertion, not an expectation, because the loop below indexes both expected lists by
        // the chapter's size.
        ASSERT_EQ (chapter.items.size(), rows[c].targets.size()) << chapter.title;

        for (size_t i = 0; i < chapter.items.size(); ++i)
        {
            EXPECT_EQ (chapter.items[i].targetKind, rows[c].targets[i]) << chapter.title << " " << i;
            EXPECT_EQ (chapter.items[i].advanceKind, rows[c].waits[i]) << chapter.title << " " << i;
            EXPECT_FALSE (chapter.items[i].title.isEmpty());
            EXPECT_FALSE (chapter.items[i].body.isEmpty());
        }
    }

    EXPECT_EQ (chapters[0].description,
               "A look around KLOM: the playground and its instruments, the browser, the panels, and where to find "
               "more help.");
    EXPECT_EQ (chapters[0].items[0].title, "Quick Tour");
    EXPECT_EQ (chapters[0].items[7].body, "Click the \"?\" button above for more help: rolling the dice, shaping your "
                                          "playground, connecting a device and recording MIDI.");
    EXPECT_TRUE (chapters[2].items[2].body.contains ("\"Force off\" turns quantize off everywhere at once."));
    EXPECT_EQ (chapters[4].items[3].body,
               "Arm the track, record, and play: the DAW records the notes, and plays them back through KLOM. Don't "
               "forget to route the recorded MIDI back to KLOM to hear it.");

    // The only step with pictures and a note, which is why the loop at the end leaves out chapter
    // 3, item 0.
    const auto& connect = chapters[3].items[0];
    EXPECT_TRUE (connect.showsImages);
    EXPECT_EQ (connect.note, "Put the device on the same Wi-Fi network as this computer, then open the app.");
    EXPECT_EQ (connect.body, "Install VANTORQUELL Padwright: scan the code for your phone or tablet.");

    for (size_t c = 0; c < 5; ++c)
        for (size_t i = 0; i < chapters[c].items.size(); ++i)
            if (c != 3 || i != 0)
            {
                EXPECT_TRUE (!chapters[c].items[i].showsImages && chapters[c].items[i].note.isEmpty());
            }
}

TEST (HelpTours, ChapterDoneMatchesWholeTitlesAndRecordsEachOnce)
{
    using klom::ui::tourChapterDone;
    using klom::ui::withTourRecorded;

    struct Row
    {
        const char* done;
        int chapter;
        bool expected;
    };

    // Between them the rows rule out prefix, longer-title and case-blind matches, show that an
    // empty stretch between bars does no harm, and give false for an index outside 0 to 4.
    const Row rows[] = {
        {"", 0, false},
        {"Quick tour", 0, true},
        {"Quick tour|Record MIDI", 4, true},
        {"Quick", 0, false},
        {"Quick tour extra", 0, false},
        {"quick tour", 0, false},
        {"Record MIDI||Quick tour", 0, true},
        {"Quick tour", 5, false},
        {"Quick tour", -1, false},
    };

    for (const auto& row : rows)
        EXPECT_EQ (tourChapterDone (row.done, row.chapter), row.expected) << row.done << " / " << row.chapter;

    // The result is optional: the new list when the title was added, nothing when it was already
    // there.
    EXPECT_EQ (withTourRecorded ("Quick tour", "Shape your playground"), "Quick tour|Shape your playground");
    EXPECT_EQ (withTourRecorded ("", "Quick tour"), "Quick tour");
    EXPECT_FALSE (withTourRecorded ("Quick tour|Shape your playground", "Shape your playground").has_value());
    EXPECT_EQ (withTourRecorded ("a||b", "Record MIDI"), "a||b|Record MIDI") << "empty stretches are kept";
}

TEST (HelpTours, StepsCarrySkipPassThroughAndTheirWaits)
{
    Screen screen;
    const auto steps = klom::help::buildTourSteps (2, screen.context);
    ASSERT_EQ (steps.size(), 11u);
    // An index just outside either end gives an empty list, not a failure.
    EXPECT_TRUE (klom::help::buildTourSteps (5, screen.context).empty());
    EXPECT_TRUE (klom::help::buildTourSteps (-1, screen.context).empty());

    for (const auto& step : steps)
    {
        EXPECT_TRUE (step.showSkip);
        EXPECT_TRUE (step.passThrough);
        EXPECT_TRUE (step.buttonLabel.isEmpty());
    }

    EXPECT_EQ (steps[0].title, "Shape your playground");
    // demoteWhenMet lets a waiting step turn into a plain one with Next if its condition already
    // holds when it is shown.
    EXPECT_TRUE (steps[0].interactive && steps[0].demoteWhenMet);
    EXPECT_TRUE (steps[3].interactive && steps[3].demoteWhenMet);
    EXPECT_FALSE (steps[1].interactive);

    const auto roll = klom::help::buildTourSteps (1, screen.context);
    EXPECT_TRUE (roll[0].interactive);
    // The step has its own numbering for waits: the table lists this one as 1. It waits for an
    // act, the roll, and not for a state that could already hold, so it is not demoted.
    EXPECT_EQ (roll[0].waitKind, 2);
    EXPECT_FALSE (roll[0].demoteWhenMet);

    const auto connect = klom::help::buildTourSteps (3, screen.context);
    // With nothing to point at there is no area through which a click could be let, so passThrough
    // is off.
    EXPECT_FALSE (connect[0].passThrough) << "no target";
    EXPECT_TRUE (connect[0].interactive);
    EXPECT_TRUE (connect[0].showsImages);
}

TEST (HelpTours, TargetsAreFoundByTheirNamesAndFollowWhatShows)
{
    Screen screen;
    // Converts to root coordinates. The overlay fills the root from (0, 0), so these compare
    // directly with a step's target area.
    const auto bounds = [&] (juce::Component& c) { return screen.root.getLocalArea (&c, c.getLocalBounds()); };

    // The kinds named in the messages are the table's target numbers: chapter 1, step 3 is the
    // third entry of its row, which is 2.
    EXPECT_EQ (screen.areaOf (0, 1), juce::Rectangle<int>()) << "kind 0";
    EXPECT_EQ (screen.areaOf (1, 1), bounds (screen.roll)) << "kind 1";
    EXPECT_EQ (screen.areaOf (1, 3), bounds (screen.rows)) << "kind 2";
    EXPECT_EQ (screen.areaOf (2, 1), bounds (screen.lock)) << "kind 9";
    EXPECT_EQ (screen.areaOf (0, 2), bounds (screen.field)) << "kind 11";
    EXPECT_EQ (screen.areaOf (0, 6), bounds (screen.route)) << "kind 16";
    EXPECT_EQ (screen.areaOf (0, 4), bounds (screen.library)) << "kind 17";
    // Each library step asks for its own page: -1 here, 1 for kind 13 and 0 for kind 12.
    EXPECT_EQ (screen.libraryPages.back(), -1);
    EXPECT_EQ (screen.areaOf (2, 10), bounds (screen.library)) << "kind 13";
    EXPECT_EQ (screen.libraryPages.back(), 1);
    // Walking to step 11 passes step 10, which asks for page 1, so only the last request recorded
    // belongs to this step.
    EXPECT_EQ (screen.areaOf (2, 11), bounds (screen.library)) << "kind 12";
    EXPECT_EQ (screen.libraryPages.back(), 0);
    EXPECT_EQ (screen.areaOf (0, 3), bounds (screen.pageHost)) << "kind 18";

    // Kind 14 opens DEVICES and outlines the tab header with the devices panel;
    // the next step of the Quick tour (kind 20) closes it again.
    ASSERT_FALSE (screen.devices.isVisible());
    // The header {860, 40, 356, 40} and the panel {860, 80, 356, 560} join to {860, 40, 356, 600}.
    EXPECT_EQ (screen.areaOf (0, 7), bounds (screen.tabRow).getUnion (bounds (screen.devices)));
    EXPECT_TRUE (screen.devices.isVisible());
    screen.overlay->advance();
    EXPECT_EQ (screen.overlay->getSteps()[7].targetArea, bounds (screen.help)) << "kind 20";
    EXPECT_FALSE (screen.devices.isVisible());

    // Kind 19 closes DEVICES; kind 15 opens it and points at the field.
    EXPECT_EQ (screen.areaOf (3, 3), bounds (screen.field));
    EXPECT_TRUE (screen.devices.isVisible());
    EXPECT_EQ (screen.areaOf (0, 5), bounds (screen.inspector));
    EXPECT_FALSE (screen.devices.isVisible());

    // Kind 10: DEVICES closed, the selection cleared, the quantize frame.
    screen.context.setDevicesOpen (true);
    // Counted first, because earlier walks through chapter 2 have already cleared the selection.
    const auto clears = screen.clears;
    EXPECT_EQ (screen.areaOf (2, 3), bounds (screen.quantize));
    EXPECT_FALSE (screen.devices.isVisible());
    // The walk shows kinds 9, 11 and 10, and together they clear exactly once.
    EXPECT_EQ (screen.clears, clears + 1);
}

TEST (HelpTours, InstrumentStepsPointAtTheOpenCardInItsArrangementInUse)
{
    Screen screen;

    // No card open: the first-row step falls back to nothing until rows exist.
    EXPECT_TRUE (screen.areaOf (1, 4).isEmpty());
    EXPECT_EQ (screen.overlay->currentIndex(), 3) << "waits for an open instrument";

    screen.rows.rows = {{0, 10, 400, 30}, {0, 40, 356, 30}};
    // The tick finds the target again without moving on: rows now exist, but no card is open yet.
    screen.overlay->tick();
    // The rows start at (860, 120) in the root, so a row at y 10 lands at 130. Its width of 400 is
    // cut to the tree's 356, less 8 gives 348.
    EXPECT_EQ (screen.overlay->getSteps()[3].targetArea, juce::Rectangle<int> (860, 130, 348, 30))
        << "first row clipped to the tree and kept 8 short of its right edge";

    // A card opens: the step moves on; its parts are outlined in the arrangement shown.
    fake::InstrumentCard card;
    // The wide and narrow versions of a part share one component id, so the lookup has to pick the
    // one that is visible.
    juce::Component nameWide, nameNarrow, mixWide, buttonsWide, mixNarrow, buttonsNarrow, kit;
    screen.pageHost.addAndMakeVisible (card);
    card.setBounds (0, 0, 600, 200);

    struct Part
    {
        juce::Component* component;
        const char* id;
        juce::Rectangle<int> bounds;
        bool wide;
    };

    const Part parts[] = {
        {&nameWide, klom::help::ids::cardNameRow, {0, 0, 600, 30}, true},
        {&nameNarrow, klom::help::ids::cardNameRow, {0, 0, 300, 30}, false},
        {&mixWide, klom::help::ids::cardMixControls, {0, 40, 300, 40}, true},
        {&buttonsWide, klom::help::ids::cardMixButtons, {300, 40, 100, 40}, true},
        {&mixNarrow, klom::help::ids::cardMixControls, {0, 80, 300, 40}, false},
        {&buttonsNarrow, klom::help::ids::cardMixButtons, {0, 120, 300, 40}, false},
        {&kit, klom::help::ids::cardKitLine, {0, 170, 600, 30}, true},
    };

    for (const auto& part : parts)
    {
        // addChildComponent leaves the part hidden; the last line of the loop then shows only the
        // wide arrangement.
        card.addChildComponent (*part.component);
        part.component->setComponentID (part.id);
        part.component->setBounds (part.bounds);
        part.component->setVisible (part.wide || part.component == &kit);
    }

    EXPECT_EQ (klom::help::openInstrumentCard (&screen.root), &card);
    screen.overlay->tick();
    // The open card meets the wait, so the same tick moves the tour from index 3 to 4.
    EXPECT_EQ (screen.overlay->currentIndex(), 4);
    // The card sits at the corner of the page host, so this is (260, 440), and the wide name row
    // comes out as {260, 440, 600, 30}.
    const auto origin = screen.root.getLocalPoint (&card, juce::Point<int>());
    EXPECT_EQ (screen.overlay->getSteps()[4].targetArea, nameWide.getBounds() + origin) << "kind 4";

    // Two neighbours are outlined as one: {0, 40, 300, 40} and {300, 40, 100, 40} join to {0, 40,
    // 400, 40} before the origin is added.
    EXPECT_EQ (screen.areaOf (2, 6), mixWide.getBounds().getUnion (buttonsWide.getBounds()) + origin) << "kind 5";

    // Swaps to the narrow arrangement; the kit line belongs to both and stays visible.
    for (const auto& part : parts)
        if (part.component != &kit)
            part.component->setVisible (!part.wide);

    // Here the parts lie one below the other and join to {0, 80, 300, 80}.
    EXPECT_EQ (screen.areaOf (2, 6), mixNarrow.getBounds().getUnion (buttonsNarrow.getBounds()) + origin)
        << "kind 5, other arrangement";
    EXPECT_EQ (screen.areaOf (2, 9), kit.getBounds() + origin) << "kind 8";
    EXPECT_TRUE (screen.areaOf (2, 7).isEmpty()) << "kind 6: this card has no quantize menu";

    // Already open when shown: the step shows Next at once.
    screen.areaOf (1, 4);
    EXPECT_EQ (screen.overlay->currentIndex(), 3);
    // The running step itself was changed from waiting to plain, so Next appears and the tick does
    // not skip past it unread.
    EXPECT_FALSE (screen.overlay->getSteps()[3].interactive);
    EXPECT_TRUE (screen.overlay->tooltip.nextButton.isVisible());

    // Rows gone: the first-row step outlines the open card instead.
    screen.rows.rows.clear();
    EXPECT_EQ (screen.areaOf (1, 4), card.getLocalBounds() + origin);
    screen.pageHost.removeChildComponent (&card);
}

TEST (HelpTours, UnlockStepWaitsUnlessThePlaygroundIsAlreadyUnlocked)
{
    Screen screen;
    screen.areaOf (2, 1);
    EXPECT_TRUE (screen.overlay->getSteps()[0].interactive);
    EXPECT_FALSE (screen.overlay->tooltip.nextButton.isVisible());
    // The context's callback reads this flag, so the next tick sees the change without the steps
    // being built again.
    screen.unlocked = true;
    screen.overlay->tick();
    EXPECT_EQ (screen.overlay->currentIndex(), 1);

    // Same step, but now unlocked from the start: it stays on show with Next instead of jumping
    // ahead.
    screen.areaOf (2, 1);
    EXPECT_FALSE (screen.overlay->getSteps()[0].interactive) << "met when shown";
    EXPECT_TRUE (screen.overlay->tooltip.nextButton.isVisible());
}

TEST (HelpTours, TargetLookupMatchesWholeClassNamesAndIds)
{
    fake::InspectorPanel::PageHost host;
    fake::LibraryPanel library;
    juce::Component plain;
    // An ordinary component with the name as its id, to show that an id matches as well as a class
    // name does.
    plain.setComponentID ("LibraryPanel");

    EXPECT_TRUE (klom::help::matches (host, "InspectorPanel::PageHost"));
    EXPECT_TRUE (klom::help::matches (host, "PageHost"));
    // "Host" ends the class name but is not a whole part of it between "::" marks, so it must not
    // match.
    EXPECT_FALSE (klom::help::matches (host, "Host"));
    EXPECT_TRUE (klom::help::matches (library, "LibraryPanel"));
    EXPECT_FALSE (klom::help::matches (library, "Panel"));
    EXPECT_TRUE (klom::help::matches (plain, "LibraryPanel"));
    // className keeps the namespaces; matches() is what accepts just the trailing parts.
    EXPECT_EQ (klom::help::className (library), "(anonymous namespace)::fake::LibraryPanel");
    // Searching from a null root gives null, so a caller without a root needs no check of its own.
    EXPECT_EQ (klom::help::find (nullptr, "LibraryPanel"), nullptr);
}
