/*
 * Exercises the diagnostics panel through its child components: their texts, layout, painting and
 * link to the process-wide Diagnostics state. Each panel test builds a panel on a peer that stays
 * offline, finds the children from outside and then compares them with what Diagnostics reports.
 * Changes travel both ways, from a click on the switch into Diagnostics, and from Diagnostics back
 * to the switch through the panel's timer or refresh(). That state belongs to the process and is
 * set up once, so tests that initialise it, or rely on it being untouched, need a process of their
 * own.
 */
#include "vq_networking/diagnostics/DiagnosticsComponent.h"
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/peer/Peer.h"

#include <gtest/gtest.h>

#include <set>

#include "TestSupport.h"

using namespace vq_networking;

namespace
{
using vq_test::pumpUntil;
using vq_test::TemporaryFolder;
// The smallest Peer a panel can be built on: it supplies the required definition and an empty
// context, and nothing here connects it.
class OfflinePeer final : public Peer
{
public:
    // Disconnects while this class's overrides still exist; once Peer's destructor runs, virtual
    // calls no longer reach them.
    ~OfflinePeer() override { disconnect(); }

    PeerDefinition getPeerDefinition() const override
    {
        PeerDefinition definition;
        definition.name = "VANTORQUELL Bridge";
        definition.version = {1, 0, 1};
        return definition;
    }

    PeerContext getPeerContext() const override { return {}; }
};

// Searches direct children only. The dynamic_cast also accepts subclasses, so a class derived from
// Label is found as a Label. The pointers stay owned by the parent.
template <typename ChildType>
std::vector<ChildType*> childrenOfType (juce::Component& parent)
{
    std::vector<ChildType*> found;

    for (auto* child : parent.getChildren())
        if (auto* typed = dynamic_cast<ChildType*> (child))
            found.push_back (typed);

    return found;
}

// Borrowed pointers, valid as long as the panel lives. A null one means that the child wasn't
// found, or for the two buttons that there wasn't exactly one, so tests assert before they
// dereference.
struct Children
{
    juce::Label* info = nullptr;
    juce::ToggleButton* toggle = nullptr;
    juce::TextButton* save = nullptr;
    juce::Label* status = nullptr;
};

Children findChildren (juce::Component& panel)
{
    Children children;

    // Both labels have the same type, so the opening words tell them apart: the one starting "KLOM
    // keeps" is the explanation, and whichever other label there is counts as the status.
    for (auto* label : childrenOfType<juce::Label> (panel))
        (label->getText().startsWith ("KLOM keeps") ? children.info : children.status) = label;

    if (const auto toggles = childrenOfType<juce::ToggleButton> (panel); toggles.size() == 1)
        children.toggle = toggles.front();

    if (const auto buttons = childrenOfType<juce::TextButton> (panel); buttons.size() == 1)
        children.save = buttons.front();

    return children;
}

} // namespace

TEST (DiagnosticsComponent, HasItsFourChildrenWithTheirTexts)
{
    OfflinePeer peer;
    DiagnosticsComponent panel (peer);
    const auto children = findChildren (panel);

    // Exactly four, so that the four pointers checked next account for the whole panel and an
    // extra child can't go unnoticed.
    ASSERT_EQ (panel.getNumChildComponents(), 4);
    ASSERT_NE (children.info, nullptr);
    ASSERT_NE (children.toggle, nullptr);
    ASSERT_NE (children.save, nullptr);
    ASSERT_NE (children.status, nullptr);

    EXPECT_EQ (children.info->getText(),
               "KLOM keeps a log on this computer. When something goes wrong, save a report and email it to us: "
               "nothing is ever sent automatically. Turning this off deletes the log.");
    EXPECT_EQ (children.toggle->getButtonText(), "Collect diagnostics");
    EXPECT_EQ (children.save->getButtonText(), "Save diagnostic report...");
    EXPECT_EQ (children.info->getJustificationType(), juce::Justification (juce::Justification::topLeft));
    EXPECT_EQ (children.status->getJustificationType(), juce::Justification (juce::Justification::topLeft));
    EXPECT_EQ (children.status->findColour (juce::Label::textColourId), juce::Colours::grey);

    for (auto* child : panel.getChildren())
        EXPECT_TRUE (child->isVisible());
}

