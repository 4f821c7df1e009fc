/*
 * Lists the instrument files of one folder as type tabs and cards, keeps one of them picked for
 * the audition zone, and shares its space with a page for browsing samples. Data runs through a
 * chain: a folder scan fills the entries, the entries give the tabs, and the selected tab filters
 * the entries into cards and settles the pick. Each stage calls the next, so a change enters at
 * the earliest stage it affects: another source starts with the scan, a tab click with the cards.
 * The processor reports changes through handlers that the constructor installs and the destructor
 * removes.
 */
#include "plugin/editor/library/LibraryPanel.h"

#include "plugin/editor/tracing/TimingTrace.h"
#include "plugin/model/SoundIDs.h"
#include "plugin/model/files/DataFolders.h"
#include "plugin/model/files/SamplePaths.h"
#include "plugin/model/library/InstrumentTypes.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/panels/Panel.h"
#include "vq_touchfield/IDs.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace P = klomui::detail::id;

// Rows are set up through `column` as well; the `isRow` property is what tells them apart.
void setFrame (juce::Component& frame, bool isRow, int gapSlot)
{
    klomui::column (frame);
    frame.getProperties().set (P::isRow, isRow);
    frame.getProperties().set (P::gapSlot, gapSlot);
}

// The button shows no text, so the tip also serves as its title, the name a screen reader gets.
void setIconButton (klomui::IconButton& button, const juce::String& icon, const juce::String& tip)
{
    button.iconName = icon;
    button.getProperties().set (P::role, 4);
    button.setTooltip (tip);
    button.setTitle (tip);
}

// Used for both measuring and painting the type tabs. A font set in only one of the two places
// would make the captions miss their tab widths.
juce::Font typeFont()
{
    auto font = klomui::font (3, false);
    font.setExtraKerningFactor (0.06f);
    return font;
}

} // namespace

// The double extension is 15 characters and is cut as a whole: "Kick.instrument.xml" gives "Kick",
// where removing just the last extension would leave "Kick.instrument". Other files lose their
// last extension only.
juce::String LibraryPanel::fileStem (const juce::String& path)
{
    const auto name = juce::File (path).getFileName();

    if (name.endsWithIgnoreCase (".instrument.xml"))
        return name.dropLastCharacters (15);

    return juce::File (path).getFileNameWithoutExtension();
}

