/*
 * Draws and drives the strip of channel tabs from polled state: a timer reads the session map and
 * the pads' stamps, and the results are kept in `tabs` and `flashes` for painting. The hovered
 * index is shared state that changes the geometry, since a hovered tab may grow to fit its track
 * name. Painting, mouse lookup and hit testing therefore all take their rectangles from
 * `getTabBounds`. After a change of the list, the hover or the parent's size, `updateTabWidths`
 * has to run so that the component's own bounds fit what is drawn.
 */
#include "plugin/editor/rooms/InstanceTabs.h"

#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/TimeSource.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/view/TouchField.h"

#include <algorithm>
#include <cmath>

namespace IDs = vq_touchfield::IDs;

namespace
{
juce::String channelLabel (int channel) { return "CH " + juce::String (channel); }

/** A peer's id from its text: 32 hex digits, with or without the dashes;
    anything else is the null id, so that such a tab opens nothing. */
juce::Uuid parsePeer (const juce::String& text)
{
    // The shape is checked here because the Uuid constructor does not reject malformed text: it
    // would turn a short or mixed string into some other id.
    const auto digits = text.trim().removeCharacters ("-");

    if (digits.length() != 32 || !digits.containsOnly ("0123456789abcdefABCDEF"))
        return juce::Uuid::null();

    return juce::Uuid (digits);
}

juce::uint8 alphaByte (float a)
{
    if (a <= 0.0f)
        return 0;

    if (a >= 1.0f)
        return 255;

    return (juce::uint8)juce::roundToInt (a * 255.0f);
}
} // namespace

InstanceTabs::InstanceTabs (PluginProcessor& processorToUse, vq_touchfield::TouchField& fieldToWatch)
    : processor (processorToUse)
    , field (fieldToWatch)
{
    // Hidden until `refreshList` finds a second tab. The timer runs regardless of visibility,
    // which is what lets the strip show itself later.
    setVisible (false);
    startTimer (tickMs);
}

InstanceTabs::~InstanceTabs() { stopTimer(); }

juce::Font InstanceTabs::tabFont()
{
    return klomui::font (klomui::Text::caption, false).withExtraKerningFactor (0.08f);
}

std::vector<InstanceTabs::Tab> InstanceTabs::tabsOf (const juce::ValueTree& map, const juce::ValueTree& own)
{
    std::vector<Tab> list;
    const auto touchField = map.getChildWithName (IDs::TOUCHFIELD);

    if (!touchField.isValid())
        return list;

    for (const auto& child : touchField)
    {
        if (!child.hasType (IDs::PLUGIN) || !child.hasProperty (IDs::pluginId))
            continue;

        Tab tab;
        // Plug-in ids count from 0 and channels from 1: id 0 is channel 1, id 15 is channel 16.
        tab.channel = (int)child.getProperty (IDs::pluginId) + 1;
        // Two ValueTrees are equal when they refer to the same node, so another instance with
        // identical properties is not taken for this one.
        tab.own = own.isValid() && child == own;
        tab.peer = parsePeer (child.getProperty (IDs::peerUuid).toString());
        list.push_back (tab);
    }

    // Stable, so that tabs sharing a channel stay in the map's order.
    std::stable_sort (list.begin(), list.end(), [] (const Tab& a, const Tab& b) { return a.channel < b.channel; });
    return list;
}

//==============================================================================
void InstanceTabs::timerCallback()
{
    flashStep();

    // The list is read on each eighth tick, about every 264 ms (8 x 33). The ticks between repaint
    // only while a flash or the pulse is there to animate, so an idle strip costs no painting.
    if (++tickCount % 8 == 0)
        refreshList();
    else if (!flashes.empty() || highlightedChannel != 0)
        repaint();
}

void InstanceTabs::refreshList()
{
    const auto own = processor.ownPluginNode();
    auto list = tabsOf (processor.getSessionMap(), own);

    // An unchanged room ends here, leaving hover, size and picture as they are.
    if (list == tabs)
        return;

    tabs = std::move (list);

    // A highlight whose channel has no tab any more is dropped; otherwise the timer would go on
    // repainting for a pulse that nobody sees.
    if (highlightedChannel != 0 &&
        std::none_of (tabs.begin(), tabs.end(), [this] (const Tab& t) { return t.channel == highlightedChannel; }))
        highlightedChannel = 0;

    // The hovered index must be back in range before the widths are worked out. It is an index and
    // not an identity: if still in range, it stays on the same position.
    if (hoveredTab >= (int)tabs.size())
        hoveredTab = -1;

    setVisible (tabs.size() > 1);
    updateTabWidths();
    repaint();
}

