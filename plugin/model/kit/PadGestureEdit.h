#pragma once

#include "plugin/model/placement/InstrumentPlacement.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

/** A pad's gestures as nodes of the session map: switching them on (with
    fresh gesture notes, pipeline ids and controllers) and off, and the NOTE
    layers each one plays. Every change goes through the caller's undo manager
    (nullptr for none) inside the caller's transaction. Message thread. */
namespace klom::pad_gesture_edit
{
/** 0 Touch, 1 to 4 the left, right, top and bottom edges, 5 to 8 shakes left,
    right, up and down. Any other number is treated as Touch by the node
    operations. */
using Gesture = int;

namespace gestures
{
    inline constexpr Gesture touch = 0;
    inline constexpr Gesture leftEdge = 1;
    inline constexpr Gesture rightEdge = 2;
    inline constexpr Gesture topEdge = 3;
    inline constexpr Gesture bottomEdge = 4;
    inline constexpr Gesture shakeLeft = 5;
    inline constexpr Gesture shakeRight = 6;
    inline constexpr Gesture shakeUp = 7;
    inline constexpr Gesture shakeDown = 8;
    inline constexpr int count = 9;
} // namespace gestures

/** A gesture has at most this many layers. */
inline constexpr int maxLayers = 2;

/** The `note` of each of the gesture's NOTE nodes in layer order (a missing
    `note` reads as 0); empty when the gesture is off. */
std::vector<int> gestureNotes (const juce::ValueTree& pad, Gesture gesture);

/** Switches the gesture on, creating its nodes with one NOTE per given note,
    or off, removing them. Switching a shake on also switches Touch on (with
    the same notes) and gives Touch the axis controller it needs. False only
    when a gesture note or controller was needed and all are taken; nodes made
    before that point stay. */
bool ensureGesture (juce::ValueTree pad, const juce::ValueTree& plugin, Gesture gesture, bool on,
                    const std::vector<int>& notes, juce::UndoManager* undoManager);

/** Adds a NOTE for the note on the lowest free layer, when the gesture is on
    and has fewer than two notes. */
void addLayerNote (juce::ValueTree pad, Gesture gesture, int note, juce::UndoManager* undoManager);

/** Sets the note of an existing layer; otherwise nothing. */
void setNoteOfLayer (juce::ValueTree pad, Gesture gesture, int layer, int note, juce::UndoManager* undoManager);

/** Removes the NOTE of an existing layer; the other keeps its `layer`. */
void removeLayerNote (juce::ValueTree pad, Gesture gesture, int layer, juce::UndoManager* undoManager);

/** "Touch", "Left Edge", ... "Shake Down"; empty text for other numbers. */
juce::String gestureName (Gesture gesture);

//==============================================================================
// The steps the operations above are made of.

/** A new gesture node of the type under the pad, with the lowest free gesture
    note and pipeline id (both marked used) and one NOTE per note; invalid,
    with nothing added, when all 128 gesture notes are taken. */
juce::ValueTree createGestureNode (juce::ValueTree pad, const juce::Identifier& type,
                                   instrument_placement::UsedIds& usedIds, const std::vector<int>& notes,
                                   juce::UndoManager* undoManager);

/** Gives every NOTE child without `layer` its position among the NOTE children. */
void numberLayers (juce::ValueTree gestureNode, juce::UndoManager* undoManager);

/** A detached NOTE playing the note at velocity 100. */
juce::ValueTree makeNoteNode (int note);

/** The index of the node's first `QUANTIZER` child, or -1. */
int quantizerIndex (const juce::ValueTree& node);
} // namespace klom::pad_gesture_edit
