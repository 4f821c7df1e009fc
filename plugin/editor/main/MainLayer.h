#pragma once

#include "plugin/editor/inspector/InspectorPanel.h"
#include "plugin/editor/library/DevicesPanel.h"
#include "plugin/editor/library/LibraryPanel.h"
#include "plugin/editor/main/AutoSelectButton.h"
#include "plugin/editor/main/MainLayerHost.h"
#include "plugin/editor/main/ModeSwitch.h"
#include "plugin/editor/main/OneShotExporter.h"
#include "plugin/editor/main/ResizerBar.h"
#include "plugin/editor/main/RouteSwitch.h"
#include "plugin/editor/main/SessionWaitPopup.h"
#include "plugin/editor/main/TimeOfDayDial.h"
#include "plugin/editor/main/TooltipFooter.h"
#include "plugin/editor/main/ZoomWidget.h"
#include "plugin/editor/playfield/EditOverlay.h"
#include "plugin/editor/playfield/PlayfieldTools.h"
#include "plugin/editor/playfield/ViewportOverlay.h"
#include "plugin/editor/presets/PresetSelector.h"
#include "plugin/editor/rooms/InstanceTabs.h"
#include "plugin/editor/rooms/RoomsPanel.h"
#include "ui_toolkit/icons/IconButton.h"
#include "ui_toolkit/layout/Frame.h"
#include "ui_toolkit/selectors/TabStrip.h"
#include "vq_networking/peer/TimerCallbackCaller.h"
#include "vq_touchfield/view/TouchField.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class PluginProcessor;
class Settings;

/** The editor's root screen: a header (settings, logo, undo, redo, help; save;
    route switch and fill screen), a body row with the library, the playfield
    (touch field, edit overlay, viewport overlay and session-wait popup stacked,
    the inspector's page host under them) and a right column whose tabs switch
    between the EDIT, DEVICES and ROOM screens, a status footer, and three
    resizer bars between the panels. The playfield tools and the instance tabs
    live inside the touch field. A 100 ms timer keeps the window button and the
    tabs current, re-arms the session-wait popup and keeps the room's peers on
    the field's look ("/padLighting" on a change, else every 2 s). Message
    thread. */
