/*
 * Tests the order in which sibling elements of a map are kept, so that the same elements come out
 * alike whatever order they were added in. canonicallyBefore() compares two siblings by type name,
 * then by key properties, then by their remaining content. canonicalise() sorts a whole tree by
 * that comparison, isCanonical() checks it, canonicalInsertionIndex() finds the place of a new
 * child, and moveToCanonicalPosition() puts one child back after its keys have changed. Children
 * of a pipeline are exempt, because their order is kept as it stands; one test checks the ordering
 * mode for each parent type.
 */
#include "vq_touchfield/map/CanonicalOrder.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/SessionChildOrder.h"

#include <gtest/gtest.h>

#include <limits>

namespace IDs = vq_touchfield::IDs;
using vq_touchfield::canonicalInsertionIndex;
using vq_touchfield::canonicalise;
using vq_touchfield::canonicallyBefore;
using vq_touchfield::isCanonical;
using vq_touchfield::moveToCanonicalPosition;

namespace
{
juce::ValueTree element (const juce::Identifier& type,
                         std::initializer_list<std::pair<juce::Identifier, juce::var>> properties = {})
{
    juce::ValueTree tree{type};

    for (const auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);

    return tree;
}

// The children are taken in as they are, not copied, so a handle the caller keeps still refers to
// the element inside the tree. Several tests use this to watch or find an element after sorting.
juce::ValueTree parentOf (const juce::Identifier& type, std::initializer_list<juce::ValueTree> children)
{
    juce::ValueTree parent{type};

    for (const auto& child : children)
        parent.appendChild (child, nullptr);

    return parent;
}

// Lists one property of the children in their present order, which lets a test compare a whole
// order in one line.
juce::StringArray childTexts (const juce::ValueTree& parent, const juce::Identifier& key)
{
    juce::StringArray texts;

    // A missing property would read as an empty text, so it gets a mark of its own.
    for (const auto& child : parent)
        texts.add (child.hasProperty (key) ? child[key].toString() : "-");

    return texts;
}

// Counts the changes made to a tree and everything below it, since ValueTree listeners also hear
// of changes in subtrees.
struct OrderChanges : juce::ValueTree::Listener
{
    explicit OrderChanges (juce::ValueTree treeToWatch)
        : tree (treeToWatch)
    {
        // JUCE ties a listener to the ValueTree object it was added to, not to the shared data, so
        // the handle is kept as a member for as long as this object listens.
        tree.addListener (this);
    }
    ~OrderChanges() override { tree.removeListener (this); }

    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { ++moves; }
    // A child taken out and put in again would be counted here, not as a move, which lets a test
    // tell the two ways of reordering apart.
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { ++otherChanges; }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { ++otherChanges; }
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++otherChanges; }

    juce::ValueTree tree;
    int moves = 0;
    int otherChanges = 0;
};

// The same 32 hex digits with and without dashes, for checking that UUIDs are compared by value
// and not by spelling.
const juce::String uuidUndashed = "0123456789abcdef0123456789abcdef";
const juce::String uuidDashed = "01234567-89ab-cdef-0123-456789abcdef";
} // namespace

