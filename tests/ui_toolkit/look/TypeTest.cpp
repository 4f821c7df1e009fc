/*
 * Checks the toolkit's fonts by building them through klomui::font and comparing the result with
 * the two embedded typefaces and a fixed table of five heights.
 */
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/look/Tokens.h"

#include <gmock/gmock.h>

TEST (Type, EachSizeHasItsHeightOnTheMainFace)
{
    const float heights[] = {29.0f, 18.5f, 15.8f, 13.2f, 14.5f};
    ASSERT_EQ (klomui::tokens::textSizes.size(), 5u);

    for (int size = 0; size < 5; ++size)
    {
        const auto f = klomui::font (size, false);
        EXPECT_FLOAT_EQ (f.getHeight(), heights[size]) << size;
        EXPECT_EQ (f.getTypefacePtr(), klomui::mainTypeface()) << size;
        EXPECT_FALSE (f.isBold());
    }
}

TEST (Type, BoldAsksForTheBoldFaceWithoutTheStyleFlag)
{
    ASSERT_NE (klomui::boldTypeface(), nullptr);
    const auto f = klomui::font (klomui::Text::title, true);

    EXPECT_EQ (f.getTypefacePtr(), klomui::boldTypeface());
    EXPECT_FLOAT_EQ (f.getHeight(), 18.5f);
    EXPECT_NE (klomui::boldTypeface(), klomui::mainTypeface());
}

TEST (Type, TheEmbeddedFacesAreOneMonospacedFamily)
{
    const auto main = klomui::mainTypeface();
    const auto bold = klomui::boldTypeface();
    ASSERT_NE (main, nullptr);
    ASSERT_NE (bold, nullptr);

    EXPECT_EQ (main->getName(), bold->getName());
    EXPECT_NE (main->getStyle(), bold->getStyle());

    const auto f = klomui::font (klomui::Text::body, false);
    // Narrow and wide letters measure alike only when the advance is fixed; the next check rules
    // out a match at zero width.
    EXPECT_FLOAT_EQ (f.getStringWidthFloat ("iiiiiiii"), f.getStringWidthFloat ("MMMMMMMM"));
    EXPECT_GT (f.getStringWidthFloat ("M"), 0.0f);
}

TEST (Type, SizesOutsideTheTableReadAsTheBodySize)
{
    // -1 and 5 sit just beyond the valid indices 0 to 4, and 15.8 is the height at index 2.
    for (const int size : {-1, 5, 99})
        EXPECT_FLOAT_EQ (klomui::font (size, false).getHeight(), 15.8f) << size;
}