LibraryPanel::LibraryPanel (PluginProcessor& processorToUse, vq_touchfield::TouchField& field,
                            PlayfieldSelection& selection)
    : processor (processorToUse)
    , touchField (field)
    , playfieldSelection (selection)
    , sampleBrowser (processorToUse)
    , auditionZone (*this)
{
    setName ("LibraryPanel");
    ownPluginNode = [this] { return processor.ownPluginNode(); };
    focusInstrumentColour = juce::Colour();
    sampleBrowser.onNotice = [this] (const juce::String& text)
    {
        if (onNotice != nullptr)
            onNotice (text);
    };

    // The starting state is noted before listening, because `followRollSource` reacts to the step
    // into folder mode and not to the mode itself.
    wasRollingFromFolders = processor.rollSource.mode == klom::RollSource::sampleFolders;
    rollSourceListener.onChange = [this] { followRollSource(); };
    processor.rollSourceChanged.addChangeListener (&rollSourceListener);

    // Without keyboard focus the panel could not receive the Delete and Backspace keys handled in
    // `keyPressed`.
    setWantsKeyboardFocus (true);
    processor.onInstrumentLibraryChanged = [this] { libraryChanged(); };

    setFrame (*this, false, 2);
    getProperties().set (P::flushEdges, 4);

    setFrame (body, false, 2);
    body.getProperties().set (P::flushEdges, 11);
    klomui::place (*this, body);

    setFrame (header, true, 1);
    header.getProperties().set (P::flush, true);
    klomui::place (body, header).height (klomui::Size::fixed (28));

    spacer.setInterceptsMouseClicks (false, false);
    klomui::place (body, spacer).height (klomui::Size::fixed (0));

    sourceBar.captions = {"FACTORY", "USER"};
    sourceBar.selected = 0;
    sourceBar.setTooltip ("Which instruments: the factory ones (read-only), or yours (the ones you can delete)");
    sourceBar.onSelect = [this] (int index) { switchSource (index); };
    klomui::place (body, sourceBar).height (klomui::Size::fixed (28));

    pageTabs.labels = {"SAMPLES", "INSTRUMENTS"};
    pageTabs.icons = {[] (juce::Graphics& g, juce::Rectangle<float> area) { drawIcon (g, "wave", area); },
                      [] (juce::Graphics& g, juce::Rectangle<float> area) { drawIcon (g, "box", area); }};
    pageTabs.selected = juce::jlimit (0, pageTabs.labels.size() - 1, page);
    pageTabs.onSelect = [this] (int index) { showTab (index); };
    klomui::place (header, pageTabs).height (klomui::Size::fixed (28));

    setFrame (typeTabs, true, 1);
    typeTabs.getProperties().set (P::wrap, true);
    typeTabs.getProperties().set (P::flush, true);
    klomui::align (klomui::FrameRef{&typeTabs}, 0, 0);
    klomui::place (body, typeTabs).height (klomui::Size::natural());

    // A starting height only; `resized` replaces it with one that follows the panel's width.
    klomui::place (body, auditionZone).height (klomui::Size::fixed (174));

    setFrame (cardColumn, false, 4);
    cardColumn.getProperties().set (P::flush, true);
    emptyNote.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area) { paintEmptyNote (g, area); };
    klomui::place (cardColumn, emptyNote).height (klomui::Size::fixed (64));
    // False leaves ownership with the panel: the column is a member, and the scroller must not
    // delete it.
    cardScroller.setViewedComponent (&cardColumn, false);
    cardScroller.reserveScrollbarWidth = true;
    cardScroller.fillViewportHeight = false;
    klomui::place (body, cardScroller);
    cardScroller.getProperties().set (P::bleedEdges, 4);

    setFrame (samplesPage, false, 2);
    samplesPage.getProperties().set (P::flush, true);
    klomui::place (samplesPage, sampleBrowser);
    processor.sampleIndex.onUpdated = [this]
    {
        sampleBrowser.refresh();
        resized();
    };
    sampleBrowser.refresh();
    klomui::place (body, samplesPage);
    samplesPage.getProperties().set (P::bleedEdges, 4);

    setIconButton (foldButton, "chevL", "Fold the browser");
    // The sound is stopped before the owner hears of the fold, and `setFolded` loads the pick
    // again on opening.
    foldButton.onClick = [this]
    {
        processor.silenceAudition();

        if (onFold)
            onFold();
    };
    klomui::place (header, foldButton).width (klomui::Size::fixed (28)).height (klomui::Size::fixed (28));

    setIconButton (samplesStripButton, "wave", "Samples");
    // The page is chosen while still folded, so the panel already has the right one when it opens.
    samplesStripButton.onClick = [this]
    {
        showTab (samplesPageIndex);

        if (onUnfold)
            onUnfold();
    };
    // Added without being shown; `setFolded` swaps the strip buttons with the body.
    addChildComponent (samplesStripButton);

    setIconButton (instrumentsStripButton, "box", "Instruments");
    instrumentsStripButton.onClick = [this]
    {
        showTab (instrumentsPageIndex);

        if (onUnfold)
            onUnfold();
    };
    addChildComponent (instrumentsStripButton);

    // Page visibility is settled first, then the first scan fills the tabs and cards and makes the
    // first pick.
    showTab (instrumentsPageIndex);
    refresh();
}

LibraryPanel::~LibraryPanel()
{
    // A pad held in the audition zone would keep sounding once the editor is gone.
    processor.silenceAudition();
    // These handlers capture `this`. One left in place would call into a destroyed panel at the
    // next change.
    processor.rollSourceChanged.removeChangeListener (&rollSourceListener);
    processor.onInstrumentLibraryChanged = nullptr;
    processor.sampleIndex.onUpdated = nullptr;
    cardViews.clear();
    rowFrames.clear();
    typeTabViews.clear();
}

