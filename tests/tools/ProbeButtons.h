#pragma once

// The editor probe's look at buttons and segment bars anywhere in the editor:
//
//   button N TEXT          the N-th (from 0, depth first, showing or not) component whose title,
//                          button text or tooltip is TEXT
//                          -> VQ_BUTTON <enabled 0|1> <showing 0|1> <x> <y> <w> <h> <tooltip> | VQ_NONE
//   segment TEXT           the segment TEXT of the first showing segment bar that has it, else of the
//                          first hidden one -> VQ_SEGMENT <x> <y> <w> <h> <showing 0|1> <selected 0|1> | VQ_NONE
//
// Rectangles are pixels of the window asked (the hosted one on top, else the editor).

#include "plugin/editor/shell/PluginEditor.h"
#include "ui_toolkit/selectors/SegmentBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vq_probe
{
namespace buttons_detail
{
    inline juce::String tooltipOf (juce::Component& c)
    {
        if (auto* client = dynamic_cast<juce::TooltipClient*> (&c))
            return client->getTooltip();

        return {};
    }

    inline bool named (juce::Component& c, const juce::String& text)
    {
        if (c.getTitle() == text || tooltipOf (c) == text)
            return true;

        auto* button = dynamic_cast<juce::Button*> (&c);
        return button != nullptr && button->getButtonText() == text;
    }

    inline void collect (juce::Component& c, const juce::String& text, std::vector<juce::Component*>& found)
    {
        if (named (c, text))
            found.push_back (&c);

        for (auto* child : c.getChildren())
            collect (*child, text, found);
    }

    inline void collectBars (juce::Component& c, std::vector<klom::ux::SegmentBar*>& found)
    {
        if (auto* bar = dynamic_cast<klom::ux::SegmentBar*> (&c))
            found.push_back (bar);

        for (auto* child : c.getChildren())
            collectBars (*child, found);
    }

    inline juce::String rect (juce::Rectangle<int> r)
    {
        return juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " " +
               juce::String (r.getHeight());
    }
} // namespace buttons_detail

/** Answers "button" and "segment", or an empty string for other commands. */
inline juce::String answerButtons (juce::Component& editor, const juce::StringArray& words, const juce::String& rest)
{
    using namespace buttons_detail;

    if (words[0] == "button")
    {
        const auto n = words[1].getIntValue();
        const auto text = rest.fromFirstOccurrenceOf (" ", false, false).trim();
        std::vector<juce::Component*> found;
        collect (editor, text, found);

        if (n < 0 || n >= (int)found.size())
            return "VQ_NONE";

        auto& c = *found[(size_t)n];
        return "VQ_BUTTON " + juce::String (c.isEnabled() ? 1 : 0) + " " + juce::String (c.isShowing() ? 1 : 0) + " " +
               rect (editor.getLocalArea (&c, c.getLocalBounds())) + " " + tooltipOf (c).replace ("\n", "\\n");
    }

    if (words[0] == "segment")
    {
        std::vector<klom::ux::SegmentBar*> bars;
        collectBars (editor, bars);
        klom::ux::SegmentBar* hiddenBar = nullptr;
        int hiddenIndex = -1;

        for (auto* bar : bars)
        {
            const auto index = bar->captions.indexOf (rest);

            if (index < 0)
                continue;

            if (bar->isShowing())
            {
                hiddenBar = bar;
                hiddenIndex = index;
                break;
            }

            if (hiddenBar == nullptr)
            {
                hiddenBar = bar;
                hiddenIndex = index;
            }
        }

        if (hiddenBar == nullptr)
            return "VQ_NONE";

        const auto area = hiddenBar->segmentRange (hiddenIndex).getSmallestIntegerContainer();
        return "VQ_SEGMENT " + rect (editor.getLocalArea (hiddenBar, area)) + " " +
               juce::String (hiddenBar->isShowing() ? 1 : 0) + " " +
               juce::String (hiddenBar->selected == hiddenIndex ? 1 : 0);
    }

    return {};
}
} // namespace vq_probe
