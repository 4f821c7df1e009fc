// The help side of the settings room: the HELP section's buttons, the help
// page (one topic per guided-tour chapter, then USER GUIDE), the user guide
// and the room's keys.

#include "plugin/editor/settings/SettingsRoom.h"

#include "HelpImages.h"
#include "plugin/editor/help/TourChapters.h"
#include "plugin/model/files/DataFolders.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/look/Type.h"
#include "ui_toolkit/prompts/DesktopOpener.h"
#include "ui_toolkit/prompts/Modal.h"

namespace klom::settings_help
{
namespace id = klomui::detail::id;

// Draws one code on a white 140 px tile, with the caption 8 px below it. The tile's corner is at
// x, y, and the whole drawing takes 140 by 164 px. An image without pixels leaves the blank tile
// and its caption, so the layout doesn't shift.
void paintCodeTile (juce::Graphics& g, const juce::Image& image, float x, float y, const juce::String& caption)
{
    g.setColour (juce::Colours::white);
    g.fillRoundedRectangle (x, y, 140.0f, 140.0f, 6.0f);

    if (image.getWidth() > 0 && image.getHeight() > 0)
    {
        // The smaller ratio fits the whole image into the 128 px square inside the 6 px margin
        // without distorting it. A 256 by 200 image gives ratios 0.5 and 0.64, so it is drawn at
        // 128 by 100, starting 6 px from the left and 6 + 14 = 20 px from the top.
        const auto scale = juce::jmin (128.0f / (float)image.getWidth(), 128.0f / (float)image.getHeight());
        const auto w = (float)image.getWidth() * scale, h = (float)image.getHeight() * scale;
        const juce::Rectangle<float> target (x + 6.0f + (128.0f - w) * 0.5f, y + 6.0f + (128.0f - h) * 0.5f, w, h);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImage (image, target);
    }

    g.setColour (klomui::tone (7));
    g.setFont (klomui::font (3, false));
    g.drawText (caption, juce::Rectangle<float> (x, y + 148.0f, 140.0f, 16.0f), juce::Justification::centred, false);
}

// Finds the position of the group's open section by comparing body pointers. While nothing has
// been opened, open is null and the result is 0, so the keys act on the first section. An empty
// group also gives 0, so a caller must not use the result as an index unchecked.
int openIndex (const SettingsRoom::SectionGroup& group)
{
    for (size_t i = 0; i < group.entries.size(); ++i)
        if (group.entries[i].first == group.open)
            return (int)i;

    return 0;
}
} // namespace klom::settings_help

using namespace klom::settings_help;

//==============================================================================
SettingsRoom::HelpStep::HelpStep (int numberToShow, const juce::String& text)
    : number (numberToShow)
{
    klomui::column (*this);
    getProperties().set (id::isRow, true);
    getProperties().set (id::gapSlot, 2);
    getProperties().set (id::flush, true);
    klomui::align ({this}, 0, 0);
    setInterceptsMouseClicks (false, false);

    // The painter keeps this pointer, so a step must stay at one address. That is why a topic
    // holds its steps through unique_ptr.
    badge.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (9));
        g.setFont (klomui::font (2, true));
        g.drawText (juce::String (number), area, juce::Justification::topLeft, false);
    };
    klomui::place (*this, badge).width (klomui::Size::fixed (16)).height (klomui::Size::fixed (18));

    prose.setText (text, 7);
    klomui::place (*this, prose).height (klomui::Size::natural());
}

SettingsRoom::HelpStep::~HelpStep() = default;

SettingsRoom::AppCodes::AppCodes (juce::Image apple, juce::Image android)
    : appleCode (std::move (apple))
    , androidCode (std::move (android))
{
    setInterceptsMouseClicks (false, false);
    // The height holds a 140 px tile, the 8 px gap and the 16 px caption, 164 px in all, with 4 px
    // to spare. Without a width hint the block asks for 400 px.
    measurer = [] (klomui::SizeHint hint) { return juce::Point<int> (hint.width > 0 ? hint.width : 400, 168); };
    painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        const auto x = (float)area.getX(), y = (float)area.getY();
        paintCodeTile (g, appleCode, x, y, "iPhone / iPad");
        // The second tile starts 32 px after the first one ends, so the pair needs 172 + 140 = 312
        // px of width.
        paintCodeTile (g, androidCode, x + 172.0f, y, "Android");
    };
}

