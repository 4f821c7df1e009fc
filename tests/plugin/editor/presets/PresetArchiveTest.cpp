/*
 * Checks how a preset travels with its samples as one .klompreset archive, out through the room's
 * export and back through its import. A dialog handler parks each file request, and the test
 * answers it with a file or a cancel, so the path from button to stored file runs without a user.
 * Helpers write waves, build archives entry by entry, and read the raw ZIP directory to judge what
 * export wrote. The last test skips the room and hands randomly damaged files straight to the
 * import.
 */
#include "plugin/editor/presets/PresetArchive.h"
#include "platform/DesktopFolder.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/presets/PresetFiles.h"
#include "plugin/model/presets/PresetUiController.h"
#include "ui_toolkit/prompts/FileDialog.h"
#include "ui_toolkit/prompts/Modal.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include "DamagedText.h"
#include "PresetRoomFixture.h"
#include "ScopedEnvironment.h"
#include "TestSupport.h"

namespace
{
/** Answers the room's file dialogs in place of a user. */
struct Dialogs
{
    Dialogs()
    {
        // The handler captures this object and only parks what it gets: `last` shows what was
        // asked, and `pending` holds the callback until answer() runs it.
        klomui::setFileDialogHandler (
            [this] (const klomui::FileDialogRequest& request, klomui::FileDialogResult result)
            {
                last = request;
                pending = std::move (result);
            });
    }

    // Puts an empty handler in place, since the installed one holds a pointer to this object and
    // would outlive it.
    ~Dialogs() { klomui::setFileDialogHandler ({}); }

    // Replies to the parked request. A default File stands for a cancelled dialog and becomes an
    // empty array. A failed assertion leaves only this helper, so the test body carries on after
    // it.
    void answer (const juce::File& file)
    {
        ASSERT_TRUE (pending != nullptr);
        // Taken out and cleared before the call, so a result that opens another dialog can park a
        // new request without it being wiped afterwards.
        auto result = std::move (pending);
        pending = nullptr;
        result (file == juce::File() ? juce::Array<juce::File>() : juce::Array<juce::File> ({file}));
    }

