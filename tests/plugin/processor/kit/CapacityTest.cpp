/*
 * Checks how the processor counts the gesture notes and controllers a plugin element takes, and
 * how it accepts or refuses an instrument by that count. The helpers build small ValueTree maps
 * that go straight into the processor's methods as arguments, so a test needs no session around
 * them. Two ways of counting meet here: numbers in use are counted once however many gestures hold
 * them, while an instrument's needs count every gesture that asks for one. The second test brings
 * both together at the edge of the 128 notes and 119 controllers, including the credit for an
 * instrument about to be replaced.
 */
#include <gtest/gtest.h>

#include "plugin/processor/InstanceRoots.h"
#include "plugin/processor/MapBuilder.h"

namespace
{
namespace TF = vq_touchfield::IDs;
using klom_test::InstanceRoots;

/** A pad whose gestures carry the given properties. */
juce::ValueTree padWith (std::initializer_list<std::pair<juce::Identifier, juce::NamedValueSet>> gestures)
{
    juce::ValueTree pad (TF::PAD);

    for (const auto& [type, properties] : gestures)
    {
        juce::ValueTree gesture (type);

        for (const auto& property : properties)
            gesture.setProperty (property.name, property.value, nullptr);

        pad.appendChild (gesture, nullptr);
    }

    return pad;
}

juce::NamedValueSet props (std::initializer_list<std::pair<juce::Identifier, int>> values)
{
    juce::NamedValueSet set;

    for (const auto& [name, value] : values)
        set.set (name, value);

    return set;
}

/** A group of pads, each with one touch note, numbered from first. */
juce::ValueTree notesGroup (int first, int count)
{
    juce::ValueTree group (TF::GROUP);

    for (int i = 0; i < count; ++i)
        group.appendChild (padWith ({{TF::TOUCH, props ({{TF::note, first + i}})}}), nullptr);

    return group;
}
} // namespace

TEST (Capacity, CountsNumbersInUseAndNeeded)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);

    const struct
    {
        const char* what;
        std::vector<juce::ValueTree> children;
        // Notes first, then controllers. Both say how many numbers are taken, not how many are
        // left, so an empty element gives 0 and 0.
        std::pair<int, int> inUse;
    } cases[] = {
        {"empty", {}, {0, 0}},
        {"one note held twice",
         {padWith ({{TF::TOUCH, props ({{TF::note, 60}})}}), padWith ({{TF::TOUCH, props ({{TF::note, 60}})}})},
         {1, 0}},
        {"out of range numbers count as nothing",
         {padWith ({{TF::TOUCH, props ({{TF::note, 200}, {TF::ccx, 0}, {TF::ccy, 120}})},
                    {TF::LEFT, props ({{TF::note, -1}})}})},
         {0, 0}},
        {"ccx and ccy share one pool, across instruments and loose pads",
         {padWith ({{TF::TOUCH, props ({{TF::ccx, 5}, {TF::ccy, 6}})}}),
          []
          {
              // The ccx 6 added here repeats the ccy 6 of the loose pad, so 5, 6 and 119 make
              // three controllers, next to notes 0, 1 and 2. 119 still counts, while 120 in the
              // case above does not.
              auto g = notesGroup (0, 3);
              g.appendChild (padWith ({{TF::RIGHT, props ({{TF::ccx, 6}, {TF::ccy, 119}})}}), nullptr);
              return g;
          }()},
         {3, 3}},
        {"shakes take nothing",
         {[]
          {
              auto pad = padWith (
                  {{TF::SHAKE_X, props ({{TF::note, 1}, {TF::ccx, 2}})}, {TF::SHAKE_Y, props ({{TF::note, 3}})}});
              // A gesture nested inside a shake is ignored with it, so note 9 must not show up in
              // the count either.
              pad.getChild (0).appendChild (juce::ValueTree (TF::UP, {{TF::note, 9}}), nullptr);
              return pad;
          }()},
         {0, 0}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::ValueTree plugin (TF::PLUGIN);

        // A tree node can have only one parent, so a copy is attached and the table keeps its own
        // trees.
        for (const auto& child : c.children)
            plugin.appendChild (child.createCopy(), nullptr);

        EXPECT_EQ (processor->freeNotesAndControllers (plugin), c.inUse);
    }

    // Needs count occurrences: equal notes both count; shakes and nested pads do not.
    juce::ValueTree group (TF::GROUP);
    // Touch and left both ask for note 7, which makes two notes, and ccx 1 with ccy 2 makes two
    // controllers. Note 8 and ccx 3 sit on a shake and add nothing, nor does note 9 on the pad
    // inside the pipeline below.
    group.appendChild (padWith ({{TF::TOUCH, props ({{TF::note, 7}, {TF::ccx, 1}, {TF::ccy, 2}})},
                                 {TF::LEFT, props ({{TF::note, 7}})},
                                 {TF::SHAKE_X, props ({{TF::note, 8}, {TF::ccx, 3}})}}),
                       nullptr);
    juce::ValueTree pipeline (TF::PIPELINE);
    pipeline.appendChild (padWith ({{TF::TOUCH, props ({{TF::note, 9}})}}), nullptr);
    group.appendChild (pipeline, nullptr);
    EXPECT_EQ (processor->instrumentNeeds (group), std::make_pair (2, 2));
    // An invalid tree needs nothing, so callers may ask without checking it first.
    EXPECT_EQ (processor->instrumentNeeds ({}), std::make_pair (0, 0));
}