//==============================================================================
void LibraryPanel::showTab (int newPage)
{
    page = newPage;
    const bool instruments = page == instrumentsPageIndex;

    for (auto* part : std::initializer_list<juce::Component*>{&sourceBar, &typeTabs, &auditionZone, &cardScroller})
        part->setVisible (instruments);

    samplesPage.setVisible (page == samplesPageIndex);
    foldButton.setVisible (!folded);

    if (pageTabs.selected != page)
    {
        pageTabs.selected = page;
        pageTabs.repaint();
    }

    resized();
    repaint();
}

void LibraryPanel::setFolded (bool shouldFold)
{
    if (folded == shouldFold)
        return;

    folded = shouldFold;
    body.setVisible (!folded);
    foldButton.setVisible (!folded);
    samplesStripButton.setVisible (folded);
    instrumentsStripButton.setVisible (folded);

    // Folding silenced the audition: opening again makes the pick playable.
    if (!folded && picked != juce::File())
        processor.loadAuditionSampler (picked);

    resized();
    repaint();
}

// Folded, the two buttons keep their 28 pixels but are centred in slots that shrink with the
// height. At height 68 both slots are full and the buttons sit at 8 and 40. At height 28 the first
// slot is 20 and the second 0, so they sit at 4 and 14 and overlap.
void LibraryPanel::resized()
{
    if (folded)
    {
        const int x = (getWidth() - 28) / 2;
        const int room = juce::jmax (getHeight() - 8, 0);
        const int h1 = juce::jmin (room, 28);
        const int rest = room - h1;
        const int gap = juce::jmin (rest, 4);
        const int h2 = juce::jmin (rest - gap, 28);
        samplesStripButton.setBounds (x, 8 - (28 - h1) / 2, 28, 28);
        instrumentsStripButton.setBounds (x, h1 + gap - (28 - h2) / 2 + 8, 28, 28);
        return;
    }

    // The zone's map part grows with the width, 120 at a width of 260, and is held between 120 and
    // 360 before the fixed 54 is added. A width of 260 gives 174, 520 gives 294, and from 780 on
    // it stays at 414.
    const float share = (float)getWidth() * 120.0f / 260.0f;
    const int zoneHeight = juce::jlimit (120, 360, (int)std::nearbyint (share)) + 54;
    klomui::Placed{&auditionZone}.height (klomui::Size::fixed (zoneHeight));
    klomui::layout (*this);
    // Comes after the layout, since the scroller's own size is only known then.
    cardScroller.fitContent();
}

//==============================================================================
void LibraryPanel::refresh()
{
    previewCache.clear();

    const auto folder = source == userSource ? klom::userInstrumentsFolder()
                                             : klom::sharedDataFolder().getChildFile ("Factory Instruments");
    std::vector<Entry> listed;

    {
        // The lock covers the scan and the file cache it uses, and is released before any
        // component is touched.
        const std::lock_guard lock (processor.instrumentLibraryLock);
        listed = klom::instrument_file::scanFolder (folder, processor.instrumentFileCache);
    }

    // An unchanged listing keeps its entries, so that the cards built from
    // them are kept too.
    if (!std::equal (listed.begin(), listed.end(), entries.begin(), entries.end()))
    {
        entries.clearQuick();
        entries.ensureStorageAllocated ((int)listed.size());

        for (auto& entry : listed)
            entries.add (std::move (entry));
    }

    rebuildTypes();
}