    klomui::FileDialogRequest last;
    klomui::FileDialogResult pending;
};

/** One central directory record of a ZIP file. */
struct ZipRecord
{
    juce::String name;
    // Compression method: 0 is stored, 8 is deflate, and -1 means not read.
    int method = -1;
    // DOS time in the low 16 bits and DOS date in the high 16, two adjacent fields read as one
    // number.
    juce::uint32 dosTime = 0;
};

// Returns no records when the end record isn't found, and those read so far when an entry's
// signature doesn't match. The end record is looked for only in the last 22 bytes, which fits an
// archive without a closing comment.
std::vector<ZipRecord> readCentralDirectory (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* d = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();
    // ZIP numbers are little-endian: the bytes 0x50 0x4b read as 0x4b50.
    const auto u16 = [&] (size_t at) { return (int)(d[at] | (d[at + 1] << 8)); };
    const auto u32 = [&] (size_t at) { return (juce::uint32)u16 (at) | ((juce::uint32)u16 (at + 2) << 16); };
    std::vector<ZipRecord> records;

    // The length test comes first, since `size` is unsigned and size - 22 would wrap round on a
    // shorter file.
    if (size < 22 || u32 (size - 22) != 0x06054b50)
        return records;

    // Offset 16 of the end record says where the directory starts; offset 10, the loop bound
    // below, says how many entries it has.
    auto at = (size_t)u32 (size - 22 + 16);

    for (int i = 0; i < u16 (size - 22 + 10); ++i)
    {
        if (u32 (at) != 0x02014b50)
            break;

        ZipRecord r;
        r.method = u16 (at + 10);
        r.dosTime = u32 (at + 12);
        const auto nameLength = (size_t)u16 (at + 28);
        r.name = juce::String::fromUTF8 ((const char*)d + at + 46, (int)nameLength);
        records.push_back (r);
        // A record is 46 fixed bytes, then name, extra field and comment, whose lengths stand at
        // 28, 30 and 32. For "preset.xml" with neither extra nor comment the step is 46 + 10 = 56.
        at += 46 + nameLength + (size_t)u16 (at + 30) + (size_t)u16 (at + 32);
    }

    return records;
}

// Writes 480 mono 16-bit frames at 48 kHz, which is 10 ms of a sine scaled by `level`. Two levels
// give different bytes, which the import test uses for a name clash.
juce::File writeWave (const juce::File& file, float level)
{
    file.getParentDirectory().createDirectory();
    // A FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    juce::AudioBuffer<float> buffer (1, 480);

    for (int i = 0; i < 480; ++i)
        buffer.setSample (0, i, level * std::sin ((float)i * 0.1f));

    juce::WavAudioFormat wav;
    // The writer takes over the stream and completes the WAV header when it is destroyed at the
    // end of this function, so callers get a finished file.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, 480);
    return file;
}

juce::ValueTree sound (const juce::String& path)
{
    juce::ValueTree s ("SOUND");
    s.setProperty ("samplePath", path, nullptr);
    return s;
}

/** An archive built here: entries of text or bytes, in order. */
juce::File writeArchive (const juce::File& file, const std::vector<std::pair<juce::String, juce::MemoryBlock>>& entries)
{
    juce::ZipFile::Builder builder;

    // Level 0 stores the bytes uncompressed. Each stream copies its block, and the builder owns
    // the streams.
    for (const auto& [name, bytes] : entries)
        builder.addEntry (new juce::MemoryInputStream (bytes, true), 0, name, juce::Time::getCurrentTime());

    file.deleteFile();
    juce::FileOutputStream out (file);
    builder.writeToStream (out, nullptr);
    return file;
}

// The UTF-8 byte count leaves out the terminating zero, so the entry holds just the text.
juce::MemoryBlock textBlock (const juce::String& text) { return {text.toRawUTF8(), text.getNumBytesAsUTF8()}; }

// A sample key in the form the import accepts: 32 lower-case hex digits, a slash and a file name.
// The archive entry is "samples/" plus this key, and the preset refers to it as "EMBEDDED/" plus
// this key.
const juce::String keyA = "0123456789abcdef0123456789abcdef/hit.flac";

// The root type is a parameter so that a test can build well-formed XML that isn't a KLOM preset.
juce::String presetText (const juce::String& root, const juce::String& samplePath)
{
    juce::ValueTree preset (root), surface ("SURFACE");
    auto group = juce::ValueTree ("GROUP");
    group.appendChild (sound (samplePath), nullptr);
    surface.appendChild (group, nullptr);
    preset.appendChild (surface, nullptr);
    return preset.toXmlString();
}

// Searches depth first in document order. The first non-empty samplePath wins, and the result is
// empty when there is none.
juce::String firstSamplePath (const juce::ValueTree& tree)
{
    juce::String found;
    std::function<void (const juce::ValueTree&)> walk = [&] (const juce::ValueTree& node)
    {
        if (found.isEmpty() && node.hasType ("SOUND"))
            found = node["samplePath"].toString();

        for (const auto& child : node)
            walk (child);
    };
    walk (tree);
    return found;
}
} // namespace

