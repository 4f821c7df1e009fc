#pragma once

#include "plugin/model/kit/GestureSamples.h"
#include "plugin/model/kit/PadGestureEdit.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

class PluginProcessor;

/** Sample files placed on a pad's gesture slots: each file becomes a sound of
    the instrument's kit (or replaces the sample of a sound a layer already
    plays) and a layer of the gesture plays it. Every operation is one named
    undo transaction; a call that cannot start opens none. Message thread.

    A layer argument from 0 to the gesture's note count - 1 names that layer;
    any other value (callers pass -1) stands for the gesture as a whole. */
namespace klom::gesture_samples
{
using Gesture = pad_gesture_edit::Gesture;

/** The files on the gesture: the note of the first sound that got a file, or
    -1 when none was placed. Transaction "Drop a sample on " + gesture name. */
int place (PluginProcessor& processor, const juce::ValueTree& soundSource, juce::ValueTree pad, Gesture gesture,
           const juce::Array<juce::File>& files, int layer);

/** The audio file as a new second layer of a gesture that is on with at most
    one note. Transaction "Add a layer to " + gesture name. */
int addLayer (PluginProcessor& processor, const juce::ValueTree& soundSource, juce::ValueTree pad, Gesture gesture,
              const juce::File& file);

/** One file per gesture of the list, in order, on the layer (a single-note
    gesture grows a layer for it); the result of the first gesture.
    Transaction "Drop samples on " + the first gesture's name. */
int fillRowOnLayer (PluginProcessor& processor, const juce::ValueTree& soundSource, juce::ValueTree pad,
                    const std::vector<Gesture>& gestures, const juce::Array<juce::File>& files, int layer);

/** One file per switched-on gesture of the gesture's family, starting with
    the gesture; the number of gestures given a file. Transaction
    "Drop samples on " + gesture name. */
int fillFamily (PluginProcessor& processor, const juce::ValueTree& soundSource, juce::ValueTree pad, Gesture gesture,
                const juce::Array<juce::File>& files, int layer);

/** The own instrument with the id and its pad with the widget id. */
bool findInstrumentPad (PluginProcessor& processor, const juce::String& instrumentId, int widgetId,
                        juce::ValueTree& soundSource, juce::ValueTree& pad);

/** What a click on a slot of the chooser does with the files: the gesture's
    row shares them when there are several, else the gesture takes them on
    the layer. The placement result, or -1. */
int placeOnSlot (PluginProcessor& processor, const juce::ValueTree& soundSource, const juce::ValueTree& pad,
                 Gesture gesture, int layer, const juce::Array<juce::File>& files);
} // namespace klom::gesture_samples
