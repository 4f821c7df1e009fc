/*
 * Checks how the desktop folder is found: first the parser alone on lines of text, then the whole
 * lookup in a throwaway home folder. The fixture points HOME there and clears the other variables,
 * so the machine's own settings have no say. The tests then add folders, a user-dirs file or a
 * variable, and ask again after each step.
 */
#include "platform/DesktopFolder.h"

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"

namespace
{
using vq_test::ScopedEnvironment;

/** A home folder of its own, with the desktop's variables cleared. */
struct DesktopFolder : ::testing::Test
{
    juce::TemporaryFile temp;
    juce::File home = temp.getFile().getChildFile ("home");
    ScopedEnvironment homeVariable{"HOME", home.getFullPathName().toRawUTF8()};
    ScopedEnvironment configHome{"XDG_CONFIG_HOME", nullptr};
    ScopedEnvironment desktopVariable{"XDG_DESKTOP_DIR", nullptr};

    void SetUp() override { ASSERT_TRUE (home.createDirectory()); }
    // The temporary path is a folder here, with others inside, so it has to be deleted with all
    // its contents.
    void TearDown() override { temp.getFile().deleteRecursively(); }

    void writeUserDirs (const juce::File& configFolder, const juce::String& desktopLine)
    {
        ASSERT_TRUE (configFolder.createDirectory());
        // The wanted line comes after a comment and another entry, so the lookup has to pass over
        // both to find it.
        ASSERT_TRUE (configFolder.getChildFile ("user-dirs.dirs")
                         .replaceWithText ("# written by xdg-user-dirs-update\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n" +
                                           desktopLine + "\n"));
    }
};
} // namespace

TEST (DesktopFolderFromUserDirs, ReadsTheDesktopLineAsTheShellWould)
{
    const juce::File home ("/home/ada");
    // The last of two entries counts, so A then B gives B. A relative path, a commented line and a
    // missing entry give an empty File.
    const struct
    {
        const char* text;
        juce::File expected;
    } cases[] = {
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", home.getChildFile ("Desktop")},
        {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"", home.getChildFile ("Schreibtisch")},
        {"  XDG_DESKTOP_DIR=\"/data/desk\"  ", juce::File ("/data/desk")},
        {"XDG_DESKTOP_DIR=$HOME/Bureau", home.getChildFile ("Bureau")},
        {"XDG_DESKTOP_DIR=\"$HOME\"", home},
        {"XDG_DESKTOP_DIR=\"$HOME/A\"\nXDG_DESKTOP_DIR=\"$HOME/B\"", home.getChildFile ("B")},
        {"XDG_DESKTOP_DIR=\"relative/desk\"", juce::File()},
        {"# XDG_DESKTOP_DIR=\"$HOME/Desktop\"", juce::File()},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"", juce::File()},
        {"", juce::File()},
    };

    for (const auto& c : cases)
        EXPECT_EQ (platform::desktopFolderFromUserDirs (c.text, home), c.expected) << c.text;
}

TEST_F (DesktopFolder, IsTheHomeFolderWhenThereIsNoDesktopFolder)
{
    EXPECT_EQ (platform::getUserDesktopFolder(), home);

    writeUserDirs (home.getChildFile (".config"), "XDG_DESKTOP_DIR=\"$HOME/Desktop\"");
    EXPECT_EQ (platform::getUserDesktopFolder(), home) << "named but never made";
}

TEST_F (DesktopFolder, IsTheDesktopFolderTheUserDirsNameWhenItExists)
{
    EXPECT_TRUE (home.getChildFile ("Desktop").createDirectory());
    EXPECT_EQ (platform::getUserDesktopFolder(), home.getChildFile ("Desktop")) << "the default name";

    const auto desk = home.getChildFile ("Schreibtisch");
    EXPECT_TRUE (desk.createDirectory());
    // Desktop still exists beside it, so this shows that the file's entry goes before the default
    // name.
    writeUserDirs (home.getChildFile (".config"), "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"");
    EXPECT_EQ (platform::getUserDesktopFolder(), desk);

    // The user's config folder may be elsewhere.
    const auto config = temp.getFile().getChildFile ("config");
    const auto other = temp.getFile().getChildFile ("elsewhere");
    EXPECT_TRUE (other.createDirectory());
    writeUserDirs (config, "XDG_DESKTOP_DIR=\"" + other.getFullPathName() + "\"");
    // The file under .config still names Schreibtisch, so getting the other folder shows that
    // XDG_CONFIG_HOME decides which file is read.
    ScopedEnvironment configVariable{"XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8()};
    EXPECT_EQ (platform::getUserDesktopFolder(), other);
}

TEST_F (DesktopFolder, FallsBackToTheEnvironmentWhenNoFileNamesIt)
{
    const auto desk = home.getChildFile ("desk");
    EXPECT_TRUE (desk.createDirectory());
    ScopedEnvironment variable{"XDG_DESKTOP_DIR", desk.getFullPathName().toRawUTF8()};
    EXPECT_EQ (platform::getUserDesktopFolder(), desk);
}
