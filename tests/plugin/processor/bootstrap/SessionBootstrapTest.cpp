/*
 * Exercises how a plugin instance gets the first content of its own element: onSessionBootstrap
 * picks a preset or the onboarding lesson, the lesson is installed, played through and finished,
 * and a restored host state waits for the session. Helpers write preset files, set the onboarding
 * property and search trees; the tests compare deep copies taken before a call with the live tree
 * after it. InstanceRoots is constructed before any Instance, so it is destroyed after it. Waits
 * run the message loop a bounded number of times, so a step that never comes ends in a failed
 * check, not a hang.
 */
#include "plugin/model/IDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/processor/settings/Settings.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/MapValidity.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

#include <optional>

#include "plugin/processor/InstanceRoots.h"

namespace
{
namespace TF = vq_touchfield::IDs;
using klom_test::InstanceRoots;

// The processor under test, built with the buses from makeBuses(). The using declaration makes
// pendingState accessible, so that a test can see whether a restored state still waits.
struct Instance : PluginProcessor
{
    Instance()
        : PluginProcessor (makeBuses())
    {
    }

    using vq_touchfield::SystemicProcessor::pendingState;

    // Creates the node on first use, so a test can seat elements in the room before the instance
    // has one. The nullptr keeps this out of the undo history.
    juce::ValueTree touchField() { return getSessionMap().getOrCreateChildWithName (TF::TOUCHFIELD, nullptr); }

    // Hands back what ownPluginNode() finds afterwards, not the temporary tree passed in, so
    // callers edit the node the processor regards as its own.
    juce::ValueTree addOwnElement()
    {
        addPluginToSession (juce::ValueTree (TF::PLUGIN));
        return ownPluginNode();
    }

    // An empty string stands for no current file, which lets the tests compare names without
    // looking at the optional first.
    juce::String currentPresetName() const
    {
        return getCurrentFile().has_value() ? getCurrentFile()->getFileNameWithoutExtension() : juce::String();
    }
};

/** A preset with one instrument whose sound source is named after the preset. */
void writePreset (const juce::String& name)
{
    // The name ends up in the sound source, so the loaded tree itself shows which file it came
    // from. It is pasted in unescaped: pass only names without XML special characters.
    const auto text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KLOM><SURFACE quantizeGrid=\"16\"><KLOM_INSTRUMENT>"
        "<GROUP><PAD x=\"0.1\" y=\"0.1\" width=\"0.2\" height=\"0.2\"><TOUCH pipelineId=\"0\" note=\"1\">"
        "<NOTE note=\"36\"/></TOUCH></PAD><PIPELINE pipelineId=\"1\"><SOUND_SOURCE id=\"x\" name=\"" +
        name + "\"/></PIPELINE></GROUP></KLOM_INSTRUMENT></SURFACE></KLOM>";
    // A failed ASSERT_TRUE returns from this helper only; the calling test records the failure and
    // goes on.
    ASSERT_TRUE (klom::factoryPresetsFolder().getChildFile (name + ".preset").replaceWithText (text));
}

/** What the settings say about the onboarding: nothing, false or true. */
std::shared_ptr<Settings> settingsWith (std::optional<bool> completed)
{
    auto settings = Settings::load();

    // An empty optional removes the property instead of storing false, so "never said" and "said
    // no" stay two separate inputs. The bootstrap cases expect the lesson for both.
    if (completed.has_value())
        settings->tree.setProperty (klom::IDs::onboardingCompleted, *completed, nullptr);
    else
        settings->tree.removeProperty (klom::IDs::onboardingCompleted, nullptr);

    return settings;
}

// Parses the embedded XML anew on every call, so a caller gets a tree that shares nothing with an
// instance's session.
juce::ValueTree lessonTree()
{
    return juce::ValueTree::fromXml (
        juce::String::createStringFromData (BinaryData::onboardingLesson_xml, BinaryData::onboardingLesson_xmlSize));
}

// Looks at direct children only; descendantsOfType is the one that goes deeper.
int countOfType (const juce::ValueTree& tree, const juce::Identifier& type)
{
    int count = 0;

    for (const auto& child : tree)
        count += child.hasType (type) ? 1 : 0;

    return count;
}

// Compares the shape, not the attributes: the total child count rules out leftovers beside the
// lesson's own nodes. An invalid tree has no children and so gives false, which the full-room case
// relies on.
bool holdsLesson (const juce::ValueTree& plugin)
{
    return countOfType (plugin, TF::GROUP) == 4 && countOfType (plugin, TF::TEXT_WIDGET) == 1 &&
           countOfType (plugin, TF::PROGRESS) == 1 && plugin.getNumChildren() == lessonTree().getNumChildren();
}

// Collects matches depth first in document order, without the root itself, and also searches
// inside a match. Callers depend on that order for the last cue and the list of destinations. The
// results are handles to the live nodes, not copies.
std::vector<juce::ValueTree> descendantsOfType (const juce::ValueTree& tree, const juce::Identifier& type)
{
    std::vector<juce::ValueTree> found;
    // A lambda held by auto could not name itself, hence the std::function captured by reference;
    // it is used only before this function returns.
    std::function<void (const juce::ValueTree&)> walk = [&] (const juce::ValueTree& node)
    {
        for (const auto& child : node)
        {
            if (child.hasType (type))
                found.push_back (child);

            walk (child);
        }
    };
    walk (tree);
    return found;
}
} // namespace

