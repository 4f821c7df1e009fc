/*
 * Tests the strip of channel tabs that lies over the touch field, one tab for each plugin element
 * in the session map. The tests edit the map, let the strip read it through a tick or refreshList,
 * and then check its tabs, bounds, pixels, tooltips and clicks. In the fixture the strip's timer
 * is stopped, so time passes only when a test ticks it or moves the stepped clock. The last test
 * uses a real editor and a second peer to follow a click across the network to the message it
 * sends.
 */
#include "plugin/editor/rooms/InstanceTabs.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/look/Tones.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/messages/WindowMessage.h"
#include "vq_touchfield/view/TouchField.h"

#include "plugin/processor/InstanceRoots.h"
#include "vq_touchfield/view/ViewSession.h"

#include <gtest/gtest.h>

#include <mutex>

namespace IDs = vq_touchfield::IDs;

namespace
{
// Plugin ids count from 0 and the tabs show channels from 1, so id 9 appears as channel 10.
juce::ValueTree pluginElement (int pluginId, const juce::Uuid& peer)
{
    juce::ValueTree plugin (IDs::PLUGIN);
    plugin.setProperty (IDs::pluginId, pluginId, nullptr);
    plugin.setProperty (IDs::peerUuid, peer.toDashedString(), nullptr);
    return plugin;
}

// The position and the place of the press are given separately, so that a release on another tab
// than the one pressed can be made. Both are relative to the component.
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<int> at, juce::Point<int> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {}, 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &component, &component, now, downAt.toFloat(), now, 1, false);
}

/** An instance, a room of its map made by the test, and the strip on a field. */
struct Tabs : ::testing::Test
{
    void SetUp() override
    {
        instance = klom_test::createInstance();
        ASSERT_NE (instance, nullptr);
        // The field creates its widgets through this function, so the pads in these tests are
        // RecordingWidgets. The log pointer is copied into it and stays valid as long as the field
        // keeps the function.
        field = std::make_unique<vq_touchfield::TouchField> (
            *instance,
            [log = log] (vq_touchfield::SystemicProcessor& p, const juce::ValueTree& e, int plugin,
                         int widget) -> std::unique_ptr<vq_touchfield::WidgetComponent>
            { return std::make_unique<vq_test::RecordingWidget> (p, e, plugin, widget, log); });
        field->setSize (600, 400);
        tabs = std::make_unique<InstanceTabs> (*instance, *field);
        // From here on timerCallback runs only through ticks(), which makes the count of ticks
        // exact.
        tabs->stopTimer();
        // addChildComponent, unlike addAndMakeVisible, does not show the strip: whether it shows
        // is the strip's own decision, and that is under test.
        field->addChildComponent (*tabs);
    }

    void TearDown() override
    {
        // Reverse order of creation: the strip refers to the field and the instance, and the field
        // to the instance.
        tabs.reset();
        field.reset();
        instance.reset();
    }

    // Finds the map's TOUCHFIELD element and appends one if there is none, so callers can add
    // children without checking.
    juce::ValueTree touchField()
    {
        auto& map = instance->getSessionMap();
        auto found = map.getChildWithName (IDs::TOUCHFIELD);

        if (!found.isValid())
        {
            found = juce::ValueTree (IDs::TOUCHFIELD);
            map.appendChild (found, nullptr);
        }

        return found;
    }

    /** This instance's element, and another instance's on each given id. */
    void room (int ownId, std::initializer_list<int> others)
    {
        // Held to the end of the method, so clearing and refilling the element form one edit.
        const vq_touchfield::SystemicProcessor::ScopedSessionEdit edit (*instance);
        auto tf = touchField();
        tf.removeAllChildren (nullptr);

        for (const auto id : others)
            tf.appendChild (pluginElement (id, juce::Uuid()), nullptr);

        if (ownId >= 0)
            tf.appendChild (pluginElement (ownId, instance->getUuid()), nullptr);
    }

    // The strip counts its ticks from one call to the next, so ticks (7) followed by ticks (1)
    // reaches an eighth tick.
    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            tabs->timerCallback();
    }

    // First among the members, so it is set up before the instance and destroyed after it.
    klom_test::InstanceRoots roots;
    std::unique_ptr<PluginProcessor> instance;
    std::shared_ptr<juce::StringArray> log = std::make_shared<juce::StringArray>();
    std::unique_ptr<vq_touchfield::TouchField> field;
    std::unique_ptr<InstanceTabs> tabs;
};
} // namespace