void InstanceTabs::flashStep()
{
    if (!isVisible())
        return;

    const auto now = klomui::nowMs();

    for (const auto& slot : field.copyRenderWidgets())
    {
        // A negative stamp stands for no press: it is remembered below but starts no flash.
        float stamp = -1000.0f;
        juce::uint32 colour = 0;
        std::uint64_t seed = 0;

        {
            // The spin lock is held just long enough to copy three values, because whoever else
            // wants the slot spins meanwhile.
            const juce::SpinLock::ScopedLockType sl (slot->lock);
            seed = slot->neonSeed;
            stamp = slot->record.trailTime;
            colour = slot->record.strokeColour;
        }

        // The seed packs two ids: the high 32 bits are the plug-in's, the low 32 the widget's.
        // 0x0000000200000005 is widget 5 of plug-in 2, whose flash belongs to channel 3.
        const auto pluginId = (int)(std::int32_t) (std::uint32_t) (seed >> 32);
        const auto widgetId = (int)(std::int32_t) (std::uint32_t) (seed & 0xffffffffu);
        const auto key = std::make_pair (pluginId, widgetId);
        const auto known = lastImpactStamps.find (key);

        if (known == lastImpactStamps.end())
        {
            // Seen for the first time: only its stamp is kept.
            lastImpactStamps.emplace (key, stamp);
            continue;
        }

        // A changed stamp is what counts as a press. A new press replaces the channel's running
        // flash, so the fade starts over; the alpha bits are forced on because the fade applies
        // its own opacity.
        if (known->second != stamp && stamp >= 0.0f)
            flashes[pluginId + 1] = {colour | 0xff000000u, now};

        known->second = stamp;
    }

    // `erase` returns the following iterator, so the loop must not advance again after removing an
    // entry.
    for (auto it = flashes.begin(); it != flashes.end();)
        it = now - it->second.start > flashMs ? flashes.erase (it) : std::next (it);
}

// Values outside 0 to 16 are ignored and leave the current highlight alone. Repeating the same
// channel costs no repaint, so callers may report it as often as they like.
void InstanceTabs::setHighlightedChannel (int channel)
{
    if (channel >= 1 && channel <= 16)
    {
        if (channel != highlightedChannel)
        {
            highlightedChannel = channel;
            repaint();
        }
    }
    else if (channel == 0 && highlightedChannel != 0)
    {
        highlightedChannel = 0;
        repaint();
    }
}

//==============================================================================
juce::String InstanceTabs::trackNameOf (const Tab& tab) const
{
    return tab.own ? processor.getPeerContext().trackName : processor.getPeerContextForUuid (tab.peer).trackName;
}

// Does not check the index: callers make sure that it lies within `tabs`.
juce::String InstanceTabs::shortLabel (int index) const { return channelLabel (tabs[(size_t)index].channel); }

juce::String InstanceTabs::getLabel (int index) const
{
    if (index < 0 || index >= (int)tabs.size())
        return {};

    const auto& tab = tabs[(size_t)index];

    if (index == hoveredTab)
        if (const auto name = trackNameOf (tab); name.isNotEmpty())
            return channelLabel (tab.channel) + "  " + name;

    return channelLabel (tab.channel);
}

bool InstanceTabs::isHoveredExpanded() const
{
    // The label differs from its short form only when the hovered tab's track has a name, so a
    // nameless track never widens its tab.
    return hoveredTab >= 0 && hoveredTab < (int)tabs.size() && getLabel (hoveredTab) != shortLabel (hoveredTab);
}