TEST_F (PresetRoomFixture, ExportWritesThePresetAndEachUserSampleOnceIntoTheArchive)
{
    Dialogs dialogs;
    const auto wave = writeWave (roots.temp / "samples/Hit One.wav", 0.5f);
    juce::ValueTree preset (klom::IDs::KLOM), surface (klom::IDs::SURFACE), group ("GROUP");
    group.appendChild (sound (wave.getFullPathName()), nullptr);
    // The same file used twice must give one archive entry, while the factory path below must stay
    // a reference without an entry.
    group.appendChild (sound (wave.getFullPathName()), nullptr);
    group.appendChild (sound ("FACTORY_LIB/Drums/kick.wav"), nullptr);
    surface.appendChild (group, nullptr);
    preset.appendChild (surface, nullptr);
    const auto file = instance->userFolder.getChildFile ("Song.preset");
    klom::writePresetText (preset, file);
    instance->loadPresetFile (file);
    room().open();

    EXPECT_TRUE (room().exportButton.isEnabled());
    room().exportButton.triggerClick();
    // triggerClick posts the click to the message loop, so the request shows up only once messages
    // are pumped. The direct calls to chooseExport further down park theirs before they return.
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return dialogs.pending != nullptr; }));
    EXPECT_EQ (dialogs.last.title, "Export the preset with its samples");
    EXPECT_EQ (dialogs.last.initial, platform::getUserDesktopFolder().getChildFile ("Song.klompreset"));
    EXPECT_EQ (dialogs.last.patterns, "*.klompreset");
    EXPECT_EQ (dialogs.last.kind, klomui::FileDialogRequest::Kind::saveFile);

    const auto chosen = roots.temp / "out/x.zip";
    chosen.getParentDirectory().createDirectory();
    dialogs.answer (chosen);
    const auto target = roots.temp / "out/x.klompreset";
    ASSERT_TRUE (target.existsAsFile()) << "x.zip becomes x.klompreset";
    EXPECT_FALSE (chosen.exists());
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary left";

    const auto records = readCentralDirectory (target);
    ASSERT_EQ (records.size(), 2u) << "one entry for the shared sample";
    EXPECT_EQ (records[0].name, "preset.xml");
    EXPECT_EQ (records[0].method, 8);
    // That is 8 characters for "samples/", 32 for the folder and 13 for "/Hit One.flac", 53 in
    // all. The .wav ending has become .flac.
    EXPECT_TRUE (records[1].name.startsWith ("samples/") && records[1].name.endsWith ("/Hit One.flac") &&
                 records[1].name.length() == 8 + 32 + 13)
        << records[1].name;
    EXPECT_EQ (records[1].method, 0);
    EXPECT_EQ (records[0].dosTime, records[1].dosTime) << "one time stamp";

    juce::ZipFile zip (target);
    std::unique_ptr<juce::InputStream> xml (zip.createStreamForEntry (0));
    const auto text = xml->readEntireStreamAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    const auto tree = juce::ValueTree::fromXml (text);
    // Without its folder the entry name is the key the preset must use, which ties both rewritten
    // paths to the entry that is really there.
    const auto key = records[1].name.fromFirstOccurrenceOf ("samples/", false, false);
    const auto sounds = tree.getChild (0).getChild (0);
    EXPECT_EQ (sounds.getChild (0)["samplePath"].toString(), "EMBEDDED/" + key);
    EXPECT_EQ (sounds.getChild (1)["samplePath"].toString(), "EMBEDDED/" + key);
    EXPECT_EQ (sounds.getChild (2)["samplePath"].toString(), "FACTORY_LIB/Drums/kick.wav");
    EXPECT_FALSE (tree.getChildWithName ("EMBEDDED_SAMPLES").isValid());
    EXPECT_EQ (klom::readPresetFile (file).getChild (0).getChild (0).getChild (0)["samplePath"].toString(),
               wave.getFullPathName())
        << "the preset file itself is unchanged";

    // Factory samples only: the single entry "preset.xml".
    juce::ValueTree factoryOnly (klom::IDs::KLOM);
    factoryOnly.appendChild (sound ("FACTORY_LIB/Drums/kick.wav"), nullptr);
    const auto factoryFile = instance->userFolder.getChildFile ("Factory.preset");
    klom::writePresetText (factoryOnly, factoryFile);
    ASSERT_TRUE (klom::preset_archive::exportPreset (*instance, factoryFile, roots.temp / "out/f.klompreset"));
    EXPECT_EQ (readCentralDirectory (roots.temp / "out/f.klompreset").size(), 1u);

    // A target that cannot be written: the notice, nothing written.
    room().chooseExport();
    // No folder can be created under /proc, not even by root, so this write fails whatever account
    // runs the test.
    dialogs.answer (juce::File ("/proc/no/such/x.klompreset"));
    ASSERT_TRUE (editor->modal.isVisible());
    EXPECT_EQ (editor->modal.options.title, "Export failed");
    EXPECT_EQ (editor->modal.options.message, "The preset couldn't be written to /proc/no/such/x.klompreset.");
    // The notice has to be gone before the next step, which reads its visibility to show that a
    // cancel raises none.
    editor->modal.close (false);

    // Cancelled: nothing.
    room().chooseExport();
    dialogs.answer ({});
    EXPECT_FALSE (editor->modal.isVisible());
    room().close();
}

