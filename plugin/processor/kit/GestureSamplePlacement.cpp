/*
 * Puts audio files on the gestures of a pad by writing them into sounds of the instrument's kit
 * and making the gesture's notes play those sounds. A layer is one entry in a gesture's note list,
 * and its note leads to the kit sound with the same minNote. The entry points validate their
 * arguments and filter the files first, then make the whole change in one runGestureEdit call,
 * with placeFiles or addLayerSound doing the work. placeOnSlot sits on top and chooses among the
 * entry points by the number of files and the layers already there.
 */
#include "plugin/processor/kit/GestureSamplePlacement.h"

#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/InstrumentSave.h"
#include "plugin/model/kit/KitSounds.h"
#include "plugin/model/lookups/TreeLookups.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_touchfield/IDs.h"

namespace klom::gesture_samples
{
namespace
{
    namespace TF = vq_touchfield::IDs;
    namespace S = klom::SoundIDs;
    namespace edit = klom::pad_gesture_edit;

    /** What one run of placeFiles works on. */
    struct Placement
    {
        PluginProcessor& processor;
        juce::ValueTree pad;
        Gesture gesture;
        // An index into the gesture's notes. A value outside them, such as -1, names no layer, and
        // the files then replace the whole gesture.
        int layer;
        juce::ValueTree kit;
        juce::Array<juce::File> files;
        // The note of the first file placed, -1 until there is one. placeFiles also uses it to
        // tell the first file from later ones.
        int result = -1;
        // Needed only when the gesture has no node yet and ensureGesture has to create it.
        juce::ValueTree plugin;
    };

    juce::ValueTree soundOnNote (const juce::ValueTree& kit, int note)
    {
        // The first match wins. An invalid tree means that no sound sits on this note.
        for (const auto& sound : kit)
            if (sound.hasType (S::SOUND) && (int)sound.getProperty (S::minNote, 0) == note)
                return sound;

        return {};
    }

    void writeFile (juce::ValueTree sound, const juce::File& file, juce::UndoManager* undo)
    {
        // `sound` is passed by value, but a ValueTree copy refers to the same node, so the kit
        // itself changes.
        sound.setProperty (S::samplePath, file.getFullPathName(), undo);
        sound.setProperty (S::name, file.getFileNameWithoutExtension(), undo);
    }

    /** Keeps only the gesture's first layer. */
    void dropLaterLayers (juce::ValueTree pad, Gesture gesture, juce::UndoManager* undo)
    {
        // Counts down so that a removal does not shift the indices still to come: with three
        // notes, index 2 goes first, then 1, and 0 stays.
        for (int k = (int)edit::gestureNotes (pad, gesture).size() - 1; k >= 1; --k)
        {
            edit::numberLayers (padGestureNode (pad, gesture), undo);
            edit::removeLayerNote (pad, gesture, k, undo);
        }
    }

