#pragma once

#include "plugin/processor/update/VersionChecker.h"
#include "ui_toolkit/controls/Switch.h"
#include "ui_toolkit/knob/Knob.h"
#include "ui_toolkit/layout/Frame.h"
#include "ui_toolkit/panels/Scroller.h"
#include "ui_toolkit/selectors/SegmentBar.h"
#include "vq_networking/diagnostics/DiagnosticReportSaving.h"
#include "vq_touchfield/view/TouchField.h"
#include "vq_touchfield/view/gl/LogoStage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PluginProcessor;
class Settings;

/** The settings and help room the editor lays over everything: one page at a
    time (settings or help) in a scrolling column of fold-out sections on the
    left, the logos under it, and on the right a logo stage that draws the
    product word as lit tubes following the mouse, with the version line, CLOSE
    and, on the help page, "< SETTINGS" over it. Built once with the editor and
    hidden; the page openers show it. Message thread only, except the logo's
    values, which the render thread reads under the logo's lock. */
class SettingsRoom : public klomui::Frame
{
public:
    explicit SettingsRoom (PluginProcessor& processor);
    ~SettingsRoom() override;

    //==============================================================================
    // The editor's callbacks; each is skipped when unset (a getter then counts as 1).
    std::function<void()> onShownChanged;
    std::function<void()> startQuickTour;
    std::function<void (int)> startTour;
    std::function<bool (int)> isTourDone;
    std::function<void (float)> setUiScale;
    std::function<void (float)> setDisplayLevel;
    std::function<float()> getUiScale;
    std::function<float()> getDisplayLevel;
    std::function<void (const juce::String&)> showNotice;

    //==============================================================================
    /** The sections of one page, one open at a time once any was opened. */
    struct SectionGroup
    {
        std::vector<std::pair<klomui::Frame*, klomui::Clickable*>> entries;
        klomui::Frame* open = nullptr;
    };

    /** A block of text: wrapped to its width and exactly as tall as that, or
        one line with an ellipsis when vertically centred. */
    class Prose : public klomui::Frame, public juce::SettableTooltipClient
    {
    public:
        Prose();
        ~Prose() override;

        /** Stores and repaints only when the text or the tone differs. */
        void setText (const juce::String& newText, int newTone);
        void mouseDoubleClick (const juce::MouseEvent&) override;

        juce::String text;
        juce::Font font;
        int tone = 7;
        juce::Justification justification{juce::Justification::left | juce::Justification::top};
        std::function<void (const juce::MouseEvent&)> onDoubleClick;
        /** Repaints asked by setText, for the room's tests. */
        int repaintCount = 0;

    private:
        juce::TextLayout wrapped (int width) const;
    };

    /** Hands mouse movement over the watched frames to one callback. */
    struct HoverWatch : juce::MouseListener
    {
        ~HoverWatch() override;
        void mouseMove (const juce::MouseEvent& e) override { forward (e); }
        void mouseEnter (const juce::MouseEvent& e) override { forward (e); }
        void mouseExit (const juce::MouseEvent& e) override { forward (e); }
        void mouseDrag (const juce::MouseEvent& e) override { forward (e); }

        std::function<void (const juce::MouseEvent&)> onMouse;

    private:
        void forward (const juce::MouseEvent& e)
        {
            if (onMouse)
                onMouse (e);
        }
    };

    /** Adds a 26 px header and its body to the end of a page column. */
    void beginSection (klomui::Frame& parent, klomui::Frame& body, klomui::Clickable& header, const juce::String& title,
                       SectionGroup& group, std::function<bool()> done);
    /** Opens one section of the group and folds the others; nothing when it
        is open already. */
    void openSection (SectionGroup& group, klomui::Frame& body);
    /** The same by index, also when that section is open already. */
    void openSectionAt (SectionGroup& group, int index);
    /** Lays buttons out as one 28 px row at the end of the parent. */
    static void buttonRow (klomui::Frame& parent, klomui::Frame& row, juce::TextButton* const* buttons, int count);