// Derives the tabs from the types present. The empty key goes first and stands for "All". Until a
// tab is clicked, the selection follows the first real type, so keys "", "Bass", "Drums" select
// "Bass". After a click the choice is kept across refreshes and sources, falling back to "All"
// when its type is no longer listed.
void LibraryPanel::rebuildTypes()
{
    juce::StringArray types;

    for (const auto& entry : entries)
        types.add (entry.type);

    juce::StringArray keys;
    klom::instrumentTypeChoices (keys, types.begin(), types.size(), false);
    keys.insert (0, {});

    if (!typeChosen)
        selectedType = keys.size() > 1 ? keys[1] : juce::String();

    if (!keys.contains (selectedType))
        selectedType = {};

    // Tabs are replaced only if the keys or their order changed; otherwise the existing components
    // stay and just repaint.
    const bool sameTabs = keys.size() == typeTabViews.size() &&
                          std::equal (keys.begin(), keys.end(), typeTabViews.begin(),
                                      [] (const juce::String& key, const TabView* tab) { return tab->key == key; });

    if (!sameTabs)
    {
        typeTabViews.clear();

        for (const auto& key : keys)
        {
            auto* tab = typeTabViews.add (new TabView());
            tab->key = key;
            tab->caption = key.isEmpty() ? juce::String ("All").toUpperCase() : key.toUpperCase();
            tab->painter = [this, tab] (juce::Graphics& g, juce::Rectangle<int>) { paintTypeTab (g, *tab); };
            tab->measurer = [tab] (klomui::SizeHint)
            { return juce::Point<int> ((int)std::lround (typeFont().getStringWidthFloat (tab->caption)) + 16, 22); };
            // The key is captured by value, as the list it comes from is local. A click rebuilds
            // the cards and not the tabs, so this handler does not clear the tab it belongs to.
            tab->onClick = [this, key]
            {
                typeChosen = true;

                if (key != selectedType)
                {
                    selectedType = key;
                    rebuildCards();
                    typeTabs.repaint();
                }
            };
            klomui::place (typeTabs, *tab).width (klomui::Size::natural()).height (klomui::Size::fixed (22));
        }

        // New tabs may take another height: the whole panel is laid out again.
        resized();
    }

    typeTabs.repaint();
    rebuildCards();
    repaint();
}

// Filters the entries by type, works out their display names, and replaces the cards only if the
// shown entries differ. It ends with a pick that is among the shown cards, or with none when there
// are no cards.
void LibraryPanel::rebuildCards()
{
    const auto wanted = klom::normalisedInstrumentType (selectedType);
    shownEntries.clearQuick();

    for (const auto& entry : entries)
        if (selectedType.isEmpty() || klom::normalisedInstrumentType (entry.type) == wanted)
            shownEntries.add (entry);

    // Names are made unique among the shown entries together, so a display name can change with
    // the tab. The result is read by index and must keep the order of `shownEntries`.
    std::vector<klom::InstrumentNameEntry> names;
    names.reserve ((size_t)shownEntries.size());

    for (const auto& entry : shownEntries)
        names.push_back ({entry.name.isNotEmpty() ? entry.name : fileStem (entry.file), entry.type});

    const auto display = klom::disambiguatedInstrumentNames (names.data(), names.data() + names.size());
    nameByPath.clear();

    for (int i = 0; i < shownEntries.size(); ++i)
        nameByPath[shownEntries.getReference (i).file.toStdString()] = display[(size_t)i];

    const bool sameCards = cardViews.size() == shownEntries.size() &&
                           std::equal (shownEntries.begin(), shownEntries.end(), cardViews.begin(),
                                       [] (const Entry& entry, const CardView* card) { return card->entry == entry; });

    if (sameCards)
    {
        // The cards stand as they are; their previews are read again when painted.
        cardColumn.repaint();
    }
    else
    {
        layCards();
    }

    const bool noteChanged = emptyNote.isVisible() != shownEntries.isEmpty();
    emptyNote.setVisible (shownEntries.isEmpty());

    // A pick that is still shown is loaded into the zone again, since its file may have changed
    // under an unchanged entry. A pick that was filtered out gives way to the first card.
    if (shownEntryOf (picked) != nullptr)
    {
        auditionZone.loadInstrument (picked);
    }
    else
    {
        const auto next = shownEntries.isEmpty() ? juce::File() : juce::File (shownEntries.getReference (0).file);

        // Equal only when nothing is picked and nothing is shown, in which case there is nothing
        // to do.
        if (next != picked)
        {
            pick (next);
        }
    }

    if (!sameCards || noteChanged)
        cardScroller.fitContent();

    auditionZone.repaint();
}