// Each pair is compared in both directions. A strict order allows at most one of them to be true;
// both are false just for elements that are identical in content.
TEST (CanonicalOrder, OrdersPairsOfSiblings)
{
    struct Case
    {
        const char* what;
        juce::ValueTree a, b;
        bool aBeforeB, bBeforeA;
    };

    // Many pairs are picked so that a plain text comparison would give the opposite answer. As
    // texts, "10" sorts before "9" and "40000000000" before 5000000000, and a UUID that starts
    // with a brace sorts after one that starts with 0. A text counts as an integer only as digits
    // with an optional minus sign, so "+1", " 1", "1.0" and "-" sort as texts, after 99. The last
    // cases tie in every key, so that the remaining content has to decide: 1 and "1", or -0.0 and
    // 0.0, which compare equal as numbers, still get a fixed order.
    const Case cases[] = {
        {"integers by value", element (IDs::PLUGIN, {{IDs::pluginId, 9}}), element (IDs::PLUGIN, {{IDs::pluginId, 10}}),
         true, false},
        {"integer texts by value", element (IDs::PLUGIN, {{IDs::pluginId, "9"}}),
         element (IDs::PLUGIN, {{IDs::pluginId, "10"}}), true, false},
        {"integer and integer text by value", element (IDs::PLUGIN, {{IDs::pluginId, "9"}}),
         element (IDs::PLUGIN, {{IDs::pluginId, 10}}), true, false},
        {"64-bit integers", element (IDs::PLUGIN, {{IDs::pluginId, (juce::int64)5000000000}}),
         element (IDs::PLUGIN, {{IDs::pluginId, "40000000000"}}), true, false},
        {"negative integers", element (IDs::PLUGIN, {{IDs::pluginId, "-5"}}),
         element (IDs::PLUGIN, {{IDs::pluginId, 3}}), true, false},
        {"integers before texts", element (IDs::PLUGIN, {{IDs::pluginId, 10}}),
         element (IDs::PLUGIN, {{IDs::pluginId, "x"}}), true, false},
        {"plus sign is text", element (IDs::PLUGIN, {{IDs::pluginId, 99}}),
         element (IDs::PLUGIN, {{IDs::pluginId, "+1"}}), true, false},
        {"leading space is text", element (IDs::PLUGIN, {{IDs::pluginId, 99}}),
         element (IDs::PLUGIN, {{IDs::pluginId, " 1"}}), true, false},
        {"decimal point is text", element (IDs::PLUGIN, {{IDs::pluginId, 99}}),
         element (IDs::PLUGIN, {{IDs::pluginId, "1.0"}}), true, false},
        {"lone minus is text", element (IDs::PLUGIN, {{IDs::pluginId, 99}}),
         element (IDs::PLUGIN, {{IDs::pluginId, "-"}}), true, false},
        {"missing key first", element (IDs::PLUGIN), element (IDs::PLUGIN, {{IDs::pluginId, -100}}), true, false},
        {"upper case before underscore", element (IDs::PAD, {{IDs::id, "B"}}), element (IDs::PAD, {{IDs::id, "_"}}),
         true, false},
        {"underscore before lower case", element (IDs::PAD, {{IDs::id, "_"}}), element (IDs::PAD, {{IDs::id, "a"}}),
         true, false},
        {"prefix first", element (IDs::PAD, {{IDs::id, "ab"}}), element (IDs::PAD, {{IDs::id, "abc"}}), true, false},
        {"type names first", element (IDs::PLUGIN, {{IDs::pluginId, 2}}), element (IDs::VIEWPORTS), true, false},
        {"type name before keys", element (IDs::GROUP, {{IDs::groupId, 9}}), element (IDs::PAD, {{IDs::widgetId, 1}}),
         true, false},
        {"keys in order", element (IDs::PAD, {{IDs::pluginId, 1}, {IDs::widgetId, 9}}),
         element (IDs::PAD, {{IDs::pluginId, 2}, {IDs::widgetId, 1}}), true, false},
        {"later key decides a tie", element (IDs::PAD, {{IDs::widgetId, 1}, {IDs::pipelineId, 2}}),
         element (IDs::PAD, {{IDs::widgetId, 1}, {IDs::pipelineId, 1}}), false, true},
        {"one UUID in two forms goes on to name",
         element (IDs::PLUGIN, {{IDs::pluginId, 1}, {IDs::peerUuid, uuidDashed}, {IDs::name, "B"}}),
         element (IDs::PLUGIN, {{IDs::pluginId, 1}, {IDs::peerUuid, uuidUndashed.toUpperCase()}, {IDs::name, "A"}}),
         false, true},
        {"UUIDs by value", element (IDs::PLUGIN, {{IDs::peerUuid, "{0100000000000000000000000000000f}"}}),
         element (IDs::PLUGIN, {{IDs::peerUuid, "0200000000000000000000000000000a"}}), true, false},
        {"sounds by minNote, not pluginId", element (IDs::SOUND, {{IDs::minNote, 40}, {IDs::pluginId, 9}}),
         element (IDs::SOUND, {{IDs::minNote, 50}, {IDs::pluginId, 1}}), true, false},
        {"sounds then by samplePath",
         element (IDs::SOUND, {{IDs::minNote, 40}, {IDs::samplePath, "b.wav"}, {IDs::soundId, 1}}),
         element (IDs::SOUND, {{IDs::minNote, 40}, {IDs::samplePath, "a.wav"}, {IDs::soundId, 2}}), false, true},
        {"sounds then by soundId",
         element (IDs::SOUND, {{IDs::minNote, 40}, {IDs::samplePath, "a.wav"}, {IDs::soundId, 2}}),
         element (IDs::SOUND, {{IDs::minNote, 40}, {IDs::samplePath, "a.wav"}, {IDs::soundId, 1}}), false, true},
        {"equal keys: content decides", element (IDs::PAD, {{IDs::widgetId, 1}, {IDs::x, 20}}),
         element (IDs::PAD, {{IDs::widgetId, 1}, {IDs::x, 10}}), false, true},
        {"equal keys: children count", parentOf (IDs::PAD, {element (IDs::TOUCH)}),
         parentOf (IDs::PAD, {element (IDs::TOUCH), element (IDs::TOUCH)}), false, true},
        {"identical elements", element (IDs::PAD, {{IDs::widgetId, 1}}), element (IDs::PAD, {{IDs::widgetId, 1}}),
         false, false},
        {"identical subtrees", parentOf (IDs::GROUP, {element (IDs::PAD, {{IDs::widgetId, 1}, {IDs::x, 0.5}})}),
         parentOf (IDs::GROUP, {element (IDs::PAD, {{IDs::widgetId, 1}, {IDs::x, 0.5}})}), false, false},
        {"equal keys: an integer and its text differ in kind", element (IDs::PAD, {{IDs::widgetId, 1}, {IDs::x, 1}}),
         element (IDs::PAD, {{IDs::widgetId, 1}, {IDs::x, "1"}}), true, false},
        {"equal keys: minus zero writes another text", element (IDs::PAD, {{IDs::widgetId, 1}, {IDs::x, -0.0}}),
         element (IDs::PAD, {{IDs::widgetId, 1}, {IDs::x, 0.0}}), true, false},
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (canonicallyBefore (c.a, c.b), c.aBeforeB) << c.what;
        EXPECT_EQ (canonicallyBefore (c.b, c.a), c.bBeforeA) << c.what;
    }
}

