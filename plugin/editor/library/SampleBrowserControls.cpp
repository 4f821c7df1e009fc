// The sample browser's buttons, search field, add tile and folder chooser.

#include "plugin/editor/library/SampleBrowser.h"

#include "plugin/model/library/DiceFolders.h"
#include "plugin/model/library/SampleIndex.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Surfaces.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/prompts/FileDialog.h"

namespace
{
const char* iconNameOf (int kind, bool lit)
{
    switch (kind)
    {
    case 0:
        return lit ? "speaker" : "mute";
    case 1:
        return "grid";
    case 2:
        return "list";
    case 3:
        return "up";
    case 4:
        return "refresh";
    default:
        return "home";
    }
}
} // namespace

SampleBrowser::IconButton::IconButton (int kind, bool segment, bool plate)
    : juce::Button ({})
    , segmentStyle (segment)
    , plated (plate)
    , iconKind (kind)
{
}

void SampleBrowser::IconButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto enabled = isEnabled();
    const auto alpha = enabled ? 1.0f : 0.35f;
    const auto bounds = getLocalBounds().toFloat();
    juce::Colour iconColour;

    if (segmentStyle)
        iconColour = klomui::paintSegment (g, lit, highlighted, bounds);
    else if (plated)
    {
        g.setColour (klomui::tone ((highlighted || down) && enabled ? 3 : 2).withMultipliedAlpha (alpha));
        g.fillRoundedRectangle (bounds, 6.0f);
        iconColour = klomui::tone (6);
    }
    else
    {
        if ((highlighted || down) && enabled)
        {
            g.setColour (klomui::tone (down ? 3 : 2));
            g.fillRoundedRectangle (bounds, 6.0f);
        }

        iconColour = klomui::tone (highlighted ? 6 : 7);
    }

    const auto side = segmentStyle ? 14.0f : 16.0f;
    g.setColour (iconColour.withMultipliedAlpha (alpha));
    drawIcon (g, iconNameOf (iconKind, lit), juce::Rectangle<float> (side, side).withCentre (bounds.getCentre()));
}

SampleBrowser::SelectionButton::SelectionButton()
    : juce::Button ("CLEAR SELECTION")
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Untick every folder, the factory's and yours: the dice draws from the kits");
}

void SampleBrowser::SelectionButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    g.setColour (klomui::tone (highlighted || down ? 3 : 2));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    auto font = klomui::font (klomui::Text::caption, false);
    font.setExtraKerningFactor (0.08f);
    g.setFont (font);
    g.setColour (klomui::tone (6));
    const auto clearWidth = (int)std::ceil (font.getStringWidthFloat ("CLEAR"));
    g.drawText ("CLEAR", juce::Rectangle<int> (8, 0, clearWidth + 2, getHeight()), juce::Justification::centredLeft,
                false);
    const auto dieX = (float)(8 + clearWidth + 5);
    drawDiceMark (g, true, juce::Colours::white, {dieX, (float)getHeight() / 2.0f - 6.0f}, {12.0f, 12.0f});
    const auto textX = (int)dieX + 17;
    g.drawText ("SELECTION", juce::Rectangle<int> (textX, 0, juce::jmax (0, getWidth() - textX), getHeight()),
                juce::Justification::centredLeft, false);
}

void SampleBrowser::ClickAway::mouseDown (const juce::MouseEvent& event)
{
    if (event.eventComponent == &browser || browser.isParentOf (event.eventComponent))
        return;

    browser.stopAudition();
}