// Lays the shown entries two to a row, reusing cards by path. All cards are first moved into
// `kept`, which owns them while the old rows are deleted; those not taken back are deleted with
// the map at the end. A card whose path matches but whose entry differs is made anew.
void LibraryPanel::layCards()
{
    // Cards whose entry is unchanged move into the new rows; the rest are new.
    std::unordered_map<juce::String, std::unique_ptr<CardView>> kept;

    while (!cardViews.isEmpty())
    {
        std::unique_ptr<CardView> card (cardViews.removeAndReturn (cardViews.size() - 1));
        const auto path = card->entry.file;
        kept[path] = std::move (card);
    }

    rowFrames.clear();

    const auto cardFor = [this, &kept] (juce::Component& row, const Entry& entry)
    {
        if (const auto found = kept.find (entry.file); found != kept.end() && found->second->entry == entry)
            klomui::place (row, *cardViews.add (found->second.release()));
        else
            makeCard (row, entry);
    };

    // Three entries give two rows: the first holds cards 0 and 1, the second holds card 2 and an
    // empty frame in the second place. That filler is owned by `rowFrames` as well, so it goes
    // when the rows do.
    for (int i = 0; i < shownEntries.size(); i += 2)
    {
        auto* row = rowFrames.add (new klomui::Frame());
        setFrame (*row, true, 4);
        row->getProperties().set (P::flush, true);
        klomui::place (cardColumn, *row).height (klomui::Size::fixed (46));
        cardFor (*row, shownEntries.getReference (i));

        if (i + 1 < shownEntries.size())
            cardFor (*row, shownEntries.getReference (i + 1));
        else
            klomui::place (*row, *rowFrames.add (new klomui::Frame()));
    }
}

// Entries outside the current tab have no prepared name; they get their own name without the type,
// not made unique.
juce::String LibraryPanel::displayNameFor (const Entry& entry) const
{
    if (const auto found = nameByPath.find (entry.file.toStdString()); found != nameByPath.end())
        return found->second;

    return klom::instrumentNameWithoutType (entry.name.isNotEmpty() ? entry.name : fileStem (entry.file), entry.type);
}

// Called with an unchanged id and name it does nothing, which spares the zone a new layout. The
// stored id and colour are used later by `showUsedSamples`.
void LibraryPanel::setFocusInstrument (const juce::String& id, const juce::String& name, juce::Colour colour)
{
    if (id == focusInstrumentId && name == focusInstrumentName)
        return;

    focusInstrumentId = id;
    focusInstrumentName = name;
    focusInstrumentColour = colour;
    ++auditionRefreshes;
    auditionZone.resized();
    auditionZone.repaint();
}

// Reads a file at its first request and keeps whatever came back, so painting does not read the
// disk each time. The reference holds until `refresh` empties the cache.
const LibraryPanel::Preview& LibraryPanel::previewFor (const juce::File& file)
{
    const auto key = file.getFullPathName().toStdString();

    if (const auto found = previewCache.find (key); found != previewCache.end())
        return found->second;

    return previewCache.emplace (key, klom::library::readPreview (file)).first->second;
}

// Searches the whole source, whatever tab is selected. The pointer leads into `entries` and must
// not be kept across a refresh.
const LibraryPanel::Entry* LibraryPanel::entryOf (const juce::File& file) const
{
    for (const auto& entry : entries)
        if (entry.file == file.getFullPathName())
            return &entry;

    return nullptr;
}

// Searches only what the selected tab shows. The pointer is valid until `rebuildCards` fills the
// list again.
const LibraryPanel::Entry* LibraryPanel::shownEntryOf (const juce::File& file) const
{
    if (file == juce::File())
        return nullptr;

    for (const auto& entry : shownEntries)
        if (entry.file == file.getFullPathName())
            return &entry;

    return nullptr;
}

