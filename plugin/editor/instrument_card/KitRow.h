#pragma once

#include "ui_toolkit/controls/SaveIconButton.h"
#include "ui_toolkit/icons/IconButton.h"
#include "ui_toolkit/layout/Frame.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;

/** The strip of an instrument card that shows the instrument's current kit and
    works on its kits: steps to the previous or next kit, rolls one, saves the
    live sounds under a typed name, renames the current kit and tags it. It
    keeps no copy of the model: it listens to the instrument's tree and
    refreshes itself once per burst of changes. A new row has the two-line
    layout; a grid header switches it to one line. Message thread. */
class KitRow : public klomui::Frame,
               public juce::ValueTree::Listener,
               public juce::AsyncUpdater,
               public juce::TextEditor::Listener
{
public:
    /** What the name field is editing. */
    enum Mode : int
    {
        kit = 0,
        rename = 1,
        taken = 2,
        newTag = 3,
    };

    /** The button that shows the kit's tags, wrapping them over several lines when asked. */
    class TagSelector : public juce::TextButton
    {
    public:
        bool wraps = false;
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    /** Turns a plain click on the name band into the owner's onBandClick, while bandClicks is set. */
    class BandClick : public juce::MouseListener
    {
    public:
        explicit BandClick (KitRow& row)
            : owner (row)
        {
        }
        void mouseUp (const juce::MouseEvent&) override;
        KitRow& owner;
    };

    explicit KitRow (PluginProcessor& processor);
    ~KitRow() override;

    void resized() override;

    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void valueTreeParentChanged (juce::ValueTree&) override {}
    void handleAsyncUpdate() override;

    /** Binds the row to an instrument's `SOUND_SOURCE` (the same node again changes nothing). */
    void setInstrument (const juce::ValueTree& soundSource);

    /** Brings every control up to date; without force a name being typed is kept. */
    void refreshKitLabel (bool force);

    /** The two-line default layout. */
    void applyUx2Layout();

    /** The one-line layout under a grid header. */
    void applyGridLayout();

    /** The kit named by `KITS` `current` (exact text), or invalid. */
    juce::ValueTree currentKitPreset() const;
    /** The current kit's tags, else the tags waiting for the next saved kit. */
    juce::StringArray displayedTags() const;
    /** A kit's `tag` upper-cased, split at ",", trimmed, blanks dropped; order kept. */
    static juce::StringArray tagsOf (const juce::ValueTree& kitPreset);

    /** "default kit", then "default kit 2", … the first name no kit of the
        instrument has. */
    static juce::String defaultKitName (const juce::ValueTree& soundSource);

    /** True while the instrument's sounds differ from its current kit. */
    static bool kitDrifted (const juce::ValueTree& soundSource);

    /** "-" without kits, "./n" with none current, else "i/n". */
    juce::String positionText() const;
    /** The width of "TAGS:" in text size 3, rounded up, plus 2. */
    static int tagsCaptionWidth();
    /** The tag text as the selector wraps it: text size 2, left, wrapped by word. */
    static juce::AttributedString tagText (const juce::String& text, juce::Colour colour);
    /** Sizes the tag selector to its text within the row's width. */
    void fitTagArea();

    /** Back to the kit state, its placeholder and the kit's name. */
    void endEditing();
    /** Saves the typed name (or the default name) as a kit, asking before replacing one. */
    void saveTypedKit();
    /** "Replace it" under the save button; the kit is replaced only on that choice. */
    void confirmThenReplace (const juce::String& name);
    /** Stores the sounds as the kit of that name with the waiting tags ("Save kit") and saves the instrument. */
    void saveKit (const juce::String& name);
    /** Gives the current kit the typed name ("Rename kit"), or shows "TAKEN:". */
    void renameCurrentKit();
    /** Applies the typed tag to the current kit. */
    void commitNewTag();
    /** The known tags to tick on or off for this kit, anchored on the component. */
    void showTagPanel (juce::Component& anchor);

    /** The kit menu: the kits by tag, rename, tags and delete. */
    void showMenu();
    /** The menu showMenu opens, with the kits and known tags it lists. */
    juce::PopupMenu buildMenu (juce::Array<juce::ValueTree>& kits, juce::StringArray& known) const;
    /** What a choice of the kit menu does, on the kits and tags captured when it opened. */
    void applyMenuChoice (int result, const juce::Array<juce::ValueTree>& kits, const juce::StringArray& known);

    /** The tags offered for kits: the file's, the built-in ones and every one in use. */
    juce::StringArray knownTags() const;
    /** Adds the tag to "kitTags.txt" unless it is empty or already there. */
    void rememberTag (const juce::String& tag);

    /** Plays the kit ("Switch kit"); the waiting tags are dropped. */
    void switchToKit (const juce::ValueTree& kitPreset);
    /** Steps to the previous (-1) or next (+1) kit, wrapping around; the first one without a current kit. */
    void stepKit (int direction);
    /** Switches to a kit other than the current one, by chance. */
    void rollKit();

    /** Stores the instrument's live sounds as the kit of that name (replacing
        one of the same name, keeping its tags and place), makes it current and
        returns it. Opens no undo step. */
    static juce::ValueTree storeKitPreset (juce::ValueTree soundSource, const juce::String& name,
                                           juce::UndoManager* undoManager);
    /** Removes the kit ("Delete kit"), and `current` with it when it named it. */
    void deleteKitPreset (const juce::ValueTree& kitPreset);
    /** Without a current kit, stores the sounds as one of the default name ("Default kit"). */
    void ensureCurrentKit();
    /** Adds or removes one tag on the current kit, or in the waiting tags without an instrument. */
    void toggleKitTag (const juce::String& tag);
    /** Gives the current kit this tag alone (none for an empty tag). */
    void setKitTag (const juce::String& tag);
    /** The kit's tags, upper-cased, trimmed, blanks and repeats (ignoring case) dropped. */
    static void setKitTags (juce::ValueTree& kitPreset, juce::StringArray tags, juce::UndoManager* undoManager);
    static void setOnlyTag (juce::ValueTree& kitPreset, const juce::String& tag, juce::UndoManager* undoManager);

    std::function<void()> onLayoutChanged;
    std::function<void()> onBandClick;

    PluginProcessor& processor;
    juce::ValueTree instrument;
    Mode mode = kit;
    TagSelector tagSelector;
    juce::StringArray pendingTags;
    bool drifted = false;
    klomui::Frame caption;
    klomui::Frame nameBand;
    bool bandClicks = false;
    BandClick bandClick{*this};
    klomui::Frame kitLine;
    klomui::Frame tagLine;
    klomui::Frame tagsCaption;
    klomui::IconButton addTagButton;
    int tagAreaHeight = 0;
    int tagSelectorWidth = 0;
    bool hasTags = false;
    bool nameHint = false;
    klomui::IconButton previousKitButton, nextKitButton, randomKitButton;
    klomui::Clickable positionBand;
    juce::TextEditor nameField;
    SaveIconButton saveButton;
    klomui::IconButton menuButton;
    bool gridForm = false;
    int positionWidth = 76;

private:
    static juce::String captionOf (Mode mode);
    static juce::String placeholderOf (Mode mode);
    void setPlaceholder (const juce::String& text);
    void paintNameBand (juce::Graphics& g, juce::Rectangle<int> bounds);
    void paintPositionBand (juce::Graphics& g, juce::Rectangle<int> bounds);
    /** A kit item of the menu: its name and sample count, ticked when current. */
    static void addKitItem (juce::PopupMenu& menu, int index, const juce::ValueTree& kitPreset,
                            const juce::String& current);
    /** Whether a change of this node or property can change what the row shows. */
    static bool concernsKits (const juce::ValueTree& node);

    JUCE_DECLARE_WEAK_REFERENCEABLE (KitRow)
};
