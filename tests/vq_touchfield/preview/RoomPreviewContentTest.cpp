/*
 * Checks how a map is flattened into the list of pads that the room preview draws. The helpers
 * build small trees of plug-ins, groups and pads, and the test reads the resulting drawing order
 * back from the x value that pad() derives from each widget id. It also checks which pads and
 * properties are left out.
 */
#include "vq_touchfield/preview/RoomPreviewContent.h"
#include "vq_touchfield/IDs.h"

#include <gtest/gtest.h>

namespace IDs = vq_touchfield::IDs;

namespace
{
juce::ValueTree pad (int widgetId, std::initializer_list<std::pair<juce::Identifier, juce::var>> properties = {})
{
    juce::ValueTree tree (IDs::PAD);
    tree.setProperty (IDs::widgetId, widgetId, nullptr);
    tree.setProperty (IDs::x, widgetId / 100.0, nullptr); // tells the pads apart in the content

    for (const auto& [name, value] : properties)
        tree.setProperty (name, value, nullptr);

    return tree;
}

juce::ValueTree group (int zOrder, std::initializer_list<juce::ValueTree> children)
{
    juce::ValueTree tree (IDs::GROUP);
    tree.setProperty (IDs::zOrder, zOrder, nullptr);

    for (const auto& child : children)
        tree.appendChild (child, nullptr);

    return tree;
}

juce::ValueTree plugin (int pluginId, std::initializer_list<juce::ValueTree> children)
{
    auto tree = group (0, children);
    juce::ValueTree element (IDs::PLUGIN);
    element.setProperty (IDs::pluginId, pluginId, nullptr);

    // A ValueTree node has one parent, so each child is detached before it joins the PLUGIN.
    // Taking index 0 each time keeps the order, and the group's own zOrder is left behind.
    while (tree.getNumChildren() > 0)
    {
        auto child = tree.getChild (0);
        tree.removeChild (0, nullptr);
        element.appendChild (child, nullptr);
    }

    return element;
}
} // namespace

TEST (RoomPreviewContent, StacksVisiblePadsAsTheFieldDoes)
{
    juce::ValueTree map (IDs::MAP);
    juce::ValueTree touchField (IDs::TOUCHFIELD);
    // Plug-in 2 is added first, so document order would fail the test. Pad 105 sits in group -5
    // inside group 3 and is sorted by -5, the z-order of its nearest group. Pad 199 is hidden and
    // must not appear.
    touchField.appendChild (plugin (2, {pad (201)}), nullptr);
    touchField.appendChild (plugin (1, {group (3, {pad (103), group (-5, {pad (105)})}), pad (102, {{IDs::zOrder, 4}}),
                                        group (-1, {pad (101)}), pad (199, {{IDs::visible, false}}),
                                        pad (104, {{IDs::visible, true}, {IDs::corner, 0.1}, {IDs::name, "x"}})}),
                            nullptr);
    map.appendChild (touchField, nullptr);

    const auto content = vq_touchfield::room_preview::makeContent (map);
    ASSERT_TRUE (content.hasType (IDs::PADS));

    juce::StringArray order;

    // Undoes the division in pad(), so 1.05 becomes 105; rounding absorbs the floating point
    // error.
    for (const auto& child : content)
        order.add (juce::String ((int)std::round ((double)child.getProperty (IDs::x) * 100.0)));

    // Plug-in 1 first; within it group z-orders -5, -1, 0, 3; then z-order, then widget id.
    EXPECT_EQ (order, juce::StringArray ({"105", "101", "104", "102", "103", "201"}));

    // Index 2 is pad 104, whose widget id, name and visible flag are not copied.
    const auto withCorner = content.getChild (2);
    EXPECT_EQ (withCorner.getNumProperties(), 2); // x and corner: only drawn properties it has
    EXPECT_TRUE (withCorner.hasProperty (IDs::corner));
    EXPECT_FALSE (content.getChild (0).hasProperty (IDs::corner));
    EXPECT_EQ (vq_touchfield::room_preview::makeContent (juce::ValueTree (IDs::MAP)).getNumChildren(), 0);
}
