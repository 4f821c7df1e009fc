// The sounds tab's kit edits: the tile menu, duplicating, deleting, adding and
// reordering sounds, dragging a sound out, and giving the selected sound a
// sample file. Each edit is one named undo step; afterwards the tab reads the
// kit again, picks the sound to select and tells its host.

#include "plugin/editor/sound_editing/SoundsTab.h"

#include "plugin/editor/drag/DragDescriptions.h"
#include "plugin/model/kit/KitSounds.h"
#include "plugin/model/kit/SoundDeletion.h"
#include "plugin/model/params/SamplerParams.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/prompts/FileDialog.h"
#include "ui_toolkit/prompts/Menu.h"
#include "vq_touchfield/IDs.h"

#include <cmath>

namespace params = klom::sampler_params;
using klomui::tone;

namespace
{
const juce::String duplicateRefusal{"Can't duplicate: this instrument's kit is full (128 sounds)"};
const juce::String addRefusal{"Can't add a sound: this instrument's kit is full (128 sounds)"};
// Passed to the file dialog in chooseSample, which still tests the chosen file with
// hasSampleExtension before taking it.
const juce::String samplePatterns{"*.wav;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a"};

/** The mouse press that last started an external sound drag, shared by every
    tab: one press starts at most one. */
juce::Time lastDragPress;
} // namespace

void SoundsTab::post (const juce::String& message)
{
    if (processor.userMessageHook)
        processor.userMessageHook (message);
}

bool SoundsTab::kitHasRoom()
{
    const auto kit = soundSource.getChildWithName (vq_touchfield::IDs::KIT);
    // Both ends of the note ranges count, so one sound reaching up to note 127 makes the kit full
    // however few sounds it holds. With a highest note of 126, note 127 is still free and the
    // answer is true.
    const auto highest = std::max (klom::kit_edit::highestSoundValue (kit, "minNote", -1),
                                   klom::kit_edit::highestSoundValue (kit, "maxNote", -1));
    return highest <= 126;
}

// Common end of the edits that add, remove or reorder sounds. An invalid toSelect keeps the
// selection as it was, so a caller that wants nothing selected must clear selectedSound itself, as
// deleteSound does.
void SoundsTab::afterEdit (const juce::ValueTree& toSelect)
{
    if (toSelect.isValid())
        selectedSound = toSelect;

    // Source and colour are unchanged: the call is there to read the kit again, and it follows the
    // assignment above so that it runs with the new selection in place.
    setSoundSource (soundSource, tabColour);

    if (onChanged)
        onChanged();
}

void SoundsTab::duplicateAt (const juce::ValueTree& sound, int position)
{
    // Checked here as well as in the tile menu, because a copying drag arrives through drop
    // without passing the menu.
    if (!kitHasRoom())
    {
        post (duplicateRefusal);
        return;
    }

    // Declared outside the lambda, which fills it by reference, so that the new sound can be
    // selected once the step is done.
    juce::ValueTree copy;
    processor.runEditTransaction (
        "Duplicate sound", [&]
        { copy = klom::kit_edit::duplicateSound (kitNode(), sound, position, instrument(), &processor.undoManager); });
    afterEdit (copy);
}

//==============================================================================
void SoundsTab::showSoundMenuAt (const juce::ValueTree& sound, juce::Rectangle<int> screenArea)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&getLookAndFeel());
    menu.addItem (1, "Duplicate", kitHasRoom());
    menu.addItem (2, "Delete");

    // The menu answers later, when the tab may be gone, hence the weak reference. The captured
    // sound is a handle on the same tree node, and both actions look up its row again before they
    // edit.
    klomui::showMenu (menu, juce::PopupMenu::Options().withTargetScreenArea (screenArea),
                      [weak = juce::WeakReference<SoundsTab> (this), sound] (int result)
                      {
                          auto* tab = weak.get();

                          if (tab == nullptr)
                              return;

                          if (result == 1)
                              tab->duplicateBeside (sound);
                          else if (result == 2)
                              tab->deleteSound (sound);
                      });
}

void SoundsTab::duplicateBeside (const juce::ValueTree& sound)
{
    const auto row = rowOf (sound);

    if (row < 0)
        return;

    duplicateAt (sound, row + 1);
}

void SoundsTab::deleteSound (juce::ValueTree sound)
{
    const auto row = rowOf (sound);

    if (row < 0)
        return;

    // The next sound takes over the selection, or the previous one when the last row goes. It is
    // picked before the deletion, while rows still holds the old order: in A, B, C, deleting B
    // selects C and deleting C selects B.
    juce::ValueTree neighbour;

    if (row + 1 < (int)rows.size())
        neighbour = rows[(size_t)row + 1];
    else if (row > 0)
        neighbour = rows[(size_t)row - 1];

    processor.runEditTransaction (
        "Delete sound", [&] { klom::kit_edit::deleteSound (kitNode(), sound, instrument(), &processor.undoManager); });
    // Matters for the last remaining sound: neighbour is then invalid, afterEdit would skip it,
    // and the selection would go on pointing at the deleted sound.
    selectedSound = neighbour;
    afterEdit (neighbour);

    if (onSoundDeleted)
        onSoundDeleted();
}