bool LibraryPanel::isPicked (const Entry& entry) const
{
    return picked != juce::File() && entry.file == picked.getFullPathName();
}

juce::Colour LibraryPanel::colourOf (const juce::File& file) const
{
    if (const auto* entry = entryOf (file))
        return klom::library::instrumentDisplayColour (entry->colour);

    return klomui::tone (8);
}

juce::StringArray LibraryPanel::tabCaptions() const
{
    juce::StringArray captions;

    for (const auto* tab : typeTabViews)
        captions.add (tab->caption);

    return captions;
}

// An empty source and an empty type are told apart: the first names the source, the second the
// selected type, as in "No Bass here."
juce::String LibraryPanel::emptyText() const
{
    if (entries.isEmpty())
        return source == factorySource ? "No factory instruments installed."
                                       : "None of yours yet: save one from its card.";

    return "No " + (selectedType.isEmpty() ? juce::String ("instruments") : selectedType) + " here.";
}

void LibraryPanel::paintEmptyNote (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.setColour (klomui::tone (8));
    g.setFont (klomui::font (2, false));
    g.drawFittedText (emptyText(), area.reduced (8, 2), juce::Justification::centredTop, 2);
}

void LibraryPanel::paintTypeTab (juce::Graphics& g, const TabView& tab)
{
    const bool selected = tab.key == selectedType;
    g.setColour (klomui::tone (selected ? 9 : 2));
    g.fillRoundedRectangle (tab.getLocalBounds().toFloat(), 6.0f);
    // Selection outranks hover, so a selected tab looks the same under the mouse.
    g.setColour (klomui::tone (selected ? 0 : (tab.isMouseOver() ? 6 : 8)));
    g.setFont (typeFont());
    g.drawText (tab.caption, tab.getLocalBounds(), juce::Justification::centred, true);
}

// Choosing the source already shown still scans its folder again.
void LibraryPanel::switchSource (int index)
{
    if (index != sourceBar.selected)
    {
        sourceBar.selected = index;
        sourceBar.repaint();
    }

    source = index == 1 ? userSource : factorySource;
    refresh();
}

//==============================================================================
bool LibraryPanel::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();

    if (code != juce::KeyPress::backspaceKey && code != juce::KeyPress::deleteKey)
        return false;

    const auto mods = key.getModifiers();

    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    // The key counts as handled here and after a refused deletion, so it does not travel on to
    // parent components.
    if (page != instrumentsPageIndex || folded)
        return true;

    // Deletion needs a pick that is visible as a card and lies outside the factory folder. It is
    // only asked for here, not carried out.
    if (const auto* entry = shownEntryOf (picked))
    {
        const auto factory = klom::sharedDataFolder().getChildFile ("Factory Instruments");

        if (!picked.isAChildOf (factory))
            askToDeleteInstrument (picked, entry->name.isNotEmpty() ? entry->name : fileStem (entry->file));
    }

    return true;
}

void LibraryPanel::visibilityChanged()
{
    if (isVisible())
    {
        // The refresh comes first because it may change the pick, and the sampler has to be loaded
        // with the final one.
        refresh();

        if (picked != juce::File())
            processor.loadAuditionSampler (picked);
    }
    else
    {
        processor.silenceAudition();
    }
}

// Shows the samples page only when the mode turns to folders, so a user who goes back to the
// instruments is not pulled away by later changes in the same mode. The state is noted while
// folded too; opening the panel afterwards does not switch the page.
void LibraryPanel::followRollSource()
{
    const bool fromFolders = processor.rollSource.mode == klom::RollSource::sampleFolders;

    if (fromFolders && !wasRollingFromFolders && !folded)
        showTab (samplesPageIndex);

    wasRollingFromFolders = fromFolders;
}

void LibraryPanel::libraryChanged()
{
    // A hidden panel can skip the change, since `visibilityChanged` refreshes when it is shown.
    if (!isVisible())
        return;

    if (picked != juce::File() && (!picked.exists() || picked.isDirectory()))
        picked = juce::File();

    refresh();
}

