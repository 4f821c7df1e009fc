/*
 * Checks how the settings file is loaded, shared between holders and written back, and how the
 * last room number is read from its own small text file. The fixture points the data folder at a
 * temporary one, so both files lie below it. Holders share one settings object, which is saved
 * when the last of them lets go; the tests therefore keep holders in an inner block and look at
 * the file after it.
 */
#include "plugin/processor/settings/Settings.h"
#include "plugin/model/IDs.h"
#include "vq_networking/diagnostics/Diagnostics.h"

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"
#include "TestSupport.h"

#include <limits>

namespace
{
struct SettingsFixture : public ::testing::Test
{
    // The order matters: the variable and the file path are both built from the folder, and in
    // reverse the variable's holder is destroyed before the folder.
    vq_test::TemporaryFolder temp{"klom-settings"};
    vq_test::ScopedEnvironment home{"XDG_DATA_HOME", temp.folder.getFullPathName().toRawUTF8()};
    juce::File file = temp.folder.getChildFile ("VANTORQUELL/KLOM/settings.xml");

    // Gives the content with its line ends as stored; a missing file reads as an empty string.
    juce::String fileText() const
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes.toString();
    }
};
} // namespace

TEST_F (SettingsFixture, FreshTreeIsSavedWithItsTwoKeysAfterTheLastHolder)
{
    {
        auto first = Settings::load();
        auto second = Settings::load();
        EXPECT_EQ (first.get(), second.get());
        EXPECT_TRUE (first->tree.hasType (klom::IDs::SETTINGS));
        EXPECT_TRUE ((bool)first->tree[klom::IDs::checkForUpdates]);
        EXPECT_TRUE ((bool)first->tree[klom::IDs::enableOpenGL]);

        // The second holder still keeps the object alive, so nothing may be on disk yet.
        first.reset();
        EXPECT_FALSE (file.exists());
    }

    const auto text = fileText();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("checkForUpdates=\"1\" enableOpenGL=\"1\""));
    // With the CRLF pairs taken out, a remaining newline would be a bare one.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // A later load reads the file again: a new object with the same tree.
    const auto again = Settings::load();
    // Compared as text, since a value read back from XML is a string and no longer a bool.
    EXPECT_EQ (again->tree[klom::IDs::checkForUpdates].toString(), "1");
    EXPECT_EQ (again->tree.getNumProperties(), 2);
}

TEST_F (SettingsFixture, ObsoleteKeysVanishAtTheNextSaveAndOthersStay)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<SETTINGS darkMode=\"2\" duophonicEnabled=\"1\" lastMapFilename=\"x\" "
                          "onboardingUpdate1_0_3Completed=\"1\" helpToursDone=\"a|b\"/>\n");

    {
        const auto settings = Settings::load();
        // The key is gone as soon as the file is loaded, not just from the saved text.
        EXPECT_FALSE (settings->tree.hasProperty ("duophonicEnabled"));
        EXPECT_EQ ((int)settings->tree[klom::IDs::darkMode], 2);
        settings->tree.setProperty (klom::IDs::scaleFactor, 1.5, nullptr);
    }

    const auto text = fileText();
    EXPECT_FALSE (text.contains ("duophonicEnabled"));
    EXPECT_FALSE (text.contains ("lastMapFilename"));
    EXPECT_FALSE (text.contains ("onboardingUpdate1_0_3Completed"));
    // Kept keys stay in their old order and the new one is appended, which this one search checks
    // together with the values.
    EXPECT_TRUE (text.contains ("darkMode=\"2\" helpToursDone=\"a|b\" scaleFactor=\"1.5\""));
}

TEST_F (SettingsFixture, UnreadableFileIsKeptUntouchedAndLoggedOnce)
{
    // Set up before the load, so that the complaint lands in a folder the test can read.
    const auto logFolder = temp.folder.getChildFile ("Diagnostics");
    vq_networking::Diagnostics::initialise ("KLOM", logFolder);

    file.getParentDirectory().createDirectory();
    const juce::String broken ("this is not XML");
    file.replaceWithText (broken);

    {
        const auto settings = Settings::load();
        // An invalid tree marks the unreadable file. It cannot hold the property set next, and
        // neither the explicit save nor the release of the last holder may replace the file.
        EXPECT_FALSE (settings->tree.isValid());
        settings->tree.setProperty (klom::IDs::darkMode, 1, nullptr);
        settings->save();
    }

    EXPECT_EQ (fileText(), broken);

    const auto logs = vq_networking::Diagnostics::getLogFiles();
    ASSERT_EQ (logs.size(), 1);
    const auto log = logs[0].loadFileAsString();
    // Equal first and last positions mean at most one entry. Both would be -1 with no entry at
    // all, so the contains check is needed as well.
    EXPECT_EQ (log.indexOf ("could not be read"), log.lastIndexOf ("could not be read"));
    EXPECT_TRUE (log.contains ("could not be read"));
}

TEST_F (SettingsFixture, AFileWhoseBinaryPropertyStatesMoreThanItHoldsReadsAsNoSettings)
{
    // The framework's tree reader would allocate the stated size at once and
    // throw bad_alloc out of the host: such a file is unreadable, and kept.
    file.getParentDirectory().createDirectory();
    // In JUCE's text form of binary data the number before the dot states the byte count, here -4,
    // while the four characters after it hold three bytes.
    const juce::String hostile ("<SETTINGS darkMode=\"2\" base64:b=\"-4.AAAA\"/>");
    file.replaceWithText (hostile);

    {
        const auto settings = Settings::load();
        EXPECT_FALSE (settings->tree.isValid());
    }

    EXPECT_EQ (fileText(), hostile);
}

TEST_F (SettingsFixture, LastRoomTable)
{
    const auto roomFile = temp.folder.getChildFile ("VANTORQUELL/KLOM/lastRoom.txt");
    roomFile.getParentDirectory().createDirectory();

    struct Case
    {
        const char* content;
        int room;
    };

    // Digits alone make a valid file: a line end, space, sign or letter leads to room 1. Leading
    // zeros are harmless, 0 stays 0, and a number too large for an int ends at the largest one.
    const Case cases[]{
        {"7", 7},  {"7\r\n", 1}, {"0", 0},   {"42", 42}, {"", 1},
        {" 7", 1}, {"-3", 1},    {"12a", 1}, {"007", 7}, {"99999999999999999999", std::numeric_limits<int>::max()}};

    for (const auto& c : cases)
    {
        // The null line-end argument makes JUCE write the text unchanged, so the row with CRLF
        // tests just that.
        roomFile.replaceWithText (c.content, false, false, nullptr);
        EXPECT_EQ (klom::readLastRoom(), c.room) << c.content;
    }

    roomFile.deleteFile();
    EXPECT_EQ (klom::readLastRoom(), 1);

    klom::writeLastRoom (12);
    // Two bytes for 12: no line end is written, because the reader would answer a file that has
    // one with room 1.
    EXPECT_EQ (roomFile.getSize(), 2);
    EXPECT_EQ (roomFile.loadFileAsString(), "12");
}
