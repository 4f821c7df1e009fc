/*
 * Renames the pad the page shows, puts samples on its focused gesture and sets its own quantize
 * grid. Samples from the file chooser, from files dropped on the page and from internal drags all
 * meet in assignSamples, which places them and then shows the resulting note once the message loop
 * comes round again. The pad is looked up afresh for each action instead of being kept, so an
 * action with no pad to act on simply returns. The quantize menu and the stored grid value use
 * different numberings, and refreshQuantizeCombo and quantizeChosen must stay exact inverses of
 * each other.
 */
#include "plugin/editor/instrument_page/InstrumentPage.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/editor/drag/PadSectionTools.h"
#include "plugin/model/IDs.h"
#include "plugin/model/kit/PadRows.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/kit/GestureSamplePlacement.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/prompts/FileDialog.h"
#include "vq_touchfield/IDs.h"

namespace TF = vq_touchfield::IDs;

//==============================================================================
// The pad's name.
juce::String InstrumentPage::padEditText() const
{
    const auto pad = selectedPadNode();

    if (!pad.isValid())
        return {};

    // A name made only of spaces trims to nothing and gives the numbered default, the same text
    // that commitPadName treats as no name. Opening the field and confirming it unchanged
    // therefore stores nothing.
    const auto name = pad.getProperty (klom::IDs::padName).toString().trim();
    return name.isNotEmpty() ? name : "PAD " + juce::String (klom::padNumber (pad));
}

void InstrumentPage::commitPadName (const juce::String& text)
{
    auto pad = selectedPadNode();

    if (!pad.isValid())
        return;

    // A transaction is opened before the change and another after it, so the rename is one undo
    // step and later edits do not join it.
    auto& undo = processor.undoManager;
    undo.beginNewTransaction ("Name pad");
    const auto name = text.trim();

    // The default name is no name: the pad shows its number again.
    if (name.isEmpty() || name == "PAD " + juce::String (klom::padNumber (pad)))
        pad.removeProperty (klom::IDs::padName, &undo);
    else
        pad.setProperty (klom::IDs::padName, name, &undo);

    undo.beginNewTransaction();
    repaint();
}

//==============================================================================
// The folder button and the chooser for the focused gesture.
InstrumentPage::FolderButton::FolderButton()
    : juce::Button ("folder")
{
    getProperties().set ("klomui.role", 3);
    setTooltip ("Pick an audio file for this sound (or drop one on the waveform)");
}

void InstrumentPage::FolderButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);

    const auto w = (float)getWidth(), h = (float)getHeight();
    // The margin follows the height alone: at 50 by 50, m is 14 and the icon is 22 by 22. A button
    // narrower than 0.56 of its height would give a negative width, which jmax holds at zero.
    const auto m = 0.28f * h, iw = juce::jmax (w - 0.56f * h, 0.0f), ih = juce::jmax (0.44f * h, 0.0f);
    const auto tab = 0.2f * ih, tw = 0.42f * iw;

    juce::Path folder;
    folder.startNewSubPath (m, m + ih);
    folder.lineTo (m, m);
    folder.lineTo (m + tw, m);
    folder.lineTo (m + tw + tab, m + tab);
    folder.lineTo (m + iw, m + tab);
    folder.lineTo (m + iw, m + ih);
    folder.closeSubPath();

    g.setColour (klomui::tone (highlighted ? 6 : 7));
    g.strokePath (folder, juce::PathStrokeType (1.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::rounded));
}

// A note that already has a sound is handled by the sounds tab's own chooser. Without a sound, the
// page browses only if a gesture was focused explicitly; otherwise the click does nothing.
void InstrumentPage::folderClicked()
{
    if (soundNodeForNote (shownNote).isValid())
        soundsTab.chooseSample();
    else if (explicitGesture)
        browseForGesture();
}

void InstrumentPage::browseForGesture()
{
    klomui::FileDialogRequest request;
    request.title = "Choose a sample";
    request.initial = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    request.patterns = "*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a";
    request.kind = klomui::FileDialogRequest::Kind::openFile;

    klomui::showFileDialog (request,
                            [weak = juce::WeakReference<InstrumentPage> (this)] (const juce::Array<juce::File>& chosen)
                            {
                                // The answer can come after the page is gone, so the callback
                                // holds a weak reference and checks it before anything else. A
                                // cancelled dialog arrives as an empty list.
                                auto* page = weak.get();

                                if (page == nullptr || chosen.isEmpty())
                                    return;

                                const auto& file = chosen.getReference (0);

                                // The dialog's patterns only steer the choice, so the file is
                                // checked again here for existence and extension.
                                if (file.getFullPathName().isNotEmpty() && file.existsAsFile() &&
                                    file.hasFileExtension (audioExtensions))
                                    page->assignSamples ({file});
                            });
}

//==============================================================================
// Samples placed on the focused gesture.
void InstrumentPage::assignSamples (const juce::Array<juce::File>& files)
{
    const auto gesture = focusedGesture();
    const auto pad = selectedPadNode();

    if (!gesture || !pad.isValid())
        return;

    const auto notes = focusedGestureNotes();
    const auto at = std::find (notes.begin(), notes.end(), shownNote);
    // The layer is the position of the shown note among the gesture's notes: with notes 40 and 52
    // and 52 shown it is 1. It is -1 when the shown note is not one of them, as with an empty
    // slot.
    const int layer = at == notes.end() ? -1 : (int)(at - notes.begin());
    const auto note = klom::gesture_samples::place (processor, soundSource, pad, *gesture, files, layer);

    if (note < 0)
        return;

    // The kit has changed under the tab: the host refreshes it first, then the new sound shows.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<InstrumentPage> (this), note]
        {
            if (auto* page = weak.get())
                page->showNote (note);
        });
}

