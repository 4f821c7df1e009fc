// The kit row's menu for an instrument of 200 kits tagged with 300 distinct
// tags, with a 500-line "kitTags.txt": reading the file, merging and sorting
// the tags, and filling the menu with its sections, kits and submenus. Beside
// it, the same work done plainly: juce::File::readLines, the tags merged and
// sortNatural'd, a juce::PopupMenu filled with the same items. Goal: at most
// 1.5 times the plain work.
// Makes a plug-in instance (which opens its sockets): run it through
// scripts/private-net under a virtual display.

#include "EditorInstance.h"

#include "plugin/editor/instrument_card/KitRow.h"
#include "plugin/model/IDs.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/kit/KitTags.h"
#include "vq_touchfield/IDs.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <unordered_set>

namespace
{
namespace K = klom::IDs;
namespace S = klom::SoundIDs;

constexpr int kitCount = 200;
constexpr int tagCount = 300;
constexpr int fileLines = 500;

// Already in upper case, so the upper-casing in the plain benchmark leaves these names unchanged.
juce::String tagName (int i) { return "TAG" + juce::String (i); }

// Prepares what both benchmarks read: the instrument with its stored kits, the row showing it and
// the tags file. The constructor attaches the instrument to the session and the destructor takes
// it out again, because the processor is shared and is not owned here.
struct KitMenuSetup
{
    KitMenuSetup()
    {
        auto& processor = vq_bench::editorInstance();
        row = std::make_unique<KitRow> (processor);

        instrument = juce::ValueTree (vq_touchfield::IDs::SOUND_SOURCE, {{K::id, "bench"}});
        juce::ValueTree kit (S::KIT);

        for (int s = 1; s <= 8; ++s)
            kit.appendChild (
                juce::ValueTree (S::SOUND, {{S::soundId, s}, {S::samplePath, "/b/" + juce::String (s) + ".wav"}}),
                nullptr);

        instrument.appendChild (kit, nullptr);

        // Three tags a kit, 300 in all; every tenth kit untagged.
        for (int i = 0; i < kitCount; ++i)
        {
            auto preset = KitRow::storeKitPreset (instrument, "kit " + juce::String (i), nullptr);

            // The tag numbers wrap at 300, so kits i and i + 100 share their tags: kits 7 and 107
            // both get TAG21, TAG22 and TAG23.
            if (i % 10 != 0)
                preset.setProperty (K::tag,
                                    tagName ((i * 3) % tagCount) + ", " + tagName ((i * 3 + 1) % tagCount) + ", " +
                                        tagName ((i * 3 + 2) % tagCount),
                                    nullptr);
        }

        // The name must be that of a stored kit. The plain benchmark ticks the same kit by its
        // index, i == 7, so the two have to change together.
        instrument.getChildWithName (K::KITS).setProperty (K::current, "kit 7", nullptr);
        processor.getSessionMap().appendChild (instrument, nullptr);
        row->setInstrument (instrument);

        juce::String text;

        for (int i = 0; i < fileLines; ++i)
            text << "file tag " << i << "\r\n";

        // The null line ending makes JUCE write the text as it is, which keeps the "\r\n" put in
        // above.
        klom::kit_tags::tagsFile().replaceWithText (text, false, false, nullptr);
    }

    ~KitMenuSetup() { instrument.getParent().removeChild (instrument, nullptr); }