TEST_F (PresetRoomFixture, ImportUnpacksSafeSamplesStoresThePresetUnderAFreeNameAndLoadsIt)
{
    Dialogs dialogs;
    const auto imported = klom::importedSamplesFolder();
    juce::MemoryBlock hit;
    writeWave (roots.temp / "hit.wav", 0.5f).loadFileAsData (hit);
    // Of the sample entries only the first is usable. The others have a parent folder, a short
    // folder name or upper-case digits in the key, or hold no bytes. The usable one carries WAV
    // bytes under a .flac name, so the import isn't expected to decode it.
    const auto archive = writeArchive (roots.temp / "Beat.klompreset",
                                       {{"preset.xml", textBlock (presetText ("KLOM", "EMBEDDED/" + keyA))},
                                        {"samples/" + keyA, hit},
                                        {"samples/../x.wav", hit},
                                        {"samples/abc/x.wav", hit},
                                        {"samples/0123456789ABCDEF0123456789ABCDEF/up.flac", hit},
                                        {"samples/fedcba9876543210fedcba9876543210/empty.flac", {}}});

    // Starts with no file selected, so the current file checked below has to come from the import.
    instance->loadPresetFile ({});
    room().open();
    room().importButton.triggerClick();
    EXPECT_TRUE (vq_test::pumpUntil ([&] { return dialogs.pending != nullptr; }));
    EXPECT_EQ (dialogs.last.title, "Import a preset with its samples");
    EXPECT_EQ (dialogs.last.initial, platform::getUserDesktopFolder());
    EXPECT_EQ (dialogs.last.patterns, "*.klompreset");
    EXPECT_EQ (dialogs.last.kind, klomui::FileDialogRequest::Kind::openFile);
    dialogs.answer (archive);

    const auto stored = instance->userFolder.getChildFile ("Beat.preset");
    ASSERT_TRUE (stored.existsAsFile());
    EXPECT_EQ (imported.getNumberOfChildFiles (juce::File::findFiles), 1) << "unsafe and empty entries are skipped";
    EXPECT_TRUE (imported.getChildFile ("hit.flac").existsAsFile());
    EXPECT_EQ (firstSamplePath (klom::readPresetFile (stored)), "USER_LIB/hit.flac");
    EXPECT_EQ (instance->getCurrentFile(), stored);
    EXPECT_EQ (room().listSource, 1);
    EXPECT_TRUE (room().loadedWhileBrowsing);
    EXPECT_EQ (names(), juce::StringArray ({"Beat"}));

    // Again: identical bytes reuse the sample, the preset takes the next free name.
    room().chooseImport();
    dialogs.answer (archive);
    EXPECT_TRUE (instance->userFolder.getChildFile ("Beat(2).preset").existsAsFile());
    EXPECT_EQ (imported.getNumberOfChildFiles (juce::File::findFiles), 1);
    EXPECT_EQ (names(), juce::StringArray ({"Beat", "Beat(2)"}));

    // Other bytes under the same name: a numbered sample only the new preset uses.
    juce::MemoryBlock other;
    writeWave (roots.temp / "other.wav", 0.25f).loadFileAsData (other);
    // The key is the same but the bytes differ, so hit.flac can't be reused. Overwriting it would
    // change the sound of the Beat preset already stored, which the last check on `stored` rules
    // out.
    const auto changed = writeArchive (
        roots.temp / "Beat2.klompreset",
        {{"preset.xml", textBlock (presetText ("KLOM", "EMBEDDED/" + keyA))}, {"samples/" + keyA, other}});
    room().chooseImport();
    dialogs.answer (changed);
    EXPECT_EQ (imported.getNumberOfChildFiles (juce::File::findFiles), 2);
    const auto otherPath = firstSamplePath (klom::readPresetFile (instance->userFolder.getChildFile ("Beat2.preset")));
    // The exact number is left open: the new name only has to start with "hit" and differ from the
    // old one.
    EXPECT_NE (otherPath, "USER_LIB/hit.flac");
    EXPECT_TRUE (otherPath.startsWith ("USER_LIB/hit"));
    EXPECT_EQ (firstSamplePath (klom::readPresetFile (stored)), "USER_LIB/hit.flac");

    // A plain preset file is copied in and loaded.
    const auto plain = roots.temp / "Plain.preset";
    plain.replaceWithText (presetText ("KLOM", "FACTORY_LIB/a.wav"));
    room().chooseImport();
    dialogs.answer (plain);
    EXPECT_EQ (instance->getCurrentFile(), instance->userFolder.getChildFile ("Plain.preset"));
    room().close();
}