TEST (InstanceTabsList, OneTabPerPluginElementSortedByChannel)
{
    const juce::Uuid own, a, b;
    juce::ValueTree map (IDs::MAP);
    juce::ValueTree tf (IDs::TOUCHFIELD);
    map.appendChild (tf, nullptr);
    tf.appendChild (pluginElement (9, a), nullptr);
    auto ownElement = pluginElement (0, own);
    tf.appendChild (ownElement, nullptr);
    juce::ValueTree noId (IDs::PLUGIN);
    noId.setProperty (IDs::peerUuid, b.toDashedString(), nullptr);
    // An element without a plugin id has no channel and gets no tab: four elements go in and three
    // tabs come out.
    tf.appendChild (noId, nullptr);
    auto broken = pluginElement (2, b);
    // The id is good and only the peer is unreadable, so the tab stays in the list as channel 3
    // with a null peer.
    broken.setProperty (IDs::peerUuid, "not a uuid", nullptr);
    tf.appendChild (broken, nullptr);

    const auto list = InstanceTabs::tabsOf (map, ownElement);
    ASSERT_EQ (list.size(), 3u);
    EXPECT_EQ (list[0].channel, 1);
    EXPECT_TRUE (list[0].own);
    EXPECT_EQ (list[0].peer, own);
    EXPECT_EQ (list[1].channel, 3);
    EXPECT_FALSE (list[1].own);
    EXPECT_TRUE (list[1].peer.isNull()) << "a peer that does not parse is null";
    EXPECT_EQ (list[2].channel, 10);
    EXPECT_EQ (list[2].peer, a);

    EXPECT_TRUE (InstanceTabs::tabsOf (juce::ValueTree (IDs::MAP), {}).empty()) << "no TOUCHFIELD";
}

TEST_F (Tabs, HiddenAloneShownWithinEightTicksOfASecondInstance)
{
    room (2, {});
    ticks (8);
    EXPECT_FALSE (tabs->isVisible());
    ASSERT_EQ (tabs->getTabs().size(), 1u);

    room (2, {0});
    ticks (7);
    EXPECT_FALSE (tabs->isVisible()) << "the list is read every eighth tick";
    ticks (1);
    EXPECT_TRUE (tabs->isVisible());
    ASSERT_EQ (tabs->getTabs().size(), 2u);
    EXPECT_EQ (tabs->getTabs()[0].channel, 1);
    EXPECT_EQ (tabs->getTabs()[1].channel, 3);
    EXPECT_TRUE (tabs->getTabs()[1].own);
    EXPECT_EQ (tabs->getX(), 8);
    EXPECT_EQ (tabs->getY(), 8);
    EXPECT_EQ (tabs->getWidth(), tabs->getTabWidth() + 4);
    // Each tab takes its height plus a gap of 2, and there is a margin of 2 above the first. Two
    // tabs of 22 make 24 * 2 + 2 = 50, and the second one begins at 2 + 22 + 2 = 26.
    EXPECT_EQ (tabs->getHeight(), (tabs->getTabHeight() + 2) * 2 + 2);
    EXPECT_EQ (tabs->getTabBounds (1),
               juce::Rectangle<int> (2, 2 + tabs->getTabHeight() + 2, tabs->getTabWidth(), tabs->getTabHeight()));

    // The own tab is filled light, its label dark.
    juce::Image image (juce::Image::ARGB, tabs->getWidth(), tabs->getHeight(), true);
    {
        juce::Graphics g (image);
        tabs->paint (g);
    }
    const auto own = tabs->getTabBounds (1);
    // Sampled 2 pixels in from the tab's left edge, where the fill is expected and not the label.
    EXPECT_EQ (image.getPixelAt (own.getX() + 2, own.getCentreY()), klomui::tone (6));
    EXPECT_EQ (image.getPixelAt (tabs->getTabBounds (0).getX() + 2, tabs->getTabBounds (0).getCentreY()),
               klomui::tone (0));

    room (-1, {});
    ticks (8);
    EXPECT_FALSE (tabs->isVisible()) << "none left";
}