SettingsRoom::AppCodes::~AppCodes() = default;

//==============================================================================
void SettingsRoom::buildHelp()
{
    auto& body = beginSettingsSection (helpSection, "HELP");

    userGuideButton.onClick = [this] { openUserGuide(); };
    helpTopicsButton.onClick = [this] { refreshTourButtons(); };
    siteButton.onClick = [] { klomui::openWebAddress (juce::URL (siteAddress)); };
    // The room covers the editor, so it goes first. close() may only make the room unseen and let
    // clicks through while the stage's renderer is handed over, which is enough for the tour to
    // start at once.
    quickTourButton.onClick = [this]
    {
        close();

        if (startQuickTour)
            startQuickTour();
    };

    juce::TextButton* buttons[] = {&userGuideButton, &quickTourButton, &helpTopicsButton, &siteButton};
    buttonRow (body, helpRow, buttons, 4);
}

// Builds one section per tour chapter, then the user guide's. A chapter's index is used for its
// topic, for isTourDone and startTour, and for its place in helpGroup, so the user guide has to
// stay behind the chapters: keyPressed takes an index past the last topic to mean the guide.
void SettingsRoom::buildHelpTopics()
{
    const auto apple = juce::ImageCache::getFromMemory (HelpImages::appCodeA_png, HelpImages::appCodeA_pngSize);
    const auto android = juce::ImageCache::getFromMemory (HelpImages::appCodeB_png, HelpImages::appCodeB_pngSize);
    const auto& chapters = klom::ui::tourChapterSteps();

    for (size_t i = 0; i < chapters.size(); ++i)
    {
        const auto& chapter = chapters[i];
        // The topic lives on the heap because the group, the painters and the click handlers keep
        // pointers into it. Growing the vector moves only the unique_ptrs, not the frames.
        auto& topic = *helpTopics.emplace_back (std::make_unique<HelpTopic>());
        const auto index = (int)i;
        // The header gets a test instead of a stored flag, so a finished tour needs no copy kept
        // here. The test checks isTourDone first because that callback isn't set yet while the
        // room is being constructed.
        beginSection (helpColumn, topic.body, topic.header, chapter.title.toUpperCase(), helpGroup,
                      [this, index] { return isTourDone && isTourDone (index); });

        topic.summary.setText (chapter.description, 7);
        klomui::place (topic.body, topic.summary).height (klomui::Size::natural());

        // One step that asks for the images is enough. The codes are then added once, below the
        // last step, however many steps ask.
        auto wantsCodes = false;

        for (size_t j = 0; j < chapter.items.size(); ++j)
        {
            // Steps are numbered from 1 on screen while the chapter's items count from 0.
            auto& step = *topic.steps.emplace_back (std::make_unique<HelpStep> ((int)j + 1, chapter.items[j].body));
            klomui::place (topic.body, step).height (klomui::Size::natural());
            wantsCodes = wantsCodes || chapter.items[j].showsImages;
        }

        if (wantsCodes)
        {
            topic.codes = std::make_unique<AppCodes> (apple, android);
            klomui::place (topic.body, *topic.codes).height (klomui::Size::natural());
        }

        topic.tourButton.getProperties().set (id::role, 2);
        topic.tourButton.setTooltip ("Walk through it on KLOM itself, step by step");
        topic.tourButton.onClick = [this, index]
        {
            if (startTour)
                startTour (index);
        };
        juce::TextButton* buttons[] = {&topic.tourButton};
        buttonRow (topic.body, topic.tourRow, buttons, 1);
    }

    beginSection (helpColumn, userGuideBody, userGuideHeader, "USER GUIDE", helpGroup, {});
    userGuideText.setText ("Everything about KLOM in one document: every panel, gesture and setting, explained step "
                           "by step.",
                           7);
    klomui::place (userGuideBody, userGuideText).height (klomui::Size::natural());
    openGuideButton.getProperties().set (id::role, 2);
    openGuideButton.setTooltip ("Open the user guide (PDF)");
    openGuideButton.onClick = [this] { openUserGuide(); };
    juce::TextButton* buttons[] = {&openGuideButton};
    buttonRow (userGuideBody, userGuideRow, buttons, 1);
}