TEST_F (PresetRoomFixture, ImportFailuresSayTheFileIsNoPreset)
{
    Dialogs dialogs;
    juce::MemoryBlock hit;
    writeWave (roots.temp / "hit.wav", 0.5f).loadFileAsData (hit);
    // Has a sample but no preset.xml, and the sample must not be unpacked either.
    const auto noPreset = writeArchive (roots.temp / "none.klompreset", {{"samples/" + keyA, hit}});
    // Parses well but has the wrong root. The sample is already unpacked by the time the import
    // fails, so this is the one case below with `unpacks` set.
    const auto otherRoot = writeArchive (
        roots.temp / "other.klompreset",
        {{"preset.xml", textBlock (presetText ("SOMETHING", "EMBEDDED/" + keyA))}, {"samples/" + keyA, hit}});
    const auto text = roots.temp / "text.klompreset";
    text.replaceWithText ("no xml at all <");

    // Files someone else made, which the framework's parser would loop on
    // forever, recurse through the stack for, or read a binary property of
    // whose stated size ends the host; and text in two encodings at once.
    const auto bytesFile = [&] (const char* name, const std::string& bytes)
    {
        const auto file = roots.temp / name;
        // Written by pointer and length, so zero bytes inside the content reach the file.
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    };
    // 50,000 nested elements, all properly closed, so that depth is the only thing unusual about
    // them.
    const auto deep = juce::String::repeatedString ("<a>", 50000) + juce::String::repeatedString ("</a>", 50000);
    const auto instruction = bytesFile ("instruction.preset", "<KLOM><?p?>x</KLOM>");
    const auto deepArchive =
        writeArchive (roots.temp / "deep.klompreset", {{"preset.xml", textBlock ("<KLOM>" + deep + "</KLOM>")}});
    // In JUCE's base64 form the number before the dot is the byte count, here -4.
    const auto binary = bytesFile ("binary.preset", "<KLOM base64:b=\"-4.AAAA\"/>");
    // A UTF-8 mark of 3 bytes, a UTF-16 mark of 2 and seven two-byte characters make 19. Without
    // the length the string would end at the first zero byte.
    const auto marks = bytesFile ("marks.preset", std::string ("\xef\xbb\xbf\xff\xfe<\0K\0L\0O\0M\0/\0>\0", 19));

    struct Case
    {
        juce::File file;
        // Whether hit.flac is expected in the samples folder even though the import fails.
        bool unpacks;
    };

    room().open();

    for (const auto& c : {Case{noPreset, false}, Case{otherRoot, true}, Case{text, false}, Case{instruction, false},
                          Case{deepArchive, false}, Case{binary, false}, Case{marks, false}})
    {
        // Emptied for each case, or the hit.flac left by `otherRoot` would show up in the cases
        // after it.
        klom::importedSamplesFolder().deleteRecursively();
        room().chooseImport();
        dialogs.answer (c.file);
        ASSERT_TRUE (editor->modal.isVisible()) << c.file.getFileName();
        EXPECT_EQ (editor->modal.options.title, "Import failed");
        EXPECT_EQ (editor->modal.options.message, c.file.getFileName() + " isn't a KLOM preset.");
        // Closed so that the next case can't pass its visibility check on this notice.
        editor->modal.close (false);
        EXPECT_EQ (klom::importedSamplesFolder().getChildFile ("hit.flac").existsAsFile(), c.unpacks)
            << c.file.getFileName();
    }

    EXPECT_EQ (instance->userFolder.getNumberOfChildFiles (juce::File::findFiles, "*.preset"), 0);
    room().close();
}

