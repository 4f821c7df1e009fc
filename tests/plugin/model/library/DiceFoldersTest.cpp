/*
 * Pins down which folders the dice takes samples from and which files queue up for typing. The
 * folder tests hand a `RollSource` in and compare the one that comes back. A listed folder is on
 * unless it is also in `foldersOff`, and an unlisted one follows its nearest listed ancestor. The
 * queue test feeds paths to `SampleTypes` and reads back what is waiting.
 */
#include "plugin/model/library/DiceFolders.h"
#include "plugin/model/library/SampleTypes.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

/* The dice's folder choice read from and written into a roll source, and the
   queue of files waiting for a type reading. */

namespace dice_folders_test
{
using klom::RollSource;

// A folder that is switched off has to be in both lists: `folders` says that it is listed, `off`
// that it is not picked.
RollSource sourceOf (int mode, juce::StringArray folders, juce::StringArray off)
{
    RollSource source;
    source.mode = mode;
    source.folders = std::move (folders);
    source.foldersOff = std::move (off);
    return source;
}

TEST (DiceFolders, PickingAndUnpickingFollowTheNearestListedAncestor)
{
    struct Case
    {
        const char* what;
        RollSource before;
        const char* folder;
        bool picked;
        juce::StringArray folders;
        juce::StringArray off;
        int mode;
    };

    // A pick is written down when it changes the outcome. /s/A/B under a picked /s/A needs no
    // entry; under an /s/A that is off it is added, and the mode goes from 0 to 1. Un-picking it
    // there changes nothing, even with /s on, since /s/A is nearer. When no picked folder remains,
    // the mode falls back to 0.
    const Case cases[] = {
        {"a fresh folder", sourceOf (0, {}, {}), "/s/A", true, {"/s/A"}, {}, 1},
        {"a subfolder of a picked folder changes nothing", sourceOf (1, {"/s/A"}, {}), "/s/A/B", true, {"/s/A"}, {}, 1},
        {"un-picking it lists it off", sourceOf (1, {"/s/A"}, {}), "/s/A/B", false, {"/s/A", "/s/A/B"}, {"/s/A/B"}, 1},
        {"the only folder un-picked: saved kits", sourceOf (1, {"/s/A"}, {}), "/s/A", false, {}, {}, 0},
        {"picking a parent drops listed folders below",
         sourceOf (1, {"/s/A/B", "/s/A/C"}, {"/s/A/C"}),
         "/s/A",
         true,
         {"/s/A"},
         {},
         1},
        {"the same folder in another case", sourceOf (1, {"/s/a"}, {}), "/s/A", false, {}, {}, 0},
        {"below an ancestor that is off",
         sourceOf (0, {"/s/A"}, {"/s/A"}),
         "/s/A/B",
         true,
         {"/s/A", "/s/A/B"},
         {"/s/A"},
         1},
        {"the longest ancestor decides",
         sourceOf (1, {"/s", "/s/A"}, {"/s/A"}),
         "/s/A/B",
         false,
         {"/s", "/s/A"},
         {"/s/A"},
         1},
    };

    for (const auto& c : cases)
    {
        const auto after = klom::withFolderPicked (c.before, juce::File (c.folder), c.picked);
        EXPECT_EQ (after.folders, c.folders) << c.what;
        EXPECT_EQ (after.foldersOff, c.off) << c.what;
        EXPECT_EQ (after.mode, c.mode) << c.what;
        // A field outside the folder choice has to come through the edit unchanged.
        EXPECT_EQ (after.instruments, c.before.instruments) << c.what;
    }
}

TEST (DiceFolders, StatesAndToggles)
{
    struct Case
    {
        RollSource source;
        const char* folder;
        int state;
    };

    // 0 is off, 1 partly and 2 wholly picked. Partly covers a picked folder with a subfolder
    // switched off, and also an unlisted parent such as /s when just /s/A/B is picked. The last
    // row shows that case is ignored.
    const Case cases[] = {
        {sourceOf (0, {}, {}), "/s/A", 0},
        {sourceOf (1, {"/s/A"}, {}), "/s/A", 2},
        {sourceOf (1, {"/s/A"}, {}), "/s/A/B/C", 2},
        {sourceOf (1, {"/s/A", "/s/A/B"}, {"/s/A/B"}), "/s/A", 1},
        {sourceOf (1, {"/s/A", "/s/A/B"}, {"/s/A/B"}), "/s/A/B", 0},
        {sourceOf (1, {"/s/A/B"}, {}), "/s/A", 1},
        {sourceOf (1, {"/s/A/B"}, {}), "/s", 1},
        {sourceOf (1, {"/S/A"}, {}), "/s/a", 2},
    };

    for (const auto& c : cases)
        EXPECT_EQ (klom::diceFolderState (c.source, c.folder), c.state) << c.folder;

    // A partly picked folder is picked whole (its listed subfolder replaced), then un-picked.
    auto source = sourceOf (1, {"/s/A", "/s/A/B"}, {"/s/A/B"});
    // Toggling state 1 leads to 2, not to 0; the second toggle then leads from 2 to 0. The result
    // comes back as a new source and has to be assigned.
    source = klom::toggleDiceFolder (source, "/s/A");
    EXPECT_EQ (source.folders, juce::StringArray ({"/s/A"}));
    EXPECT_TRUE (source.foldersOff.isEmpty());
    source = klom::toggleDiceFolder (source, "/s/A");
    EXPECT_TRUE (source.folders.isEmpty());
    EXPECT_EQ (source.mode, RollSource::savedKits);
}

TEST (SampleTypesQueue, OnlyUntypedFilesWaitOnceEachAndTheOldestGoFirst)
{
    vq_test::TemporaryFolder temp;
    klom::SampleTypes types (temp.folder);
    const auto folder = temp.folder.getChildFile ("plain");

    // No file is created here, so "Kick 808.wav" gets its type without being read and does not
    // wait. Of the four requests one path remains: the repeat is merged and the relative path
    // refused.
    types.requestType (folder.getChildFile ("Kick 808.wav").getFullPathName());
    types.requestType (folder.getChildFile ("take one.wav").getFullPathName());
    types.requestType (folder.getChildFile ("take one.wav").getFullPathName());
    types.requestType ("relative.wav");
    EXPECT_EQ (types.pendingTypeRequests(), juce::StringArray (folder.getChildFile ("take one.wav").getFullPathName()));

    // Together with "take one.wav" this makes six more than fit. The six oldest fall out, "take
    // one" and "take 0" to "take 4", so "take 5" is now first.
    for (int i = 0; i < klom::SampleTypes::maxPending + 5; ++i)
        types.requestType (folder.getChildFile ("take " + juce::String (i) + ".wav").getFullPathName());

    const auto waiting = types.pendingTypeRequests();
    ASSERT_EQ (waiting.size(), klom::SampleTypes::maxPending);
    EXPECT_EQ (waiting[0], folder.getChildFile ("take 5.wav").getFullPathName());

    // A dropped path may be asked for again.
    types.requestType (folder.getChildFile ("take one.wav").getFullPathName());
    // The queue was full already, so its size stays at the limit.
    EXPECT_EQ (types.pendingTypeRequests().size(), klom::SampleTypes::maxPending);

    types.clearPending();
    EXPECT_TRUE (types.pendingTypeRequests().isEmpty());
}
} // namespace dice_folders_test