TEST (DiagnosticsComponent, LaysOutRowsTwelvePixelsInFromEveryEdge)
{
    using R = juce::Rectangle<int>;

    // Bounds are x, y, width, height. At 400x300 the margins leave 376x276: the explanation takes
    // 50 and the switch 28, ending at 90. After a gap of 8 the button runs from 98 to 128, and
    // after another 8 the status fills 136 to 288, which is 152 high.
    struct Case
    {
        int width, height;
        R info, toggle, save, status;
    };

    const Case cases[] = {
        {400, 300, {12, 12, 376, 50}, {12, 62, 376, 28}, {12, 98, 220, 30}, {12, 136, 376, 152}},
        {600, 200, {12, 12, 576, 50}, {12, 62, 576, 28}, {12, 98, 220, 30}, {12, 136, 576, 52}},
        // Too low for everything: the explanation takes 50, the switch what is left.
        {400, 100, {12, 12, 376, 50}, {12, 62, 376, 26}, {12, 88, 220, 0}, {12, 88, 376, 0}},
        // Too narrow for the button: it gets the width there is.
        {150, 300, {12, 12, 126, 50}, {12, 62, 126, 28}, {12, 98, 126, 30}, {12, 136, 126, 152}},
        // Smaller than the margins: nothing gets any size.
        {20, 20, {12, 12, 0, 0}, {12, 12, 0, 0}, {12, 12, 0, 0}, {12, 12, 0, 0}},
    };

    OfflinePeer peer;
    DiagnosticsComponent panel (peer);
    const auto children = findChildren (panel);
    ASSERT_NE (children.status, nullptr);

    // One panel is resized through the cases, growing and shrinking, so its layout must depend on
    // the present size alone.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + "x" + juce::String (c.height));
        panel.setSize (c.width, c.height);

        EXPECT_EQ (children.info->getBounds(), c.info);
        EXPECT_EQ (children.toggle->getBounds(), c.toggle);
        EXPECT_EQ (children.save->getBounds(), c.save);
        EXPECT_EQ (children.status->getBounds(), c.status);
    }
}

TEST (DiagnosticsComponent, StatusSaysWhenTheProgramKeepsNoLog)
{
    OfflinePeer peer;
    DiagnosticsComponent panel (peer);
    const auto children = findChildren (panel);
    ASSERT_NE (children.status, nullptr);

    // Holds only while nothing in this process has called Diagnostics::initialise. The switch
    // still shows on, following the build's default.
    EXPECT_EQ (children.status->getText(),
               "This build's default: on\nThis app keeps no log file (Diagnostics::initialise was never called).");
    EXPECT_TRUE (children.toggle->getToggleState());
}

TEST (DiagnosticsComponent, StatusCountsTheLogFilesAndTheSwitchDeletesThem)
{
    TemporaryFolder logs;
    Diagnostics::initialise ("Bridge", logs.folder);
    Diagnostics::setEnabled (true);

    OfflinePeer peer;
    DiagnosticsComponent panel (peer);
    panel.setSize (500, 300);
    const auto children = findChildren (panel);
    ASSERT_NE (children.status, nullptr);

    // The caller passes number and noun together, because "1 file" and "0 files" differ in both.
    const auto statusWith = [&] (const char* count)
    { return "This build's default: on\nLogs: " + juce::String (count) + " in " + logs.folder.getFullPathName(); };

    // No line logged yet: no file.
    EXPECT_EQ (children.status->getText(), statusWith ("0 files"));

    Diagnostics::log ("first line");
    // Refreshed by hand, so the check doesn't have to wait for the panel's timer.
    panel.refresh();
    EXPECT_EQ (children.status->getText(), statusWith ("1 file"));
    EXPECT_TRUE (children.toggle->getToggleState());

    // A click turns collection off, deletes the log and shows it at once.
    children.toggle->triggerClick();
    // triggerClick() only posts the click, so messages have to be pumped before the handler has
    // run.
    ASSERT_TRUE (pumpUntil ([] { return !Diagnostics::isEnabled(); }));
    EXPECT_FALSE (children.toggle->getToggleState());
    EXPECT_EQ (children.status->getText(), statusWith ("0 files"));
    EXPECT_TRUE (Diagnostics::getLogFiles().isEmpty());

    // On again: still no file until something is logged.
    children.toggle->triggerClick();
    ASSERT_TRUE (pumpUntil ([] { return Diagnostics::isEnabled(); }));
    // No refresh() comes before this check, unlike after a logged line: the status has to be up to
    // date from the switching itself.
    EXPECT_EQ (children.status->getText(), statusWith ("0 files"));
    Diagnostics::log ("second line");
    panel.refresh();
    EXPECT_EQ (children.status->getText(), statusWith ("1 file"));
}

TEST (DiagnosticsComponent, FollowsAChangeMadeElsewhereWithoutRunningItsHandler)
{
    TemporaryFolder logs;
    Diagnostics::initialise ("Bridge", logs.folder);
    Diagnostics::setEnabled (true);

    OfflinePeer peer;
    DiagnosticsComponent panel (peer);
    const auto children = findChildren (panel);
    ASSERT_NE (children.toggle, nullptr);

    int handlerRuns = 0;
    // Copied before it is replaced, so that the wrapper counts the runs and still does the
    // handler's real work.
    auto ownHandler = children.toggle->onClick;
    children.toggle->onClick = [&]
    {
        ++handlerRuns;
        ownHandler();
    };

    // As the bridge's menu does it: the panel's timer picks it up.
    Diagnostics::setEnabled (false);
    // Both directions are waited for in turn. The switch starts on, so waiting just for "on" would
    // succeed before the panel had noticed anything.
    ASSERT_TRUE (pumpUntil ([&] { return !children.toggle->getToggleState(); }));
    Diagnostics::setEnabled (true);
    ASSERT_TRUE (pumpUntil ([&] { return children.toggle->getToggleState(); }));

    // The panel must set the switch without sending a click. Otherwise its handler would run and
    // act on Diagnostics as though the user had clicked.
    EXPECT_EQ (handlerRuns, 0);
    EXPECT_TRUE (Diagnostics::isEnabled());
}