//==============================================================================
void SettingsRoom::openUserGuide()
{
    const auto guide = klom::sharedDataFolder().getChildFile (userGuideName);

    // The notice with the full path appears only when the guide couldn't be opened, so the reader
    // can still find it by hand.
    if (klomui::openDocument (guide))
        return;

    klomui::showModalNotice (*this, "User guide", "It wouldn't open from here. It is at " + guide.getFullPathName());
}

// Asks isTourDone about each chapter again and matches its texts, codes and button to the answer.
// While the callback is unset, the chapters count as not done.
void SettingsRoom::relabelTourButtons()
{
    ++tourButtonRelabels;

    for (size_t i = 0; i < helpTopics.size(); ++i)
    {
        auto& topic = *helpTopics[i];
        const auto done = isTourDone && isTourDone ((int)i);

        // A chapter not yet toured shows only its tour button.
        topic.summary.setVisible (done);

        for (auto& step : topic.steps)
            step->setVisible (done);

        if (topic.codes != nullptr)
            topic.codes->setVisible (done);

        const juce::String text (done ? "RESTART THE TOUR" : "START THE TOUR");

        // The button is touched only when its words change, so calling this often costs no
        // needless repaints.
        if (topic.tourButton.getButtonText() != text)
        {
            topic.tourButton.setButtonText (text);
            topic.tourButton.repaint();
        }

        topic.header.repaint();
    }

    // Showing or hiding steps changes how tall a topic is. A hidden room can skip the layout
    // because showPage does it on opening.
    if (isVisible())
        layoutSections();
}

void SettingsRoom::refreshTourButtons()
{
    relabelTourButtons();

    // Without the callback, or with all tours done, the first chapter is opened. With chapters 0
    // and 1 done and 2 not, the loop stops at 2.
    int first = 0;

    if (isTourDone)
        for (int chapter = 0; chapter < (int)helpTopics.size(); ++chapter)
            if (!isTourDone (chapter))
            {
                first = chapter;
                break;
            }

    if (first < (int)helpGroup.entries.size())
        openSectionAt (helpGroup, first);

    showPage (true);
}

bool SettingsRoom::keyPressed (const juce::KeyPress& key)
{
    // Command is Ctrl here; a key with any modifier does nothing but is kept.
    const auto plain = !key.getModifiers().isAnyModifierKeyDown();

    // Esc is tested before the help page's own keys so that it closes the room from either page.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && plain && isVisible())
    {
        close();
        return true;
    }

    // Returning true marks the key as used, which stops it from going on to the components behind
    // the room.
    if (!helpShown || !plain)
        return true;

    const auto open = openIndex (helpGroup);

    if (key.getKeyCode() == juce::KeyPress::returnKey)
    {
        if (open < (int)helpTopics.size())
        {
            if (startTour)
                startTour (open);
        }
        else
        {
            openUserGuide();
        }
    }
    else if (key.getKeyCode() == juce::KeyPress::upKey || key.getKeyCode() == juce::KeyPress::downKey)
    {
        const auto step = key.getKeyCode() == juce::KeyPress::upKey ? -1 : 1;
        // The limits stop the selection at both ends instead of wrapping. With six sections, Up
        // from 0 asks for -1 and gets 0, and Down from 5 asks for 6 and gets 5. The inner jmax
        // keeps the range valid for an empty group.
        openSectionAt (helpGroup, juce::jlimit (0, juce::jmax (0, (int)helpGroup.entries.size() - 1), open + step));
    }

    return true;
}
