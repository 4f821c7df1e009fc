/*
 * Tests which targets are handed to the desktop, with a recording handler in its place so that
 * nothing is really opened.
 */
#include "ui_toolkit/prompts/DesktopOpener.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace
{
/** Records what would go to the desktop for the test's life. */
struct RecordedOpener
{
    RecordedOpener()
    {
        klomui::setDesktopOpenerHandler (
            [this] (const juce::String& target)
            {
                targets.add (target);
                return true;
            });
    }

    // An empty handler removes the recorder, whose lambda holds this and must not be called after
    // destruction.
    ~RecordedOpener() { klomui::setDesktopOpenerHandler ({}); }

    juce::StringArray targets;
};
} // namespace

TEST (DesktopOpener, OnlyWebAddressesGoToTheBrowser)
{
    const struct
    {
        const char* address;
        bool opened;
    } cases[] = {
        {"https://vantorquell.com/", true},
        {"http://example.com/a b?x=1", true},
        {"HTTPS://example.com/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"ftp://example.com/x", false},
        {"-h", false},
        {"", false},
    };

    for (const auto& c : cases)
    {
        // A new recorder for each case, so the count starts at zero and a refused address must
        // leave it there.
        RecordedOpener opener;
        EXPECT_EQ (klomui::openWebAddress (juce::URL (c.address)), c.opened) << c.address;
        EXPECT_EQ (opener.targets.size(), c.opened ? 1 : 0) << c.address;
    }
}

TEST (DesktopOpener, DocumentsMustBeFiles)
{
    vq_test::TemporaryFolder temp;
    // Spaces and a semicolon in the name would show up as a changed path if it were split on the
    // way.
    const auto file = temp.folder.getChildFile ("guide; rm -rf x.pdf");
    RecordedOpener opener;

    // Runs before the file is written, so the path doesn't exist yet.
    EXPECT_FALSE (klomui::openDocument (file)) << "missing";
    EXPECT_FALSE (klomui::openDocument (temp.folder)) << "a folder";
    EXPECT_FALSE (klomui::openDocument (juce::File()));
    ASSERT_TRUE (file.replaceWithText ("%PDF"));
    EXPECT_TRUE (klomui::openDocument (file));
    EXPECT_EQ (opener.targets, juce::StringArray (file.getFullPathName())) << "the path whole, as one argument";
}
