// What an instance puts into a session it finds without its element: the
// element itself, a first preset and, for a user who has not been through it
// yet, the onboarding lesson.

#include "plugin/processor/PluginProcessor.h"

#include "plugin/model/FixedNames.h"
#include "plugin/model/IDs.h"
#include "plugin/processor/settings/Settings.h"
#include "vq_networking/sync/SyncTrace.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/CanonicalOrder.h"

#include <BinaryData.h>

namespace
{
namespace TF = vq_touchfield::IDs;

/** True only when the settings say so; no settings, or no such key, is not done. */
bool onboardingCompleted()
{
    const auto settings = Settings::load();
    const auto& tree = settings->tree;
    return tree.isValid() && tree.hasProperty (klom::IDs::onboardingCompleted) &&
           (bool)tree[klom::IDs::onboardingCompleted];
}

/** One generator for every instance of the process, seeded on first use. */
juce::Random& presetDice()
{
    static juce::Random dice;
    return dice;
}

juce::ValueTree readLesson()
{
    const auto text =
        juce::String::createStringFromData (BinaryData::onboardingLesson_xml, BinaryData::onboardingLesson_xmlSize);
    juce::XmlDocument document (text);
    const auto xml = document.getDocumentElement();

    if (xml == nullptr || document.getLastParseError().isNotEmpty())
        return {};

    return juce::ValueTree::fromXml (*xml);
}
} // namespace

juce::StringArray PluginProcessor::availableFactoryPresetNames() const
{
    juce::StringArray names;

    for (const auto& name : klom::knownPresetNames)
        if (factoryPresetFile (name).existsAsFile())
            names.add (name);

    return names;
}

void PluginProcessor::onSessionBootstrap()
{
    sessionJoined.exchange (true);

    if (ownPluginNode().isValid())
    {
        releaseRestoredStateWhenApplied();
        return;
    }

    addPluginToSession (juce::ValueTree (TF::PLUGIN));
    releaseRestoredStateWhenApplied();

    if (isRoomFull())
    {
        sessionJoined.exchange (false);
        return;
    }

    const bool completed = onboardingCompleted();

    // A user who has not been through the lesson gets it in every session that
    // this instance fills; the installation itself refuses an element that
    // already holds something of the user's.
    if (!completed)
        lessonPending = true;

    if (defaultPresetPending)
    {
        defaultPresetPending = false;
        loadFactoryPreset (klom::welcomePresetName);
    }
    else if (completed)
    {
        const auto candidates = availableFactoryPresetNames();
        loadFactoryPreset (candidates.isEmpty() ? klom::welcomePresetName
                                                : candidates[presetDice().nextInt (candidates.size())]);
    }

    if (lessonPending)
    {
        lessonPending = false;
        installOnboardingLesson();
    }
}

void PluginProcessor::installOnboardingLesson()
{
    const auto lesson = readLesson();

    if (!lesson.isValid())
        return;

    auto plugin = ownPluginNode();

    if (!plugin.isValid())
    {
        lessonPending = true;
        return;
    }

    const auto& current = getCurrentFile();
    const bool untouchedWelcome =
        current.has_value() && !isDirty() &&
        current->getFullPathName().equalsIgnoreCase (factoryPresetFile (klom::welcomePresetName).getFullPathName());

    if (plugin.getNumChildren() > 0 && !untouchedWelcome)
        return;

    if (vq_networking::syncTraceOn())
        vq_networking::syncTrace (getUuid(), "installing the lesson in own element of " +
                                                 juce::String (plugin.getNumChildren()) + " children");

    // The lesson fills the session in the user's place: the preset it replaces
    // stays as clean as the load left it.
    const juce::ScopedValueSetter<bool> notAnEdit (surfaceRebuilding, true);
    runEditTransaction ("Onboarding lesson",
                        [this, &plugin, &lesson]
                        {
                            for (int i = plugin.getNumChildren(); --i >= 0;)
                            {
                                auto child = plugin.getChild (i);

                                if (child.hasType (TF::GROUP))
                                    removeSoundSource (child);
                                else
                                    plugin.removeChild (i, &undoManager);
                            }

                            for (const auto& child : lesson)
                            {
                                auto copy = child.createCopy();
                                vq_touchfield::canonicalise (copy, &undoManager);
                                plugin.addChild (copy, vq_touchfield::canonicalInsertionIndex (plugin, copy),
                                                 &undoManager);
                            }
                        });
}
