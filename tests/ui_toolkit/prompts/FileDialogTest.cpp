/*
 * Tests that an installed handler receives a file dialog's request unchanged and that its answer
 * reaches the caller's callback.
 */
#include "ui_toolkit/prompts/FileDialog.h"

#include <gtest/gtest.h>

TEST (FileDialog, AnInstalledHandlerAnswersInsteadOfTheDesktopUntilItIsTakenAway)
{
    std::vector<klomui::FileDialogRequest> asked;
    klomui::setFileDialogHandler (
        [&asked] (const klomui::FileDialogRequest& request, klomui::FileDialogResult answer)
        {
            asked.push_back (request);
            // Answers within the call, so got is filled by the time showFileDialog returns and no
            // message loop is needed.
            answer ({juce::File ("/tmp/chosen.klompreset")});
        });

    juce::Array<juce::File> got;
    klomui::showFileDialog ({"Export preset", juce::File ("/tmp/kit.klompreset"), "*.klompreset",
                             klomui::FileDialogRequest::Kind::saveFile},
                            [&got] (const juce::Array<juce::File>& files) { got = files; });
    // Removed before the ASSERT below, which may return early while the handler still refers to
    // the local asked.
    klomui::setFileDialogHandler ({});

    ASSERT_EQ (asked.size(), 1u);
    EXPECT_EQ (asked[0].title, "Export preset");
    EXPECT_EQ (asked[0].initial, juce::File ("/tmp/kit.klompreset"));
    EXPECT_EQ (asked[0].patterns, "*.klompreset");
    EXPECT_EQ (asked[0].kind, klomui::FileDialogRequest::Kind::saveFile);
    EXPECT_EQ (got, juce::Array<juce::File>{juce::File ("/tmp/chosen.klompreset")});
}