TEST (Capacity, RefusalTextsAndReplacementCredit)
{
    InstanceRoots roots;
    auto processor = klom_test::createInstance();
    ASSERT_NE (processor, nullptr);

    // 126 notes and 118 controllers in use.
    juce::ValueTree plugin (TF::PLUGIN);
    plugin.appendChild (notesGroup (0, 126), nullptr);

    // Numbers 1 to 118 leave one controller, 119, just as notes 0 to 125 leave two, 126 and 127.
    for (int c = 1; c <= 118; ++c)
        plugin.appendChild (padWith ({{TF::TOP, props ({{TF::ccx, c}})}}), nullptr);

    // Every pad asks for the same number on purpose: needs count occurrences, so four pads on note
    // 0 need four notes.
    auto needs = [] (int notes, int controllers)
    {
        juce::ValueTree group (TF::GROUP);

        for (int i = 0; i < notes; ++i)
            group.appendChild (padWith ({{TF::TOUCH, props ({{TF::note, 0}})}}), nullptr);

        for (int i = 0; i < controllers; ++i)
            group.appendChild (padWith ({{TF::BOTTOM, props ({{TF::ccy, 1}})}}), nullptr);

        return group;
    };

    const struct
    {
        // With 2 notes and 1 controller left, the text names just the kinds that fall short: 2
        // notes and 3 controllers complain about controllers alone. The last case uses up exactly
        // what is left and still fits.
        int notes, controllers;
        bool fits;
        const char* text;
    } cases[] = {
        {4, 0, false, "Can't add Kick: it needs 4 gesture notes (2 left) in this plugin"},
        {2, 3, false, "Can't add Kick: it needs 3 controllers (1 left) in this plugin"},
        {3, 2, false, "Can't add Kick: it needs 3 gesture notes (2 left) and 2 controllers (1 left) in this plugin"},
        {2, 1, true, nullptr},
    };

    for (const auto& c : cases)
    {
        const auto group = needs (c.notes, c.controllers);
        EXPECT_EQ (processor->instrumentFits (plugin, group), c.fits) << c.notes << " " << c.controllers;

        if (c.text != nullptr)
        {
            EXPECT_EQ (processor->describeMissingCapacity ("Kick", plugin, group), c.text);
        }
    }

    // All 128 notes taken: a need of 1 is refused (plural kept); replacing an
    // instrument of 8 notes by one that needs 8 fits.
    plugin.appendChild (notesGroup (126, 2), nullptr);
    // These notes are also held by the first group in the plugin, so they stand for an instrument
    // that is really there.
    const auto replaced = notesGroup (0, 8);
    EXPECT_EQ (processor->freeNotesAndControllers (plugin), std::make_pair (128, 118));
    EXPECT_FALSE (processor->instrumentFits (plugin, needs (1, 0)));
    EXPECT_EQ (processor->describeMissingCapacity ("Hat", plugin, needs (1, 0)),
               "Can't add Hat: it needs 1 gesture notes (0 left) in this plugin");
    // Nothing is free, but the replaced instrument hands back 8 notes: 0 + 8 covers a need of 8,
    // and not the 9 asked for next.
    EXPECT_TRUE (processor->instrumentFits (plugin, needs (8, 0), replaced));
    EXPECT_FALSE (processor->instrumentFits (plugin, needs (9, 0), replaced));
    // The text is asked for without the replaced instrument, so it reports 0 left and leaves out
    // the 8 that would come back.
    EXPECT_EQ (processor->describeMissingCapacity ("Hat", plugin, needs (9, 0)),
               "Can't add Hat: it needs 9 gesture notes (0 left) in this plugin");
}