    std::unique_ptr<KitRow> row;
    juce::ValueTree instrument;
};

// A global pointer rather than a function-local static, so that main can destroy the setup while
// JUCE is still running.
std::unique_ptr<KitMenuSetup> made;

// Creates the setup on first use. It makes a component and a plug-in instance, so the first call
// must come from a benchmark body, after main has initialised JUCE.
KitMenuSetup& setup()
{
    if (made == nullptr)
        made = std::make_unique<KitMenuSetup>();

    return *made;
}

void BM_kitMenu (benchmark::State& state)
{
    auto& row = *setup().row;

    for (auto _ : state)
    {
        // Both lists are declared inside the loop so that each pass hands over empty ones.
        juce::Array<juce::ValueTree> kits;
        juce::StringArray known;
        auto menu = row.buildMenu (kits, known);
        benchmark::DoNotOptimize (menu.getNumItems());
    }
}
BENCHMARK (BM_kitMenu)->Unit (benchmark::kMicrosecond);

/** The plain work: the file's lines, the tags merged without repeats and sorted, the same items. */
void BM_kitMenuPlain (benchmark::State& state)
{
    // The setup has to exist before the loop reads the file, because its constructor writes it.
    const auto& instrument = setup().instrument;
    const auto file = klom::kit_tags::tagsFile();

    for (auto _ : state)
    {
        juce::StringArray lines;
        file.readLines (lines);

        juce::StringArray known;
        std::unordered_set<juce::String> keys;
        // Compares tags without regard to case and keeps the spelling that came first; empty tags
        // are dropped. File lines are added first, then the built-in tags, then those of the kits.
        const auto addTag = [&] (const juce::String& tag)
        {
            if (tag.isNotEmpty() && keys.insert (tag.toLowerCase()).second)
                known.add (tag);
        };

        for (const auto& line : lines)
            addTag (line.trim().toUpperCase());

        for (const auto& tag : klom::kit_tags::builtInTags())
            addTag (tag);

        juce::StringArray sections;
        std::unordered_set<juce::String> sectionKeys;
        std::map<juce::String, std::vector<int>> byTag;
        const auto kitsNode = instrument.getChildWithName (K::KITS);

        // Splits each kit's tag text at the commas. "TAG21, TAG22, TAG23" leaves spaces in front
        // of the later pieces, hence the trim. Kit 7 is entered under all three tags, and
        // byTag["TAG21"] ends up as {7, 107}. A kit without tags gets no section.
        for (int i = 0; i < kitsNode.getNumChildren(); ++i)
            for (const auto& piece : juce::StringArray::fromTokens (kitsNode.getChild (i)[K::tag].toString(), ",", {}))
                if (const auto tag = piece.trim().toUpperCase(); tag.isNotEmpty())
                {
                    addTag (tag);
                    byTag[tag].push_back (i);

                    if (sectionKeys.insert (tag).second)
                        sections.add (tag);
                }

        // Natural order compares digits as numbers, which puts TAG2 ahead of TAG10. Sorting waits
        // until all sources are merged.
        known.sortNatural();
        sections.sortNatural();

        juce::PopupMenu menu;

        for (const auto& section : sections)
        {
            menu.addSectionHeader (section);

            // Ids start at 1 because a PopupMenu reserves 0 for "nothing chosen". A kit with three
            // tags appears three times with the same id: kit 7 has id 8 in each of its sections.
            for (const auto i : byTag[section])
                menu.addItem (i + 1, kitsNode.getChild (i)[K::name].toString() + "   (8 samples)", true, i == 7);
        }

        menu.addSeparator();
        menu.addItem (1000, "Rename \"kit 7\"");
        juce::PopupMenu tags, deletions;

        // The id ranges must not meet: kits take 1 to 200, deletions 2000 to 2199 and tags start
        // at 3000, which leaves room for 1000 tags before "New tag..." at 4000.
        for (int i = 0; i < known.size(); ++i)
            tags.addItem (3000 + i, known[i]);

        tags.addSeparator();
        tags.addItem (4000, "New tag...");
        tags.addItem (4001, "No tag");
        menu.addSubMenu ("Tags \"kit 7\"", tags);

        for (int i = 0; i < kitsNode.getNumChildren(); ++i)
            deletions.addItem (2000 + i, kitsNode.getChild (i)[K::name].toString());

        menu.addSubMenu ("Delete", deletions);
        benchmark::DoNotOptimize (menu.getNumItems());
    }
}
BENCHMARK (BM_kitMenuPlain)->Unit (benchmark::kMicrosecond);
} // namespace

// The port is set before any instance can open its sockets, and the last argument 0 keeps a value
// already present in the environment. The benchmarks run on this thread, which is declared the
// message thread.
int main (int argc, char** argv)
{
    ::setenv ("VQ_NETWORKING_BROADCAST_PORT", "27731", 0);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Must happen before juceInitialiser leaves scope: the row is a component and needs JUCE alive
    // while it is destroyed.
    made.reset();
    return 0;
}