TEST (CanonicalOrder, SortsPluginsByIdWithTextsAfterAndMissingFirst)
{
    // The ids mix a text, an integer, an integer text and a missing one, and begin far from the
    // expected order.
    auto touchfield = parentOf (IDs::TOUCHFIELD, {
                                                     element (IDs::PLUGIN, {{IDs::pluginId, "x"}}),
                                                     element (IDs::PLUGIN, {{IDs::pluginId, 10}}),
                                                     element (IDs::PLUGIN, {{IDs::pluginId, "9"}}),
                                                     element (IDs::PLUGIN),
                                                     element (IDs::VIEWPORTS),
                                                 });

    canonicalise (touchfield, nullptr);

    // The first mark is the PLUGIN without an id, the last one is VIEWPORTS, which has no such
    // property and sorts behind by its type name. The type check on child 4 tells the two apart.
    EXPECT_EQ (childTexts (touchfield, IDs::pluginId), juce::StringArray ({"-", "9", "10", "x", "-"}));
    EXPECT_EQ (touchfield.getChild (4).getType(), IDs::VIEWPORTS);
    EXPECT_TRUE (isCanonical (touchfield));
}

// Sorting a tree that is already in order must not raise a single change event, so anything that
// listens to the tree stays undisturbed.
TEST (CanonicalOrder, CanonicalTreeIsNotTouched)
{
    auto map = parentOf (IDs::MAP, {parentOf (IDs::TOUCHFIELD, {
                                                                   element (IDs::PLUGIN, {{IDs::pluginId, 1}}),
                                                                   element (IDs::PLUGIN, {{IDs::pluginId, 2}}),
                                                               })});
    ASSERT_TRUE (isCanonical (map));

    // Listening at the root also covers the children of TOUCHFIELD, two levels further down.
    OrderChanges changes{map};
    canonicalise (map, nullptr);

    EXPECT_EQ (changes.moves, 0);
    EXPECT_EQ (changes.otherChanges, 0);
}

