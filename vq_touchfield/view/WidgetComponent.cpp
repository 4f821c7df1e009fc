/*
 * Keeps a widget in step with its map element and carries MIDI both ways. Element changes and
 * replayed messages are queued with callOnTimer; applyElement then lays out, publishes the render
 * state and repaints, while replayMidi turns matching MIDI bytes into the subclass's replay calls.
 * The render record is shared through renderSlot and its lock. Outgoing MIDI takes the route the
 * connection mode selects.
 */
#include "vq_touchfield/view/WidgetComponent.h"

#include "vq_touchfield/view/TouchField.h"

#include "vq_networking/messages/MidiMessage.h"
#include "vq_touchfield/IDs.h"
#include "vq_touchfield/map/MapSchema.h"
#include "vq_touchfield/session/SystemicProcessor.h"

namespace vq_touchfield
{
namespace
{
    double readNumber (const juce::ValueTree& element, const juce::Identifier& name, double fallback)
    {
        const auto& value = element.getProperty (name);

        if (value.isVoid() || value.isUndefined())
            return fallback;

        if (value.isString())
        {
            // A text that is no number takes the default, not 0.
            const auto text = value.toString().trim();

            // getDoubleValue reads a leading number and ignores the rest, so "12px" would pass as
            // 12 without this check.
            if (text.isEmpty() || !text.containsOnly ("0123456789.-+eE"))
                return fallback;

            return text.getDoubleValue();
        }

        const auto number = (double)value;
        // A NaN or infinity would otherwise spread through the bounds arithmetic.
        return std::isfinite (number) ? number : fallback;
    }
} // namespace

WidgetComponent::WidgetComponent (SystemicProcessor& processorToUse, juce::ValueTree elementToUse, int pluginIdToUse,
                                  int widgetIdToUse)
    : Actionable (processorToUse)
    , vq_networking::TimerCallbackCaller (33)
    , pluginId (pluginIdToUse)
    , widgetId (widgetIdToUse)
    , element (elementToUse)
    , listenedElement (elementToUse)
    , replayListener (processorToUse)
{
    // Plug-in id in the high half, widget id in the low: 2 and 5 give 0x200000005. Going through
    // uint32 keeps a negative widget id from sign-extending over the high half.
    renderSlot->neonSeed = ((std::uint64_t) (std::uint32_t)pluginId << 32) | (std::uint64_t) (std::uint32_t)widgetId;

    replayListener.setCallback ([this] (const ReplayMessage& message, const juce::Uuid&) { actionIn (message); });

    // The MIDI is copied into the queued call, which runs after the message itself may be gone.
    registerActionIn<ReplayMessage> ([this] (const ReplayMessage& message)
                                     { callOnTimer ([this, midi = message.midi] { replayMidi (midi); }); });

    // Added once both callbacks are in place, so the first message already finds its way to
    // replayMidi.
    processor.addOSCMessageListener (&replayListener);
    setInterceptsMouseClicks (false, false);
    listenedElement.addListener (this);
}

WidgetComponent::~WidgetComponent()
{
    // The two listeners that queue calls go first, then the queue: the queued lambdas hold a bare
    // this.
    listenedElement.removeListener (this);
    processor.removeOSCMessageListener (&replayListener);
    stopTimerCallbacks();
}

juce::Rectangle<float> WidgetComponent::getBoundsDefinition() const
{
    if (!element.isValid())
        return {0.0f, 0.0f, 1.0f, 1.0f};

    return {(float)readNumber (element, IDs::x, 0.0), (float)readNumber (element, IDs::y, 0.0),
            (float)readNumber (element, IDs::width, 1.0), (float)readNumber (element, IDs::height, 1.0)};
}

bool WidgetComponent::gestureDeclares (const juce::Identifier& property, int value) const
{
    for (const auto& child : element)
    {
        if (!isGestureType (child.getType()) || !child.hasProperty (property))
            continue;

        const auto& v = child.getProperty (property);

        // Text is compared as text, so "60" matches 60 but "060" does not; a number is cut to an
        // integer, so 60.7 matches 60.
        if (v.isString() ? v.toString().trim() == juce::String (value) : (int)v == value)
            return true;
    }

    return false;
}

void WidgetComponent::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    callOnTimer ([this] { applyElement(); });
}