void SoundsTab::addEmptySoundToKit()
{
    if (!soundSource.isValid())
        return;

    // A missing kit is made before the step begins, so that undoing the new
    // sound leaves the empty kit.
    auto kit = kitNode();

    if (!kitHasRoom())
    {
        post (addRefusal);
        return;
    }

    // The unnamed beginNewTransaction after the add closes this step, so that a later edit does
    // not join it.
    processor.undoManager.beginNewTransaction ("Add sound");
    const auto added = klom::kit_edit::addSound (kit, &processor.undoManager);
    processor.undoManager.beginNewTransaction();
    afterEdit (added);
}

//==============================================================================
void SoundsTab::drop (int from, int to)
{
    if (from < 0 || from >= (int)rows.size())
        return;

    const auto sound = rows[(size_t)from];

    if (dragCopies)
    {
        duplicateAt (sound, to);
        return;
    }

    // Slots lie between tiles, so a sound already touches both slot `from` and slot `from` + 1,
    // and moving it there changes nothing. A copying drag has returned above, because a copy
    // beside its original is a real edit.
    if (to == from || to == from + 1)
        return;

    processor.runEditTransaction ("Move sound",
                                  [&]
                                  {
                                      auto kit = kitNode();
                                      const auto f = kit.indexOf (sound);
                                      const auto children = kit.getNumChildren();
                                      // Kept when the slot lies past the last sound: the loop then
                                      // finds no match and the sound goes to the end of the
                                      // children.
                                      auto target = children - 1;
                                      int count = 0;

                                      for (int i = 0; i < children; ++i)
                                      {
                                          if (!kit.getChild (i).hasType (vq_touchfield::IDs::SOUND))
                                              continue;

                                          if (count++ == to)
                                          {
                                              // moveChild takes the index the sound has after
                                              // being lifted out, so a sound coming from before
                                              // the slot lands one lower. In A, B, C, dragging A
                                              // to slot 2 finds C at index 2 and gives target 1:
                                              // B, A, C. Dragging C to slot 0 gives target 0.
                                              target = f < i ? i - 1 : i;
                                              break;
                                          }
                                      }

                                      target = juce::jlimit (0, std::max (0, children - 1), target);

                                      if (f < 0 || target == f)
                                          return;

                                      kit.moveChild (f, target, &processor.undoManager);
                                      // Renumbering shares the undo step of the move, so one undo
                                      // takes back both.
                                      klom::kit_edit::renumber (kit, instrument(), &processor.undoManager);
                                  });
    afterEdit (sound);
}

int SoundsTab::insertionSlotAt (juce::Point<int> point) const
{
    if (rowBounds.empty())
        return 0;

    // The nearest tile centre decides, so points in the gaps between tiles get a slot too. Squared
    // distances are enough to compare, and on a tie the earlier tile wins.
    size_t nearest = 0;
    auto best = std::numeric_limits<double>::max();

    for (size_t i = 0; i < rowBounds.size(); ++i)
    {
        const auto& t = rowBounds[i];
        const auto dx = (double)point.x - (t.getX() + t.getWidth() / 2.0);
        const auto dy = (double)point.y - (t.getY() + t.getHeight() / 2.0);
        const auto distance = dx * dx + dy * dy;

        if (distance < best)
        {
            best = distance;
            nearest = i;
        }
    }

    const auto& t = rowBounds[nearest];
    // The left half means before the tile, the right half after it. For the tile of row 1 spanning
    // x 100 to 188 the middle is 144, so x 143 gives slot 1 and x 144 gives slot 2.
    return (int)nearest + (point.x >= t.getX() + t.getWidth() / 2 ? 1 : 0);
}

void SoundsTab::mouseDrag (const juce::MouseEvent& event)
{
    if (!tiles || pressedRow < 0)
        return;

    // A press must travel about 8 pixels to count as a drag, so an unsteady click moves nothing.
    // Once dragging is set the test is skipped, and coming back near the start does not end the
    // drag.
    if (!dragging && std::lround (event.getDistanceFromDragStart()) < 8)
        return;

    const auto p = event.getPosition();

    if (p.x >= 0 && p.y >= 0 && p.x < getWidth() && p.y < getHeight())
    {
        dragging = true;
        // Read on every move inside the tab, so pressing or releasing Alt on the way switches
        // between copying and moving.
        dragCopies = event.mods.isAltDown();
        dragPoint = p;
        dropSlot = insertionSlotAt (p);
        setMouseCursor (dragCopies ? juce::MouseCursor::CopyingCursor : juce::MouseCursor::DraggingHandCursor);
        repaint();
        return;
    }

    // Leaving the tab hands the gesture to the drag container. This call must come before
    // pressedRow is cleared, because it reads the row from it; the cleared row then makes this
    // method ignore the rest of the press.
    startExternalDrag (p);
    dragging = false;
    pressedRow = -1;
    repaint();
}

