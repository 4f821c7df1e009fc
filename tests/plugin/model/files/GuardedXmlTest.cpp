/*
 * Tests the guard that scans XML bytes before the framework's parser may see them. It has to
 * refuse what that parser would hang on, read past or run out of memory for, and still accept the
 * documents the program writes. Case tables check isReadableXml together with the reader built on
 * it, so verdict and result cannot disagree. Further tests cover size limits, streams and files,
 * and two loops damage valid documents at random. XmlGuard, the scanner underneath, is also called
 * directly with growing prefixes, since a document checked in pieces must get the same verdict as
 * a whole one.
 */
#include "plugin/model/files/GuardedXml.h"

#include <gtest/gtest.h>

#include "DamagedText.h"

#include "RepeatingStream.h"

#include <string>

namespace
{
// Passes the length along with the pointer, so a zero byte inside the text is scanned as data and
// does not end it.
bool readable (const std::string& bytes) { return klom::isReadableXml (bytes.data(), bytes.size()); }

/** The bytes of every binary property of the tree. */
size_t binaryBytesIn (const juce::ValueTree& tree)
{
    size_t total = 0;

    // getBinaryData gives a null pointer for a property of another type, so texts and numbers add
    // nothing. The recursion is bounded for trees that came through the guard, which admits 256
    // levels by default.
    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto* block = tree[tree.getPropertyName (i)].getBinaryData())
            total += block->getSize();

    for (const auto& child : tree)
        total += binaryBytesIn (child);

    return total;
}

} // namespace

TEST (GuardedXml, RefusesWhatTheFrameworksParserCannotTake)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };

    // The limits are tested from both sides. 257 levels fail here and 256 pass below; the root
    // counts as an element, so 200,000 children make 200,001 and fail, while 199,999 make exactly
    // 200,000 and pass. The text with a zero byte inside states its length of 8, as a plain
    // literal would end at that byte.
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
        {"35,000 nested elements", vq_test::repeated ("<a>", 35000) + vq_test::repeated ("</a>", 35000)},
        {"257 levels", vq_test::repeated ("<a>", 257) + vq_test::repeated ("</a>", 257)},
        // Budgets.
        {"200,001 elements", "<a>" + vq_test::repeated ("<b/>", 200000) + "</a>"},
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

    // The two checks belong together: the scan must say no, and the parsing function must then
    // return null instead of handing the bytes on.
    for (const auto& c : refused)
    {
        EXPECT_FALSE (readable (c.bytes)) << c.what;
        EXPECT_EQ (klom::parseGuardedXml (c.bytes.data(), c.bytes.size()), nullptr) << c.what;
    }

    // The counterpart to the refusals: a processing instruction is fine after the root, and its
    // characters are plain text inside a comment, a quoted value or CDATA. The last case spans 21
    // bytes, 19 of markup and two zero bytes, namely the written one and the literal's own
    // terminator. Zero bytes are thus accepted at the end but not inside.
    const Case accepted[] = {
        {"declaration, comment and text",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- c --><a x=\"1 &amp; 2\">t&#xe9;<!-- <?p?> --></a>"},
        {"processing instruction after the root", "<a/><?p?>"},
        {"256 levels", vq_test::repeated ("<a>", 256) + vq_test::repeated ("</a>", 256)},
        {"200,000 elements", "<a>" + vq_test::repeated ("<b/>", 199999) + "</a>"},
        {"quoted markup", "<a v='<?x?>' w=\"a>b\"><![CDATA[<?p?><b>]]></a>"},
        {"UTF-8 text and a terminator", std::string ("<a n=\"caf\xc3\xa9 \xf0\x9f\xa5\x81\"/>\0", 21)},
    };

    for (const auto& c : accepted)
    {
        EXPECT_TRUE (readable (c.bytes)) << c.what;
        EXPECT_NE (klom::parseGuardedXml (c.bytes.data(), c.bytes.size()), nullptr) << c.what;
    }
}