    // The first file takes over the target sound, and each later file becomes a new sound on an
    // added layer. With notes 36 and 38, no named layer and two files, the first overwrites the
    // sound on 36, the layer of 38 is dropped, and the second file is added as a new layer.
    void placeFiles (Placement& p)
    {
        auto* undo = &p.processor.undoManager;
        const auto notes = edit::gestureNotes (p.pad, p.gesture);
        const bool namedLayer = p.layer >= 0 && p.layer < (int)notes.size();
        // Without a named layer the first note is the target; -1 means that the gesture plays
        // nothing yet.
        const int target = namedLayer ? notes[(size_t)p.layer] : (notes.empty() ? -1 : notes.front());
        const auto targetSound = target >= 0 ? soundOnNote (p.kit, target) : juce::ValueTree();

        for (int i = 0; i < p.files.size(); ++i)
        {
            const auto& file = p.files.getReference (i);

            if (i == 0 && targetSound.isValid())
            {
                // Overwriting in place keeps the note number, so the gesture's note list needs no
                // change for this file.
                writeFile (targetSound, file, undo);
                p.result = (int)targetSound.getProperty (S::minNote, 0);

                // Only an unnamed drop replaces the whole gesture; a named layer leaves its
                // neighbours alone. This runs during the first file, before later files add layers
                // that it would otherwise remove.
                if (!namedLayer && notes.size() >= 2)
                    dropLaterLayers (p.pad, p.gesture, undo);

                continue;
            }

            auto sound = kit_edit::addSound (p.kit, undo);

            if (!sound.isValid())
                return; // the kit is full: what was placed stays

            writeFile (sound, file, undo);
            // addSound chose the note, so it is read back from the new sound.
            const int n = (int)sound.getProperty (S::minNote, 0);

            // A set result means an earlier file already has its place, so this one stacks on top
            // as a further layer.
            if (p.result >= 0)
            {
                edit::addLayerNote (p.pad, p.gesture, n, undo);
                continue;
            }

            p.result = n;
            const auto node = padGestureNode (p.pad, p.gesture);

            // The first file needed a new sound, which leaves three cases: no gesture node, so one
            // is created with this note; a node without notes, which gets its first; or notes
            // whose target has no sound in the kit, where layer 0 is pointed at the new sound and
            // the later layers go.
            if (!node.isValid())
                edit::ensureGesture (p.pad, p.plugin, p.gesture, true, {n}, undo);
            else if (edit::gestureNotes (p.pad, p.gesture).empty())
                edit::addLayerNote (p.pad, p.gesture, n, undo);
            else
            {
                edit::setNoteOfLayer (p.pad, p.gesture, 0, n, undo);
                dropLaterLayers (p.pad, p.gesture, undo);
            }
        }
    }

    /** The body of addLayer: a new sound played by a new layer. */
    int addLayerSound (PluginProcessor& processor, const juce::ValueTree& kit, juce::ValueTree pad, Gesture gesture,
                       const juce::File& file)
    {
        auto* undo = &processor.undoManager;
        auto sound = kit_edit::addSound (kit, undo);

        // Leaves before the gesture is touched, so no layer is added without a sound to play.
        if (!sound.isValid())
            return -1;

        writeFile (sound, file, undo);
        const int n = (int)sound.getProperty (S::minNote, 0);
        edit::addLayerNote (pad, gesture, n, undo);
        return n;
    }

    /** The files the length check lets through, in order; each refused one shows its notice. */
    juce::Array<juce::File> acceptedFiles (PluginProcessor& processor, const juce::Array<juce::File>& files)
    {
        juce::Array<juce::File> accepted;

        for (const auto& file : files)
            if (processor.sampleLengthAllowed (file))
                accepted.add (file);

        return accepted;
    }

    /** One user action, one undo step; the instrument's kit and chokes are
        brought in line in the same step. */
    void runGestureEdit (PluginProcessor& processor, const juce::ValueTree& soundSource, const juce::String& name,
                         const std::function<void()>& body)
    {
        processor.editPadGestures (soundSource[TF::id].toString(), name, body);
    }

    Placement makePlacement (PluginProcessor& processor, const juce::ValueTree& soundSource, juce::ValueTree pad,
                             Gesture gesture, int layer, juce::Array<juce::File> files)
    {
        return {processor,
                std::move (pad),
                gesture,
                layer,
                soundSource.getChildWithName (S::KIT),
                std::move (files),
                -1,
                processor.ownPluginNode()};
    }