void WidgetComponent::applyLayout()
{
    if (getParentComponent() != nullptr || isOnDesktop())
    {
        const auto r = getBoundsDefinition();
        const auto v = viewRect;
        // Turns map units into fractions of the view, which the parent's size then scales: x 0.6
        // in a view starting at 0.5 and 0.2 wide gives 0.5. An empty view gives 0 instead of a
        // division by zero.
        const auto xTerm = [&] (float value) { return v.getWidth() > 0.0f ? value / v.getWidth() : 0.0f; };
        const auto yTerm = [&] (float value) { return v.getHeight() > 0.0f ? value / v.getHeight() : 0.0f; };

        setBoundsRelative (xTerm (r.getX() - v.getX()), yTerm (r.getY() - v.getY()), xTerm (r.getWidth()),
                           yTerm (r.getHeight()));
    }

    setVisible (element.getProperty (IDs::visible, true));
    publishRenderState();
}

void WidgetComponent::applyElement()
{
    applyLayout();
    repaint();
}

void WidgetComponent::setRenderRecord (const RenderRecord& record)
{
    {
        // Held for the copy alone and released before requestFrame, which can trigger a repaint.
        const juce::SpinLock::ScopedLockType sl (renderSlot->lock);
        renderSlot->record = record;
    }

    if (auto* field = findParentComponentOfClass<TouchField>())
        field->requestFrame();
}

RenderRecord WidgetComponent::copyRenderRecord() const
{
    const juce::SpinLock::ScopedLockType sl (renderSlot->lock);
    return renderSlot->record;
}

void WidgetComponent::sendMidiMessage (const juce::MidiMessage& message, juce::Time time)
{
    switch (processor.getConnectionMode())
    {
    case SystemicProcessor::daemon:
        for (const auto& daemon : processor.getDaemons())
            processor.sendTcp (vq_networking::MidiMessage (message, time), daemon);
        break;

    case SystemicProcessor::direct:
        processor.sendDirectMidi (message);
        break;

    default:
        // With no peer found for the plug-in, the message is dropped.
        if (const auto owner = processor.findPluginPeer (pluginId))
            processor.sendTcp (vq_networking::MidiMessage (message, time), *owner);
        break;
    }
}

void WidgetComponent::replayMidi (const juce::MidiMessage& message)
{
    const auto size = message.getRawDataSize();

    if (size < 1)
        return;

    const auto* bytes = message.getRawData();
    const int status = bytes[0];
    const int d1 = size > 1 ? bytes[1] : 0;
    const int d2 = size > 2 ? bytes[2] : 0;
    // Messages from 0xf0 up carry no channel. For the others the zero-based channel has to equal
    // the plug-in id: status 0x92 reaches widgets of plug-in 2.
    const int channel = status >= 0xf0 ? -1 : (status & 0x0f);

    if (channel != pluginId)
        return;

    const auto kind = status & 0xf0;
    const auto noteOn = kind == 0x90 && d2 > 0;
    // A note-on with velocity 0 is a release, as MIDI defines it.
    const auto noteOff = kind == 0x80 || (kind == 0x90 && d2 == 0);

    if (noteOn || noteOff)
    {
        if (!gestureDeclares (IDs::note, d1))
            return;

        if (noteOn)
        {
            // Set just for the length of replayTouched, so that the subclass can tell which note
            // started it.
            replayNote = d1;
            replayTouched();
            replayNote = -1;
        }
        else
        {
            replayReleased();
        }

        return;
    }

    if (kind == 0xb0)
    {
        // ccx is asked first: a controller declared for both axes moves x only.
        if (gestureDeclares (IDs::ccx, d1))
            replayMoveX (d2);
        else if (gestureDeclares (IDs::ccy, d1))
            replayMoveY (d2);
    }
}
} // namespace vq_touchfield