    //==============================================================================
    /** Shows the settings page: 0 keeps the unfolded section, 2 unfolds UPDATES. */
    void refreshUpdates (int section);
    /** Shows the help page on the first chapter whose tour is not done. */
    void refreshTourButtons();
    /** Brings the chapters' headers up to date without opening the room:
        finishing a tour must not throw the room over it. */
    void relabelTourButtons();
    /** Hides the room (CLOSE, Esc) and tells onShownChanged. While the logo
        stage's context waits for a frame in flight to be taken off, the room
        shows nothing and takes no clicks; it is hidden once that is done. */
    void close();
    /** Says under the OpenGL switch that frames here were too slow for the lit
        look and the plain one is drawn, or stops saying so. */
    void showPlainLookChosen (bool chosen);
    /** The words that say so. */
    static juce::String plainLookText();
    /** The DISPLAY section's switch and rows as the settings and the editor are now. */
    void showDisplayState();
    /** Whether the room waits, unseen, to be hidden. */
    bool isClosing() const noexcept { return closing; }
    void layoutSections();
    /** Keeps the session-rooms setting the SESSION section shows. */
    void refreshSessionText();

    /** Places the logo in a box of the stage's pixels, or clears it when the
        room is hidden or the box is under 120 px either way. */
    void placeLogoIn (juce::Rectangle<int> box);

    /** The build's 40 lower-case hexadecimal digits (forty "0" when unknown). */
    static juce::String buildHash();
    /** "v1.0.1  (" + the first seven characters of the hash + ")". */
    static juce::String versionText (const juce::String& hash);

    void resized() override;
    void parentSizeChanged() override;
    bool keyPressed (const juce::KeyPress&) override;

    //==============================================================================
    enum SettingsSection
    {
        updatesSection,
        displaySection,
        sessionSection,
        helpSection,
        diagnosticsSection,
        creditsSection,
        settingsSectionCount
    };

    /** One numbered step of a chapter: the number, then its text. Clicks
        pass through it. */
    class HelpStep : public klomui::Frame
    {
    public:
        HelpStep (int number, const juce::String& text);
        ~HelpStep() override;

        const int number;
        klomui::Frame badge;
        Prose prose;
    };

    /** The two codes that lead to the phone app, captioned, side by side. */
    class AppCodes : public klomui::Frame
    {
    public:
        AppCodes (juce::Image apple, juce::Image android);
        ~AppCodes() override;

        juce::Image appleCode, androidCode;
    };

    /** One guided-tour chapter of the help page. */
    struct HelpTopic
    {
        klomui::Clickable header;
        klomui::Frame body;
        klomui::Frame tourRow;
        Prose summary;
        std::vector<std::unique_ptr<HelpStep>> steps;
        std::unique_ptr<AppCodes> codes;
        juce::TextButton tourButton;
    };

    /** Where the releases come from: the processor's check unless a test
        puts its own list in. Nothing while no reply was read. */
    using ReleaseSource = std::function<std::optional<std::vector<VersionChecker::Release>>()>;
    ReleaseSource readReleases;

    /** The notes of every release newer than this one, in list order:
        "New", "Fixed" and "Notes" blocks of "  - " lines. */
    static juce::String releaseNotesText (const std::vector<VersionChecker::Release>& releases);

    /** The UI scale and Gamma choices, button i standing for value i. */
    static constexpr std::array<float, 4> uiScaleValues{0.5f, 0.75f, 1.0f, 1.25f};
    static constexpr std::array<float, 7> gammaValues{0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 1.3f, 1.4f};
    /** The maker's product page, behind the HELP section's last button. */
    static constexpr const char* siteAddress = "https://vantorquell.com/";
    static constexpr const char* userGuideName = "KLOM_userGuide.pdf";

    /** Opens the user guide, or says where it is. */
    void openUserGuide();
    /** Shows the diagnostics log's state on its switch and text. */
    void refreshLogText();
    /** Writes the rooms flag and makes the processor act on it at once. */
    void setSessionRooms (bool on);
    /** The report's answer: a notice on the room, nothing once it is gone. */
    vq_networking::DiagnosticReportDone reportNotice();

    PluginProcessor& processor;
    std::shared_ptr<Settings> settings;

    /** Outlives the stage, which draws it until its renderer goes. */
    vq_touchfield::LogoStage logoScene;
    /** The word's centre and extent in logo units, and its letter shapes. */
    juce::Point<float> wordCentre;
    float wordWidth = 0.0f, wordHeight = 0.0f;
    std::vector<vq_touchfield::TouchField::Shape> letterShapes;

    HoverWatch hoverWatch;
    vq_touchfield::TouchField logoStage;

