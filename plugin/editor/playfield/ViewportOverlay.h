#pragma once

#include "vq_touchfield/view/TouchField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class PluginProcessor;

/** The layer over the playfield that shows, for each phone or tablet of the
    room, the frame of the map that the device displays. The frames are drawn
    while the map is unlocked; while the DEVICES screen is open the selected one
    can be moved and resized, and a click selects another. A frame lives in the
    session map (`VIEWPORTS` > `VIEWPORT`), so the devices follow every drag
    step; a device without one is shown at a default frame that holds every
    pad. Message thread only. */
class ViewportOverlay : public juce::Component, public juce::ValueTree::Listener
{
public:
    ViewportOverlay (PluginProcessor& processor, vq_touchfield::TouchField& touchField);
    ~ViewportOverlay() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    //==============================================================================
    // Hooks installed by the owner; an empty one is skipped, an empty predicate answers no.

    /** True where the map is not to be edited (a control floats there): the overlay leaves the point. */
    std::function<bool (juce::Point<int>)> isPointCovered;
    /** Panels that float over the map; nothing is painted under them. */
    std::function<juce::RectangleList<int>()> getCoveredAreas;
    /** A click selected this device's frame. */
    std::function<void (juce::Uuid)> onDeviceSelected;
    /** True while the map is in edit mode: only then are frames drawn and take the mouse. */
    std::function<bool()> isMapUnlocked;

    //==============================================================================
    PluginProcessor& processor;
    vq_touchfield::TouchField& touchField;

    /** One device as the devices screen lists it. */
    struct Device
    {
        juce::Uuid uuid;
        juce::String name;
        bool online = false;
    };

    /** The devices to show, in the devices screen's order (it replaces the list). */
    std::vector<Device> devices;
    /** The null Uuid: none. */
    juce::Uuid selectedDevice = juce::Uuid::null();
    bool devicesOpen = false;

    bool dragging = false;
    /** 0 none, 1 move, 2 top-left, 3 top-right, 4 bottom-left, 5 bottom-right corner. */
    int dragMode = 0;
    juce::Rectangle<float> dragStartFrame;
    juce::Point<float> dragStartPoint;

    //==============================================================================
    /** The device's `VIEWPORT`; invalid for the null Uuid or when there is none. */
    juce::ValueTree viewportNodeOf (const juce::Uuid& device) const;
    /** The device's frame in map units: its stored one, else the default. */
    juce::Rectangle<float> frameOf (const Device& device) const;
    /** Stores the selected device's frame; a commit rounds it to 0.001. */
    void writeFrame (bool commit, juce::Rectangle<float> frame);

    /** The box a frame spans in overlay pixels. */
    juce::Rectangle<float> viewRectOf (juce::Rectangle<float> frame) const;

    /** A frame of aspect `aspect` (width / height) centred on the pads' box,
        holding it with one grid step of margin, a whole number of steps along
        its limiting side. */
    static juce::Rectangle<float> defaultFrame (juce::Rectangle<float> padsBox, float aspect, float gridStep);

private:
    bool unlocked() const { return isMapUnlocked && isMapUnlocked(); }
    const Device* listed (const juce::Uuid& uuid) const;
    juce::Rectangle<float> frameAt (juce::Point<float> mapPoint, bool snap) const;
    void paintDevice (juce::Graphics&, const Device&, float baseAlpha);

    JUCE_DECLARE_NON_COPYABLE (ViewportOverlay)
};