TEST_F (PresetRoomFixture, ExportAndImportOpenOnTheDesktopFolderOrElseHome)
{
    Dialogs dialogs;
    // Starts out without a .config folder, so the first pass finds no desktop entry and falls back
    // to home.
    const auto home = roots.temp / "user home";
    ASSERT_TRUE (home.createDirectory());
    vq_test::ScopedEnvironment homeVariable{"HOME", home.getFullPathName().toRawUTF8()};
    vq_test::ScopedEnvironment configHome{"XDG_CONFIG_HOME", nullptr};
    vq_test::ScopedEnvironment desktopVariable{"XDG_DESKTOP_DIR", nullptr};

    juce::ValueTree preset (klom::IDs::KLOM);
    preset.appendChild (juce::ValueTree (klom::IDs::SURFACE), nullptr);
    const auto file = instance->userFolder.getChildFile ("Song.preset");
    klom::writePresetText (preset, file);
    instance->loadPresetFile (file);
    room().open();

    // Each start folder: no desktop folder, then the one user-dirs.dirs names.
    const auto desk = home.getChildFile ("Bureau");
    // The order matters: home is checked before the second pass writes user-dirs.dirs, which then
    // stays in place.
    for (const auto& expected : {home, desk})
    {
        if (expected == desk)
        {
            ASSERT_TRUE (desk.createDirectory());
            ASSERT_TRUE (home.getChildFile (".config").createDirectory());
            ASSERT_TRUE (
                home.getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n"));
        }

        room().chooseExport();
        ASSERT_NE (dialogs.pending, nullptr);
        EXPECT_EQ (dialogs.last.initial, expected.getChildFile ("Song.klompreset"));
        // Cancelling clears `pending`, so the next check can only see a new request.
        dialogs.answer ({});

        room().chooseImport();
        ASSERT_NE (dialogs.pending, nullptr);
        EXPECT_EQ (dialogs.last.initial, expected);
        dialogs.answer ({});
    }
    room().close();
}

namespace
{
/** A controller with nothing to apply: the import only needs its folder. */
struct FolderController : PresetUiController
{
    using PresetUiController::PresetUiController;

    juce::ValueTree currentPresetState() override { return {}; }
    void applyPreset (const juce::ValueTree&) override {}
};
} // namespace

TEST (PresetArchiveImport, DamagedFilesAreRefusedOrStoredAsPresetsAndNeverHang)
{
    // Chosen files damaged at random, plain and archived: each import ends,
    // and what it stores reads back as a KLOM preset (a hang or a crash fails
    // the test; the sanitizer build checks every read).
    vq_test::TemporaryFolder temp;
    const auto users = temp / "User Presets";
    users.createDirectory();
    FolderController controller (users, temp / "Factory Presets");
    juce::MemoryBlock sample (48, true);
    // A complete preset to damage. It refers to an archived sample and also carries one in a
    // base64 property, so damage can reach both kinds.
    const auto seed = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                    "<KLOM pluginVersion=\"1.0.1\"><SURFACE bpm=\"120\"><GROUP groupId=\"1\">"
                                    "<SOUND samplePath=\"EMBEDDED/") +
                      keyA + "\"/></GROUP></SURFACE><EMBEDDED_SAMPLES><SAMPLE key=\"k\" base64:data=\"" +
                      sample.toBase64Encoding() + "\"/></EMBEDDED_SAMPLES></KLOM>";
    // Markup, entities, numbers, byte-order marks and a lone UTF-8 lead byte. The zero byte is
    // built with a count, since a "\0" literal would give an empty string.
    const std::initializer_list<std::string> pieces{
        "<",      ">",           "/>",         "</",   "<?p?>",        "<!--",     "-->",
        "&",      "&#45;",       "\"",         "'",    "<a>",          "</a>",     "-",
        "9",      ".",           "2000000000", "\xc3", "\xef\xbb\xbf", "\xff\xfe", std::string (1, '\0'),
        "<KLOM>", " base64:b=\""};

    // A fixed seed gives the same draws in each run, so a failing round can be repeated.
    juce::Random random (92);
    int stored = 0;

    for (int round = 0; round < 600; ++round)
    {
        const auto text = vq_test::damaged (seed.toStdString(), random, pieces);
        // Odd rounds put the text in an archive beside an intact sample, even ones write it as a
        // plain file, 300 of each.
        const auto archived = round % 2 == 1;
        const auto file = archived ? writeArchive (temp / "chosen.klompreset",
                                                   {{"preset.xml", juce::MemoryBlock (text.data(), text.size())},
                                                    {"samples/" + keyA, sample}})
                                   : temp / "chosen.preset";

        if (!archived)
            file.replaceWithData (text.data(), text.size());

        // An empty File means the import refused the input. Either outcome is accepted, as long as
        // the call returns.
        const auto result = klom::preset_archive::importPreset (controller, file, temp / "Imported Samples");

        if (result != juce::File())
        {
            ++stored;
            EXPECT_TRUE (klom::readPresetFile (result).hasType ("KLOM")) << text;
            // Removed so that stored presets don't pile up over the rounds.
            result.deleteFile();
        }
    }

    // Guards the test itself: if nearly every input were refused, the read-back check would hardly
    // run.
    EXPECT_GT (stored, 30);
}