void SampleBrowser::buildControls()
{
    const auto setUp = [this] (juce::Button& button, const char* tooltip)
    {
        button.setTooltip (tooltip);
        addAndMakeVisible (button);
    };

    setUp (auditionButton, "Hear a sample when it is clicked");
    setUp (tilesButton, "Tiles: as many columns as the width allows");
    setUp (listButton, "One per line, the waveform in front of the name");
    setUp (upButton, "One folder up");
    setUp (refreshButton, "Look through your folders again, for samples added or removed since");
    setUp (homeButton, "Home: the factory samples, and yours");

    for (auto* button : {&auditionButton, &tilesButton, &listButton})
        button->onClick = [this, button] { clickViewButton (button->iconKind); };

    upButton.onClick = [this] { oneFolderUp(); };
    refreshButton.onClick = [this]
    {
        if (processor != nullptr)
            processor->sampleIndex.rescan();

        repaint();
    };
    homeButton.onClick = [this] { setScope (home); };

    addAndMakeVisible (selectionButton);
    selectionButton.onClick = [this] { clearSelectionClicked(); };

    floatingAddBar.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    { drawAddTile (g, area, floatingAddBar.isMouseOver()); };
    floatingAddBar.onClick = [this] { chooseFolder(); };
    floatingAddBar.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    floatingAddBar.setRepaintsOnMouseActivity (true);
    addChildComponent (floatingAddBar);

    folderDiceBox.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        const auto source = currentRollSource();
        drawDiceBoxState (source.mode, g, area.getCentre().toFloat() - juce::Point<float> (7.0f, 7.0f),
                          klom::diceFolderState (source, currentFolder), folderDiceBox.isMouseOver());
    };
    folderDiceBox.onClick = [this] { saveRoll (klom::toggleDiceFolder (currentRollSource(), currentFolder)); };
    folderDiceBox.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    folderDiceBox.setRepaintsOnMouseActivity (true);
    addChildComponent (folderDiceBox);

    searchField.setFont (klomui::font (klomui::Text::caption, false));
    searchField.setIndents (26, 0);
    searchField.setBorder ({});
    searchField.setJustification (juce::Justification::centredLeft);
    searchField.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    searchField.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    searchField.setColour (juce::TextEditor::textColourId, klomui::tone (6));
    searchField.setTextToShowWhenEmpty ("Search samples", klomui::tone (8));
    searchField.setTooltip ("Every sample whose name holds these words, from every folder");
    searchField.onTextChange = [this] { searchChanged(); };
    searchField.onReturnKey = [this] { searchField.giveAwayKeyboardFocus(); };
    searchField.onEscapeKey = [this]
    {
        searchField.setText ({}, true);
        searchField.giveAwayKeyboardFocus();
        clearSearchButton.setVisible (false);
        searchField.repaint();
    };
    addAndMakeVisible (searchField);

    clearSearchButton.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        const auto circle = juce::Rectangle<float> (16.0f, 16.0f).withCentre (area.toFloat().getCentre());
        g.setColour (clearSearchButton.isMouseOver() ? juce::Colours::white : klomui::tone (8));
        g.fillEllipse (circle);
        g.setColour (klomui::tone (0));
        drawIcon (g, "close", {circle.getX() + 4.0f, circle.getY() + 4.0f, 8.0f, 8.0f});
    };
    clearSearchButton.onClick = searchField.onEscapeKey;
    clearSearchButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    clearSearchButton.setRepaintsOnMouseActivity (true);
    addChildComponent (clearSearchButton);

    viewport.onVisibleAreaChanged = [this]
    {
        updateFloatingAddBar();
        prefetchPeaksNearView();
    };
    rollListener.onChange = [this]
    {
        content.repaint();
        folderDiceBox.repaint();
    };

    auditionButton.lit = auditionOnClick;
    tilesButton.lit = !listView;
    listButton.lit = listView;
    applyScopeButtons();
}

void SampleBrowser::clickViewButton (int iconKind)
{
    if (iconKind == 0)
        auditionOnClick = !auditionOnClick;
    else
        listView = iconKind == 2;

    auditionButton.lit = auditionOnClick;
    tilesButton.lit = !listView;
    listButton.lit = listView;

    for (auto* button : {&auditionButton, &tilesButton, &listButton})
        button->repaint();

    resized();
    repaint();
}

void SampleBrowser::searchChanged()
{
    clearSearchButton.setVisible (searchField.getText().isNotEmpty());
    const auto trimmed = searchField.getText().trim();

    if (trimmed == searchText)
        return;

    searchText = trimmed;
    viewport.setViewPosition (0, 0);
    refresh();
}

void SampleBrowser::clearSelectionClicked()
{
    auto source = currentRollSource();
    source.mode = klom::RollSource::savedKits;
    source.folders.clear();
    source.foldersOff.clear();
    saveRoll (source);
}