// Asks for the same gesture and pad that assignSamples needs, plus at least one audio file, so a
// drag that could not be placed is refused from the start.
bool InstrumentPage::isInterestedInFileDrag (const juce::StringArray& files)
{
    return focusedGesture() && selectedPadNode().isValid() && !klom::filterAudioFiles (files).isEmpty();
}

void InstrumentPage::filesDropped (const juce::StringArray& files, int x, int y)
{
    // Interest is declared for the whole page, so the position has to be tested here: a drop
    // outside the sound area is ignored.
    if (soundArea.whole.contains (x, y))
        assignSamples (klom::filterAudioFiles (files));
}

bool InstrumentPage::isInterestedInDragSource (const SourceDetails& details)
{
    return focusedGesture() && selectedPadNode().isValid() && !klom::drag::sampleFiles (details.description).isEmpty();
}

void InstrumentPage::setDropHover (bool hover)
{
    // Drag moves arrive in a stream, so the area is repainted only when the hover state flips.
    if (hover == dropHover)
        return;

    dropHover = hover;
    repaint (soundArea.whole.expanded (2).getIntersection (getLocalBounds()));
}

void InstrumentPage::itemDragEnter (const SourceDetails& details) { itemDragMove (details); }

void InstrumentPage::itemDragMove (const SourceDetails& details)
{
    setDropHover (soundArea.whole.contains (details.localPosition));
}

void InstrumentPage::itemDragExit (const SourceDetails&)
{
    dropHover = false;
    repaint (soundArea.whole.expanded (2).getIntersection (getLocalBounds()));
}

void InstrumentPage::itemDropped (const SourceDetails& details)
{
    // Cleared before the position test, so the highlight also goes away when the drop lands
    // outside the sound area.
    dropHover = false;
    repaint (soundArea.whole.expanded (2).getIntersection (getLocalBounds()));

    if (!soundArea.whole.contains (details.localPosition))
        return;

    juce::Array<juce::File> files;

    for (const auto& path : klom::drag::sampleFiles (details.description))
        files.add (juce::File (path));

    assignSamples (files);
}

//==============================================================================
// The pad's quantize menu.
namespace
{
/** The PAD of this instance's own element with the widget id, in the instrument's group. */
juce::ValueTree ownPadOf (PluginProcessor& processor, const juce::ValueTree& group, int padId)
{
    // The group has to lie somewhere below this instance's own node, otherwise no pad is returned
    // and quantizeChosen writes nothing. Refusing negative ids also keeps a PAD without a widget
    // id, which reads as -1, from matching.
    if (padId < 0 || !group.isValid() || !group.isAChildOf (processor.ownPluginNode()))
        return {};

    for (const auto& child : group)
        if (child.hasType (TF::PAD) && (int)child.getProperty (TF::widgetId, -1) == padId)
            return child;

    return {};
}
} // namespace

void InstrumentPage::refreshQuantizeCombo()
{
    const auto instrumentId = soundSource.getProperty (TF::id).toString();

    const auto padId = shownPadId();

    if (instrumentId.isEmpty() || padId < 0)
        return;

    auto defaultGrid = processor.instrumentQuantizeGrid (instrumentId);

    // An instrument grid of -1 means it has none of its own, so the surface's grid is offered as
    // the default.
    if (defaultGrid == -1)
        defaultGrid = processor.surfaceQuantizeGrid();

    klom::quant::fillQuantizeCombo (quantizeCombo, "instrument", defaultGrid);
    int id = 1;

    if (const auto pad = ownPadOf (processor, group, padId); pad.isValid())
    {
        const int v = pad.getProperty (klom::IDs::quantizeGrid, -1);
        // Menu ids are the stored grid plus 2: no property reads as -1 and gives id 1, and 3 gives
        // 5. A stored -2 would give 0, which a ComboBox reserves for no selection, so it gets 1000
        // instead.
        id = v == -2 ? 1000 : v + 2;
    }

    quantizeCombo.setSelectedId (id, juce::dontSendNotification);

    // The combo's natural width can change with its text; a full layout is run only when it
    // differs from the width last measured.
    if (comboNaturalWidth() != comboMeasuredWidth)
        relayout();
}

void InstrumentPage::quantizeChosen()
{
    auto pad = ownPadOf (processor, group, shownPadId());

    if (!pad.isValid())
        return;

    const int id = quantizeCombo.getSelectedId();

    if (id <= 0)
        return;

    // Reverses the mapping in refreshQuantizeCombo: id 1 gives -1, 5 gives 3 and 1000 gives -2.
    const int value = id == 1000 ? -2 : id - 2;
    const auto instrumentId = soundSource.getProperty (TF::id).toString();

    // The lambda captures locals by reference, so it has to run before this method returns. The
    // quantizer is synced inside it, after the property has changed.
    processor.runEditTransaction ("Pad quantize",
                                  [&]
                                  {
                                      // The value -1 is expressed by the property's absence, never
                                      // stored, so the pad follows the default again.
                                      if (value == -1)
                                          pad.removeProperty (klom::IDs::quantizeGrid, &processor.undoManager);
                                      else
                                          pad.setProperty (klom::IDs::quantizeGrid, value, &processor.undoManager);

                                      processor.syncInstrumentQuantizer (instrumentId);
                                  });
    relayout();
}
