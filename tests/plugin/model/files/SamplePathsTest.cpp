/*
 * Checks where the data folders lie and how stored sample values turn into files and back. Tests
 * that use the process-wide folders call roots() first, which points the environment at temporary
 * folders before anything looks them up. The others pass library folders in as arguments, so they
 * compare paths that need not exist. The last test writes real archives and text files into a
 * folder of its own.
 */
#include "plugin/model/files/SamplePaths.h"
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/DataFolders.h"

#include <gtest/gtest.h>

#include "ScopedEnvironment.h"

namespace
{
using vq_test::ScopedEnvironment;

/** One pair of temporary roots for the whole process: resolveSamplePath fixes
    its folders at its first call, so every test of this process sees these. */
struct ProcessRoots
{
    // Comes first because the two folders below are built from its path. It only picks an unused
    // name; nothing exists there until a folder is made under it.
    juce::TemporaryFile base{"klom-roots"};
    juce::File userHome = base.getFile().getChildFile ("home");
    juce::File sharedData = base.getFile().getChildFile ("shared");

    ProcessRoots()
    {
        // Both variables have to be set before the first folder lookup, or the real data folders
        // would be used for the rest of the process. The temporary shared folder is listed ahead
        // of /usr/share.
        setenv ("XDG_DATA_HOME", userHome.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_DATA_DIRS", (sharedData.getFullPathName() + ":/usr/share").toRawUTF8(), 1);
    }

    // TemporaryFile removes a single file, and by now its path is a folder with content, so the
    // tree is deleted here.
    ~ProcessRoots() { base.getFile().deleteRecursively(); }

    juce::File userRoot() const { return userHome.getChildFile ("VANTORQUELL/KLOM"); }
    juce::File sharedRoot() const { return sharedData.getChildFile ("VANTORQUELL/KLOM"); }
};

// Built at the first call and kept until the process ends. A test that uses the process-wide
// folders must call this before its first lookup, whichever test happens to run first.
const ProcessRoots& roots()
{
    static ProcessRoots r;
    return r;
}

// The form of an embedded sample's key: 32 lower-case hex digits, a slash and a plain file name.
const juce::String key = "0123456789abcdef0123456789abcdef/kick.flac";
} // namespace

TEST (DataFolders, RootsAndSubFoldersLieUnderTheMakerFolder)
{
    const auto& r = roots();
    EXPECT_EQ (klom::userDataFolder(), r.userRoot());
    // Nothing in this test made the folder, so the lookup is expected to create it.
    EXPECT_TRUE (r.userRoot().isDirectory());
    EXPECT_EQ (klom::sharedDataFolder(), r.sharedRoot());

    EXPECT_EQ (klom::userPresetsFolder(), r.userRoot().getChildFile ("User Presets"));
    EXPECT_TRUE (klom::userPresetsFolder().isDirectory());
    EXPECT_EQ (klom::factorySamplesFolder(), r.sharedRoot().getChildFile ("Factory Samples"));
    EXPECT_TRUE (klom::factorySamplesFolder().isDirectory());
    EXPECT_EQ (klom::factoryPresetsFolder(), r.sharedRoot().getChildFile ("Factory Presets"));

    // Whoever writes into these creates them.
    EXPECT_EQ (klom::importedSamplesFolder(), r.userRoot().getChildFile ("Imported Samples"));
    // Holds only while no other test in this process creates the folder. The resolving tests build
    // paths inside it but write nothing there.
    EXPECT_FALSE (klom::importedSamplesFolder().exists());
    EXPECT_EQ (klom::sessionSamplesFolder(), r.userRoot().getChildFile ("Session Samples"));
    EXPECT_FALSE (klom::sessionSamplesFolder().exists());
}

TEST (DataFolders, AFileNamedLikeAFolderIsNotReplaced)
{
    const auto& r = roots();
    const auto plain = r.userRoot().getChildFile ("User Instruments");
    // Lets the test write its file even when it runs alone and no lookup has made the root yet.
    r.userRoot().createDirectory();
    ASSERT_TRUE (plain.replaceWithText ("not a folder"));

    EXPECT_EQ (klom::userInstrumentsFolder(), plain);
    EXPECT_TRUE (plain.existsAsFile());
    EXPECT_EQ (plain.loadFileAsString(), "not a folder");
    // With the plain file gone, the next lookup has to create the folder, so the earlier outcome
    // must not be remembered. This also leaves the root usable for other tests.
    plain.deleteFile();

    EXPECT_TRUE (klom::userInstrumentsFolder().isDirectory());
}

TEST (SamplePaths, ResolvesStoredValues)
{
    // Needed before the first resolveSamplePath call, which fixes its folders for the process.
    const auto& r = roots();
    const juce::File base ("/base/presets");
    const auto imported = r.userRoot().getChildFile ("Imported Samples");
    const auto factory = r.sharedRoot().getChildFile ("Factory Samples");
    const auto session = r.userRoot().getChildFile ("Session Samples");
    // Taken from the system rather than from roots(): a leading ~ means the user's home, which the
    // changed data variables don't move.
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    struct Case
    {
        juce::String value;
        juce::File withBase;
        juce::File withoutBase;
    };

    // Tokens, absolute paths and ~ give the same file with or without a base; a relative value
    // needs the base and gives an empty File without it. A token counts only in its exact case and
    // with something after the slash, so "user_lib/kick.wav" and "USER_LIB/" are treated as
    // relative paths. Dot segments are folded: ./Samples/../tom.wav ends as tom.wav directly in
    // the base.
    const Case cases[] = {
        {"", {}, {}},
        {"USER_LIB/Drums/kick.wav", imported.getChildFile ("Drums/kick.wav"), imported.getChildFile ("Drums/kick.wav")},
        {"FACTORY_LIB/Kits/snare.flac", factory.getChildFile ("Kits/snare.flac"),
         factory.getChildFile ("Kits/snare.flac")},
        {"EMBEDDED/" + key, session.getChildFile (key), session.getChildFile (key)},
        {"/Volumes/Audio/hat.aif", juce::File ("/Volumes/Audio/hat.aif"), juce::File ("/Volumes/Audio/hat.aif")},
        {"~/Music/clap.wav", home.getChildFile ("Music/clap.wav"), home.getChildFile ("Music/clap.wav")},
        {"Samples/tom.wav", base.getChildFile ("Samples/tom.wav"), {}},
        {"user_lib/kick.wav", base.getChildFile ("user_lib/kick.wav"), {}},
        {"USER_LIB/", base.getChildFile ("USER_LIB"), {}},
        {"./Samples/../tom.wav", base.getChildFile ("tom.wav"), {}},
        // Keys that could leave the session folder name no file.
        {"EMBEDDED/0123456789abcdef0123456789abcdef/../../x.flac", {}, {}},
        {"EMBEDDED/../../../etc/passwd", {}, {}},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (klom::resolveSamplePath (c.value, base), c.withBase) << c.value;
        EXPECT_EQ (klom::resolveSamplePath (c.value, {}), c.withoutBase) << c.value;
    }
}

TEST (SamplePaths, EmbeddedValuesNeedASessionFolder)
{
    // Each call leaves out the folder its own token stands for but supplies another one, so
    // falling back to the wrong folder would show up as a non-empty File.
    EXPECT_EQ (klom::resolveSamplePathIn ("EMBEDDED/" + key, {}, juce::File ("/u"), juce::File ("/f"), {}),
               juce::File());
    EXPECT_EQ (klom::resolveSamplePathIn ("USER_LIB/a.wav", {}, {}, juce::File ("/f"), {}), juce::File());
}

TEST (SamplePaths, StripsOnlyAnExactToken)
{
    // An empty result stands for no match as well as for a token with nothing behind it, so a
    // caller can't tell the two apart. The slash is part of the match: USER_LIBa.wav is not inside
    // the library.
    EXPECT_EQ (klom::stripPathToken ("USER_LIB/a/b.wav", "USER_LIB"), "a/b.wav");
    EXPECT_EQ (klom::stripPathToken ("user_lib/a.wav", "USER_LIB"), "");
    EXPECT_EQ (klom::stripPathToken ("USER_LIBa.wav", "USER_LIB"), "");
    EXPECT_EQ (klom::stripPathToken ("USER_LIB/", "USER_LIB"), "");
}

TEST (SamplePaths, TokenizesFilesInsideTheLibraries)
{
    const juce::File user ("/data/Imported Samples");
    const juce::File factory ("/shared/Factory Samples");

    struct Case
    {
        juce::File file;
        juce::String expected;
    };

    // Only files below a library folder get a token. The library folder itself keeps its full
    // path, since a token with nothing after it would not resolve back, and an empty File gives an
    // empty string.
    const Case cases[] = {
        {user.getChildFile ("Drums/kick.wav"), "USER_LIB/Drums/kick.wav"},
        {factory.getChildFile ("kick.wav"), "FACTORY_LIB/kick.wav"},
        // On this platform file names are case-sensitive: another case is another folder.
        {juce::File ("/data/imported samples/kick.wav"), "/data/imported samples/kick.wav"},
        {juce::File ("/data/Session Samples/x/kick.flac"), "/data/Session Samples/x/kick.flac"},
        {juce::File ("/elsewhere/kick.wav"), "/elsewhere/kick.wav"},
        {user, "/data/Imported Samples"},
        {{}, ""},
    };

    for (const auto& c : cases)
        EXPECT_EQ (klom::tokenizeSamplePath (c.file, user, factory), c.expected) << c.file.getFullPathName();

    // Empty library folders must not count as parents of every path.
    EXPECT_EQ (klom::tokenizeSamplePath (juce::File ("/x/kick.wav"), {}, {}), "/x/kick.wav");
}

TEST (SamplePaths, TokenRoundTrip)
{
    const juce::File user ("/data/Imported Samples");
    const juce::File factory ("/shared/Factory Samples");

    // Both directions must be given the same folders. USER_LIB/kick.wav becomes /data/Imported
    // Samples/kick.wav, and the prefix is then swapped back for the token.
    for (const juce::String value :
         {"USER_LIB/kick.wav", "USER_LIB/Drums/Deep/kick 1.wav", "FACTORY_LIB/Kits/snare.flac"})
    {
        const auto file = klom::resolveSamplePathIn (value, {}, user, factory, {});
        EXPECT_EQ (klom::tokenizeSamplePath (file, user, factory), value);
    }
}

TEST (SamplePaths, TokenizeLibrarySamplesRewritesOnlyLibraryFiles)
{
    const juce::File user ("/data/Imported Samples");
    const juce::File factory ("/shared/Factory Samples");
    // Lies inside the user library on purpose, so that a relative path can lead to a library file:
    // ../b.wav resolves to /data/Imported Samples/b.wav and becomes USER_LIB/b.wav.
    const juce::File base ("/data/Imported Samples/Presets");

    auto sound = [] (const juce::Identifier& type, const juce::String& path) {
        return juce::ValueTree (type, {{klom::SoundIDs::samplePath, path}});
    };

    juce::ValueTree kit (klom::SoundIDs::KIT);
    kit.appendChild (sound (klom::SoundIDs::SOUND, "/data/Imported Samples/a.wav"), nullptr);
    kit.appendChild (sound (klom::IDs::KIT_SAMPLE, "../b.wav"), nullptr);
    kit.appendChild (sound (klom::SoundIDs::SOUND, "/shared/Factory Samples/k/c.wav"), nullptr);
    kit.appendChild (sound (klom::SoundIDs::SOUND, "/elsewhere/d.wav"), nullptr);
    kit.appendChild (sound (klom::SoundIDs::SOUND, "EMBEDDED/" + key), nullptr);
    // Climbs three levels to /outside.wav, which is in neither library, so the stored relative
    // text must stay as it is and not turn into the absolute path.
    kit.appendChild (sound (klom::SoundIDs::SOUND, "../../../outside.wav"), nullptr);
    // The path would qualify, but the node's type is neither SOUND nor KIT_SAMPLE, so it is left
    // alone.
    kit.appendChild (sound (juce::Identifier ("OTHER"), "/data/Imported Samples/e.wav"), nullptr);

    klom::instrument_save::tokenizeLibrarySamples (kit, base, user, factory);

    // In the order the children were appended, because the loop matches them by index.
    const juce::StringArray expected{
        "USER_LIB/a.wav",  "USER_LIB/b.wav",       "FACTORY_LIB/k/c.wav",         "/elsewhere/d.wav",
        "EMBEDDED/" + key, "../../../outside.wav", "/data/Imported Samples/e.wav"};

    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (kit.getChild (i)[klom::SoundIDs::samplePath].toString(), expected[i]) << i;

    // A second pass must change nothing. If a token were taken for a relative path, USER_LIB/a.wav
    // would resolve below the base, which is itself in the library, and come out as
    // USER_LIB/Presets/USER_LIB/a.wav.
    const auto once = kit.createCopy();
    klom::instrument_save::tokenizeLibrarySamples (kit, base, user, factory);
    EXPECT_TRUE (kit.isEquivalentTo (once));
}

TEST (SamplePaths, SafeSampleFileNames)
{
    const juce::String digits = "0123456789abcdef0123456789abcdef";

    struct Case
    {
        juce::String key;
        bool safe;
    };

    // A key needs exactly 32 lower-case hex digits, one slash and a file name of 1 to 128
    // characters. The table steps just past each limit: 31 and 33 digits, capitals, a missing
    // slash, an empty name and 129 characters. Dot names, further separators, a colon and # are
    // refused too.
    const Case cases[] = {
        {digits + "/kick.flac", true},
        {digits.dropLastCharacters (1) + "/kick.flac", false},
        {digits + "0/kick.flac", false},
        {"0123456789ABCDEF0123456789abcdef/kick.flac", false},
        {digits + "/..", false},
        {digits + "/.", false},
        {digits + "/", false},
        {digits + "/a:b.flac", false},
        {digits + "/a\\b.flac", false},
        {digits + "/a/b.flac", false},
        {digits + "/a#b.flac", false},
        {digits + "/" + juce::String::repeatedString ("a", 129), false},
        {digits + "/" + juce::String::repeatedString ("a", 128), true},
        {digits + "kick.flac", false},
    };

    for (const auto& c : cases)
        EXPECT_EQ (klom::isSafeSampleFileName (c.key), c.safe) << c.key;
}

TEST (SamplePaths, ReadTextFileOpensPresetArchives)
{
    juce::TemporaryFile folderHolder;
    const auto folder = folderHolder.getFile();
    folder.createDirectory();

    auto writeArchive = [&] (const juce::String& name, const juce::String& entryName, const juce::MemoryBlock& content)
    {
        juce::ZipFile::Builder builder;
        // The builder takes ownership of the stream, which keeps its own copy of the content. 9 is
        // the strongest compression.
        builder.addEntry (new juce::MemoryInputStream (content, true), 9, entryName, juce::Time::getCurrentTime());
        const auto file = folder.getChildFile (name);
        // A local of the lambda, so it is flushed and closed before the caller opens the returned
        // file.
        juce::FileOutputStream out (file);
        builder.writeToStream (out, nullptr);
        return file;
    };

    const juce::String xml = "<KLOM presetVersion=\"2\"/>";
    EXPECT_EQ (klom::readTextFile (writeArchive ("a.klompreset", "preset.xml",
                                                 juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8()))),
               xml);
    // The archive is valid but has no entry called preset.xml. The next case differs only in its
    // capital P, so the entry name is matched by exact case.
    EXPECT_EQ (klom::readTextFile (writeArchive ("b.klompreset", "other.xml",
                                                 juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8()))),
               "");
    EXPECT_EQ (klom::readTextFile (writeArchive ("c.klompreset", "Preset.xml",
                                                 juce::MemoryBlock (xml.toRawUTF8(), xml.getNumBytesAsUTF8()))),
               "");

    // A small archive whose entry inflates past the cap reads as missing.
    juce::MemoryBlock huge ((size_t)klom::maxArchivedPresetSize + 1, true);
    // One byte over the cap is the smallest size that has to be refused, and a block of zeros
    // packs into a small file, so the size on disk gives no warning.
    EXPECT_EQ (klom::readTextFile (writeArchive ("d.klompreset", "preset.xml", huge)), "");

    // Three bytes are fewer than a ZIP signature's four, so looking for an archive must not lose
    // the text of a very short file.
    const auto tiny = folder.getChildFile ("tiny.xml");
    tiny.replaceWithText ("abc");
    EXPECT_EQ (klom::readTextFile (tiny), "abc");

    const auto plain = folder.getChildFile ("plain.xml");
    plain.replaceWithText (xml);
    EXPECT_EQ (klom::readTextFile (plain), xml);

    // A missing file gives the same empty string as a refused archive.
    EXPECT_EQ (klom::readTextFile (folder.getChildFile ("missing.xml")), "");
    folder.deleteRecursively();
}