// Two children in the wrong order need one move. Sorting by taking children out and adding them
// again would give the same texts but no move at all, so the count is checked as well.
TEST (CanonicalOrder, SwappedGroupsTakeOneMove)
{
    auto plugin = parentOf (IDs::PLUGIN, {
                                             element (IDs::GROUP, {{IDs::groupId, 2}}),
                                             element (IDs::GROUP, {{IDs::groupId, 1}}),
                                         });
    ASSERT_FALSE (isCanonical (plugin));

    OrderChanges changes{plugin};
    canonicalise (plugin, nullptr);

    EXPECT_EQ (changes.moves, 1);
    EXPECT_EQ (childTexts (plugin, IDs::groupId), juce::StringArray ({"1", "2"}));
}

TEST (CanonicalOrder, SortsEveryLevelButKeepsPipelineNodesInTheirOrder)
{
    // The nodes have ids 3 and 1 and types that are out of order by name too, so sorting them by
    // either rule would be noticed.
    auto pipeline = parentOf (IDs::PIPELINE, {
                                                 element (IDs::NOTE, {{IDs::id, 3}}),
                                                 element (IDs::CCX, {{IDs::id, 1}}),
                                             });
    auto group = parentOf (IDs::GROUP, {
                                           element (IDs::PAD, {{IDs::widgetId, 5}}),
                                           pipeline,
                                           element (IDs::PAD, {{IDs::widgetId, 4}}),
                                       });
    // Each level starts out of order: TOUCHFIELD stands before CLOCK, a PAD before the GROUP, and
    // inside the group widget 5 before widget 4, with the pipeline between them.
    auto map = parentOf (IDs::MAP, {parentOf (IDs::TOUCHFIELD,
                                              {
                                                  parentOf (IDs::PLUGIN, {element (IDs::PAD), group}),
                                              }),
                                    element (IDs::CLOCK)});

    EXPECT_FALSE (isCanonical (map));

    // Watches the pipeline through the handle kept above, which still refers to the element inside
    // the map.
    OrderChanges nodeChanges{pipeline};
    canonicalise (map, nullptr);

    EXPECT_TRUE (isCanonical (map));
    EXPECT_EQ (map.getChild (0).getType(), IDs::CLOCK);
    EXPECT_EQ (group.getChild (0).getType(), IDs::PAD);
    // PIPELINE sorts behind PAD by type name and has no widgetId, so it shows as the mark at the
    // end.
    EXPECT_EQ (childTexts (group, IDs::widgetId), juce::StringArray ({"4", "5", "-"}));
    // ValueTree compares by identity here, so this confirms that the original pipeline was moved
    // and not replaced by a copy.
    EXPECT_EQ (group.getChild (2), pipeline);
    EXPECT_EQ (nodeChanges.moves, 0);
    EXPECT_EQ (childTexts (pipeline, IDs::id), juce::StringArray ({"3", "1"}));

    // A pipeline's nodes out of key order are still canonical.
    EXPECT_TRUE (isCanonical (pipeline));
}