// The guard is useful only if it splits the text into the same tokens as the parser. Where the two
// disagree about the end of a quote, comment or tag, markup that the guard took for text could
// reach the parser as a processing instruction inside an element. Anything open to two readings is
// therefore refused, even where the parser would cope.
TEST (GuardedXml, SeesEveryTokenAsTheFrameworksParserDoes)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };

    // The parser recovers from each of these by reading on as something
    // else; the first two then loop forever. The guard refuses them all.
    const Case refused[] = {
        {"a quote where an attribute name belongs", "<r><a \"<b><?p?>x\"/></r>"},
        {"a comment opened by <!-->", "<a><!--></a>--><?p?>x"},
        {"a processing instruction opened by <?>", "<?><a><?p?>x</a>?><a/>"},
        {"a comment inside a start tag", "<a <!-- c --> b=\"1\"/>"},
        {"a processing instruction inside a start tag", "<a <?p?> b=\"1\"/>"},
        {"an attribute without a value", "<r><a b><?p?>x</a></r>"},
        {"an unquoted value", "<r><a b=1><?p?>x</a></r>"},
        {"a slash without >", "<a / >"},
        {"a space after <", "< a/>"},
        {"a name starting with a digit", "<1a/>"},
        {"a name running on past ASCII", "<a\xc3\xa9/>"},
        {"an end tag naming another element", "<a><b></a></b>"},
        {"markup in an end tag", "<a></a <b>>"},
        {"CDATA before the root", "<![CDATA[x]]><a/>"},
        {"CDATA left open", "<a><![CDATA[x]]</a>"},
        {"a declaration inside the root", "<a><!ELEMENT a ANY></a>"},
        {"a document type", "<!DOCTYPE a><a/>"},
        {"named references in another case", "<a>&AMP;</a>"},
        {"a reference without ;", "<a v=\"&amp\"/>"},
        {"a hexadecimal reference with a capital X", "<a>&#X41;</a>"},
        {"a surrogate by reference", "<a>&#xd800;</a>"},
        {"nine digits", "<a>&#000000065;</a>"},
        {"text before the root", "x<a/>"},
        {"a vertical tab inside a tag", "<a\vb=\"1\"/>"},
        {"a second byte order mark", "\xef\xbb\xbf\xef\xbb\xbf<a/>"},
        {"nothing but a byte order mark", "\xef\xbb\xbf"},
    };

    for (const auto& c : refused)
    {
        EXPECT_FALSE (readable (c.bytes)) << c.what;
        EXPECT_EQ (klom::parseGuardedXml (c.bytes.data(), c.bytes.size()), nullptr) << c.what;
    }

    // Forms that look unusual but have one reading. In the comment of dashes, two of the five open
    // it, one is its content and two close it. References to control characters pass because the
    // framework writes them itself, while character 0 stays refused in the test above.
    const Case accepted[] = {
        {"a comment holding markup", "<a><!-- <b> <?p?> </a> --></a>"},
        {"a comment of dashes", "<a><!-----></a>"},
        {"a byte order mark", "\xef\xbb\xbf<a/>"},
        {"attributes without space between", "<a b=\"1\"c='2'/>"},
        {"space around =", "<a b = \"1\" />"},
        {"a processing instruction holding ?", "<?p a?b ?><a/>"},
        {"control characters by reference, as the framework writes them", "<a v=\"&#1;&#9;&#10;&#13;\"/>"},
        {"every reference", "<a v=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x1F941;\">&amp;&#10;</a>"},
    };

    for (const auto& c : accepted)
    {
        EXPECT_TRUE (readable (c.bytes)) << c.what;
        EXPECT_NE (klom::parseGuardedXml (c.bytes.data(), c.bytes.size()), nullptr) << c.what;
    }

    // What the guard lets through reads as written.
    const std::string text = "<a b = \"1 &amp; 2\"c='&#x41;'><!-- <x/> -->t<![CDATA[<y>]]></a>";
    // Checks the content and not just the verdict: references are resolved in both kinds of
    // quotes, the comment adds nothing to the text, and CDATA keeps its markup as characters,
    // which gives "t<y>".
    const auto xml = klom::parseGuardedXml (text.data(), text.size());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("b"), "1 & 2");
    EXPECT_EQ (xml->getStringAttribute ("c"), "A");
    EXPECT_EQ (xml->getAllSubText(), "t<y>");
}

