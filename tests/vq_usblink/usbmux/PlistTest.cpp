/*
 * Checks the property-list codec in both directions: XML text to juce::var through
 * plist::readDocument, and juce::var to XML through valueToXml and writeDocument. Small fragments
 * go in through readValue, which adds the header and root, while readBytes passes raw bytes with a
 * length, so malformed UTF-8 reaches the reader as it stands. The refusal tests rest on one rule:
 * a document that can't be taken reads as void. The last two tests share daemonAnswer, a realistic
 * reply that must read as it is and that is then damaged at random.
 */
#include "vq_usblink/usbmux/Plist.h"

#include <gtest/gtest.h>

#include "DamagedText.h"

using namespace vq_usblink;

namespace
{
// Wraps one element in the XML header and plist root, so that a case holds just the element under
// test. More than one element, or an unclosed one, would test the document and not the element.
juce::var readValue (const juce::String& element)
{
    return plist::readDocument ("<?xml version=\"1.0\"?><plist version=\"1.0\">" + element + "</plist>");
}

// Builds an object var whose properties keep the order of the list, which the writer tests rely on
// when they compare whole strings.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    // The var takes a counted reference at once, so the raw pointer needs no delete and the object
    // lives as long as some var holds it.
    juce::var result (o);

    for (auto& [name, value] : properties)
        o->setProperty (name, value);

    return result;
}
} // namespace

// Leading and trailing space is dropped from numbers and strings, and an integer stops at its
// first non-digit: "12abc" gives 12 and an empty element gives 0. Unknown tags give void, and so
// does "Integer", because value tags must match in letter case.
TEST (PlistCodec, ReadsEachElementAsThePacketsNeedIt)
{
    struct Case
    {
        const char* name;
        const char* element;
        juce::var expected;
    };

    const Case cases[] = {
        {"integer between spaces", "<integer> 42 </integer>", juce::var ((juce::int64)42)},
        {"integer with letters after", "<integer>12abc</integer>", juce::var ((juce::int64)12)},
        {"empty integer", "<integer></integer>", juce::var ((juce::int64)0)},
        {"negative integer", "<integer>-7</integer>", juce::var ((juce::int64)-7)},
        {"integer past 32 bits", "<integer>5000000000</integer>", juce::var ((juce::int64)5000000000LL)},
        {"string trimmed", "<string>\n  iPhone 12 \t</string>", juce::var ("iPhone 12")},
        {"escaped string", "<string>a &amp; b &lt;c&gt;</string>", juce::var ("a & b <c>")},
        {"real", "<real> 2.5 </real>", juce::var (2.5)},
        {"true", "<true/>", juce::var (true)},
        {"false", "<false/>", juce::var (false)},
        {"unknown tag", "<date>2020-01-01T00:00:00Z</date>", juce::var()},
        {"tags are case-sensitive", "<Integer>3</Integer>", juce::var()},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto value = readValue (c.element);
        // The type is checked apart from the value because juce::var's == converts between types:
        // an integer 42 would equal the string "42", so a reader that returned text would pass on
        // the next line alone.
        EXPECT_TRUE (value.hasSameTypeAs (c.expected) || (value.isInt64() && c.expected.isInt64())) << value.toString();
        EXPECT_EQ (value, c.expected);
    }
}

// Base64 with spaces, a tab and both kinds of line break between the groups must decode as if it
// were written AAECAwQFBg==, which is the seven bytes 0 to 6.
TEST (PlistCodec, DataIgnoresSpacesAndLineBreaks)
{
    const auto value = readValue ("<data>\n  AAEC\r\n\tAwQF Bg==\n</data>");
    ASSERT_TRUE (value.isBinaryData());
    const auto* block = value.getBinaryData();
    ASSERT_EQ (block->getSize(), 7u);

    for (int i = 0; i < 7; ++i)
        EXPECT_EQ ((int)static_cast<const juce::uint8*> (block->getData())[i], i);
}