juce::Rectangle<int> InstanceTabs::getTabBounds (int index) const
{
    // Rows are `tabHeight + 2` apart after a 2 px margin: at height 22, index 2 starts at y = 50.
    juce::Rectangle<int> area (2, 2 + index * (tabHeight + 2), tabWidth, tabHeight);

    if (index == hoveredTab && isHoveredExpanded())
    {
        const auto wanted = (int)std::ceil (tabFont().getStringWidthFloat (getLabel (index))) + 20;
        // The width fits the text plus 10 px on either side, up to 260: text 150.3 px wide gives
        // 171. The inner `max` keeps the upper limit from falling below the lower one, which
        // `jlimit` requires.
        area.setWidth (juce::jlimit (tabWidth, std::max (260, tabWidth), wanted));
    }

    return area;
}

// Works out the common tab size from the labels and the parent's height, then resizes the
// component around the strip and the widened tab. Without a parent there is no height to share
// out, so everything stays as it was.
void InstanceTabs::updateTabWidths()
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return;

    const auto font = tabFont();
    tabWidth = 0;

    for (const auto& tab : tabs)
        tabWidth = std::max (tabWidth, (int)std::ceil (font.getStringWidthFloat (channelLabel (tab.channel))) + 20);

    const auto count = (int)tabs.size();
    const auto n = count >= 2 ? count : 1;
    // The 18 is the 8 px offset above, the strip's own 2 px and 8 px below. A parent 300 high with
    // 16 tabs gives (300 - 32 - 18) / 16 = 15 px each; in a lower parent the minimum of 14 wins.
    // `n` is at least 1, so an empty list does not divide by zero.
    tabHeight = juce::jlimit (14, 22, (parent->getHeight() - 2 * n - 18) / n);

    juce::Rectangle<int> strip (0, 0, tabWidth + 4, (tabHeight + 2) * count + 2);

    // Uses the width and height just set, so it has to come after them.
    if (isHoveredExpanded())
        strip = strip.getUnion (getTabBounds (hoveredTab).expanded (2));

    setBounds (8, 8, strip.getRight(), strip.getBottom());
}

void InstanceTabs::parentSizeChanged() { updateTabWidths(); }

//==============================================================================
void InstanceTabs::paint (juce::Graphics& g)
{
    const auto now = klomui::nowMs();
    const auto count = (int)tabs.size();
    const auto expanded = isHoveredExpanded();
    const auto font = tabFont();

    g.setColour (klomui::tone (0));
    g.fillRoundedRectangle (
        juce::Rectangle<float> (0.0f, 0.0f, (float)(tabWidth + 4), (float)((tabHeight + 2) * count + 2)), 6.0f);

    if (expanded)
        g.fillRoundedRectangle (getTabBounds (hoveredTab).expanded (2).toFloat(), 6.0f);

    g.setFont (font);

    const auto drawTab = [&] (int index)
    {
        const auto& tab = tabs[(size_t)index];
        const auto area = getTabBounds (index);
        const auto bounds = area.toFloat();
        const auto hovered = index == hoveredTab;
        const auto label = getLabel (index);
        auto textArea = area;
        auto justification = juce::Justification::centred;

        if (hovered && expanded)
        {
            textArea = juce::Rectangle<int> (area.getX() + 10, area.getY(), std::max (area.getWidth() - 20, 0),
                                             area.getHeight());
            justification = juce::Justification::centredLeft;
        }

        const auto drawLabel = [&] (juce::Colour colour)
        {
            g.setColour (colour);
            g.drawText (label, textArea, justification, true);
        };

        if (tab.own)
        {
            g.setColour (klomui::tone (6));
            g.fillRoundedRectangle (bounds, 4.0f);
            drawLabel (klomui::tone (0));
        }
        else if (hovered)
        {
            g.setColour (klomui::tone (2));
            g.fillRoundedRectangle (bounds, 4.0f);
            drawLabel (klomui::tone (6));
        }
        else
        {
            drawLabel (klomui::tone (8));
        }

        if (tab.channel == highlightedChannel && !tab.own)
        {
            const auto pi = juce::MathConstants<double>::pi;
            // One pulse lasts 900 ms and swings the opacity between 0.2 and 0.9. The fill covers
            // the label, which is why the label is drawn again on top.
            const auto a = (float)((std::sin (2.0 * pi * now / 900.0) * 0.5 + 0.5) * 0.7 + 0.2);
            g.setColour (klomui::tone (9).withAlpha (alphaByte (a)));
            g.fillRoundedRectangle (bounds, 4.0f);
            drawLabel (klomui::tone (6));
        }

        if (const auto flash = flashes.find (tab.channel); flash != flashes.end())
        {
            const auto age = now - flash->second.start;

            if (age < flashMs)
            {
                // Fades in a straight line from 1 to 0 over the flash's life: after 150 ms `k` is
                // 0.5, and the fill's alpha is 255 x 0.5 x 0.75, rounded to 96.
                const auto k = (float)(1.0 - age / flashMs);

                if (k > 0.0f)
                {
                    const auto colour = juce::Colour (flash->second.colour);
                    const auto alpha = std::min (255, juce::roundToInt ((float)colour.getAlpha() * k * 0.75f));
                    g.setColour (colour.withAlpha ((juce::uint8)alpha));
                    g.fillRoundedRectangle (bounds, 4.0f);
                    drawLabel (klomui::tone (6).withAlpha (k >= 1.0f ? (juce::uint8)255
                                                                     : (juce::uint8)juce::roundToInt (k * 255.0f)));
                }
            }
        }
    };

    for (int i = 0; i < count; ++i)
        if (i != hoveredTab)
            drawTab (i);

    if (hoveredTab >= 0 && hoveredTab < count)
        drawTab (hoveredTab);
}