TEST (CanonicalOrder, SortingIsStableAndIndependentOfTheStartingOrder)
{
    // Elements equal in every key must still come out in one order, whatever
    // order the peers added them in.
    juce::Array<juce::ValueTree> children{
        element (IDs::PAD, {{IDs::widgetId, 1}, {IDs::x, 3}}),
        element (IDs::PAD, {{IDs::widgetId, 1}, {IDs::x, 1}}),
        element (IDs::PAD, {{IDs::widgetId, "1"}}),
        element (IDs::PAD, {{IDs::widgetId, 2}}),
        element (IDs::GROUP, {{IDs::groupId, 7}}),
        element (IDs::PAD),
        element (IDs::SVG_WIDGET, {{IDs::widgetId, 0}}),
        element (IDs::PAD, {{IDs::widgetId, "a"}}),
    };

    juce::String expected;
    // The fixed seed gives the same shuffles in each run, so a failing round can be repeated.
    juce::Random random{42};

    for (int round = 0; round < 20; ++round)
    {
        juce::ValueTree plugin{IDs::PLUGIN};

        // Each round gets copies, because an element can have only one parent and the originals
        // are needed again.
        for (const auto& child : children)
            plugin.appendChild (child.createCopy(), nullptr);

        // Swaps nothing but moves each child from the back to a random place at or before it;
        // nextInt (i + 1) gives 0 to i, so a child may also stay where it is.
        for (int i = plugin.getNumChildren() - 1; i > 0; --i)
            plugin.moveChild (i, random.nextInt (i + 1), nullptr);

        canonicalise (plugin, nullptr);
        ASSERT_TRUE (isCanonical (plugin));

        // The first round, itself shuffled, sets the reference. Comparing the XML text covers the
        // properties of each child and not just its keys.
        if (round == 0)
            expected = plugin.toXmlString();
        else
            EXPECT_EQ (plugin.toXmlString(), expected) << round;
    }
}

// The index is the number of children that have to stand in front of the new element, so it runs
// from 0 to the child count and can be passed on as the place to insert.
TEST (CanonicalOrder, InsertionIndex)
{
    auto plugin = parentOf (IDs::PLUGIN, {
                                             element (IDs::PAD, {{IDs::widgetId, 1}}),
                                             element (IDs::PAD, {{IDs::widgetId, 3}}),
                                         });
    auto pipeline = parentOf (IDs::PIPELINE, {element (IDs::NOTE, {{IDs::id, 9}})});

    // Between widgets 1 and 3, widget 2 belongs at index 1; 0 goes in front and 4 behind both. A
    // GROUP goes in front whatever its id, because the type name is compared before the keys.
    EXPECT_EQ (canonicalInsertionIndex (plugin, element (IDs::PAD, {{IDs::widgetId, 2}})), 1);
    EXPECT_EQ (canonicalInsertionIndex (plugin, element (IDs::PAD, {{IDs::widgetId, 0}})), 0);
    EXPECT_EQ (canonicalInsertionIndex (plugin, element (IDs::PAD, {{IDs::widgetId, 4}})), 2);
    EXPECT_EQ (canonicalInsertionIndex (plugin, element (IDs::GROUP, {{IDs::groupId, 9}})), 0);

    // An element identical to an existing one goes after it.
    EXPECT_EQ (canonicalInsertionIndex (plugin, element (IDs::PAD, {{IDs::widgetId, 1}})), 1);

    // By key, id 1 would go in front of id 9. A pipeline keeps its own order, so the new node goes
    // to the end instead.
    EXPECT_EQ (canonicalInsertionIndex (pipeline, element (IDs::NOTE, {{IDs::id, 1}})), 1);
    // An invalid tree has no children, and 0 is returned rather than an error value.
    EXPECT_EQ (canonicalInsertionIndex (juce::ValueTree(), element (IDs::PAD)), 0);
}