// A key names the values that follow until another key replaces it. For key a, then 1, then 2, the
// second value overwrites the first and a is 2. A value with no key, or with an empty one, is
// dropped and doesn't fail the document.
TEST (PlistCodec, DictKeysArePendingUntilTheNextKey)
{
    struct Case
    {
        const char* name;
        const char* element;
        const char* expectedJson;
    };

    const Case cases[] = {
        {"value before any key is skipped", "<dict><string>x</string><key>a</key><integer>1</integer></dict>",
         "{\"a\": 1}"},
        {"the key stays pending: a second value replaces the first",
         "<dict><key>a</key><integer>1</integer><integer>2</integer></dict>", "{\"a\": 2}"},
        {"key in any letter case", "<dict><KEY>a</KEY><true/><Key>b</Key><false/></dict>",
         "{\"a\": true, \"b\": false}"},
        {"an empty key skips its value", "<dict><key></key><integer>1</integer></dict>", "{}"},
        {"children in order", "<dict><key>z</key><integer>1</integer><key>y</key><string>s</string></dict>",
         "{\"z\": 1, \"y\": \"s\"}"},
        {"arrays keep their order", "<array><integer>3</integer><string>x</string><array/></array>", "[3, \"x\", []]"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // One-line JSON shows names, values and order in a single comparison, so a dictionary that
        // held the right pairs in the wrong order would fail too.
        EXPECT_EQ (juce::JSON::toString (readValue (c.element), true), juce::String (c.expectedJson));
    }
}

// Unlike string values, keys keep their outer spaces: the property is " a ", and a lookup of "a"
// would miss it.
TEST (PlistCodec, KeyTextIsNotTrimmed)
{
    const auto value = readValue ("<dict><key> a </key><integer>1</integer></dict>");
    EXPECT_TRUE (value.hasProperty (" a "));
}

TEST (PlistCodec, DocumentsThatHoldNoValueReadAsVoid)
{
    // The inputs cover no text, text that isn't XML, a wrong root, a root without a child, and a
    // dict that is never closed. All of them end in the same void, so a caller can't tell these
    // cases apart by the result.
    for (const auto* text : {"", "not xml", "<other><integer>1</integer></other>", "<plist version=\"1.0\"></plist>",
                             "<plist><dict><integer>1</integer></plist>"})
    {
        SCOPED_TRACE (text);
        EXPECT_TRUE (plist::readDocument (text).isVoid());
    }

    // The root is matched in any letter case, in contrast to the value tags inside it.
    EXPECT_EQ (plist::readDocument ("<PList><integer>9</integer></PList>"), juce::var ((juce::int64)9));
}

TEST (PlistCodec, TheDoctypeFetchesNothing)
{
    // A system identifier that points at a local file: its content must not
    // become part of the document.
    auto file = juce::File::createTempFile (".dtd");
    file.replaceWithText ("<!ENTITY secret \"leaked\">");
    const auto text = "<?xml version=\"1.0\"?><!DOCTYPE plist SYSTEM \"" + file.getFullPathName() +
                      "\"><plist><string>[&secret;]</string></plist>";
    const auto value = plist::readDocument (text);
    // Only the absence of the file's text is required. Whether the reader refuses the document or
    // leaves the entity unresolved is left open.
    EXPECT_FALSE (value.toString().contains ("leaked"));
    file.deleteFile();
}

TEST (PlistCodec, WritesObjectsInPropertyOrder)
{
    juce::Array<juce::var> items;
    items.add (1);
    items.add ("x");
    // b is put before a on purpose: a writer that sorted its keys would give a different string.
    const auto value = object ({{"b", true}, {"a", juce::var (items)}});

    const auto element = plist::valueToXml (value);
    // Without the header and line breaks the output is one fixed string that can be compared
    // exactly.
    EXPECT_EQ (element->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<dict><key>b</key><true/><key>a</key><array><integer>1</integer><string>x</string></array></dict>");
}

TEST (PlistCodec, WritesEachKindOfValue)
{
    struct Case
    {
        const char* name;
        juce::var value;
        const char* expected;
    };

    // The first byte is zero, so the block needs its explicit size; a length taken as for a C
    // string would be 0.
    const char bytes[] = {0, 1, 2, 3, 4, 5, 6};
    // Each row pairs a var type with its element. A void value has no form of its own and is
    // written as an empty string element, so its type isn't kept.
    const Case cases[] = {
        {"int", juce::var (-12), "<integer>-12</integer>"},
        {"int64", juce::var ((juce::int64)5000000000LL), "<integer>5000000000</integer>"},
        {"double", juce::var (0.1), "<real>0.1</real>"},
        {"false", juce::var (false), "<false/>"},
        {"binary", juce::var (juce::MemoryBlock (bytes, sizeof (bytes))), "<data>AAECAwQFBg==</data>"},
        {"string escaped", juce::var ("a<b & c"), "<string>a&lt;b &amp; c</string>"},
        {"void", juce::var(), "<string/>"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (plist::valueToXml (c.value)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
                   juce::String (c.expected));
    }
}

TEST (PlistCodec, WrittenDocumentsHaveTheHeaderDoctypeAndCrLf)
{
    const auto text = plist::writeDocument (object ({{"MessageType", "Listen"}, {"n", 1.25}}));

    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_TRUE (text.contains ("\r\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"));
    EXPECT_TRUE (text.contains ("<plist version=\"1.0\">"));
    // With each CR LF pair removed, an LF or CR that is still there must have stood alone. The two
    // checks together rule out both halves of a broken pair.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\n'), -1) << "every line ends with CR LF";
    EXPECT_EQ (text.replace ("\r\n", "").indexOfChar ('\r'), -1);

    // Reading the text back shows that the reader takes the writer's own header and document type.
    const auto back = plist::readDocument (text);
    EXPECT_EQ (back["MessageType"], juce::var ("Listen"));
    EXPECT_EQ ((double)back["n"], 1.25);
}

namespace
{
// Passes pointer and length, so the input isn't first turned into a juce::String and a zero byte
// wouldn't end it.
juce::var readBytes (const std::string& bytes) { return plist::readDocument (bytes.data(), bytes.size()); }

// Lines end in LF here, while the writer uses CR LF, and the serial number holds a two-byte UTF-8
// character and an escaped ampersand. The space after \xa9 also ends the hex escape, which would
// otherwise take in further hex digits.
const std::string daemonAnswer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                 "<plist version=\"1.0\">\n<dict>\n\t<key>DeviceList</key>\n\t<array>\n\t\t<dict>\n"
                                 "\t\t\t<key>DeviceID</key>\n\t\t\t<integer>7</integer>\n"
                                 "\t\t\t<key>Properties</key>\n\t\t\t<dict>\n"
                                 "\t\t\t\t<key>SerialNumber</key>\n\t\t\t\t<string>caf\xc3\xa9 &amp; co</string>\n"
                                 "\t\t\t</dict>\n\t\t</dict>\n\t</array>\n</dict>\n</plist>\n";
} // namespace

// The limit on depth counts the plist root: 32 arrays inside it make 33 levels and are refused,
// while the 31 arrays at the end make 32 and are read. Change both cases together if the limit
// moves.
TEST (PlistCodec, RefusesDaemonAnswersThatTheFrameworksParserCannotTake)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };

    const Case refused[] = {
        // The framework's reader overreads on these,
        {"a lone lead byte", "<plist><string>\xec"},
        {"an overlong form", "<plist><string>\xc0\xaf</string></plist>"},
        // loops forever on this,
        {"a processing instruction inside", "<plist><string><?p?>x</string></plist>"},
        // and recurses once per level through these.
        {"50,000 levels",
         "<plist>" + vq_test::repeated ("<array>", 50000) + vq_test::repeated ("</array>", 50000) + "</plist>"},
        {"33 levels", "<plist>" + vq_test::repeated ("<array>", 32) + vq_test::repeated ("</array>", 32) + "</plist>"},
        {"a document type with entities",
         "<!DOCTYPE plist [<!ENTITY x \"<array/>\">]><plist><string>&x;</string></plist>"},
        {"a quote where an attribute belongs", "<plist><dict \"<a><?p?>x\"/></plist>"},
        {"more elements than a property list may have",
         "<plist><array>" + vq_test::repeated ("<true/>", (int)plist::maxDocumentElements) + "</array></plist>"},
        {"more bytes than a property list may have",
         "<plist><string>" + std::string (plist::maxDocumentBytes, 'x') + "</string></plist>"},
    };

    // EXPECT, not ASSERT, lets the loop go on after a failure, so one run names each case that was
    // wrongly accepted.
    for (const auto& c : refused)
        EXPECT_TRUE (readBytes (c.bytes).isVoid()) << c.what;

    // The daemon's own form reads, document type and all.
    const auto answer = readBytes (daemonAnswer);
    const auto device = answer["DeviceList"][0];
    EXPECT_EQ (device["DeviceID"], juce::var ((juce::int64)7));
    EXPECT_EQ (device["Properties"]["SerialNumber"].toString(), juce::String::fromUTF8 ("caf\xc3\xa9 & co"));

    EXPECT_FALSE (
        readBytes ("<plist>" + vq_test::repeated ("<array>", 31) + vq_test::repeated ("</array>", 31) + "</plist>")
            .isVoid());
}

TEST (PlistCodec, DamagedDaemonAnswersAreRefusedOrReadAndNeverHang)
{
    // The daemon's answer damaged at random: cut, bytes changed, markup put
    // in. Each read ends (a hang or crash fails the test); the sanitizer
    // build checks every read.
    const std::initializer_list<std::string> pieces{"<",
                                                    ">",
                                                    "/>",
                                                    "</",
                                                    "<?p?>",
                                                    "<!--",
                                                    "-->",
                                                    "<!-->",
                                                    "<![CDATA[",
                                                    "]]>",
                                                    "&",
                                                    "&#",
                                                    "\"",
                                                    "'",
                                                    "=",
                                                    "<dict>",
                                                    "</dict>",
                                                    "<array>",
                                                    "\xc3",
                                                    "\xe2\x82",
                                                    "<!DOCTYPE a [",
                                                    "?>",
                                                    "<key>",
                                                    "<integer>-",
                                                    "99999999999999999999"};

    // The fixed seed makes the 5000 rounds the same on each run, so a failing round can be
    // repeated.
    juce::Random random (66);
    int read = 0;

    for (int round = 0; round < 5000; ++round)
    {
        const auto text = vq_test::damaged (daemonAnswer, random, pieces);

        if (!readBytes (text).isVoid())
            ++read;
    }

    // Guards the test itself: if the reader refused nearly everything, or the damage were too
    // heavy, the loop would pass without having exercised much of the parsing.
    EXPECT_GT (read, 100);
}