juce::String InstanceTabs::getTooltip()
{
    if (hoveredTab < 0 || hoveredTab >= (int)tabs.size())
        return {};

    const auto& tab = tabs[(size_t)hoveredTab];
    const auto channel = juce::String (tab.channel);

    if (tab.own)
        return "This KLOM: its pads play and record on channel " + channel;

    if (const auto name = trackNameOf (tab); name.isNotEmpty())
        return "Another KLOM, track \"" + name + "\" (channel " + channel + "): click to open its editor";

    return "Another KLOM in this room (another track), channel " + channel + ": click to open its editor";
}

//==============================================================================
int InstanceTabs::tabAt (juce::Point<int> point) const
{
    // The hovered tab may be wider than the others: it is tested first.
    if (hoveredTab >= 0 && hoveredTab < (int)tabs.size() && getTabBounds (hoveredTab).contains (point))
        return hoveredTab;

    // The 2 px gaps between tabs belong to no tab and give -1.
    for (int i = 0; i < (int)tabs.size(); ++i)
        if (getTabBounds (i).contains (point))
            return i;

    return -1;
}

void InstanceTabs::mouseMove (const juce::MouseEvent& e)
{
    // Looked up with the old hover still in place, so the pointer can travel along a widened tab
    // without losing it.
    const auto over = tabAt (e.getPosition());

    if (over != hoveredTab)
    {
        hoveredTab = over;
        updateTabWidths();
        repaint();
    }

    const auto other = over >= 0 && !tabs[(size_t)over].own;
    setMouseCursor (other ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void InstanceTabs::mouseExit (const juce::MouseEvent&)
{
    if (hoveredTab < 0)
        return;

    hoveredTab = -1;
    updateTabWidths();
    repaint();
}

void InstanceTabs::mouseUp (const juce::MouseEvent& e)
{
    const auto released = tabAt (e.getPosition());

    // A click counts only if press and release hit the same tab; sliding off before letting go
    // cancels it.
    if (released < 0 || released != tabAt (e.getMouseDownPosition()))
        return;

    const auto& tab = tabs[(size_t)released];

    // A null peer comes from an id that `parsePeer` could not read.
    if (tab.own || tab.peer.isNull() || onOpen == nullptr)
        return;

    onOpen (tab.peer);
}

// The component is as wide as the widened tab, but takes the mouse only on the strip and on that
// tab. Clicks in the empty area beside the other rows go through to what lies beneath.
bool InstanceTabs::hitTest (int x, int y)
{
    const auto stripHeight = (tabHeight + 2) * (int)tabs.size() + 2;

    if (x >= 0 && x < tabWidth + 4 && y >= 0 && y < stripHeight)
        return true;

    return isHoveredExpanded() && getTabBounds (hoveredTab).expanded (2).contains (x, y);
}
