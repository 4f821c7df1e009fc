/*
 * Lists the instrument files of the user and factory folders and turns one of them into a new
 * instrument of the session. The listing is an immutable vector kept under instrumentLibraryLock
 * and rebuilt when its folders' stamps, its age or an export make it stale. addInstrumentFromFile
 * checks the free capacity, then scales, numbers and places a detached copy of the file's group
 * before the session gets it. Stacking follows the insertion, because it finds the instrument by
 * its id in the session, and the saved mark comes last.
 */
#include "plugin/processor/PluginProcessor.h"

#include "platform/ApplicationData.h"
#include "plugin/model/FixedNames.h"
#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/placement/InstrumentPlacement.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"

#include <cmath>
#include <set>

namespace
{
namespace TF = vq_touchfield::IDs;
namespace IF = klom::instrument_file;

// The age limit catches changes that leave a folder's own stamp alone, such as a file edited in
// place. A listing made at 10000 ms still serves at 14999 ms and is rebuilt at 15000 ms.
constexpr double listingLifetimeMs = 5000.0;

/** "User Instruments" and "Factory Instruments" where the data folders put
    them, worked out without the checks that create missing folders: a listing
    that is still fresh needs only their stamps, and a folder that went away
    stamps as 0, so the next listing (which creates it again) follows at once. */
std::pair<juce::File, juce::File> listedFolderPaths()
{
    return {platform::getUserMakerFolder().getChildFile (klom::productName).getChildFile ("User Instruments"),
            platform::getSharedMakerFolder().getChildFile (klom::productName).getChildFile ("Factory Instruments")};
}
// Both the existing pads and the candidate box are widened by this on each side, so a spot that
// fits lies at least 0.028 from other pads in x or in y.
constexpr float spotGap = 0.014f;

/** A file's name up to its first ".": "Tom.Low.instrument.xml" is "Tom". */
juce::String baseNameOf (const juce::File& file)
{
    const auto name = file.getFileName();
    const int dot = name.indexOfChar ('.');
    return dot < 0 ? name : name.substring (0, dot);
}

bool liesInsideIgnoringCase (const juce::File& file, const juce::File& folder)
{
    auto folderPath = folder.getFullPathName();

    // Without the closing separator, a file in "Kits2" would count as lying inside "Kits".
    if (!folderPath.endsWithChar (juce::File::getSeparatorChar()))
        folderPath << juce::File::getSeparatorChar();

    return file.getFullPathName().startsWithIgnoreCase (folderPath);
}

/** Positive-area overlap; touching edges do not count. */
bool overlaps (const juce::Rectangle<float>& a, const juce::Rectangle<float>& b)
{
    // A rectangle of zero width lying inside another would otherwise pass the four comparisons
    // below.
    if (a.getWidth() <= 0.0f || a.getHeight() <= 0.0f || b.getWidth() <= 0.0f || b.getHeight() <= 0.0f)
        return false;

    return a.getX() < b.getRight() && b.getX() < a.getRight() && a.getY() < b.getBottom() && b.getY() < a.getBottom();
}

juce::Rectangle<float> unionOfPads (const juce::ValueTree& group)
{
    return klom::instrument_placement::padBox (group).value_or (
        juce::Rectangle<float> (-0.075f, -0.075f, 0.15f, 0.15f));
}

/** The offsets of one ring around the origin, nearest first, upper spots
    before lower ones, then right before left. */
std::vector<std::pair<int, int>> ringOffsets (int ring)
{
    // Keeps just the rim of the square, so rings do not repeat each other's spots: ring 1 has 8
    // offsets, ring 2 has 16.
    std::vector<std::pair<int, int>> offsets;

    for (int dy = -ring; dy <= ring; ++dy)
        for (int dx = -ring; dx <= ring; ++dx)
            if (std::max (std::abs (dx), std::abs (dy)) == ring)
                offsets.emplace_back (dx, dy);

    // Ring 1 comes out as (0,-1), (1,0), (-1,0), (0,1), then the corners (1,-1), (-1,-1), (1,1),
    // (-1,1). The three keys tell every two offsets apart, so the result does not depend on how
    // std::sort treats ties.
    std::sort (offsets.begin(), offsets.end(),
               [] (const auto& a, const auto& b)
               {
                   const int da = a.first * a.first + a.second * a.second;
                   const int db = b.first * b.first + b.second * b.second;

                   if (da != db)
                       return da < db;

                   if (a.second != b.second)
                       return a.second < b.second;

                   return a.first > b.first;
               });

    return offsets;
}

// Tries the wanted position first, then grid spots around it, ring by ring. When none is free the
// wanted position is returned, so the new pads may then overlap others. The group must not be in
// the plugin node yet, or its own pads would count as occupied.
IF::Vec2 freeSpot (const juce::ValueTree& plugin, const juce::ValueTree& group, IF::Vec2 position)
{
    std::vector<juce::Rectangle<float>> occupied;

    for (const auto& child : plugin)
    {
        if (child.hasType (TF::PAD))
            occupied.push_back (klom::instrument_placement::padBounds (child).expanded (spotGap));
        else if (child.hasType (TF::GROUP))
            for (const auto& pad : child)
                if (pad.hasType (TF::PAD))
                    occupied.push_back (klom::instrument_placement::padBounds (pad).expanded (spotGap));
    }

    const auto box = unionOfPads (group);

    if (occupied.empty() || box.getWidth() + 2.0f * spotGap <= 0.0f || box.getHeight() + 2.0f * spotGap <= 0.0f)
        return position;

    const auto fits = [&] (IF::Vec2 p)
    {
        // With the 0.15 square and p.x = 0.5, the candidate starts at 0.5 - 0.075 - 0.014 = 0.411
        // and is 0.178 wide.
        const juce::Rectangle<float> candidate (p.x + box.getX() - spotGap, p.y + box.getY() - spotGap,
                                                box.getWidth() + 2.0f * spotGap, box.getHeight() + 2.0f * spotGap);
        return std::none_of (occupied.begin(), occupied.end(),
                             [&] (const juce::Rectangle<float>& rect) { return overlaps (candidate, rect); });
    };

    if (fits (position))
        return position;

    // The extra 0.03 is a little more than the two gaps of 0.014, so one step clears a box of the
    // same size at the wanted position.
    const IF::Vec2 step{box.getWidth() + 0.03f, box.getHeight() + 0.03f};

    // The limit ends the search on a crowded surface after 16640 grid spots.
    for (int ring = 1; ring <= 64; ++ring)
        for (const auto& [dx, dy] : ringOffsets (ring))
            if (const IF::Vec2 p{position.x + (float)dx * step.x, position.y + (float)dy * step.y}; fits (p))
                return p;

    return position;
}
} // namespace