void SoundsTab::startExternalDrag (juce::Point<int>)
{
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    const auto press = juce::Desktop::getInstance().getMainMouseSource().getLastMouseDownTime();

    if (container == nullptr || pressedRow < 0 || pressedRow >= (int)rows.size() || container->isDragAndDropActive() ||
        press == lastDragPress)
        return;

    lastDragPress = press;
    const auto& sound = rows[(size_t)pressedRow];
    const auto tile =
        (size_t)pressedRow < rowBounds.size() ? rowBounds[(size_t)pressedRow] : juce::Rectangle<int> (0, 0, 88, 88);
    const auto w = std::max (1, tile.getWidth()), h = std::max (1, tile.getHeight());

    // Drawn at twice the size and wrapped as an image of scale 2, so it shows at the tile's size
    // but stays sharp on dense screens: an 88 by 88 tile gives 176 by 176 pixels.
    juce::Image image (juce::Image::ARGB, w * 2, h * 2, true);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.setColour (tone (9));
        g.fillRoundedRectangle (0.0f, 0.0f, (float)w, (float)h, 6.0f);
        g.setColour (tone (0));
        g.setFont (klomui::font (2, false));
        g.drawText (params::soundDisplayName (sound), juce::Rectangle<int> (12, 0, std::max (w - 24, 0), h),
                    juce::Justification::centred, true);
    }

    const auto description = klom::drag::makeSoundDragDescription (soundSource.getProperty ("id").toString(),
                                                                   (int)sound.getProperty ("minNote", 0));
    const juce::Point<int> offset (-w / 2, -h / 2);
    container->startDragging (description, this, juce::ScaledImage (image, 2.0), false, &offset, nullptr);
}

void SoundsTab::paintDropIndicator (juce::Graphics& g)
{
    if (rowBounds.empty())
        return;

    // The slot after the last tile has no tile of its own, so its line is drawn 3 pixels right of
    // the last tile instead of 3 pixels left of the slot's tile.
    const auto s = juce::jlimit (0, (int)rowBounds.size(), dropSlot);
    const auto& tile = s < (int)rowBounds.size() ? rowBounds[(size_t)s] : rowBounds.back();
    const auto x = s < (int)rowBounds.size() ? tile.getX() - 3 : tile.getRight() + 3;
    g.setColour (tone (9));
    g.fillRect (x - 1, tile.getY(), 2, tile.getHeight());

    if (pressedRow < 0 || pressedRow >= (int)rows.size())
        return;

    const auto size = (size_t)pressedRow < rowBounds.size() ? rowBounds[(size_t)pressedRow] : tile;
    const auto ghost = size.withCentre (dragPoint);
    g.setColour (tone (2).withAlpha ((juce::uint8)0xE6));
    g.fillRoundedRectangle (ghost.toFloat(), 6.0f);
    g.setColour (tone (6));
    g.drawRoundedRectangle (ghost.toFloat().reduced (0.75f), 6.0f, 1.5f);
    g.setFont (klomui::font (2, false));
    const auto name = params::soundDisplayName (rows[(size_t)pressedRow]);
    g.drawText (dragCopies ? "+ " + name : name,
                juce::Rectangle<int> (ghost.getX() + 6, ghost.getY() + 6, std::max (ghost.getWidth() - 12, 0),
                                      std::min (std::max (ghost.getHeight() - 12, 0), 20)),
                juce::Justification::centredLeft, true);
}

//==============================================================================
void SoundsTab::chooseSample()
{
    if (!selectedSound.isValid())
        return;

    auto folder = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    if (const auto path = selectedSound.getProperty ("samplePath").toString(); path.isNotEmpty())
        if (const auto parent = processor.sampleFileOf (path).getParentDirectory(); parent.isDirectory())
            folder = parent;

    klomui::FileDialogRequest request;
    request.title = "Choose a sample";
    request.initial = folder;
    request.patterns = samplePatterns;
    request.kind = klomui::FileDialogRequest::Kind::openFile;

    klomui::showFileDialog (request,
                            [weak = juce::WeakReference<SoundsTab> (this)] (const juce::Array<juce::File>& chosen)
                            {
                                auto* tab = weak.get();

                                if (tab == nullptr || chosen.isEmpty())
                                    return;

                                // Only the audio files a drop takes: any other file would silence the sound.
                                const auto& file = chosen.getReference (0);

                                if (file.getFullPathName().isNotEmpty() && file.existsAsFile() &&
                                    klom::drag::hasSampleExtension (file))
                                    tab->setSampleFile (file);
                            });
}

void SoundsTab::setSampleFile (const juce::File& file)
{
    if (!selectedSound.isValid() || file.getFullPathName().isEmpty() || !file.existsAsFile())
        return;

    // Tested before the undo step begins, so a refused file leaves the sound as it was.
    if (!processor.sampleLengthAllowed (file))
        return;

    auto& undo = processor.undoManager;
    undo.beginNewTransaction ("Set sound sample");
    // Path and name change in one step, so one undo brings back both.
    selectedSound.setProperty ("samplePath", file.getFullPathName(), &undo);
    selectedSound.setProperty ("name", file.getFileNameWithoutExtension(), &undo);
    undo.beginNewTransaction();
    refresh();
}