class MainLayer : public juce::Component,
                  public juce::DragAndDropContainer,
                  private vq_networking::TimerCallbackCaller,
                  private juce::Timer
{
public:
    MainLayer (PluginProcessor& processor, MainLayerHost& editor);
    ~MainLayer() override;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void parentHierarchyChanged() override { relayoutFrames (*this); }
    void lookAndFeelChanged() override { relayoutFrames (*this); }
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    /** Shows "expand" or "shrink" on the fill-screen button by whether the
        window fills its screen; touches the button only on a change. */
    void refreshWindowButton();
    /** Rebuilds the tab labels ("ROOM n" only with session rooms) and the selection. */
    void refreshTabs();
    /** Puts the three resizer bars into the gaps between the panels. */
    void placeResizerBars();

    /** Opens or folds the library. */
    void setLibraryOpen (bool open);
    /** Joins the tab card to what lies under it. */
    void refreshTabCardJoin();
    /** Opens or closes the DEVICES screen and tells onDevicesToggled. */
    void setDevicesOpen (bool open);
    /** Opens the ROOM screen (making the rooms panel in its host) or closes it
        (destroying the panel); nothing when unchanged. */
    void setRoomsOpen (bool open);

    /** The footer's fallback: "NOTES n/128 · CC m/119". */
    juce::String gesturePoolText() const;
    bool gesturePoolFull() const;

    /** Lines up the tools to the left of the map-size button at the top right. */
    void placeToolRow();

    /** One tick of the look broadcast; true when it sent. */
    bool broadcastLook();

    /** Sends the look text to the room; replaced by tests. */
    std::function<void (const juce::String&)> sendLookText;

    /** Whether the editor's window covers the user area of its display. */
    bool windowFillsScreen() const;

    class MovedListener : public juce::ComponentListener
    {
    public:
        std::function<void()> onMoved;

        void componentMovedOrResized (juce::Component&, bool, bool) override
        {
            if (onMoved)
                onMoved();
        }
    };

    /** The ROOM screen's place in the right column; its one child, the rooms
        panel, fills it. */
    class RoomsHost : public juce::Component
    {
    public:
        void resized() override
        {
            for (auto* child : getChildren())
                child->setBounds (getLocalBounds());
        }
    };

    //==============================================================================
    // The wiring of the header, the tabs, the map, the inspector and the library.

    /** Opens the preset room over the editor on the preset in use. */
    void openPresetRoom();
    /** Marks help as opened, drops the button's attention look and opens the
        settings room on its help tab. */
    void openHelp();
    /** Fill screen and back; then the button shows what a click does next. */
    void toggleFillScreen();
    /** Shows the map alone while the map-size button is on, else everything. */
    void applyMapSize();
    /** Another instance's pad was pressed: its tab lit, the inspector on its channel. */
    void focusInstance (int pluginId, const juce::Uuid& peer);
    /** Back to this instance: no tab lit, the inspector on its own body. */
    void clearInstanceFocus();
    /** The library's CLEAR SELECTION: the inspector's slot and the map's selection. */
    void clearMapSelection();
    /** The inspector opened a gesture slot's sample: a notice when it is missing,
        else the sample browser shows it. */
    void locateSample (const juce::File& file);
    /** A pad played the sample: the sample browser glows it (and reveals it when asked). */
    void samplePlayed (const juce::File& file, juce::Colour colour, bool reveal);
    /** The inspector shows its current instrument anew: the library follows. */
    void showCurrentInstrument (const juce::String& id, const juce::String& name, juce::Colour colour);
    /** Auto-select moved to a played pad: its block opens in the inspector. */
    void autoSelectPad (int widgetId) { inspector.unfoldPad (widgetId); }
    /** "Sample missing: NAME", and where it was when its folder has a name. */
    static juce::String missingSampleNotice (const juce::File& file);
    /** The page case of the tab card join; the page card's visibility is
        required only when asked. */
    bool tabCardShowsPage (bool requireCardVisible) const;
    /** The tab card's paint, joined to the screen or the page under it. */
    void paintTabCard (juce::Graphics& g, juce::Rectangle<int> bounds);
    /** The header logo: the embedded single-colour drawing in white; null when
        it does not parse. */
    static std::unique_ptr<juce::Drawable> makeLogoDrawable();

    //==============================================================================
    PluginProcessor& processor;
    MainLayerHost& editor;
    std::shared_ptr<Settings> settings;

    klomui::IconButton settingsButton;
    /** Dragged onto a track, the last played note as a WAV file; the header
        draws its icon. */
    OneShotExporter oneShotExporter{processor};
    klomui::IconButton undoButton;
    klomui::IconButton redoButton;
    klomui::IconButton saveButton;
    PresetSelector presetSelector;
    bool devicesOpen = false;
    /** Set while the lock switch holds the DEVICES screen open across edit mode. */
    bool modeSwitchHold = false;
    std::function<void()> onDevicesToggled;
    klomui::IconButton fillScreenButton;
    HelpButton helpButton;
    juce::String lastPadLightingText;
    int padLightingTicks = 0;
    double paintStartMs = 0.0;
    klomui::Frame bodyRow;
    klomui::Frame libraryColumn;
    klomui::Frame centreColumn;
    klomui::Frame mapStack;
    vq_touchfield::TouchField touchField;
    EditOverlay editOverlay;
    ModeSwitch modeSwitch{editOverlay};
    ViewportOverlay viewportOverlay{processor, touchField};
    TimeOfDayDial timeOfDayDial{touchField};
    GesturePictoButton gesturePictoButton;
    MapSizeButton mapSizeButton;
    RouteSwitch routeSwitch;
    /** The zoom bar at the map's bottom right, with its shadow. */
    ZoomWidget zoomWidget{touchField};
    std::unique_ptr<klom::playfield_tools::ShadowUnder> zoomWidgetShadow;
    /** AUTO, in the inspector's header row. */
    AutoSelectButton autoSelectButton{processor, editOverlay};
    PlayfieldCorners playfieldCorners;
    InstanceTabs instanceTabs;
    klom::playfield_tools::GroupBackdrop groupBackdrop;
    std::unique_ptr<klom::playfield_tools::ShadowUnder> backdropShadow;
    TimeOfDayWords timeOfDayWords{timeOfDayDial};
    std::unique_ptr<klom::playfield_tools::ShadowUnder> wordsShadow;
    SessionWaitPopup sessionWaitPopup;
    std::unique_ptr<klom::playfield_tools::ShadowUnder> popupShadow;
    InspectorPanel inspector;
    DevicesPanel devicesPanel;
    ResizerBar rightBar{false};
    klomui::Frame rightColumn;
    klomui::Frame tabRow;
    klomui::Frame tabCard;
    klomui::Frame tabGap;
    klomui::TabStrip tabStrip;
    LibraryPanel libraryPanel;
    ResizerBar libraryBar{false};
    bool libraryOpen = false;
    int libraryWidth = 260;
    int libraryDragStartWidth = 260;
    juce::Uuid focusedInstance = juce::Uuid::null();
    TooltipFooter tooltipFooter;
    int rightColumnWidth = 0;
    ResizerBar pageBar{true};
    int pageHeight = -1;
    int pageDragStartHeight = 0;
    MovedListener movedListener;
    klomui::Frame headerCard;
    klomui::Frame headerRow;
    klomui::Frame logoFrame;
    klomui::Frame logoGap, undoGap;
    klomui::Frame leftSpacer, rightSpacer;
    std::unique_ptr<juce::Drawable> logo;
    klomui::Frame headerLeft, headerRight;
    RoomsHost roomsHost;
    std::unique_ptr<klom::ui::RoomsPanel> roomsPanel;
    bool roomsOpen = false;

    //==============================================================================
    // The DEVICES screen.

    /** Sees every press of the application while DEVICES is open (a global
        mouse listener of the desktop), and closes the screen on a press
        elsewhere in the layer. */
    class DevicesOutsideClick : public juce::MouseListener
    {
    public:
        explicit DevicesOutsideClick (MainLayer& owner)
            : layer (&owner)
        {
        }

        ~DevicesOutsideClick() override;

        void mouseDown (const juce::MouseEvent&) override;

        MainLayer* layer;
    };

    /** The edit overlay's selection as DEVICES found it. */
    struct SavedSelection
    {
        EditOverlay::SelectionKind selectionKind = EditOverlay::SelectionKind::None;
        juce::String instrumentId;
        int padId = -1;
        std::vector<int> padIds;
    };

    /** Posts the close of DEVICES after a press elsewhere in the layer. */
    void devicesClickedAround (const juce::MouseEvent&);

    /** DEVICES unlocked the map when it opened, and locks it again when it closes. */
    bool devicesLatchedToggle = false;
    /** Taken when DEVICES opens, given back when it closes unless something else was selected meanwhile. */
    SavedSelection savedSelection;
    juce::String savedPageInstrumentId;
    DevicesOutsideClick devicesOutsideClick{*this};

private:
    void timerCallback() override;
    static void relayoutFrames (juce::Component& component);
    void buildHeader();
    void buildBody();
    void buildPlayfieldTools();
    /** Puts the zoom bar on the map and the AUTO button into the inspector's header. */
    void buildZoomAndAutoSelect();
    void installCallbacks();
    /** Places the lock switch and installs the edit overlay's hooks. */
    void connectEditOverlay();
    /** Installs the header's, the inspector's and the library's connections. */
    void connectWiring();
    /** Installs the viewport overlay's hooks. */
    void connectViewportOverlay();

    JUCE_DECLARE_WEAK_REFERENCEABLE (MainLayer)
    JUCE_DECLARE_NON_COPYABLE (MainLayer)
};