    bool inFamilyOf (Gesture a, Gesture b)
    {
        // Gestures 0, 1 to 4 and 5 to 8 form families 0, 1 and 2. Any higher number gets a
        // negative family of its own, 9 giving -10, so it matches only itself.
        const auto family = [] (Gesture g)
        { return g == 0 ? 0 : (g >= 1 && g <= 4 ? 1 : (g >= 5 && g <= 8 ? 2 : -1 - g)); };
        return family (a) == family (b);
    }
} // namespace

int place (PluginProcessor& processor, const juce::ValueTree& soundSource, juce::ValueTree pad, Gesture gesture,
           const juce::Array<juce::File>& files, int layer)
{
    if (files.isEmpty() || !pad.isValid() || !soundSource.isValid())
        return -1;

    // Filtering comes before the edit, so a drop in which every file is refused starts no edit at
    // all.
    const auto accepted = acceptedFiles (processor, files);

    if (accepted.isEmpty())
        return -1;

    auto placement = makePlacement (processor, soundSource, pad, gesture, layer, accepted);
    runGestureEdit (processor, soundSource, "Drop a sample on " + edit::gestureName (gesture),
                    [&] { placeFiles (placement); });
    // The edit body fills in the result through the captured reference; it stays -1 if nothing was
    // placed.
    return placement.result;
}

int addLayer (PluginProcessor& processor, const juce::ValueTree& soundSource, juce::ValueTree pad, Gesture gesture,
              const juce::File& file)
{
    // Works only on a gesture that exists and has at most one layer. The length check stands last
    // because it shows a notice, which should appear only when everything else allows the drop.
    if (!file.existsAsFile() || !instrument_save::hasAudioFileExtension (file) || !pad.isValid() ||
        !soundSource.isValid() || !padGestureNode (pad, gesture).isValid() ||
        edit::gestureNotes (pad, gesture).size() > 1 || !processor.sampleLengthAllowed (file))
        return -1;

    int result = -1;
    runGestureEdit (processor, soundSource, "Add a layer to " + edit::gestureName (gesture),
                    [&]
                    { result = addLayerSound (processor, soundSource.getChildWithName (S::KIT), pad, gesture, file); });
    return result;
}

int fillRowOnLayer (PluginProcessor& processor, const juce::ValueTree& soundSource, juce::ValueTree pad,
                    const std::vector<Gesture>& gestures, const juce::Array<juce::File>& files, int layer)
{
    if (gestures.empty() || files.isEmpty() || !pad.isValid() || !soundSource.isValid())
        return -1;

    const auto accepted = acceptedFiles (processor, files);

    if (accepted.isEmpty())
        return -1;

    // Files and gestures are paired in order and the surplus is ignored: five files on three
    // gestures place three.
    const int count = juce::jmin ((int)gestures.size(), accepted.size());
    int result = -1;

    runGestureEdit (processor, soundSource, "Drop samples on " + edit::gestureName (gestures.front()),
                    [&]
                    {
                        for (int k = 0; k < count; ++k)
                        {
                            const auto g = gestures[(size_t)k];
                            const auto file = accepted[k];
                            const auto notes = edit::gestureNotes (pad, g);
                            int placed;

                            // Handles the first layer, and also a gesture without notes whichever
                            // layer was asked for. Passing 0 names the layer, so the other layers
                            // survive; -1 would drop them.
                            if (layer <= 0 || notes.empty())
                            {
                                auto placement =
                                    makePlacement (processor, soundSource, pad, g, notes.empty() ? -1 : 0, {file});
                                placeFiles (placement);
                                placed = placement.result;
                            }
                            else if (notes.size() == 1)
                            {
                                // With a single note there is no second layer to overwrite, so one
                                // is added.
                                placed = addLayerSound (processor, soundSource.getChildWithName (S::KIT), pad, g, file);
                            }
                            else
                            {
                                // Any layer above 0 is treated as the second one, index 1.
                                auto placement = makePlacement (processor, soundSource, pad, g, 1, {file});
                                placeFiles (placement);
                                placed = placement.result;
                            }

                            // Only the first gesture's note is reported, whatever happens to the
                            // others.
                            if (k == 0)
                                result = placed;
                        }
                    });

    return result;
}

// Spreads the files over the gestures of the same family, starting with the one dropped on.
// Returns the number of files paired with gestures, not a note, so nothing to do gives 0 rather
// than -1.
int fillFamily (PluginProcessor& processor, const juce::ValueTree& soundSource, juce::ValueTree pad, Gesture gesture,
                const juce::Array<juce::File>& files, int layer)
{
    if (files.isEmpty() || !pad.isValid() || !soundSource.isValid())
        return 0;

    const auto accepted = acceptedFiles (processor, files);

    if (accepted.isEmpty())
        return 0;

    std::vector<Gesture> list;

    for (Gesture g = 0; g < pad_gesture_edit::gestures::count; ++g)
        if (inFamilyOf (g, gesture) && padGestureNode (pad, g).isValid())
            list.push_back (g);

    // Rotating puts the dropped gesture first and keeps the cyclic order: gestures 1, 2 and 4 with
    // a drop on 2 become 2, 4, 1. A gesture the pad does not have yet goes in front, and
    // placeFiles creates it.
    if (const auto found = std::find (list.begin(), list.end(), gesture); found != list.end())
        std::rotate (list.begin(), found, list.end());
    else
        list.insert (list.begin(), gesture);

    const int count = juce::jmin ((int)list.size(), accepted.size());

    runGestureEdit (processor, soundSource, "Drop samples on " + edit::gestureName (gesture),
                    [&]
                    {
                        for (int k = 0; k < count; ++k)
                        {
                            // The requested layer applies only to the gesture dropped on. The
                            // others use layer 0, so their later layers are kept.
                            auto placement = makePlacement (processor, soundSource, pad, list[(size_t)k],
                                                            k == 0 ? layer : 0, {accepted[k]});
                            placeFiles (placement);
                        }
                    });

    return count;
}

// Writes soundSource and pad only when both the instrument and the pad are found; on false the
// caller's values are untouched.
bool findInstrumentPad (PluginProcessor& processor, const juce::String& instrumentId, int widgetId,
                        juce::ValueTree& soundSource, juce::ValueTree& pad)
{
    for (const auto& group : processor.ownPluginNode())
    {
        if (!group.hasType (TF::GROUP))
            continue;

        const auto source = findChildOfTypeRecursively (group, TF::SOUND_SOURCE);

        if (!source.isValid() || source[TF::id].toString() != instrumentId)
            continue;

        for (const auto& child : group)
        {
            if (child.hasType (TF::PAD) && (int)child.getProperty (TF::widgetId, -1) == widgetId)
            {
                soundSource = source;
                pad = child;
                return true;
            }
        }
    }

    return false;
}

int placeOnSlot (PluginProcessor& processor, const juce::ValueTree& soundSource, const juce::ValueTree& pad,
                 Gesture gesture, int layer, const juce::Array<juce::File>& files)
{
    const auto row = rowFrom (gesture);

    // Several files go across the row of gestures, one each. If the row has a single gesture, they
    // fall through to the cases below.
    if (files.size() > 1 && row.size() > 1)
        return fillRowOnLayer (processor, soundSource, pad, row, files, layer);

    const auto notes = pad_gesture_edit::gestureNotes (pad, gesture);

    // An existing first layer is named, so only it is overwritten. An empty gesture has no layer
    // to name and gets -1.
    if (layer == 0)
        return place (processor, soundSource, pad, gesture, files, notes.empty() ? -1 : 0);

    // A second layer needs a first one, so files dropped on an empty gesture start from its first
    // layer.
    if (notes.empty())
        return place (processor, soundSource, pad, gesture, files, -1);

    // From here the second layer is meant and one file is used: it is added when the gesture has
    // one note, and overwritten at index 1 when there are more.
    if (notes.size() == 1)
        return addLayer (processor, soundSource, pad, gesture, files.getFirst());

    return place (processor, soundSource, pad, gesture, {files.getFirst()}, 1);
}
} // namespace klom::gesture_samples
