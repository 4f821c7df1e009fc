/*
 * Tests the path from an instrument file on disk to a listing entry. Parsing takes a tree apart
 * into version, origin, anchor, name and a detached group; reading adds the guarded XML load and
 * removes links to other instruments; scanning a folder reads the matching files and remembers the
 * results in a cache the caller owns. The tests write real files into a temporary folder, and the
 * scan test builds up one folder step by step, so its later counts depend on the files written
 * earlier.
 */
#include "plugin/model/placement/InstrumentFile.h"

#include "plugin/model/IDs.h"
#include "plugin/model/files/GuardedXml.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestSupport.h"

namespace
{
namespace IF = klom::instrument_file;

// Text that is not well-formed XML gives an invalid tree rather than an error.
juce::ValueTree treeOf (const juce::String& xml) { return juce::ValueTree::fromXml (xml); }

// A failed ASSERT leaves just this helper; the calling test is marked as failed but carries on.
void write (const juce::File& file, const juce::String& text) { ASSERT_TRUE (file.replaceWithText (text)); }

// Name and type go into the XML unescaped, so they must not contain quotes, angle brackets or
// ampersands.
juce::String instrumentXml (const juce::String& name, const juce::String& type, int pads = 1)
{
    juce::String padsXml;

    for (int i = 0; i < pads; ++i)
        padsXml << "<PAD x=\"0.1\" y=\"0\" width=\"0.1\" height=\"0.1\"/>";

    return "<KLOM_INSTRUMENT version=\"1\"><LAYOUT origin=\"center\" anchor=\"0.4 0.6\"/><GROUP>" + padsXml +
           "<PIPELINE><SOUND_SOURCE id=\"inst_4\" name=\"" + name + "\" type=\"" + type +
           "\" color=\"ff0000\"/></PIPELINE></GROUP></KLOM_INSTRUMENT>";
}
} // namespace