// Moves one child in each direction, then one that is already in place. The steps build on each
// other, as each starts from the order the one before has left.
TEST (CanonicalOrder, MovesAnElementBackAfterItsKeyChanged)
{
    auto plugin = parentOf (IDs::PLUGIN, {
                                             element (IDs::PAD, {{IDs::widgetId, 1}}),
                                             element (IDs::PAD, {{IDs::widgetId, 2}}),
                                             element (IDs::PAD, {{IDs::widgetId, 3}}),
                                         });

    auto first = plugin.getChild (0);
    // Setting the property leaves the child at index 0, so the siblings are out of order until the
    // move that follows.
    first.setProperty (IDs::widgetId, 5, nullptr);
    moveToCanonicalPosition (first, nullptr);
    EXPECT_EQ (childTexts (plugin, IDs::widgetId), juce::StringArray ({"2", "3", "5"}));

    auto last = plugin.getChild (2);
    last.setProperty (IDs::widgetId, 0, nullptr);
    moveToCanonicalPosition (last, nullptr);
    EXPECT_EQ (childTexts (plugin, IDs::widgetId), juce::StringArray ({"0", "2", "3"}));

    // Widget 2 already stands between 0 and 3, so the call has to find that out and leave the tree
    // without an event.
    auto middle = plugin.getChild (1);
    middle.setProperty (IDs::widgetId, 2, nullptr);
    OrderChanges changes{plugin};
    moveToCanonicalPosition (middle, nullptr);
    EXPECT_EQ (changes.moves, 0);

    // Undoable like any edit of the kit model.
    juce::UndoManager undo;
    // Both edits go to the same UndoManager with no new transaction begun between them, so they
    // form one step.
    plugin.getChild (0).setProperty (IDs::widgetId, 9, &undo);
    moveToCanonicalPosition (plugin.getChild (0), &undo);
    EXPECT_EQ (childTexts (plugin, IDs::widgetId), juce::StringArray ({"2", "3", "9"}));
    // A single undo takes back the move as well as the new id. If the move were made without the
    // UndoManager, the 0 would come back at the end of the list.
    undo.undo();
    EXPECT_EQ (childTexts (plugin, IDs::widgetId), juce::StringArray ({"0", "2", "3"}));
}

// Three calls that must change nothing: sorting a pipeline, moving one of its nodes, and moving an
// element that has no parent.
TEST (CanonicalOrder, LeavesUnorderedParentsAndOrphansAlone)
{
    auto pipeline = parentOf (IDs::PIPELINE, {
                                                 element (IDs::NOTE, {{IDs::id, 2}}),
                                                 element (IDs::NOTE, {{IDs::id, 1}}),
                                             });
    // The nodes are out of key order on purpose, so sorting them by mistake would be counted as a
    // move.
    OrderChanges changes{pipeline};

    canonicalise (pipeline, nullptr);
    moveToCanonicalPosition (pipeline.getChild (0), nullptr);
    moveToCanonicalPosition (element (IDs::PAD, {{IDs::widgetId, 1}}), nullptr);

    EXPECT_EQ (changes.moves, 0);
    EXPECT_EQ (childTexts (pipeline, IDs::id), juce::StringArray ({"2", "1"}));
}

// Fixes which parents have sorted children, which ones keep a meaningful sequence, and which ones
// get no ordering at all.
TEST (SessionChildOrder, ModeByParentType)
{
    using Mode = vq_touchfield::SessionChildOrderMode;

    // Gestures, pipelines and steps are sequences, whereas the containers around them are sorted.
    // The last entry is a type name with no ID of its own and shows that unknown types fall back
    // to unordered.
    const std::pair<juce::Identifier, Mode> cases[] = {
        {IDs::MAP, Mode::sorted},        {IDs::TOUCHFIELD, Mode::sorted},  {IDs::PLUGIN, Mode::sorted},
        {IDs::GROUP, Mode::sorted},      {IDs::PAD, Mode::sorted},         {IDs::VIEWPORTS, Mode::sorted},
        {IDs::SHAKE_X, Mode::sorted},    {IDs::SHAKE_Y, Mode::sorted},     {IDs::SOUND_SOURCE, Mode::sorted},
        {IDs::KIT, Mode::sorted},        {IDs::TOUCH, Mode::sequence},     {IDs::TOP, Mode::sequence},
        {IDs::BOTTOM, Mode::sequence},   {IDs::LEFT, Mode::sequence},      {IDs::RIGHT, Mode::sequence},
        {IDs::PIPELINE, Mode::sequence}, {IDs::STEP, Mode::sequence},      {IDs::UP, Mode::sequence},
        {IDs::DOWN, Mode::sequence},     {IDs::STEPS, Mode::sequence},     {IDs::ACTION, Mode::sequence},
        {IDs::SEND, Mode::sequence},     {IDs::CLOCK, Mode::unordered},    {IDs::SOUND, Mode::unordered},
        {IDs::NOTE, Mode::unordered},    {IDs::VIEWPORT, Mode::unordered}, {"SOMETHING", Mode::unordered},
    };

    for (const auto& [type, mode] : cases)
        EXPECT_EQ (vq_touchfield::sessionChildOrderModeFor (juce::ValueTree{type}), mode) << type.toString();

    // An invalid tree has no type to look up and has to take the same fallback.
    EXPECT_EQ (vq_touchfield::sessionChildOrderModeFor (juce::ValueTree()), Mode::unordered);
    // Pins the numeric values, so inserting or reordering enumerators cannot change them
    // unnoticed.
    EXPECT_EQ ((int)Mode::unordered, 0);
    EXPECT_EQ ((int)Mode::sorted, 1);
    EXPECT_EQ ((int)Mode::sequence, 2);
}