TEST (GuardedXml, ABinaryPropertyHoldsTheBytesItStatesWithinTheBudget)
{
    // The framework's tree reader allocates the size before the "." of a
    // "base64:" attribute as soon as it reads it, as an int made a size_t: a
    // negative one throws bad_alloc out of the reader, a large one costs
    // what it says, whatever the text holds.
    struct Case
    {
        const char* what;
        std::string bytes;
    };

    // A character of the text carries 6 bits, so 4 bytes need 6 characters and the 5 in the third
    // case are one too few. 4294967297 is 2^32 + 1 and would wrap to 1 as a 32-bit int. The cases
    // with a dot spelt as a reference and with a leading space have enough text for their size (12
    // characters for 9 bytes, 6 for 4), so it is the spelling that gets them refused.
    const Case refused[] = {
        {"a negative size", "<a base64:b=\"-4.AAAA\"/>"},
        {"two gigabytes in twelve characters", "<a base64:b=\"2000000000.A\"/>"},
        {"one byte more than the text holds", "<a base64:b=\"4.AAAAA\"/>"},
        {"a size past the int range", "<a base64:b=\"99999999999.A\"/>"},
        {"a size the int range wraps", "<a base64:b=\"4294967297.A\"/>"},
        {"a sign spelt as a reference", "<a base64:b=\"&#45;4.AAAA\"/>"},
        {"a dot spelt as a reference", "<a base64:b=\"9&#46;AAAAAAAAAAAA\"/>"},
        {"space before the size", "<a base64:b=\" 4.AAAAAA\"/>"},
        {"no size", "<a base64:b=\".AAAA\"/>"},
        {"deeper in the tree", "<a><b c=\"1\"/><d base64:data='-1.'/></a>"},
    };

    for (const auto& c : refused)
    {
        EXPECT_FALSE (readable (c.bytes)) << c.what;
        // Goes through the tree reader, as this is the step that would allocate the stated size.
        EXPECT_FALSE (klom::readGuardedXmlTree (c.bytes.data(), c.bytes.size()).isValid()) << c.what;
    }

    juce::MemoryBlock block;

    // Appends one byte of the counter per round, giving a block of 1000 bytes with varied values.
    for (int i = 0; i < 1000; ++i)
        block.append (&i, 1);

    const auto written = juce::ValueTree ("a").setProperty ("b", block, nullptr).toXmlString().toStdString();
    // The first case is the framework's own output, so a change in how it writes blocks would show
    // up here. A value without a dot states no size, allocates nothing and stays an ordinary text.
    const Case accepted[] = {
        {"a block as the framework writes it", written},
        {"an empty block", "<a base64:b=\"0.\"/>"},
        {"four bytes in six characters", "<a base64:b=\"4.AAAAAA\"/>"},
        {"a text without a size, kept as text", "<a base64:b=\"-4\"/>"},
    };

    for (const auto& c : accepted)
    {
        EXPECT_TRUE (readable (c.bytes)) << c.what;
        EXPECT_TRUE (klom::readGuardedXmlTree (c.bytes.data(), c.bytes.size()).isValid()) << c.what;
    }

    const auto tree = klom::readGuardedXmlTree (written.data(), written.size());
    ASSERT_NE (tree["b"].getBinaryData(), nullptr);
    EXPECT_EQ (*tree["b"].getBinaryData(), block);

    // All blocks together stay within the read's budget, also when checked
    // in pieces that cut their tags.
    const std::string three = "<a base64:x=\"4.AAAAAA\"><b base64:y=\"4.AAAAAA\" base64:z=\"4.AAAAAA\"/></a>";
    // The three blocks state 4 bytes each, two of them in the same tag. Their sum of 12 just fits,
    // and a limit of 11 must refuse the document although no single block exceeds it.
    klom::XmlReadLimits budget;
    budget.maxBinaryBytes = 12;
    EXPECT_TRUE (klom::isReadableXml (three.data(), three.size(), budget));
    budget.maxBinaryBytes = 11;
    EXPECT_FALSE (klom::isReadableXml (three.data(), three.size(), budget));
    budget.maxBinaryBytes = 12;
    vq_networking::XmlGuard guard (budget);

    // One guard sees the document grow by a byte at a time. The call takes the text from its
    // beginning each time, not just the new piece, and false says that more may follow. With the
    // limit at exactly 12, a block counted twice because its tag was cut would break the budget
    // and fail here.
    for (size_t cut = 1; cut < three.size(); ++cut)
        ASSERT_EQ (guard.check (three.data(), cut, false), vq_networking::XmlGuard::Verdict::needMore) << cut;

    // True marks the end of the text; until then even a document that looks complete gets
    // needMore.
    EXPECT_EQ (guard.check (three.data(), three.size(), true), vq_networking::XmlGuard::Verdict::readable);
}

TEST (GuardedXml, AcceptsADocumentTypeOnlyWhenAskedAndWithoutASubset)
{
    // The permission covers a bare document type before the root, with or without public and
    // system names. A subset in brackets could define entities, so it stays refused, as do a
    // second document type, one inside or after the root, and the lower case spelling.
    klom::XmlReadLimits limits;
    limits.allowDocumentType = true;
    const auto allowed = [&] (const std::string& bytes)
    { return klom::isReadableXml (bytes.data(), bytes.size(), limits); };

    EXPECT_TRUE (allowed ("<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//A//DTD P 1.0//EN\" "
                          "\"http://example.invalid/P.dtd\">\n<plist/>"));
    EXPECT_TRUE (allowed ("<!-- c --><!DOCTYPE a><!-- d --><a/>"));
    EXPECT_FALSE (allowed ("<!DOCTYPE a [<!ENTITY x \"<b/>\">]><a>&x;</a>"));
    EXPECT_FALSE (allowed ("<!DOCTYPE a <b>><a/>"));
    EXPECT_FALSE (allowed ("<!DOCTYPE a><!DOCTYPE a><a/>"));
    EXPECT_FALSE (allowed ("<a><!DOCTYPE a></a>"));
    EXPECT_FALSE (allowed ("<a/><!DOCTYPE a>"));
    EXPECT_FALSE (allowed ("<!doctype a><a/>"));
    // With the default limits the same simple document type is refused.
    EXPECT_FALSE (readable ("<!DOCTYPE a><a/>"));
}