//==============================================================================
namespace
{
/** Depth first below the tree: the kit samples of the sound source with the
    id. Pads are not entered and a sound source ends its branch. */
void collectKitSamples (const juce::ValueTree& tree, const juce::String& instrumentId, SampleBrowser& browser,
                        std::vector<juce::String>& paths)
{
    for (const auto& child : tree)
    {
        if (child.hasType (vq_touchfield::IDs::PAD))
            continue;

        if (child.hasType (vq_touchfield::IDs::SOUND_SOURCE))
        {
            if (child.getProperty (vq_touchfield::IDs::id).toString() != instrumentId)
                continue;

            // A sound source without a kit yields an invalid tree, which has no children, so
            // nothing is added.
            for (const auto& sound : child.getChildWithName (klom::SoundIDs::KIT))
            {
                const auto path = sound.getProperty (klom::SoundIDs::samplePath).toString();
                const auto file = klom::resolveSamplePath (path, {});

                // Paths come from the shared map: only absolute files are looked at.
                if (file == juce::File() || !juce::File::isAbsolutePath (file.getFullPathName()) ||
                    !file.existsAsFile())
                    continue;

                paths.push_back (browser.resolvePlayedSample (file));
            }

            continue;
        }

        collectKitSamples (child, instrumentId, browser, paths);
    }
}
} // namespace

// Collects the focused instrument's samples again on each call, so edits to its kit are picked up.
// The set removes samples used by several sounds. Without a focused instrument or a node to read,
// an empty set is passed on.
void LibraryPanel::showUsedSamples()
{
    std::vector<juce::String> paths;

    if (focusInstrumentId.isNotEmpty() && ownPluginNode)
        collectKitSamples (ownPluginNode(), focusInstrumentId, sampleBrowser, paths);

    sampleBrowser.setUsedSamples (std::set<juce::String> (paths.begin(), paths.end()), focusInstrumentColour);
}

void LibraryPanel::playedSample (const juce::File& file, juce::Colour colour, bool reveal)
{
    if (!followsSamples())
        return;

    showUsedSamples();
    const auto resolved = sampleBrowser.resolvePlayedSample (file);

    const klom::ui::TimingScope timing ("browser.samplePlayed");

    // Repeated hits of the same sample do not reveal it again; the comparison ignores case. Every
    // hit is still noted as played.
    if (reveal && !resolved.equalsIgnoreCase (sampleBrowser.lastRevealed))
        sampleBrowser.revealSample (resolved);

    sampleBrowser.notePlayed (resolved, colour);
}

// Unlike `playedSample`, this reveals the sample even if it was the last one revealed, and notes
// no playing.
void LibraryPanel::locateSample (const juce::File& file)
{
    if (!followsSamples() || !file.existsAsFile())
        return;

    showUsedSamples();
    sampleBrowser.revealSample (sampleBrowser.resolvePlayedSample (file));
}

// Each word is rounded up by itself before the fixed 38 is added: widths of 30.2 and 58.6 give 31
// + 59 + 38 = 128.
int LibraryPanel::clearButtonWidth()
{
    auto font = klomui::font (3, false);
    font.setExtraKerningFactor (0.08f);
    return (int)std::ceil (font.getStringWidthFloat ("CLEAR")) +
           (int)std::ceil (font.getStringWidthFloat ("SELECTION")) + 38;
}

void LibraryPanel::paint (juce::Graphics& g)
{
    // Children are painted between `paint` and `paintOverChildren`, so the time taken here and
    // written there covers the panel with all its content.
    paintStart = klom::ui::timingRecord() != nullptr ? klom::ui::timingNow() : 0.0;
    klomui::fillPanel (g, getLocalBounds(), true, true);
}

void LibraryPanel::paintOverChildren (juce::Graphics&)
{
    if (auto* record = klom::ui::timingRecord())
        klom::ui::timingWriteLine (*record, "paint.browser", paintStart, klom::ui::timingNow());
}
