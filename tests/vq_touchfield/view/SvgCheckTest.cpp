/*
 * Pins down which SVG pictures SvgCheck lets through to JUCE's SVG parser and which it refuses. A
 * table of pictures with a known verdict, bare path strings, long chains of relative moves and
 * pictures damaged at random each drive the check from another side. In the table and the random
 * test a picture reaches Drawable::createFromSVG only after isDrawable has accepted it, and its
 * bounds are then measured against the int range. That order matters, because the refused pictures
 * are ones the parser must not be given.
 */
#include "vq_touchfield/view/SvgCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

using vq_touchfield::SvgCheck;

namespace
{
struct Case
{
    // Printed with a failed expectation; it is the only thing that tells which row failed.
    const char* what;
    // Must be well-formed XML even when the picture is to be refused, since the verdict is about
    // the parsed element. The svg delimiter of the raw strings is needed because
    // transform="scale(2)" contains the )" that would end a plain raw string.
    const char* svg;
    bool drawable;
};

// Pictures as peers send them: what the framework's parser cannot take safely
// (a path command without its numbers reads past the text; coordinates far
// outside the int range meet float-to-int conversions), beside ordinary ones.
const Case cases[] = {
    {"h without a number", R"svg(<svg><path d="h"/></svg>)svg", false},
    {"v without a number", R"svg(<svg><path d="v"/></svg>)svg", false},
    {"H without a number", R"svg(<svg><path d="H"/></svg>)svg", false},
    {"V without a number", R"svg(<svg><path d="V"/></svg>)svg", false},
    {"move then h", R"svg(<svg><path d="M0 0h"/></svg>)svg", false},
    {"curve with five numbers", R"svg(<svg><path d="M0 0C1 2 3 4 5"/></svg>)svg", false},
    {"line with one number", R"svg(<svg><path d="M0 0 L5"/></svg>)svg", false},
    {"arc flag 2", R"svg(<svg><path d="M0 0 A5 5 0 2 1 10 10"/></svg>)svg", false},
    {"first command no move", R"svg(<svg><path d="L5 5"/></svg>)svg", false},
    {"unknown command", R"svg(<svg><path d="M0 0 X5 5"/></svg>)svg", false},
    {"lone sign", R"svg(<svg><path d="M0 0 L- 5"/></svg>)svg", false},
    {"huge coordinate", R"svg(<svg><path d="M0 0 L3e9 3e9"/></svg>)svg", false},
    {"infinite coordinate", R"svg(<svg><path d="M0 0 L1e999 0"/></svg>)svg", false},
    {"huge rectangle", R"svg(<svg><rect x="0" y="0" width="1e30" height="1e30"/></svg>)svg", false},
    {"rectangle in inches", R"svg(<svg><rect width="9999in" height="99in"/></svg>)svg", true},
    {"nan width", R"svg(<svg><rect width="nan" height="5"/></svg>)svg", true},
    {"huge circle", R"svg(<svg><circle cx="5" cy="5" r="3e38"/></svg>)svg", false},
    {"huge polygon", R"svg(<svg><polygon points="0,0 1e20,0 0,1e20"/></svg>)svg", false},
    {"huge stroke in style", R"svg(<svg><path d="M0 0 L5 5" style="stroke:#000;stroke-width:1e30"/></svg>)svg", false},
    {"scaled far away",
     R"svg(<svg><g transform="scale(99999)"><g transform="scale(99999)"><rect width="99999" height="5"/></g></g></svg>)svg",
     false},
    {"skew of 90 degrees", R"svg(<svg><g transform="skewX(90)"><rect width="100" height="100"/></g></svg>)svg", false},
    {"transform without numbers closed",
     R"svg(<svg><g transform="scale(1e999)"><rect width="1" height="1"/></g></svg>)svg", false},
    {"unclosed transform", R"svg(<svg><g transform="scale(2"><rect width="1" height="1"/></g></svg>)svg", false},
    {"unknown transform", R"svg(<svg><g transform="warp(2)"><rect width="1" height="1"/></g></svg>)svg", false},
    {"tiny view box stretched",
     R"svg(<svg width="1000" height="1000" viewBox="0 0 0.00001 0.00001" preserveAspectRatio="none"><rect width="1" height="1"/></svg>)svg",
     false},
    {"huge number in a style sheet",
     R"svg(<svg><style>.a { stroke-width: 1e39 }</style><rect class="a" width="1" height="1"/></svg>)svg", false},
    // The parser reads a letter in a list of numbers as a unit of its own and
    // starts the next number at the digit or sign after it; an exponent of ten
    // digits overflows its int whatever the number is.
    {"a number behind a letter in a view box", R"svg(<svg viewBox="0 0 x1e9999999999 1"/>)svg", false},
    {"a number behind a unit in a view box", R"svg(<svg viewBox="0 0 1e5e1e9999999999 1"/>)svg", false},
    {"a signed number behind a letter", R"svg(<svg><path d="M0 0L1 1" stroke-dasharray="x-1e9999999999"/></svg>)svg",
     false},
    {"a number behind a letter in a style sheet",
     R"svg(<svg><style>.a { stroke-dasharray: px1e9999999999 }</style><rect class="a" width="1" height="1"/></svg>)svg",
     false},
    {"a zero with a ten digit exponent", R"svg(<svg><rect width="0e9999999999" height="1"/></svg>)svg", false},
    {"a zero point with a ten digit exponent", R"svg(<svg viewBox="0 0 0.e1000000000 1"/>)svg", false},
    {"a nine digit exponent of zero", R"svg(<svg><rect width="0e999999999" height="1"/></svg>)svg", true},
    {"leading zeros in an exponent", R"svg(<svg><rect width="1e00000000000002" height="1"/></svg>)svg", true},
    // Ordinary pictures stay drawable.
    {"empty picture", R"svg(<svg/>)svg", true},
    {"icon",
     R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24"><path d="M12 2C6.48 2 2 6.48 2 12s4.48 10 10 10 10-4.48 10-10S17.52 2 12 2zm-2 15l-5-5 1.41-1.41L10 14.17l7.59-7.59L19 8l-9 9z" fill="#1e2f3a"/></svg>)svg",
     true},
    {"every command",
     R"svg(<svg><path d="M1,2 L3,4 H5 V6 C1 2 3 4 5 6 S1 2 3 4 Q1 2 3 4 T5 6 A5 5 30 1 0 9 9 Z m1 1 l1-1 h-1 v.5 c1 1 1 1 1 1 s1 1 1 1 q1 1 1 1 t1 1 a1 1 0 0,1 2 2 z"/></svg>)svg",
     true},
    {"implicit repeats and exponents", R"svg(<svg><path d="M0 0 10 10 20 20 L1e2 1E2 .5.5 -1-1"/></svg>)svg", true},
    {"transforms",
     R"svg(<svg><g transform="translate(10,20) rotate(45 5 5) scale(2) skewX(30) matrix(1 0 0 1 5 5)"><rect x="1" y="1" width="10" height="10" rx="2" style="fill:rgb(10,20,30);stroke-width:2px"/></g></svg>)svg",
     true},
    {"gradient",
     R"svg(<svg><defs><linearGradient id="g1" x1="0%" x2="100%" gradientTransform="rotate(90)"><stop offset="0.5" stop-color="#ff0000"/></linearGradient></defs><circle cx="50" cy="50" r="40" fill="url(#g1)"/></svg>)svg",
     true},
    {"text", R"svg(<svg><text x="10" y="20" font-size="12" font-family="Arial">1e999 as text</text></svg>)svg", true},
    {"view box",
     R"svg(<svg width="100mm" height="50mm" viewBox="0 0 1000 500" preserveAspectRatio="xMidYMid meet"><rect width="1000" height="500"/></svg>)svg",
     true},
};
} // namespace

TEST (SvgCheck, RefusesWhatTheParserCannotTakeAndKeepsOrdinaryPictures)
{
    for (const auto& c : cases)
    {
        // A row whose text is not XML ends the whole test at the assertion below, leaving the
        // later rows unchecked, while a wrong verdict only fails its own row.
        const auto xml = juce::parseXML (juce::String::fromUTF8 (c.svg));
        ASSERT_NE (xml, nullptr) << c.what;
        EXPECT_EQ (SvgCheck::isDrawable (*xml), c.drawable) << c.what;

        // What passes is parsed, and its bounds stay far inside the int range.
        if (SvgCheck::isDrawable (*xml))
        {
            const auto drawable = juce::Drawable::createFromSVG (*xml);
            ASSERT_NE (drawable, nullptr) << c.what;
            // The distance of the left edge from zero plus the width is at least the distance of
            // the right edge, so one comparison covers both sides. The limit 2.0e9 lies below the
            // largest int, 2147483647, and a NaN bound fails too, as no comparison with NaN holds.
            const auto bounds = drawable->getDrawableBounds();
            EXPECT_LT (std::abs (bounds.getX()) + bounds.getWidth(), 2.0e9f) << c.what;
            EXPECT_LT (std::abs (bounds.getY()) + bounds.getHeight(), 2.0e9f) << c.what;
        }
    }
}

TEST (SvgCheck, PathDataAlone)
{
    // Empty and blank data count as valid: there is no command that lacks its numbers. After a Z
    // the path may go on, but only with a new command letter.
    for (const auto* data : {"", "  ", "M0 0", "m1,1z", "M0 0 Z M1 1 z", "M 1e-3 -2E+2"})
        EXPECT_TRUE (SvgCheck::isValidPathData (data)) << data;

    // Most of these stop short or have a number left over: the arc has four of its seven values,
    // "L1 1 1" has half a pair too many, and the 5 after Z belongs to no command. "L1e6 0 L1e5 0"
    // is well formed and still refused, so size counts here as well. The last entry holds a
    // two-byte UTF-8 letter, which is why this loop converts with fromUTF8.
    for (const auto* data : {"h", "M", "M0", "M0 0 A1 1 0 1", "M0 0 Z 5", "M0 0 L1 1 1", "M0 0 L1e6 0 L1e5 0",
                             "M0 0 L 1. .", "M0 0 L+ 1", "M\xc3\xa9"})
        EXPECT_FALSE (SvgCheck::isValidPathData (juce::String::fromUTF8 (data))) << data;
}

TEST (SvgCheck, RelativeMovesAddUpToWhereThePathReallyGoes)
{
    // Each step is in range; where they lead is not.
    const auto far = "<svg><path d=\"M0 0" + juce::String::repeatedString (" h99999", 1100) + "\"/></svg>";
    // The first path ends at 1100 * 99999 = 109998900. This one takes twice as many steps of the
    // same size but returns to 0 after every pair, so its acceptance shows that the position
    // reached decides, not the number of commands or the sum of their lengths.
    const auto near = "<svg><path d=\"M0 0" + juce::String::repeatedString (" h99999 h-99999", 1100) + "\"/></svg>";

    EXPECT_FALSE (SvgCheck::isDrawable (*juce::parseXML (far)));
    EXPECT_TRUE (SvgCheck::isDrawable (*juce::parseXML (near)));
}

TEST (SvgCheck, DamagedPicturesAreRefusedOrParse)
{
    // Pictures damaged at random; whatever the check lets through is parsed
    // (a crash fails the test, and the sanitizer build checks every read),
    // and lands within the int range.
    const std::string seed = "<svg viewBox=\"0 0 24 24\" width=\"24\" height=\"24\" preserveAspectRatio=\"xMidYMid\">"
                             "<g transform=\"translate(1,2) scale(2)\"><path d=\"M1 2L3 4H5V6C1 2 3 4 5 6Z"
                             "m1 1a1 1 0 0 1 2 2q1 1 1 1t1 1s1 1 1 1\" style=\"stroke-width:2\"/>"
                             "<rect x=\"1\" y=\"1\" width=\"5\" height=\"5\"/><circle cx=\"3\" cy=\"3\" r=\"2\"/>"
                             "<polygon points=\"0,0 5,0 0,5\"/></g></svg>";
    // Fragments that turn sound numbers and lists into awkward ones wherever they land:
    // "e9999999999" put behind the 24 of a width gives it a ten digit exponent, and "(" or
    // "scale(" leaves a bracket open.
    const char* pieces[] = {"h",  "v", "H",   "V",   "M",    "Z",           "A",      "e", "e99", "1e38",
                            "-",  ".", ",",   " ",   "9999", "99999",       "scale(", ")", "(",   "skewX(89.9)",
                            "in", "%", "nan", "inf", "x",    "e9999999999", "0e",     "px"};

    // The fixed seed gives the same pictures on every run, so a failure can be repeated. All
    // rounds draw from this one generator, so changing the pieces or the edits changes the
    // pictures of the later rounds too.
    juce::Random random (33);
    int drawable = 0;

    for (int round = 0; round < 20000; ++round)
    {
        // Each round starts from the undamaged picture; otherwise the damage would pile up and
        // soon nothing would parse.
        auto text = seed;

        // One to four edits: the count is tested before it is lowered past zero, so a start value
        // of 3 runs the body for 2, 1 and 0.
        for (int edits = 1 + random.nextInt (4); --edits >= 0;)
        {
            // Drawn anew for each edit because the length changes. The + 1 lets the position equal
            // the size, so that a piece can also be added at the very end.
            const auto at = (size_t)random.nextInt ((int)text.size() + 1);

            switch (random.nextInt (3))
            {
            case 0:
                text.insert (at, pieces[random.nextInt ((int)std::size (pieces))]);
                break;
            case 1:
                // The end position holds no character to replace, so that draw changes nothing.
                // The replacement runs from 0x20 to 0x7e, the printable ASCII characters.
                if (at < text.size())
                    text[at] = (char)(0x20 + random.nextInt (0x5f));
                break;
            default:
                // Removes up to three characters. Erasing at the end position is allowed and
                // removes nothing, and a count that reaches past the end is cut to what is there.
                text.erase (at, (size_t)random.nextInt (4));
                break;
            }
        }

        const auto xml = juce::parseXML (text);

        // Much of the damage breaks the XML itself, so the null test has to come before the
        // element is handed to the check.
        if (xml == nullptr || !SvgCheck::isDrawable (*xml))
            continue;

        ++drawable;
        const auto picture = juce::Drawable::createFromSVG (*xml);

        // Unlike in the table, a null drawable is accepted here: a damaged picture may pass the
        // check and still give nothing to draw.
        if (picture != nullptr)
        {
            const auto bounds = picture->getDrawableBounds();
            EXPECT_LT (std::abs (bounds.getX()) + bounds.getWidth(), 2.0e9f) << text;
            EXPECT_LT (std::abs (bounds.getY()) + bounds.getHeight(), 2.0e9f) << text;
        }
    }

    // Keeps the loop from passing emptily: a check that refused nearly everything would never
    // reach the parser or the bounds above.
    EXPECT_GT (drawable, 100);
}