TEST (DiagnosticsComponent, PaintsItsStatusInGrey)
{
    TemporaryFolder logs;
    Diagnostics::initialise ("Bridge", logs.folder);

    OfflinePeer peer;
    DiagnosticsComponent panel (peer);
    panel.setSize (500, 240);
    const auto children = findChildren (panel);
    ASSERT_NE (children.status, nullptr);

    // Cleared to transparent, so an alpha above 0 marks a pixel that the panel painted.
    juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    {
        // The inner scope ends the drawing before the pixels are read.
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }

    // Every painted pixel of the status text is grey, and there is some.
    const auto area = children.status->getBounds();
    int textPixels = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);

            if (pixel.getAlpha() == 0)
                continue;

            ++textPixels;
            // Grey means equal red, green and blue. That also holds for the half-covered pixels at
            // the edges of letters, where a comparison with one exact colour would fail.
            EXPECT_EQ (pixel.getRed(), pixel.getGreen());
            EXPECT_EQ (pixel.getGreen(), pixel.getBlue());
        }
    }

    // Without this the loop above would pass on an empty status.
    EXPECT_GT (textPixels, 0);

    // Nothing is painted in the margins.
    for (int x = 0; x < panel.getWidth(); ++x)
        for (int y = 0; y < 12; ++y)
            EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
}

TEST (DiagnosticsComponent, ALongLogFolderStaysReadableAtTheWindowsWidth)
{
    const juce::Font font (15.0f);
    const juce::String folder ("/home/a-musician-with-a-long-name/.local/share/VANTORQUELL/Bridge/Diagnostics");
    const auto text = "This build's default: on\nLogs: 1 file in " + folder;

    // From wide enough for the whole text down to narrower than the short lines, too.
    for (const float width : {2000.0f, 360.0f, 200.0f, 90.0f})
    {
        SCOPED_TRACE (width);
        const auto lines = DiagnosticsComponent::StatusLabel::layoutLines (text, font, width);

        for (const auto& line : lines)
            EXPECT_LE (font.getStringWidthFloat (line), width) << line;

        if (width >= 2000.0f)
        {
            // With room to spare, the two lines of the text come back untouched.
            EXPECT_EQ (lines, juce::StringArray::fromLines (text));
            continue;
        }

        // The folder on a line of its own; cut short, it keeps its start and its end.
        ASSERT_EQ (lines.size(), 3);

        // At 90 pixels the introductory lines may have to be shortened as well, so their exact
        // text is checked from 200 upwards.
        if (width >= 200.0f)
        {
            EXPECT_EQ (lines[0], "This build's default: on");
            EXPECT_EQ (lines[1], "Logs: 1 file in");
        }

        // The path begins with "/" and ends with the "s" of Diagnostics, so the dots must replace
        // its middle.
        EXPECT_TRUE (lines[2].startsWith ("/")) << lines[2];
        EXPECT_TRUE (lines[2].endsWith ("s")) << lines[2];
        EXPECT_TRUE (lines[2].contains ("...")) << lines[2];
    }

    // Painted in a narrow panel: text on the status's three lines, none beyond its right edge.
    TemporaryFolder logs;
    const auto deep = logs.folder.getChildFile ("a/rather/deep/folder/of/logs/for/a/narrow/window/Diagnostics");
    ASSERT_TRUE (deep.createDirectory());
    Diagnostics::initialise ("Bridge", deep);
    Diagnostics::setEnabled (true);

    OfflinePeer peer;
    DiagnosticsComponent panel (peer);
    panel.setSize (320, 260);
    const auto children = findChildren (panel);
    ASSERT_NE (children.status, nullptr);
    // The label's text keeps the full path; shortening belongs to the painting and not to the
    // stored text.
    EXPECT_TRUE (children.status->getText().endsWith (deep.getFullPathName()));

    // 200 pixels wider than the panel, so text running over the right edge would land in the image
    // and be seen.
    juce::Image image (juce::Image::ARGB, panel.getWidth() + 200, panel.getHeight(), true);
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, true);
    }

    const auto area = children.status->getBounds();
    std::set<int> rowsWithText;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
            {
                EXPECT_LT (x, area.getRight());
                // The set is sorted, so its first and last values are the top and bottom rows with
                // text.
                rowsWithText.insert (y);
            }

    EXPECT_GT (rowsWithText.size(), 0u);
    // Two lines of a 15 pixel font cover at most about 30 pixels, so a larger span needs a third
    // line.
    EXPECT_GT (*rowsWithText.rbegin() - *rowsWithText.begin(), 2 * 15) << "three lines of text";
}