// Returns a copy of the whole list; a caller that only reads can share the snapshot instead.
std::vector<IF::Entry> PluginProcessor::instrumentLibrary() { return *instrumentLibrarySnapshot(); }

// A rebuild swaps in a new vector and leaves the old one untouched, so a caller can go on reading
// its snapshot without the lock.
std::shared_ptr<const std::vector<IF::Entry>> PluginProcessor::instrumentLibrarySnapshot()
{
    const std::lock_guard lock (instrumentLibraryLock);

    const auto [userPath, factoryPath] = listedFolderPaths();
    const auto now = juce::Time::getMillisecondCounterHiRes();

    // The flag is cleared by an export, the stamps show files added or removed, and the age covers
    // the rest.
    if (instrumentLibraryCacheValid && IF::fileStamp (userPath).first == userInstrumentsTimeMs &&
        IF::fileStamp (factoryPath).first == factoryInstrumentsTimeMs &&
        now - instrumentLibraryListedMs < listingLifetimeMs)
        return instrumentLibraryCache;

    const auto userFolder = klom::userInstrumentsFolder();
    const auto factoryFolder = klom::factoryInstrumentsFolder();

    // Should the paths above ever name other folders, their stamps prove
    // nothing: then every call lists again (a stamp is never negative).
    const bool stampsTell = userFolder == userPath && factoryFolder == factoryPath;
    // The stamps are taken before the scan: a file that arrives during it gives the folder a newer
    // stamp than the one kept, and the next call lists again.
    const auto userTime = stampsTell ? IF::fileStamp (userFolder).first : -1;
    const auto factoryTime = stampsTell ? IF::fileStamp (factoryFolder).first : -1;

    auto result = IF::scanFolder (userFolder, instrumentFileCache);
    std::set<juce::String> userNames;

    for (const auto& entry : result)
        userNames.insert (entry.name);

    // A user instrument hides the factory one of the same name. With "Kick" in both folders and
    // "Snare" only in the factory folder, the list is the user's "Kick", then "Snare".
    for (auto& entry : IF::scanFolder (factoryFolder, instrumentFileCache))
        if (userNames.count (entry.name) == 0)
            result.push_back (std::move (entry));

    instrumentLibraryCache = std::make_shared<const std::vector<IF::Entry>> (std::move (result));
    instrumentLibraryCacheValid = true;
    userInstrumentsTimeMs = userTime;
    factoryInstrumentsTimeMs = factoryTime;
    instrumentLibraryListedMs = now;
    return instrumentLibraryCache;
}