    klomui::Frame rootFrame, stageOverlay, headerRow, headerSpacer, titleFrame, headerFiller, bodyRow, bodySpacer,
        logoArea, settingsColumn, contentColumn, footer;
    std::unique_ptr<juce::Drawable> productLogo, makerLogo;
    /** The colour the maker's logo is drawn in now: the footer tints it to its text tone. */
    juce::Colour makerLogoTint{0xff000000};
    std::array<klomui::Frame, settingsSectionCount> sectionBodies;
    std::array<klomui::Clickable, settingsSectionCount> sectionHeaders;
    SectionGroup settingsGroup, helpGroup;
    klomui::Frame helpColumn;
    std::vector<std::unique_ptr<HelpTopic>> helpTopics;
    klomui::Clickable userGuideHeader;
    klomui::Frame userGuideBody;

    klomui::Frame logoTarget, logoSpacer;
    bool logoShown = false;

    Prose userGuideText;
    klomui::Frame userGuideRow;
    juce::TextButton openGuideButton{"OPEN THE USER GUIDE"};

    Prose versionLine, creditsTitle, creditsText;
    Prose updatesText, roomsText, logText;
    Prose uiScaleLabel, gammaLabel, previewLabel;
    /** Under the OpenGL switch while the renderer chose the plain look itself. */
    Prose plainLookLine;
    klomui::Scroller scroller;
    juce::TextButton closeButton{"CLOSE"};
    juce::TextButton backButton{"< SETTINGS"};

    // UPDATES
    klomui::Frame downloadRow;
    juce::TextButton downloadButton{"DOWNLOAD"};
    juce::TextEditor releaseNotes;
    klomui::Switch updatesSwitch, openGLSwitch, roomsSwitch, logSwitch;

    // DISPLAY
    klomui::Frame uiScaleRow, uiScaleButtons, gammaRow, gammaButtons, previewStrip;
    Knob previewKnob;
    juce::TextButton previewButton{"BUTTON"}, previewOnButton{"ON"};
    klom::ux::SegmentBar previewSegments;
    klomui::Switch previewSwitch;
    std::array<juce::TextButton, 4> uiScaleChoices;
    std::array<juce::TextButton, 7> gammaChoices;

    // HELP and DIAGNOSTICS
    klomui::Frame helpRow, reportRow;
    juce::TextButton userGuideButton{"USER GUIDE"};
    juce::TextButton quickTourButton{"QUICK TOUR"};
    juce::TextButton helpTopicsButton{"HELP TOPICS"};
    juce::TextButton siteButton{"VANTORQUELL.COM"};
    juce::TextButton reportButton{"SAVE DIAGNOSTIC REPORT"};

    bool helpShown = false;
    bool closing = false;

    //==============================================================================
    // What the editor's look pass writes for the stage.
    vq_touchfield::gl::PadLightingSettings previewLook;
    float previewExposure = 1.0f;
    /** Four sun values of the stage's clock sun; written and read under sunLock. */
    juce::SpinLock sunLock;
    std::array<float, 4> previewSun{};
    /** The frames painted around the stage, which follow its renderer. */
    std::array<juce::Component*, 2> previewFrames{&rootFrame, &stageOverlay};

    bool cachedSessionRooms = false;
    int sessionTextRefreshes = 0;
    int tourButtonRelabels = 0;

private:
    void showPage (bool help);
    void finishClosing();
    void stopClosing();
    void setShapes (std::vector<vq_touchfield::TouchField::Shape> newShapes);
    void hover (const juce::MouseEvent& e);
    void paintRules (juce::Graphics& g, juce::Component& frame);
    void paintFooter (juce::Graphics& g, juce::Rectangle<int> area);
    /** The stage's plain form: the logo drawn in its box when the stage has no GL. */
    void paintPlainLogo (juce::Graphics& g);
    bool stageUsesGL() const;
    void buildPages();
    void buildUpdates();
    void buildDisplay();
    void buildSession();
    void buildHelp();
    void buildDiagnostics();
    void buildHelpTopics();
    /** The update texts from the releases (part of opening the settings page). */
    void showUpdates();
    void showSwitch (klomui::Switch& control, bool on);
    /** Opens one section of the settings page and returns its body. */
    klomui::Frame& beginSettingsSection (SettingsSection section, const juce::String& title);
    /** A labelled switch, 24 px high, at the end of a section body. */
    static void addSwitch (klomui::Frame& body, klomui::Switch& control, const juce::String& label,
                           std::function<void (bool)> onToggle);
    /** The four letters of the product word, centre lines in a 232-unit band. */
    static const std::array<const char*, 4> letterPaths;
};
