#pragma once

#include "vq_networking/peer/Peer.h"
#include "vq_networking/peer/TimerCallbackCaller.h"
#include "vq_touchfield/graph/Actionable.h"
#include "vq_touchfield/messages/ReplayMessage.h"
#include "vq_touchfield/view/Edge.h"
#include "vq_touchfield/view/RenderRecord.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace vq_touchfield
{
class SystemicProcessor;

/** The on-screen, touchable view of one widget element of the session map.
    It follows its element (geometry, visibility, render record, after every
    change of it), sends the MIDI its touches make by the room's connection
    mode, and applies notes replayed from the room. Touches reach it only
    through the touch field, in the field's coordinates.

    Message thread, except the replay listener, which only decodes and queues. */
class WidgetComponent : public juce::Component,
                        public Actionable,
                        public juce::ValueTree::Listener,
                        public vq_networking::TimerCallbackCaller
{
public:
    WidgetComponent (SystemicProcessor& processor, juce::ValueTree element, int pluginId, int widgetId);
    ~WidgetComponent() override;

    virtual void handleTouchDown (int touchId, float pressure, juce::Point<float> position, juce::Time time) = 0;
    virtual void handleTouchEnter (int touchId, float pressure, juce::Point<float> position, std::optional<Edge> edge,
                                   juce::Time time) = 0;
    virtual void handleTouchMove (int touchId, float pressure, juce::Point<float> position, juce::Time time) = 0;
    virtual void handleTouchUp (int touchId, juce::Point<float> position, juce::Time time) = 0;
    virtual void replayTouched() = 0;
    virtual void replayReleased() = 0;
    virtual void replayMoveX (int value) = 0;
    virtual void replayMoveY (int value) = 0;

    /** Queues one application of the element for the message thread. */
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** Sends MIDI made by a touch: to the daemons, the direct output or the
        plug-in element's owner, as the session's connection mode says. */
    virtual void sendMidiMessage (const juce::MidiMessage& message, juce::Time time);

    /** Fills the render record; only widgets drawn by the renderer do. */
    virtual void publishRenderState() {}

    /** Whether a GL renderer draws the widget from its render record (its own
        paint then draws nothing, and its repaints change nothing on screen). */
    virtual bool isDrawnByRenderer() const { return false; }

    /** The widget's rectangle in map units; the whole map without an element. */
    juce::Rectangle<float> getBoundsDefinition() const;

    /** Whether a gesture child of the element has `property` equal to `value`. */
    bool gestureDeclares (const juce::Identifier& property, int value) const;

    /** Applies one MIDI event played back in the room. Message thread. */
    void replayMidi (const juce::MidiMessage& message);

    /** Bounds from the element within `viewRect`, visibility, render record:
        what the field does on layout. */
    void applyLayout();

    /** applyLayout and a repaint: what follows every change of the element. */
    void applyElement();

    /** Replaces the render record under its lock. */
    void setRenderRecord (const RenderRecord& record);
    RenderRecord copyRenderRecord() const;
    const std::shared_ptr<RenderSlot>& getRenderSlot() const noexcept { return renderSlot; }

    SystemicProcessor& getProcessor() const noexcept { return processor; }

    const int pluginId;
    const int widgetId;
    const juce::ValueTree element;
    juce::Rectangle<float> viewRect{0.0f, 0.0f, 1.0f, 1.0f};
    int replayNote = -1;

protected:
    std::shared_ptr<RenderSlot> renderSlot = std::make_shared<RenderSlot>();

private:
    juce::ValueTree listenedElement;
    vq_networking::Peer::OSCMessageListenerT<ReplayMessage> replayListener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WidgetComponent)
};
} // namespace vq_touchfield
