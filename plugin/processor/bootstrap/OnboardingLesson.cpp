// The end of the onboarding lesson: the instruments the user played stay, the
// lesson's widgets, pipelines and the sends that drove them go.

#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/placement/InstrumentPlacement.h"
#include "vq_touchfield/IDs.h"

#include <set>

namespace
{
namespace TF = vq_touchfield::IDs;

template <typename Visit>
void visitDescendants (const juce::ValueTree& node, Visit&& visit)
{
    for (const auto& child : node)
    {
        visit (child);
        visitDescendants (child, visit);
    }
}

/** A send whose destination names a pipeline or widget that the element no
    longer has. Other destinations (sound sources, groups) never dangle here. */
bool isDangling (const juce::ValueTree& send, const std::set<int>& pipelineIds, const std::set<int>& widgetIds)
{
    const auto parts = juce::StringArray::fromTokens (send[TF::destination].toString(), ":", "");

    if (parts.size() < 2 || parts[1].isEmpty() || !parts[1].containsOnly ("0123456789"))
        return false;

    const int number = parts[1].getIntValue();

    if (parts[0] == "pipeline")
        return pipelineIds.count (number) == 0;

    if (parts[0] == "widget")
        return widgetIds.count (number) == 0;

    return false;
}

void collectDanglingSends (const juce::ValueTree& node, const std::set<int>& pipelineIds,
                           const std::set<int>& widgetIds, std::vector<juce::ValueTree>& found)
{
    for (const auto& child : node)
    {
        if (child.hasType (TF::SEND) && isDangling (child, pipelineIds, widgetIds))
        {
            found.push_back (child);
            continue;
        }

        collectDanglingSends (child, pipelineIds, widgetIds, found);
    }
}
} // namespace

void PluginProcessor::finishOnboardingLesson()
{
    auto plugin = ownPluginNode();

    if (!plugin.isValid())
        return;

    runEditTransaction ("Finish onboarding lesson",
                        [this, &plugin]
                        {
                            for (int i = plugin.getNumChildren(); --i >= 0;)
                                if (!plugin.getChild (i).hasType (TF::GROUP))
                                    plugin.removeChild (i, &undoManager);

                            removeOnboardingLessonScaffolding();
                        });
}

void PluginProcessor::removeOnboardingLessonScaffolding()
{
    const auto plugin = ownPluginNode();

    if (!plugin.isValid())
        return;

    std::set<int> pipelineIds;
    klom::instrument_placement::collectPipelineIds (plugin, pipelineIds);

    std::set<int> widgetIds;
    visitDescendants (plugin,
                      [&widgetIds] (const juce::ValueTree& node)
                      {
                          if (node.hasProperty (TF::widgetId))
                              widgetIds.insert ((int)node[TF::widgetId]);
                      });

    std::vector<juce::ValueTree> dangling;
    collectDanglingSends (plugin, pipelineIds, widgetIds, dangling);

    for (auto& send : dangling)
    {
        auto parent = send.getParent();

        if (!parent.isValid())
            continue;

        parent.removeChild (send, &undoManager);

        if (parent.hasType (TF::ACTION) && parent.getNumChildren() == 0)
            if (auto above = parent.getParent(); above.isValid())
                above.removeChild (parent, &undoManager);
    }
}