// Calls onSessionBootstrap() directly for a table of starting states, then checks the flags, the
// current preset and the element. Nothing here waits for a real session.
TEST (SessionBootstrap, FirstContentFollowsTheElementTheRoomTheSettingsAndTheEditorsRequest)
{
    enum class Element
    {
        missing,
        present,
        roomFull
    };

    struct Case
    {
        const char* name;
        Element element;
        std::optional<bool> completed;
        // Goes into defaultPresetPending before the bootstrap, as the request for the WELCOME
        // preset.
        bool welcomeAsked;
        juce::StringArray presetFiles;
        bool ready;
        juce::StringArray allowedPresets; // empty: no preset loaded
        bool lesson;
    };

    // In "not completed, welcome asked" both things happen: WELCOME becomes the current preset,
    // yet the element ends up holding the lesson. In "no known preset" the file OTHER exists but
    // is not picked, and the element is still created.
    const std::vector<Case> cases{
        {"own element already there", Element::present, true, true, {"WELCOME", "PLAY"}, true, {}, false},
        {"full room", Element::roomFull, true, true, {"WELCOME", "PLAY"}, false, {}, false},
        {"completed, two presets", Element::missing, true, false, {"TENNIS", "PLAY"}, true, {"TENNIS", "PLAY"}, false},
        {"completed, no known preset", Element::missing, true, false, {"OTHER"}, true, {}, false},
        {"completed, welcome asked", Element::missing, true, true, {"WELCOME", "PLAY"}, true, {"WELCOME"}, false},
        {"not completed, welcome asked", Element::missing, false, true, {"WELCOME"}, true, {"WELCOME"}, true},
        {"not completed", Element::missing, false, false, {"WELCOME", "PLAY"}, true, {}, true},
        {"no settings", Element::missing, std::nullopt, false, {"WELCOME", "PLAY"}, true, {}, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InstanceRoots roots;

        for (const auto& name : c.presetFiles)
            writePreset (name);

        // Held for the whole case, so the changed settings object outlives the instances made in
        // the loop.
        const auto settings = settingsWith (c.completed);

        // A random choice is drawn anew each time: several runs of the same case.
        for (int run = 0; run < (c.allowedPresets.size() > 1 ? 8 : 1); ++run)
        {
            Instance instance;
            instance.defaultPresetPending = c.welcomeAsked;

            // One widget is enough to make the element count as filled; its comparison with the
            // copy below then shows that the bootstrap left it alone.
            if (c.element == Element::present)
                instance.addOwnElement().appendChild (juce::ValueTree (TF::TEXT_WIDGET, {{TF::widgetId, 7}}), nullptr);

            // Sixteen elements with ids 0 to 15 fill the room. Random peer ids keep them from
            // belonging to this instance, which must then end up without an element and not
            // joined.
            if (c.element == Element::roomFull)
                for (int id = 0; id < 16; ++id)
                    instance.touchField().appendChild (
                        juce::ValueTree (TF::PLUGIN, {{TF::pluginId, id}, {TF::peerUuid, juce::Uuid().toString()}}),
                        nullptr);

            // A ValueTree is a handle to shared data, so a plain assignment would change along
            // with the element. Only createCopy() keeps the earlier content.
            const auto before = instance.ownPluginNode().createCopy();
            instance.onSessionBootstrap();

            EXPECT_EQ (instance.sessionJoined.load(), c.ready);
            EXPECT_FALSE (instance.lessonPending);
            // The request is used up only when the bootstrap had to create the element. With an
            // element already there, or no room for one, it stays pending.
            EXPECT_EQ (instance.defaultPresetPending, c.welcomeAsked && c.element != Element::missing);

            const auto loaded = instance.currentPresetName();

            if (c.allowedPresets.isEmpty())
                EXPECT_EQ (loaded, "");
            else
                EXPECT_TRUE (c.allowedPresets.contains (loaded)) << loaded;

            const auto plugin = instance.ownPluginNode();
            EXPECT_EQ (plugin.isValid(), c.element != Element::roomFull);
            EXPECT_EQ (holdsLesson (plugin), c.lesson);

            if (c.element == Element::present)
            {
                EXPECT_TRUE (plugin.isEquivalentTo (before));
            }

            // Lesson cases are left out because there the current preset can still be WELCOME
            // while the first sound source is already the lesson's.
            if (c.element == Element::missing && !c.lesson && !c.allowedPresets.isEmpty())
            {
                EXPECT_EQ (klom::findChildOfTypeRecursively (plugin, TF::SOUND_SOURCE)["name"].toString(), loaded);
            }
        }
    }
}

// Calls installOnboardingLesson() on elements in different states. A refusal must leave the tree
// as it was, and an installation must replace all of it.
TEST (SessionBootstrap, LessonGoesOnlyIntoAnEmptyElementOrAnUntouchedWelcome)
{
    enum class Element
    {
        fresh,
        untouchedWelcome,
        dirtyWelcome,
        withContent,
        none
    };

    struct Case
    {
        const char* name;
        Element element;
        bool installed;
        bool stillPending;
    };

    // Content or a changed preset settles the matter: no lesson, and nothing pending. Without an
    // element there is nothing to fill yet, so the lesson stays pending.
    const std::vector<Case> cases{
        {"fresh element", Element::fresh, true, false},
        {"untouched WELCOME", Element::untouchedWelcome, true, false},
        {"WELCOME changed since", Element::dirtyWelcome, false, false},
        {"element with content", Element::withContent, false, false},
        {"no element", Element::none, false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InstanceRoots roots;
        writePreset ("WELCOME");
        Instance instance;

        if (c.element != Element::none)
            instance.addOwnElement();

        if (c.element == Element::untouchedWelcome || c.element == Element::dirtyWelcome)
            instance.loadFactoryPreset ("WELCOME");

        // This call is all that separates the two WELCOME cases, so the refusal must come from the
        // dirty flag and not from different content.
        if (c.element == Element::dirtyWelcome)
            instance.exchangeDirty (true);

        if (c.element == Element::withContent)
            instance.ownPluginNode().appendChild (juce::ValueTree (TF::TEXT_WIDGET, {{TF::widgetId, 3}}), nullptr);

        const auto before = instance.ownPluginNode().createCopy();
        instance.installOnboardingLesson();

        const auto plugin = instance.ownPluginNode();
        EXPECT_EQ (holdsLesson (plugin), c.installed);
        EXPECT_EQ (instance.lessonPending, c.stillPending);

        if (!c.installed)
        {
            EXPECT_TRUE (plugin.isEquivalentTo (before));
            continue;
        }

        // Nothing of what was there before stays, and the map the room gets is
        // one the session loads: every pad answers its Touch note.
        EXPECT_EQ (klom::findChildOfTypeRecursively (plugin, TF::SOUND_SOURCE)["name"].toString(), "Kick");
        EXPECT_TRUE (vq_touchfield::findMapValidityProblems (instance.getSessionMap()).isEmpty())
            << vq_touchfield::findMapValidityProblems (instance.getSessionMap()).joinIntoString ("; ");

        // These are the notes the lesson's four instruments listen to; a count of one means that
        // each has its pipeline.
        for (const int note : {36, 38, 42, 39})
            EXPECT_EQ (instance.getNoteToPipeline().count (note), 1u) << note;

        // One undo step takes the whole lesson back out.
        instance.undoManager.undo();
        // The copy was taken after WELCOME was loaded, so in that case undo has to bring the
        // preset back, not an empty element.
        EXPECT_TRUE (instance.ownPluginNode().isEquivalentTo (before));
    }
}

// The plugin writes to its own tree while loading, and such writes must not look like edits by the
// user. The test therefore checks the dirty flag only after the loads have settled.
TEST (SessionBootstrap, NeitherTheLessonFillNorTheSamplerLoadsAfterItMakeThePresetDirty)
{
    InstanceRoots roots;
    // WELCOME's pad reaches no sample: the sampler load after it marks the pad silent.
    writePreset ("WELCOME");
    Instance instance;
    instance.addOwnElement();
    const auto silentPads = [&]
    {
        int count = 0;
        for (const auto& pad : descendantsOfType (instance.ownPluginNode(), TF::PAD))
            count += pad.hasProperty ("silent") ? 1 : 0;
        return count;
    };
    // Runs the message loop for 20 ms before asking, so that queued work gets its turn first;
    // pumpUntil repeats this until no update is pending.
    const auto loadsSettled = [&]
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return !instance.isUpdatePending();
    };

    instance.loadFactoryPreset ("WELCOME");
    EXPECT_EQ (instance.currentPresetName(), "WELCOME");
    ASSERT_TRUE (vq_test::pumpUntil (loadsSettled));
    // Shows that the load really wrote to the tree. Without a mark, the clean flag checked next
    // would prove nothing.
    EXPECT_GT (silentPads(), 0) << "a pad without a sample is marked";
    EXPECT_FALSE (instance.isDirty()) << "the load's own silent mark is no edit";

    instance.installOnboardingLesson();
    ASSERT_TRUE (holdsLesson (instance.ownPluginNode()));
    EXPECT_FALSE (instance.isDirty()) << "the lesson fill is no edit";
    ASSERT_TRUE (vq_test::pumpUntil (loadsSettled));
    EXPECT_FALSE (instance.isDirty()) << "nor the sampler load after it";

    // The user's own edit still counts.
    instance.ownPluginNode().getChildWithName (TF::GROUP).setProperty ("x", 0.3, nullptr);
    // The counter-check: if changes were no longer tracked at all, the clean results above would
    // pass as well, but this one would fail.
    EXPECT_TRUE (instance.isDirty());
}

// Reads the embedded lesson on its own, without an instance, and pins down what the other tests
// take for granted: the order of its cues and one note for each instrument.
TEST (SessionBootstrap, TheLessonsInstrumentsEachPlayAFactorySampleOnTheirOwnNote)
{
    const auto lesson = lessonTree();
    ASSERT_TRUE (lesson.hasType (TF::PLUGIN));
    EXPECT_EQ (lesson[TF::pluginId].toString(), "0");

    std::vector<juce::String> cues;

    // The first child of such a send carries the attribute's name and the second its new value.
    // Only sends that set "cue" count, and they are gathered in document order.
    for (const auto& send : descendantsOfType (lesson, TF::SEND))
        if (send[TF::message].toString() == "set-attribute" && send.getChild (0)[TF::value].toString() == "cue")
            cues.push_back (send.getChild (1)[TF::value].toString());

    ASSERT_FALSE (cues.empty());
    EXPECT_TRUE (lesson.getChildWithName (TF::TEXT_WIDGET)["cue"].toString().startsWith ("hint:"));

    // Written as i + 1 < size so that the last cue, which must be "complete", is left out without
    // subtracting from an unsigned size.
    for (size_t i = 0; i + 1 < cues.size(); ++i)
        EXPECT_TRUE (cues[i].startsWith ("hint:")) << cues[i];

    EXPECT_EQ (cues.back(), "complete");

    int instruments = 0;

    for (const auto& group : lesson)
    {
        if (!group.hasType (TF::GROUP))
            continue;

        ++instruments;
        const auto touch = group.getChildWithName (TF::PAD).getChildWithName (TF::TOUCH);
        // The note that sounds is the one on the NOTE child, not the TOUCH node's own note
        // property. Lowest, highest and root note must all equal it, so each sample answers a
        // single note.
        const int played = touch.getChildWithName (TF::NOTE)[TF::note];
        const auto sounds = descendantsOfType (group, TF::SOUND);
        ASSERT_EQ (sounds.size(), 1u);
        const auto& sound = sounds.front();

        EXPECT_TRUE (touch.hasProperty (TF::note));
        EXPECT_EQ ((int)sound["minNote"], played);
        EXPECT_EQ ((int)sound["maxNote"], played);
        EXPECT_EQ ((int)sound["playbackRootNote"], played);
        EXPECT_TRUE (sound[TF::samplePath].toString().startsWith ("FACTORY_LIB/Lesson Kit/"));
    }

    EXPECT_EQ (instruments, 4);
}

// Finishing strips the lesson's widgets and the sends that point to them. Extra sends are planted
// first to show that it selects by destination and does not clear every action.
TEST (SessionBootstrap, FinishingTheLessonKeepsTheInstrumentsAndIsUndoneInOneStep)
{
    InstanceRoots roots;
    Instance instance;
    instance.addOwnElement();
    instance.installOnboardingLesson();
    // This handle is kept for the whole test; finishing and undoing are expected to change this
    // same node, so it is not fetched again.
    auto plugin = instance.ownPluginNode();
    ASSERT_TRUE (holdsLesson (plugin));

    // Sends that must outlive the lesson: an instrument choke, and a send to a
    // widget that stays (a pad of an instrument) beside one to a widget that goes.
    auto kickPipeline = plugin.getChild (0).getChildWithName (TF::PIPELINE);
    ASSERT_TRUE (kickPipeline.isValid());
    juce::ValueTree choke (TF::ACTION);
    choke.appendChild (
        juce::ValueTree (TF::SEND,
                         {{TF::on, "note-on"}, {TF::destination, "sound-source:inst_2"}, {TF::message, "choke"}}),
        nullptr);
    choke.appendChild (
        juce::ValueTree (TF::SEND,
                         {{TF::on, "note-on"}, {TF::destination, "widget:10"}, {TF::message, "set-attribute"}}),
        nullptr);
    choke.appendChild (
        juce::ValueTree (TF::SEND,
                         {{TF::on, "note-on"}, {TF::destination, "widget:1"}, {TF::message, "set-attribute"}}),
        nullptr);
    // Placed behind the pipeline's first child. With nullptr as the undo manager, the planting
    // itself leaves no undo step.
    kickPipeline.addChild (choke, 1, nullptr);
    // Drops the step that installed the lesson. Only then does canUndo() being false after one
    // undo prove that finishing took exactly one step.
    instance.undoManager.clearUndoHistory();

    const auto before = plugin.createCopy();
    instance.finishOnboardingLesson();

    EXPECT_EQ (plugin.getNumChildren(), 4);
    EXPECT_EQ (countOfType (plugin, TF::GROUP), 4);

    juce::StringArray destinations;

    for (const auto& send : descendantsOfType (plugin, TF::SEND))
        destinations.add (send[TF::destination].toString());

    // Only the send to widget:10 is gone; the comparison also fixes the order of the two that
    // stay.
    EXPECT_EQ (destinations, juce::StringArray ("sound-source:inst_2", "widget:1"));

    // The lesson's own actions had only lesson sends: they are gone whole.
    EXPECT_EQ (descendantsOfType (plugin, TF::ACTION).size(), 1u);
    EXPECT_EQ (descendantsOfType (plugin, TF::SOUND_SOURCE).size(), 4u);

    instance.undoManager.undo();
    EXPECT_TRUE (plugin.isEquivalentTo (before));
    EXPECT_FALSE (instance.undoManager.canUndo());
}

// Both calls must cope with a missing element: they neither create one nor leave an undo step
// behind.
TEST (SessionBootstrap, FinishingWithoutAnOwnElementDoesNothing)
{
    InstanceRoots roots;
    Instance instance;
    instance.finishOnboardingLesson();
    instance.removeOnboardingLessonScaffolding();
    EXPECT_FALSE (instance.ownPluginNode().isValid());
    EXPECT_FALSE (instance.undoManager.canUndo());
}

// A host may ask for the state before the session has taken in the one it just restored. Until
// then it must get back the same text, or a save at that moment would lose the project's data.
TEST (SessionBootstrap, ARestoredStateIsSavedUnchangedUntilTheSessionHasTakenItIn)
{
    InstanceRoots roots;
    Instance instance;
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KLOM bpm=\"97\"><SYSTEMIC_PROCESSOR "
                              "peerUuid=\"00112233445566778899aabbccddeeff\" room=\"1\"/></KLOM>";
    // The size is the number of UTF-8 bytes without the terminating null, so the text saved below
    // can match exactly.
    instance.setStateInformation (text.toRawUTF8(), (int)text.getNumBytesAsUTF8());

    juce::MemoryBlock saved;
    instance.getStateInformation (saved);
    EXPECT_EQ (saved.toString(), text);

    // The state waits for the session; once it is established and the state is
    // taken in (here: refused, it has no element), the live state is saved.
    for (int i = 0; i < 3000 && !(instance.isSessionEstablished() && instance.sessionJoined.load()); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    ASSERT_TRUE (instance.isSessionEstablished());

    EXPECT_FALSE (instance.pendingState.has_value());

    ASSERT_TRUE (instance.ownPluginNode().isValid());
    instance.getStateInformation (saved);
    // The live state now replaces the restored text, and it carries this instance's own id.
    EXPECT_NE (saved.toString(), text);
    EXPECT_TRUE (saved.toString().contains (instance.getUuid().toString()));
}

// Takes the lesson the whole way: MIDI goes in through processBlock, the cue changes on the text
// widget, and the lesson removes itself after the last note.
TEST (SessionBootstrap, PlayingTheFourInstrumentsWalksTheCueFromHintsToComplete)
{
    InstanceRoots roots;
    Instance instance;
    instance.addOwnElement();
    instance.installOnboardingLesson();
    ASSERT_TRUE (holdsLesson (instance.ownPluginNode()));

    instance.prepareToPlay (48000.0, 512);
    // A live handle, so reading text["cue"] later gives the current value.
    const auto text = instance.ownPluginNode().getChildWithName (TF::TEXT_WIDGET);

    // Widget actions reach the widget through the peer's own receive path,
    // which places the sender once the peer has heard its own announce.
    for (int i = 0; i < 1000 && instance.getPeerAddresses().count (instance.getUuid()) == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    ASSERT_EQ (instance.getPeerAddresses().count (instance.getUuid()), 1u);
    std::vector<juce::String> seen{text["cue"].toString()};

    // Renders eight blocks of 512 samples. A given note starts with block 0 and ends with block 2,
    // so it is held for 1024 samples, about 21 ms at 48 kHz. The message loop runs after each
    // block, so that work queued for the message thread is done in between.
    const auto playBlocks = [&instance] (std::optional<int> note)
    {
        for (int b = 0; b < 8; ++b)
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;

            if (note.has_value() && b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, *note, (juce::uint8)100), 0);

            if (note.has_value() && b == 2)
                midi.addEvent (juce::MidiMessage::noteOff (1, *note), 0);

            instance.processBlock (buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }
    };

    for (const int note : {36, 38, 42, 39})
    {
        playBlocks (note);

        // Goes on with silent blocks until the cue differs from the last one seen, for at most 100
        // rounds. If it never changes, the old cue is stored again and the check for "complete"
        // fails.
        for (int i = 0; i < 100 && text["cue"].toString() == seen.back(); ++i)
            playBlocks (std::nullopt);

        seen.push_back (text["cue"].toString());
    }

    ASSERT_EQ (seen.size(), 5u);

    for (size_t i = 0; i < 4; ++i)
        EXPECT_TRUE (seen[i].startsWith ("hint:")) << i << " " << seen[i];

    EXPECT_EQ (seen[4], "complete");
    EXPECT_TRUE (instance.lessonCompleted);

    // At its next tick the lesson ends: its four instruments stay, the rest goes.
    const auto onlyInstruments = [&instance]
    {
        // Fetched anew for every check, so the answer is about the element the instance holds at
        // that moment.
        const auto own = instance.ownPluginNode();

        for (const auto& child : own)
            if (!child.hasType (TF::GROUP))
                return false;

        return own.getNumChildren() == 4;
    };

    // No audio is processed here: the message loop alone must bring the lesson to its end.
    for (int i = 0; i < 1000 && !onlyInstruments(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_TRUE (onlyInstruments());
}
