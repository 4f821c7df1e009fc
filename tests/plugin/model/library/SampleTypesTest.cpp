#include "plugin/model/library/SampleTypes.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

TEST (SampleTypes, OverridesComeFromTheFileAndAnswerForTheirPath)
{
    vq_test::TemporaryFolder temp;
    const auto kick = temp / "Kick 01.wav";
    const auto snare = temp / "snare.wav";
    const auto hat = temp / "hat.wav";
    const auto ride = temp / "ride.wav";

    (temp / "sampleTypes.txt")
        .replaceWithText ("user\tboom\t" + kick.getFullPathName() +
                          "\r\n"
                          "removed\t\t" +
                          snare.getFullPathName() +
                          "\n"
                          "auto\tkick\t" +
                          hat.getFullPathName() +
                          "\r"
                          "user\tonly two fields\n"
                          "user\tfirst\t" +
                          ride.getFullPathName() +
                          "\n"
                          "USER\t second\t" +
                          ride.getFullPathName() + "\textra\n");

    klom::SampleTypes types (temp.folder);

    const auto k = types.typeFor (kick);
    EXPECT_EQ (k.type, "boom");
    EXPECT_EQ (k.origin, klom::SampleTypes::setByUser);

    const auto s = types.typeFor (snare);
    EXPECT_EQ (s.type, "");
    EXPECT_EQ (s.origin, klom::SampleTypes::removedByUser);

    // An automatic entry is kept but never answers; a later line replaces an earlier one.
    EXPECT_EQ (types.typeFor (hat).origin, klom::SampleTypes::none);
    EXPECT_EQ (types.copyOverrides().at (hat.getFullPathName()).type, "kick");
    EXPECT_EQ (types.copyOverrides().at (ride.getFullPathName()).mode, klom::SampleTypes::Mode::automatic);
    EXPECT_EQ (types.copyOverrides().at (ride.getFullPathName()).type, "second");
    EXPECT_EQ (types.copyOverrides().size(), 4u);
    EXPECT_EQ (types.getGeneration(), 1u);
}

TEST (SampleTypes, MissingFileOrFolderGivesNoOverrides)
{
    vq_test::TemporaryFolder temp;
    EXPECT_TRUE (klom::SampleTypes (temp.folder).copyOverrides().empty());

    (temp / "sampleTypes.txt").createDirectory();
    EXPECT_TRUE (klom::SampleTypes (temp.folder).copyOverrides().empty());
}

TEST (SampleTypes, SanitizeTurnsLineAndFieldBreaksIntoSpaces)
{
    EXPECT_EQ (klom::sanitizeTsvField ("\t kick\tdrum\r\nx \n"), "kick drum  x");
    EXPECT_EQ (klom::sanitizeTsvField (""), "");
}