TEST (GuardedXml, RefusesAStreamSoonAfterItBreaksItsBudget)
{
    // Sixteen million elements, forty thousand levels, a gigabyte of junk:
    // each is refused after reading a small part, never the whole.
    struct Case
    {
        const char* what;
        std::string prefix, unit;
        juce::int64 count;
        std::string suffix;
    };

    // A case describes a document as prefix, count times unit, and suffix, so that a gigabyte need
    // not be built as a string.
    const Case cases[] = {
        {"16 million elements", "<a>", "<b/>", 16000000, "</a>"},
        {"40,000 levels", "", "<a>", 40000, ""},
        {"a gigabyte that is not UTF-8", "<a>", "\xff", 1000000000, "</a>"},
        {"a processing instruction inside", "<a><?p?>", "x", 64000000, "</a>"},
    };

    for (const auto& c : cases)
    {
        vq_test::RepeatingStream stream (c.prefix, c.unit, c.count, c.suffix);
        EXPECT_EQ (klom::parseGuardedXml (stream), nullptr) << c.what;
        // The element budget of 200,000 is used up after about 800,000 bytes of "<b/>", well
        // within the 4 MiB allowed here. Reading the first document whole would take 64 million
        // bytes.
        EXPECT_LT (stream.bytesRead, 4 * 1024 * 1024) << c.what;
    }

    // Checked in pieces, a document reads as checked whole.
    vq_test::RepeatingStream fine ("<a>", "<b c=\"1\">&amp;<![CDATA[]]><!-- -->\xc3\xa9</b>", 4000, "</a>");
    const auto xml = klom::parseGuardedXml (fine);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), 4000);
}