// First compares every pair directly, then sorts shuffled lists of the same elements, so a tie in
// the comparison shows up with the indices of the pair before it shows up as an unstable order.
TEST (CanonicalOrder, PeerNamesThatAreNoXmlNamesAndNonFiniteNumbersStillOrderAsOne)
{
    // Elements equal in every key, told apart only by what XML cannot write:
    // names that are no XML names, and doubles that are not finite.
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    // A NaN is neither less than nor equal to any number, so comparing these doubles with < alone
    // would leave pairs undecided. Some differ in a key property, some in x, and the last ones
    // only in a type name or in a child.
    juce::Array<juce::ValueTree> children{
        element (IDs::PAD, {{"1st", 1}}),
        element (IDs::PAD, {{"a b", 1}}),
        element (IDs::PAD, {{"<", 2}}),
        element (IDs::PAD, {{IDs::x, nan}}),
        element (IDs::PAD, {{IDs::x, inf}}),
        element (IDs::PAD, {{IDs::x, -inf}}),
        element (IDs::PAD, {{IDs::widgetId, nan}}),
        element (IDs::PAD, {{IDs::widgetId, inf}}),
        element (IDs::PAD, {{IDs::x, 1}}),
        parentOf (juce::Identifier ("9"), {element (IDs::PAD)}),
        parentOf (IDs::PAD, {element (juce::Identifier ("x y"))}),
        parentOf (IDs::PAD, {element (juce::Identifier ("x?z"))}),
    };

    for (int i = 0; i < children.size(); ++i)
        for (int j = 0; j < children.size(); ++j)
            if (i != j)
            {
                // Unequal results mean that exactly one direction is true. Two false results would
                // be a tie, which leaves the order to chance; two true ones would contradict each
                // other.
                EXPECT_NE (canonicallyBefore (children[i], children[j]), canonicallyBefore (children[j], children[i]))
                    << i << " / " << j;
            }

    juce::StringArray expected;
    juce::Random random{7};

    for (int round = 0; round < 20; ++round)
    {
        // Going out of scope at the end of the round, this parent releases the children, so the
        // next round can add the same elements to a new one.
        juce::ValueTree plugin{IDs::PLUGIN};

        // The elements themselves, so that each is found again by identity.
        for (const auto& child : children)
            plugin.appendChild (child, nullptr);

        for (int i = plugin.getNumChildren() - 1; i > 0; --i)
            plugin.moveChild (i, random.nextInt (i + 1), nullptr);

        canonicalise (plugin, nullptr);
        ASSERT_TRUE (isCanonical (plugin));

        juce::StringArray order;

        // An element is written as its index in children, found by identity, so two elements with
        // similar content cannot be mistaken for each other.
        for (const auto& child : plugin)
            order.add (juce::String (children.indexOf (child)));

        // Later rounds must repeat the index list of round 0, although each starts from another
        // shuffle.
        if (round == 0)
            expected = order;
        else
            EXPECT_EQ (order, expected) << round;
    }
}