TEST (InstrumentFile, ParseTable)
{
    struct Case
    {
        const char* label;
        const char* xml;
        bool ok;
        int version;
        const char* origin;
        bool hasAnchor;
        float ax, ay;
        const char* name;
    };

    // A missing origin reads as center, while an empty one stays empty. The anchor is split at
    // blanks, so "0.4,0.6" is a single piece and gives no anchor, but "left 1" has two and reads
    // as 0 and 1. When parsing fails, the other fields keep their defaults, even if the file
    // states a version or an anchor.
    const Case cases[] = {
        {"no version", "<KLOM_INSTRUMENT><GROUP/></KLOM_INSTRUMENT>", true, 0, "center", false, 0, 0, ""},
        {"layout without group", "<KLOM_INSTRUMENT version=\"1\"><LAYOUT anchor=\"0.1 0.2\"/></KLOM_INSTRUMENT>", false,
         0, "center", false, 0, 0, ""},
        {"other root", "<KIT><GROUP/></KIT>", false, 0, "center", false, 0, 0, ""},
        {"group without sound source",
         "<KLOM_INSTRUMENT version=\"2\"><GROUP><PAD/></GROUP><LAYOUT anchor=\"0.4 0.6\"/></KLOM_INSTRUMENT>", true, 2,
         "center", true, 0.4f, 0.6f, ""},
        {"comma", "<KLOM_INSTRUMENT><LAYOUT anchor=\"0.4,0.6\"/><GROUP/></KLOM_INSTRUMENT>", true, 0, "center", false,
         0, 0, ""},
        {"extra blanks", "<KLOM_INSTRUMENT><LAYOUT anchor=\"  0.4   0.6  \"/><GROUP/></KLOM_INSTRUMENT>", true, 0,
         "center", true, 0.4f, 0.6f, ""},
        {"a word", "<KLOM_INSTRUMENT><LAYOUT anchor=\"left 1\"/><GROUP/></KLOM_INSTRUMENT>", true, 0, "center", true,
         0.0f, 1.0f, ""},
        {"empty origin", "<KLOM_INSTRUMENT><LAYOUT origin=\"\"/><GROUP/></KLOM_INSTRUMENT>", true, 0, "", false, 0, 0,
         ""},
        {"version not a number",
         "<KLOM_INSTRUMENT version=\"x\"><GROUP><PIPELINE><SOUND_SOURCE name=\"Kick\"/>"
         "</PIPELINE></GROUP></KLOM_INSTRUMENT>",
         true, 0, "center", false, 0, 0, "Kick"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto tree = treeOf (c.xml);
        // A ValueTree is a handle to shared data, so parsing could alter the caller's tree. The
        // text taken here is compared again after the call.
        const auto before = tree.toXmlString();
        const auto contents = IF::parse (tree);
        EXPECT_EQ (contents.ok, c.ok);
        EXPECT_EQ (contents.group.isValid(), c.ok);
        EXPECT_EQ (contents.version, c.version);
        EXPECT_EQ (contents.origin, c.origin);
        EXPECT_EQ (contents.hasAnchor, c.hasAnchor);
        EXPECT_FLOAT_EQ (contents.anchor.x, c.ax);
        EXPECT_FLOAT_EQ (contents.anchor.y, c.ay);
        EXPECT_EQ (contents.name, c.name);
        EXPECT_EQ (tree.toXmlString(), before);

        if (contents.ok)
        {
            // The group has no parent although the source tree is unchanged, so it is a copy that
            // can be appended to another tree.
            EXPECT_FALSE (contents.group.getParent().isValid());
        }
    }
}

TEST (InstrumentFile, AFileWhoseBinaryPropertyStatesMoreThanItHoldsReadsAsNoInstrument)
{
    // The framework's tree reader allocates the stated size at once: a
    // negative one throws out of the host, a large one costs gigabytes.
    vq_test::TemporaryFolder temp;

    // A negative size, one that fits an int but is huge, and one beyond 32 bits, each with a few
    // characters of data behind it.
    for (const auto* size : {"-4", "2000000000", "99999999999"})
    {
        const auto file = temp.folder.getChildFile ("Hostile.instrument.xml");
        write (file, "<KLOM_INSTRUMENT><GROUP><PIPELINE><SOUND_SOURCE name=\"Kick\" base64:b=\"" + juce::String (size) +
                         ".AAAA\"/></PIPELINE></GROUP></KLOM_INSTRUMENT>");
        EXPECT_FALSE (IF::read (file).ok) << size;

        // A fresh cache for each size, so the scan can't answer from the record of the previous
        // round.
        IF::FileCache cache;
        EXPECT_TRUE (IF::scanFolder (temp.folder, cache).empty()) << size;
    }
}

TEST (InstrumentFile, ReadStripsLinksAndScanUsesTheCache)
{
    vq_test::TemporaryFolder temp;
    const auto folder = temp.folder;
    // Holds each kind of link that reading removes: choke sends, an output bus and the cut
    // properties.
    const auto linked = folder.getChildFile ("Linked.instrument.xml");
    write (linked, "<KLOM_INSTRUMENT><GROUP><PAD><TOUCH><ACTION><SEND message=\"choke\" destination=\"inst_2\"/>"
                   "</ACTION><ACTION><SEND message=\"choke\"/><SEND message=\"note\"/></ACTION></TOUCH></PAD>"
                   "<PIPELINE><SOUND_SOURCE id=\"inst_1\" outputBus=\"3\" cuts=\"inst_2\" cutBlock=\"1\"/>"
                   "</PIPELINE></GROUP></KLOM_INSTRUMENT>");

    const auto contents = IF::read (linked);
    ASSERT_TRUE (contents.ok);
    const auto source = contents.group.getChildWithName ("PIPELINE").getChild (0);
    EXPECT_FALSE (source.hasProperty ("outputBus"));
    EXPECT_FALSE (source.hasProperty ("cuts"));
    EXPECT_FALSE (source.hasProperty ("cutBlock"));
    const auto touch = contents.group.getChild (0).getChild (0);
    // The first action held nothing but a choke send and disappears as a whole; the second loses
    // its choke send and keeps the note.
    ASSERT_EQ (touch.getNumChildren(), 1);
    ASSERT_EQ (touch.getChild (0).getNumChildren(), 1);
    EXPECT_EQ (touch.getChild (0).getChild (0)["message"].toString(), "note");

    EXPECT_FALSE (IF::read (folder.getChildFile ("missing.instrument.xml")).ok);
    write (folder.getChildFile ("Broken.instrument.xml"), "<KLOM_INSTRUMENT><GROUP>");
    write (folder.getChildFile ("b.instrument.xml"), instrumentXml ("Snare", "snare", 3));
    write (folder.getChildFile ("A.instrument.xml"), instrumentXml ("Kick", "kick", 2));
    // Lacks the .instrument.xml ending, and the file in the subfolder lies one level too deep, so
    // neither may be listed.
    write (folder.getChildFile ("note.xml"), instrumentXml ("Other", "perc"));
    folder.getChildFile ("Sub").createDirectory();
    write (folder.getChildFile ("Sub/c.instrument.xml"), instrumentXml ("Deep", "perc"));

    IF::FileCache cache;
    auto entries = IF::scanFolder (folder, cache);
    // Kick, Snare and the linked instrument. The order fits the file names without regard to case:
    // A, b, Linked; by plain character codes Linked would come before b.
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[0].name, "Kick");
    EXPECT_EQ (entries[0].padCount, 2);
    EXPECT_EQ (entries[0].colour, "ff0000");
    EXPECT_EQ (entries[1].name, "Snare");
    EXPECT_EQ (entries[1].type, "snare");
    EXPECT_EQ (entries[1].file, folder.getChildFile ("b.instrument.xml").getFullPathName());
    // One more than the listing: the broken file has a record too, while note.xml and the
    // subfolder leave none.
    EXPECT_EQ (cache.size(), 4u);

    // A cached record is not read again while time and size stay.
    auto& record = cache[folder.getChildFile ("A.instrument.xml").getFullPathName()];
    // Changing the record in memory but not the file shows where the next scan gets its answer.
    record.entry.name = "Cached";
    EXPECT_EQ (IF::scanFolder (folder, cache)[0].name, "Cached");

    // A file that stops parsing leaves the listing and comes back when repaired.
    write (folder.getChildFile ("b.instrument.xml"), "<KLOM_INSTRUMENT><LAYOUT/></KLOM_INSTRUMENT>");
    // The new text also differs in length, so the change is noticed even if the file's time is too
    // coarse to show it.
    entries = IF::scanFolder (folder, cache);
    ASSERT_EQ (entries.size(), 2u);
    write (folder.getChildFile ("b.instrument.xml"), instrumentXml ("Snare 2", "snare"));
    entries = IF::scanFolder (folder, cache);
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[1].name, "Snare 2");

    // A missing folder and an empty path both give an empty listing, not an error.
    EXPECT_TRUE (IF::scanFolder (folder.getChildFile ("none"), cache).empty());
    EXPECT_TRUE (IF::scanFolder (juce::File(), cache).empty());

    // Regular files only, links followed, names matched with their case: a
    // pipe would block the reading, a folder holds no instrument.
    const auto link = folder.getChildFile ("link.instrument.xml");
    // Opening a pipe that nobody writes to waits without end, so the file type has to be checked
    // before opening. The call is POSIX and returns 0 on success.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.instrument.xml").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (folder.getChildFile ("dir.instrument.xml").createDirectory());
    ASSERT_TRUE (folder.getChildFile ("b.instrument.xml").createSymbolicLink (link, false));
    write (folder.getChildFile ("shout.INSTRUMENT.XML"), instrumentXml ("Shout", "kick"));
    const auto before = entries.size();
    entries = IF::scanFolder (folder, cache);
    // Of the four new names just the link counts; the pipe, the folder and the name in capitals
    // are passed over.
    ASSERT_EQ (entries.size(), before + 1);
    // The entry carries the path of the link, not of its target, although the content comes from
    // the target.
    const auto throughLink = std::find_if (
        entries.begin(), entries.end(), [&link] (const auto& entry) { return entry.file == link.getFullPathName(); });
    ASSERT_NE (throughLink, entries.end());
    EXPECT_EQ (throughLink->name, "Snare 2");
    // The guarded reader refuses the pipe by itself, so a direct call returns null and does not
    // hang either.
    EXPECT_EQ (klom::parseGuardedXmlFile (folder.getChildFile ("pipe.instrument.xml")), nullptr);
}