// Returns the id of the new instrument, or an empty string when the file cannot be read, the
// plugin node is missing or the capacity is too small. Those checks all come before the session is
// changed.
juce::String PluginProcessor::addInstrumentFromFile (const juce::File& file, IF::Vec2 position, float scaleX,
                                                     float scaleY, bool findFreeSpot)
{
    const auto contents = IF::read (file);

    if (!contents.ok)
        return {};

    auto plugin = ownPluginNode();

    if (!plugin.isValid())
        return {};

    const auto inUse = freeNotesAndControllers (plugin);
    const auto needs = instrumentNeeds (contents.group);

    // With 120 notes in use, 8 are free, so an instrument that needs 9 is refused. The max keeps
    // an overfull session at 0 free, which still admits an instrument that needs none.
    if (std::max (0, 128 - inUse.first) < needs.first || std::max (0, 119 - inUse.second) < needs.second)
    {
        if (userMessageHook)
            userMessageHook (describeMissingCapacity (baseNameOf (file), plugin, contents.group));

        return {};
    }

    auto group = contents.group.createCopy();

    // Only the part of the file name before the first dot is recorded: "Tom.Low.instrument.xml"
    // gives "factory:Tom". The prefix later makes a save go to a user file instead of the factory
    // one.
    if (liesInsideIgnoringCase (file, klom::factoryInstrumentsFolder()))
        if (auto source = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE); source.isValid())
            source.setProperty (klom::IDs::libraryOrigin, "factory:" + baseNameOf (file), nullptr);

    const float sx = scaleX;
    // A scaleY of zero or less means the same factor as scaleX.
    const float sy = scaleY > 0.0f ? scaleY : scaleX;

    // Factors within 0.0001 of 1 leave the stored numbers exactly as read.
    if (!(std::abs (sx - 1.0f) < 0.0001f && std::abs (sy - 1.0f) < 0.0001f))
    {
        for (auto pad : group)
        {
            if (!pad.hasType (TF::PAD))
                continue;

            // Positions scale along with sizes, which keeps the layout around the group's origin:
            // at factor 1.5, x 0.1 and width 0.2 become 0.15 and 0.3. This has to precede
            // freeSpot, which measures the scaled box.
            for (const auto& [property, factor] :
                 {std::pair (TF::x, sx), std::pair (TF::width, sx), std::pair (TF::y, sy), std::pair (TF::height, sy)})
                if (pad.hasProperty (property))
                    pad.setProperty (property, (float)pad[property] * factor, nullptr);
        }
    }

    auto used = klom::instrument_placement::collectUsedIds (plugin);
    klom::instrument_placement::collectPipelineIds (plugin, used.pipelineIds);

    const auto target = findFreeSpot ? freeSpot (plugin, group, position) : position;
    const auto newId = freeSoundSourceId();
    klom::instrument_placement::placeGroup (group, target, used, newId);
    klom::instrument_placement::markPlaced (group, nullptr);

    vq_touchfield::canonicalise (group, &undoManager);
    // The insertion is recorded in the undo manager, so an undo takes the group out again.
    plugin.addChild (group, vq_touchfield::canonicalInsertionIndex (plugin, group), &undoManager);

    const auto result = klom::findChildOfTypeRecursively (group, TF::SOUND_SOURCE)[TF::id].toString();
    // This call and the next precede the saved mark, so what they change in the instrument does
    // not read as drift.
    stackNewInstrument (result);
    syncInstrumentQuantizer (result);

    // Freshly read from its file, the instrument counts as unchanged against it.
    markInstrumentSaved (result);
    return result;
}