TEST_F (Tabs, TabHeightStaysBetweenFourteenAndTwentyTwo)
{
    room (0, {1, 2});

    // The expected heights agree with a strip of three tabs that keeps 8 pixels free above and
    // below. A field of 72 leaves 56, which is 3 * (16 + 2) + 2. A field of 60 leaves 44, which
    // would give 12 and is raised to 14; from 90 on the height stays at 22.
    for (const auto& [height, expected] :
         std::initializer_list<std::pair<int, int>>{{40, 14}, {60, 14}, {72, 16}, {78, 18}, {90, 22}, {2000, 22}})
    {
        field->setSize (600, height);
        // No ticks run here, so after each resize the list and the sizes are brought up to date by
        // hand.
        tabs->refreshList();
        tabs->updateTabWidths();
        EXPECT_EQ (tabs->getTabHeight(), expected) << height;
    }
}

TEST_F (Tabs, ChannelsInOrderTooltipsAndClicks)
{
    // The map holds the ids in the order 9, 0, 2, so channels 1, 3 and 10 come out in order only
    // if the list is sorted.
    room (2, {9, 0});
    tabs->refreshList();
    ASSERT_EQ (tabs->getTabs().size(), 3u);
    EXPECT_EQ (tabs->getTabs()[0].channel, 1);
    EXPECT_EQ (tabs->getTabs()[1].channel, 3);
    EXPECT_EQ (tabs->getTabs()[2].channel, 10);
    EXPECT_TRUE (tabs->getTooltip().isEmpty());

    std::vector<juce::Uuid> opened;
    tabs->onOpen = [&] (juce::Uuid peer) { opened.push_back (peer); };
    const auto centre = [&] (int i) { return tabs->getTabBounds (i).getCentre(); };

    tabs->mouseMove (mouseAt (*tabs, centre (1), centre (1)));
    EXPECT_EQ (tabs->getHoveredTab(), 1);
    EXPECT_EQ (tabs->getTooltip(), "This KLOM: its pads play and record on channel 3");

    tabs->mouseMove (mouseAt (*tabs, centre (2), centre (2)));
    EXPECT_EQ (tabs->getTooltip(), "Another KLOM in this room (another track), channel 10: click to open its editor");
    EXPECT_EQ (tabs->getLabel (2), "CH 10") << "an unknown peer has no track name";
    EXPECT_FALSE (tabs->isHoveredExpanded());

    // Pressed on one tab, released on another: nothing opens.
    tabs->mouseUp (mouseAt (*tabs, centre (2), centre (0)));
    EXPECT_TRUE (opened.empty());
    // The own tab opens nothing.
    tabs->mouseUp (mouseAt (*tabs, centre (1), centre (1)));
    EXPECT_TRUE (opened.empty());
    // A click on another instance's tab.
    tabs->mouseUp (mouseAt (*tabs, centre (2), centre (2)));
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0], tabs->getTabs()[2].peer);

    // Mouse only inside the strip.
    EXPECT_TRUE (tabs->hitTest (3, 3));
    // The strip is the tab width plus 4 across, so this x is the first one outside it.
    EXPECT_FALSE (tabs->hitTest (tabs->getTabWidth() + 4, 3));

    tabs->mouseExit (mouseAt (*tabs, {200, 200}, {200, 200}));
    EXPECT_EQ (tabs->getHoveredTab(), -1);
}

