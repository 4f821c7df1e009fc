#include "plugin/model/files/GuardedXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string repeated (const std::string& text, int times)
{
    std::string result;
    result.reserve (text.size() * (size_t)times);

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

bool readable (const std::string& bytes) { return klom::isReadableXml (bytes.data(), bytes.size()); }
} // namespace

TEST (GuardedXml, RefusesWhatTheFrameworksParserCannotTake)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };

    const Case refused[] = {
        // The framework reads past the end of these.
        {"<a> and a lone 0xEC", "<a>\xec"},
        {"truncated sequence inside", "<a n=\"\xe2\x82\"/>"},
        {"overlong slash", "<a>\xc0\xaf</a>"},
        {"overlong NUL", "<a>\xe0\x80\x80</a>"},
        {"surrogate", "<a>\xed\xa0\x80</a>"},
        {"above U+10FFFF", "<a>\xf4\x90\x80\x80</a>"},
        {"NUL inside", std::string ("<a>\0</a>", 8)},
        // It loops forever on these.
        {"processing instruction inside an element", "<a><?p?>x</a>"},
        {"processing instruction deeper", "<a><b><?p x?></b></a>"},
        {"unclosed processing instruction", "<?xml"},
        // It recurses once per level.
        {"35,000 nested elements", repeated ("<a>", 35000) + repeated ("</a>", 35000)},
        {"257 levels", repeated ("<a>", 257) + repeated ("</a>", 257)},
        // Budgets.
        {"200,001 elements", "<a>" + repeated ("<b/>", 200000) + "</a>"},
        // Entities come only from a document type, which no file of ours has.
        {"document type", "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"},
        {"unknown entity", "<a>&x;</a>"},
        {"reference to character 0", "<a>&#0;</a>"},
        {"reference beyond Unicode", "<a v=\"&#x110000;\"/>"},
        {"unclosed comment", "<a><!-- </a>"},
        {"unclosed attribute", "<a v=\"x/>"},
        {"two roots", "<a/><b/>"},
        {"unbalanced", "<a></a></a>"},
        {"unclosed", "<a><b></b>"},
        {"empty", ""},
        {"text only", "no xml at all"},
    };

    for (const auto& c : refused)
    {
        EXPECT_FALSE (readable (c.bytes)) << c.what;
        EXPECT_EQ (klom::parseGuardedXml (c.bytes.data(), c.bytes.size()), nullptr) << c.what;
    }

    const Case accepted[] = {
        {"declaration, comment and text",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- c --><a x=\"1 &amp; 2\">t&#xe9;<!-- <?p?> --></a>"},
        {"processing instruction after the root", "<a/><?p?>"},
        {"256 levels", repeated ("<a>", 256) + repeated ("</a>", 256)},
        {"200,000 elements", "<a>" + repeated ("<b/>", 199999) + "</a>"},
        {"quoted markup", "<a v='<?x?>' w=\"a>b\"><![CDATA[<?p?><b>]]></a>"},
        {"UTF-8 text and a terminator", std::string ("<a n=\"caf\xc3\xa9 \xf0\x9f\xa5\x81\"/>\0", 21)},
    };

    for (const auto& c : accepted)
    {
        EXPECT_TRUE (readable (c.bytes)) << c.what;
        EXPECT_NE (klom::parseGuardedXml (c.bytes.data(), c.bytes.size()), nullptr) << c.what;
    }
}

TEST (GuardedXml, ReadsTreesAndFiles)
{
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KLOM bpm=\"120\"><PAD x=\"1\"/></KLOM>";
    const auto tree = klom::readGuardedXmlTree (text.data(), text.size());
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), "KLOM");
    EXPECT_EQ (tree["bpm"].toString(), "120");
    EXPECT_EQ (tree.getChild (0)["x"].toString(), "1");

    const auto file = juce::File::createTempFile (".xml");
    file.replaceWithText (text);
    EXPECT_TRUE (klom::readGuardedXmlFile (file).isEquivalentTo (tree));
    file.replaceWithText ("<a><?p?>x</a>");
    EXPECT_FALSE (klom::readGuardedXmlFile (file).isValid());
    file.deleteFile();
    EXPECT_FALSE (klom::readGuardedXmlFile (file).isValid());
}

TEST (GuardedXml, DamagedDocumentsAreRefusedOrParseAndNeverHang)
{
    // States and presets damaged at random: cut, bytes changed, markup pieces
    // put in. Whatever the scan lets through must parse to an end (a hang or
    // a crash fails the test); the sanitizer build checks every read.
    const std::string seed = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                             "<KLOM bpm=\"120\" name=\"caf\xc3\xa9 &amp; co\"><!-- saved -->"
                             "<PARAM id=\"gain\" value=\"0.5\"/><SURFACE><GROUP groupId=\"1\">"
                             "<PAD x=\"1\" y='2'>text &#x41;<![CDATA[<raw>]]></PAD></GROUP></SURFACE></KLOM>";
    const char* pieces[] = {
        "<", ">", "/>",  "</",   "<?p?>",        "<!--", "-->",      "<![CDATA[",        "]]>", "&", ";", "&#", "\"",
        "'", "=", "<a>", "</a>", "<!DOCTYPE a>", "\xc3", "\xe2\x82", "\xf0\x9f\xa5\x81", "?>",  " "};

    juce::Random random (32);
    int accepted = 0;

    for (int round = 0; round < 20000; ++round)
    {
        auto text = seed;

        for (int edits = 1 + random.nextInt (4); --edits >= 0;)
        {
            const auto at = (size_t)random.nextInt ((int)text.size() + 1);

            switch (random.nextInt (4))
            {
            case 0:
                text.insert (at, pieces[random.nextInt ((int)std::size (pieces))]);
                break;
            case 1:
                if (at < text.size())
                    text[at] = (char)random.nextInt (256);
                break;
            case 2:
                text.erase (at, (size_t)random.nextInt (8));
                break;
            default:
                text.resize (at);
                break;
            }
        }

        if (auto xml = klom::parseGuardedXml (text.data(), text.size()))
        {
            ++accepted;
            EXPECT_TRUE (juce::ValueTree::fromXml (*xml).isValid());
        }
    }

    EXPECT_GT (accepted, 100);
}