TEST (GuardedXml, ReadsTreesAndFiles)
{
    // The line break after the declaration and the nested element make this a small model of a
    // saved state.
    const std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<KLOM bpm=\"120\"><PAD x=\"1\"/></KLOM>";
    const auto tree = klom::readGuardedXmlTree (text.data(), text.size());
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), "KLOM");
    EXPECT_EQ (tree["bpm"].toString(), "120");
    EXPECT_EQ (tree.getChild (0)["x"].toString(), "1");

    const auto file = juce::File::createTempFile (".xml");
    file.replaceWithText (text);
    EXPECT_TRUE (klom::readGuardedXmlFile (file).isEquivalentTo (tree));
    klom::XmlReadLimits tight;
    // The limit is set to half and then to double the text's length, so the first call must refuse
    // on size alone and the second must succeed with the same file.
    tight.maxBytes = text.size() / 2;
    EXPECT_EQ (klom::parseGuardedXmlFile (file, tight), nullptr) << "a file past the byte limit is not read";
    tight.maxBytes = text.size() * 2;
    EXPECT_NE (klom::parseGuardedXmlFile (file, tight), nullptr);

    // Large documents are read as a stream, small ones at once: the same trees.
    juce::String large ("<KLOM>");

    for (int i = 0; i < 30000; ++i)
        large << "<PAD x=\"" << i << "\"/>";

    file.replaceWithText (large + "</KLOM>");
    // Makes sure that the document really counts as large. Its 30,000 elements stay far below the
    // element limit, so the size is the one thing tested.
    ASSERT_GT (file.getSize(), 256 * 1024);
    const auto many = klom::readGuardedXmlFile (file);
    EXPECT_EQ (many.getNumChildren(), 30000);
    // The last child shows that the end of the document arrived whole and in order.
    EXPECT_EQ (many.getChild (29999)["x"].toString(), "29999");

    // Three ways to fail give the same invalid tree: refused content, a file that no longer
    // exists, and a directory in place of a file.
    file.replaceWithText ("<a><?p?>x</a>");
    EXPECT_FALSE (klom::readGuardedXmlFile (file).isValid());
    file.deleteFile();
    EXPECT_FALSE (klom::readGuardedXmlFile (file).isValid());
    EXPECT_FALSE (klom::readGuardedXmlFile (juce::File::getSpecialLocation (juce::File::tempDirectory)).isValid());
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
    // Fragments that open, close or cut short a construct, including incomplete UTF-8 sequences,
    // so that damage often hits the places where guard and parser could part ways.
    const std::initializer_list<std::string> pieces{"<",    ">",         "/>",
                                                    "</",   "<?p?>",     "<!--",
                                                    "-->",  "<![CDATA[", "]]>",
                                                    "&",    ";",         "&#",
                                                    "\"",   "'",         "=",
                                                    "<a>",  "</a>",      "<!DOCTYPE a>",
                                                    "\xc3", "\xe2\x82",  "\xf0\x9f\xa5\x81",
                                                    "?>",   " ",         "<!-->",
                                                    "<?>",  "\"<",       "&#x"};

    // A fixed seed makes each run produce the same 20,000 documents, so a failure can be repeated.
    juce::Random random (32);
    int accepted = 0;

    for (int round = 0; round < 20000; ++round)
    {
        const auto text = vq_test::damaged (seed, random, pieces);

        // Checked in pieces cut anywhere, the verdict is the same as whole.
        vq_networking::XmlGuard guard;
        auto piecewise = vq_networking::XmlGuard::Verdict::needMore;

        // The prefix grows by 1 to 40 bytes a round and the loop ends early once the guard has
        // made up its mind. For an empty text the loop does not run at all.
        for (size_t cut = 0; cut < text.size() && piecewise == vq_networking::XmlGuard::Verdict::needMore;)
        {
            cut += 1 + (size_t)random.nextInt (40);
            piecewise = guard.check (text.data(), std::min (cut, text.size()), false);
        }

        // This final call is made even after an early refusal, so a guard that has refused must
        // not accept the same document afterwards.
        piecewise = guard.check (text.data(), text.size(), true);
        EXPECT_EQ (piecewise == vq_networking::XmlGuard::Verdict::readable, readable (text)) << text;

        if (auto xml = klom::parseGuardedXml (text.data(), text.size()))
        {
            ++accepted;
            const auto tree = juce::ValueTree::fromXml (*xml);
            EXPECT_TRUE (tree.isValid());
            // A block cannot hold more bytes than the text that spelt it, so a larger sum would
            // mean that a stated size was believed without its data.
            EXPECT_LE (binaryBytesIn (tree), text.size()) << text;
        }
    }

    // Without this count the test would also pass if the guard refused everything.
    EXPECT_GT (accepted, 100);
}

TEST (GuardedXml, DamagedBinaryPropertiesAreRefusedOrReadWithinTheirText)
{
    // Embedded samples damaged at random: sizes changed, signs and points put
    // in, references spelling them, data cut. Whatever the guard lets through
    // reads (bad_alloc or gigabytes fail the test) into blocks no larger than
    // the text they came from.
    const std::string seed = "<KLOM><EMBEDDED_SAMPLES><SAMPLE key=\"a\" base64:data=\"6.AAAAAAAA\"/>"
                             "<SAMPLE key=\"b\" base64:data=\"12.ABCDEFGHIJKLMNOP\" base64:x=\"0.\"/>"
                             "</EMBEDDED_SAMPLES></KLOM>";
    // Pieces that turn a size negative, huge or ambiguous, end the value early, or start a second
    // binary attribute. In the seed the sizes fit their data exactly, 8 characters for 6 bytes and
    // 16 for 12, so raising one of these sizes already asks for more than is there.
    const std::initializer_list<std::string> pieces{
        "-",      "9", ".", "0", "2000000000", "4294967296",   "&#45;", "&#46;",
        "&#x2e;", " ", "A", "+", "\"",         " base64:b=\"", "=\""};

    juce::Random random (64);
    int accepted = 0;

    for (int round = 0; round < 20000; ++round)
    {
        const auto text = vq_test::damaged (seed, random, pieces);

        // The guard works inside this call. A null result is a valid outcome for damaged text and
        // is simply skipped.
        if (auto xml = klom::parseGuardedXml (text.data(), text.size()))
        {
            ++accepted;
            // The conversion is where blocks get allocated, so an accepted but false size would
            // show here as an exception or as too many bytes.
            const auto tree = juce::ValueTree::fromXml (*xml);
            EXPECT_TRUE (tree.isValid());
            EXPECT_LE (binaryBytesIn (tree), text.size()) << text;
        }
    }

    // Damage to this short seed leaves more documents readable than in the test above, so the
    // minimum that keeps the loop meaningful is set higher.
    EXPECT_GT (accepted, 1000);
}