TEST_F (Tabs, APressedPadFlashesItsInstanceForThreeHundredMilliseconds)
{
    // Starts at 500000 ms and moves only by advance, so the flash times below can be compared
    // exactly.
    klomui::SteppedTimeSource clock (500000.0);
    const klomui::ScopedTimeSource useClock (clock);

    // Another instance (channel 5) with a pad, on this field.
    room (-1, {0});

    {
        const vq_touchfield::SystemicProcessor::ScopedSessionEdit edit (*instance);
        // Id 4 gives channel 5. The element carries this instance's uuid, so the tab that flashes
        // is the own tab, with the light fill that the blend below relies on.
        auto own = pluginElement (4, instance->getUuid());
        own.appendChild (vq_test::widgetElement (IDs::PAD, 7, {0.1f, 0.1f, 0.3f, 0.3f}), nullptr);
        touchField().appendChild (own, nullptr);
    }

    // Builds the field's widgets from the map. It has to follow the edit above, or there would be
    // no pad to take a render record from.
    field->loadMap();
    ASSERT_EQ (field->copyRenderWidgets().size(), 1u);
    auto* widget = field->getWidgets().begin()->second.get();
    ASSERT_EQ (widget->pluginId, 4);

    tabs->refreshList();
    ASSERT_TRUE (tabs->isVisible());

    vq_touchfield::RenderRecord record;
    record.strokeColour = 0x80ff8000;
    // The first flashStep remembers the pad's trailTime and flashes nothing, so a pad pressed
    // before the strip first saw it does not light up. Only a later change of the stamp counts as
    // a press.
    widget->setRenderRecord (record); // never pressed: -1000
    tabs->flashStep();
    EXPECT_TRUE (tabs->getFlashes().empty()) << "a key seen for the first time only stores its stamp";

    record.trailTime = 12.5f;
    widget->setRenderRecord (record);
    tabs->flashStep();
    ASSERT_EQ (tabs->getFlashes().count (5), 1u);
    // The stroke colour 0x80ff8000 is half transparent. The flash keeps its red, green and blue
    // and sets alpha to ff, so the fade alone decides how strongly it shows.
    EXPECT_EQ (tabs->getFlashes().at (5).colour, 0xffff8000u) << "opaque";
    EXPECT_EQ (tabs->getFlashes().at (5).start, 500000.0);

    // Another press 200 ms later restarts it.
    clock.advance (200.0);
    record.trailTime = 12.7f;
    widget->setRenderRecord (record);
    tabs->flashStep();
    EXPECT_EQ (tabs->getFlashes().at (5).start, 500200.0);

    // Half-way its fill is at half of 0.75, over the own tab's light fill.
    clock.advance (150.0);
    juce::Image image (juce::Image::ARGB, tabs->getWidth(), tabs->getHeight(), true);
    {
        juce::Graphics g (image);
        tabs->paint (g);
    }
    const auto five = tabs->getTabBounds (1);
    ASSERT_EQ (tabs->getTabs()[1].channel, 5);
    const auto pixel = image.getPixelAt (five.getX() + 2, five.getY() + 2);
    ASSERT_TRUE (tabs->getTabs()[1].own);
    const auto under = klomui::tone (6);
    EXPECT_NEAR (pixel.getRed(), 0xff * 0.375 + under.getRed() * 0.625, 3);
    EXPECT_NEAR (pixel.getGreen(), 0x80 * 0.375 + under.getGreen() * 0.625, 3);
    EXPECT_NEAR (pixel.getBlue(), 0x00 * 0.375 + under.getBlue() * 0.625, 3);

    // 150 + 151 = 301 ms since the restart, just past the end. Counted from the first press it
    // would be 501 ms.
    clock.advance (151.0);
    tabs->flashStep();
    EXPECT_TRUE (tabs->getFlashes().empty()) << "gone after 300 ms";
}

TEST_F (Tabs, AHighlightedChannelThatLeavesStopsAtTheNextRefresh)
{
    room (0, {3});
    tabs->refreshList();
    // Id 3 is channel 4, so the highlight names a channel that is present.
    tabs->setHighlightedChannel (4);
    EXPECT_EQ (tabs->getHighlightedChannel(), 4);
    tabs->setHighlightedChannel (17);
    EXPECT_EQ (tabs->getHighlightedChannel(), 4) << "out of range: unchanged";

    room (0, {5});
    tabs->refreshList();
    // Channel 4 has left and only 1 and 6 remain, so the refresh puts the highlight back to 0,
    // which stands for none.
    EXPECT_EQ (tabs->getHighlightedChannel(), 0);
}

namespace
{
/** A peer of room 1 on a track named "Drums", that records "/window". */
class TrackPeer final : public vq_networking::Peer
{
public:
    // The listener is built before lock and values, but its callback cannot run until it is added
    // in the body, when all members exist. It is added before connect, so no message can arrive
    // unheard.
    TrackPeer()
        : listener (*this,
                    [this] (const vq_touchfield::WindowMessage& message, const juce::Uuid&)
                    {
                        const std::lock_guard<std::mutex> sl (lock);
                        values.push_back (message.value);
                    })
    {
        addOSCMessageListener (&listener);
        connect();
    }