void SampleBrowser::oneFolderUp()
{
    if (scope == home && currentFolder.isEmpty())
        return;

    if (scope != home)
    {
        const auto root = scope == factory ? factoryFolder.getFullPathName() : juce::String();

        if (klom::isSameFolder (currentFolder, root))
        {
            const auto left = scope;
            setScope (home);
            anchorIndex = left == folders && factoryFolder.isDirectory() ? 1 : 0;
            scrollToShow (anchorIndex);
            content.repaint();
            return;
        }
    }

    const auto parent = currentFolder.upToLastOccurrenceOf ("/", false, false);
    juce::String next;

    if (scope == factory)
    {
        next =
            klom::liesInsideFolder (parent, factoryFolder.getFullPathName()) ? parent : factoryFolder.getFullPathName();
    }
    else
    {
        auto roots = index.getExistingRoots();
        roots.addArray (index.getUserFolders());

        if (roots.contains (currentFolder))
        {
            const bool underRoot =
                std::any_of (roots.begin(), roots.end(),
                             [&parent] (const juce::String& root)
                             { return klom::isSameFolder (parent, root) || klom::liesInsideFolder (parent, root); });
            next = underRoot ? parent : juce::String();
        }
        else
        {
            next = klom::isSameFolder (parent, currentFolder) || parent.isEmpty() ? juce::String() : parent;
        }
    }

    if (klom::isSameFolder (next, currentFolder))
        return;

    const auto left = currentFolder;
    currentFolder = next;
    viewport.setViewPosition (0, 0);
    refresh();

    const auto items = allItems();

    for (size_t i = 0; i < items.size(); ++i)
        if (items[i]->folder == left)
        {
            anchorIndex = (int)i;
            scrollToShow (anchorIndex);
            break;
        }

    content.repaint();
}

void SampleBrowser::drawAddTile (juce::Graphics& g, juce::Rectangle<int> r, bool highlighted) const
{
    const auto area = r.toFloat();
    g.setColour (klomui::tone (1));
    g.fillRoundedRectangle (area, 6.0f);

    const bool lit = highlighted || fileDragOver;

    if (lit)
    {
        g.setColour (klomui::tone (2));
        g.fillRoundedRectangle (area, 6.0f);
    }

    const auto ink = klomui::tone (lit ? 6 : 8);
    juce::Path outline;
    outline.addRoundedRectangle ((float)r.getX() + 0.5f, (float)r.getY() + 0.5f,
                                 juce::jmax ((float)r.getWidth() - 1.0f, 0.0f),
                                 juce::jmax ((float)r.getHeight() - 1.0f, 0.0f), 5.5f);
    juce::Path dashed;
    const float dashes[] = {3.0f, 3.0f};
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (klomui::tone (lit ? 8 : 13));
    g.fillPath (dashed);

    g.setColour (ink);
    drawIcon (g, "plus", juce::Rectangle<int> (r.getX() + 8, r.getY() + r.getHeight() / 2 - 9, 18, 18).toFloat());
    g.setFont (klomui::font (klomui::Text::caption, false));
    g.drawText (fileDragOver ? "LET GO TO ADD" : "ADD OR DROP SOUNDFILES",
                juce::Rectangle<int> (r.getX() + 34, r.getY(), juce::jmax (r.getWidth() - 42, 0), r.getHeight()),
                juce::Justification::centredLeft, true);
}

void SampleBrowser::chooseFolder()
{
    klomui::FileDialogRequest request;
    request.title = "Add a folder of samples";
    request.initial = juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    request.kind = klomui::FileDialogRequest::Kind::chooseFolder;

    klomui::showFileDialog (request,
                            [weak = juce::WeakReference<SampleBrowser> (this)] (const juce::Array<juce::File>& chosen)
                            {
                                if (weak == nullptr || chosen.isEmpty() || chosen[0] == juce::File() ||
                                    !chosen[0].isDirectory() || weak->processor == nullptr)
                                    return;

                                if (weak->processor->sampleIndex.addFolder (chosen[0]))
                                    weak->pickNewFolderForDice (chosen[0]);

                                // The location shows that the folders are being looked through.
                                weak->repaint();
                            });
}