    ~TrackPeer() override
    {
        // Disconnects before the listener goes, and both happen before the members that its
        // callback uses are destroyed.
        disconnect();
        removeOSCMessageListener (&listener);
    }

    vq_networking::PeerDefinition getPeerDefinition() const override { return {"bare", {1, 0, 0}, false}; }
    vq_networking::PeerContext getPeerContext() const override
    {
        vq_networking::PeerContext context;
        context.trackName = "Drums";
        return context;
    }

    // Returns a copy made under the lock, since the callback may append from another thread while
    // the test reads.
    std::vector<int> taken()
    {
        const std::lock_guard<std::mutex> sl (lock);
        return values;
    }

    OSCMessageListenerT<vq_touchfield::WindowMessage> listener;
    std::mutex lock;
    std::vector<int> values;
};
} // namespace

TEST (InstanceTabsOnTheNetwork, AClickOnAnotherInstancesTabSendsWindowZeroToIt)
{
    klom_test::InstanceRoots roots;
    auto instance = klom_test::createInstance();
    ASSERT_NE (instance, nullptr);
    Settings::load()->tree.setProperty ("onboardingCompleted", true, nullptr);
    TrackPeer drums;
    // Waits until each side has the other's address and the track name has reached the instance.
    // The click needs the address and the label needs the name. Up to a minute is allowed for
    // this.
    ASSERT_TRUE (vq_test::pumpUntil (
        [&]
        {
            return instance->getPeerAddresses().count (drums.getUuid()) > 0 &&
                   drums.getPeerAddresses().count (instance->getUuid()) > 0 &&
                   instance->getPeerContextForUuid (drums.getUuid()).trackName == "Drums";
        },
        60000));

    std::unique_ptr<PluginEditor> editor (dynamic_cast<PluginEditor*> (instance->createEditorIfNeeded()));
    ASSERT_NE (editor, nullptr);
    auto& tabs = editor->mainLayer.instanceTabs;
    EXPECT_EQ (tabs.getParentComponent(), &editor->mainLayer.touchField);

    auto& map = instance->getSessionMap();
    auto tf = map.getChildWithName (IDs::TOUCHFIELD);

    if (!tf.isValid())
    {
        tf = juce::ValueTree (IDs::TOUCHFIELD);
        map.appendChild (tf, nullptr);
    }

    // Replaces whatever the field element held. The own id 2 is channel 3 and the peer's id 1 is
    // channel 2, so the peer's tab comes first although it is added last.
    tf.removeAllChildren (nullptr);
    tf.appendChild (pluginElement (2, instance->getUuid()), nullptr);
    tf.appendChild (pluginElement (1, drums.getUuid()), nullptr);
    tabs.refreshList();
    ASSERT_TRUE (tabs.isVisible());
    ASSERT_EQ (tabs.getTabs()[0].channel, 2);

    // Hovering shows the track: the tab widens to hold "CH 2  Drums".
    const auto narrow = tabs.getWidth();
    const auto at = tabs.getTabBounds (0).getCentre();
    tabs.mouseMove (mouseAt (tabs, at, at));
    EXPECT_EQ (tabs.getLabel (0), "CH 2  Drums");
    EXPECT_TRUE (tabs.isHoveredExpanded());
    EXPECT_EQ (tabs.getTooltip(), "Another KLOM, track \"Drums\" (channel 2): click to open its editor");
    EXPECT_GT (tabs.getTabBounds (0).getWidth(), tabs.getTabWidth());
    // However long the track name, the hovered tab may be at most 260 wide.
    EXPECT_LE (tabs.getTabBounds (0).getWidth(), 260);
    EXPECT_GT (tabs.getWidth(), narrow) << "the strip grows to hold it";

    tabs.mouseUp (mouseAt (tabs, at, at));
    // The message travels over the network, so the loop is run until it arrives. The comparison
    // after it checks for a single message with the value 0.
    ASSERT_TRUE (vq_test::pumpUntil ([&] { return !drums.taken().empty(); }));
    EXPECT_EQ (drums.taken(), std::vector<int> ({0}));

    tabs.mouseExit (mouseAt (tabs, {300, 300}, {300, 300}));
    EXPECT_EQ (tabs.getWidth(), narrow) << "and shrinks back";
    // The editor goes before the instance it belongs to, as JUCE requires of an editor and its
    // processor.
    editor.reset();
}
