/*
 * Assembles the main view of the plug-in: a header, a row with library, map and right column, and
 * a footer. The constructor builds the playfield tools first, then the callbacks, the header and
 * the body, and finally hooks itself to the processor. Sizes that depend on where other components
 * ended up are corrected in resized(), which reads positions after a layout and lays out again.
 * The resizer bars and the tool row lie outside that layout and are placed by hand whenever a
 * watched component moves. A timer polls the window, the room and the look, and the destructor
 * undoes the hooks and listeners.
 */
#include "plugin/editor/main/MainLayer.h"

#include "platform/WorkArea.h"
#include "plugin/editor/presets/PresetSavePrompt.h"
#include "plugin/editor/tracing/TimingTrace.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/LayoutProperties.h"
#include "ui_toolkit/icons/Icons.h"
#include "ui_toolkit/look/Tones.h"
#include "ui_toolkit/panels/Panel.h"
#include "vq_touchfield/messages/WindowMessage.h"
#include "vq_touchfield/view/gl/PadLightingSender.h"
#include "vq_touchfield/view/gl/ShaderSourceMessage.h"

namespace
{
namespace P = klomui::detail::id;

const juce::Identifier helpOpenedKey{"helpOpened"};
const juce::Identifier padLightingPresetKey{"padLightingPreset"};

constexpr int gesturePool = 128;
constexpr int controllerPool = 119;

void setFrame (juce::Component& frame, bool isRow, int gapSlot)
{
    // The properties are written after column(), so the direction and gap given by the caller are
    // the ones that stand. The same helper therefore makes both rows and columns.
    klomui::column (frame);
    frame.getProperties().set (P::isRow, isRow);
    frame.getProperties().set (P::gapSlot, gapSlot);
}

void fillTone0 (klomui::Frame& frame)
{
    frame.painter = [] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (klomui::tone (0));
        g.fillRect (area);
    };
}

void iconButton (klomui::IconButton& button, const char* icon, int role, const juce::String& title,
                 const juce::String& tooltip)
{
    button.iconName = icon;
    button.iconSize = 16.0f;
    button.getProperties().set (P::role, role);
    button.setTitle (title);
    button.setTooltip (tooltip);
}

/** 0 for a flag the settings tree lacks. */
bool settingsFlag (const std::shared_ptr<Settings>& settings, const juce::Identifier& key, bool fallback)
{
    // Missing settings, an invalid tree and a missing key all give the caller's fallback. A stored
    // false is returned as false whatever the fallback is.
    if (settings == nullptr || !settings->tree.isValid() || !settings->tree.hasProperty (key))
        return fallback;

    return (bool)settings->tree.getProperty (key);
}
} // namespace

MainLayer::MainLayer (PluginProcessor& processorToUse, MainLayerHost& editorToUse)
    : vq_networking::TimerCallbackCaller (33)
    , processor (processorToUse)
    , editor (editorToUse)
    , settings (Settings::load())
    , presetSelector (editorToUse.getWindowManager(), processorToUse)
    , touchField (processorToUse)
    , editOverlay (processorToUse, touchField)
    , routeSwitch (processorToUse)
    , instanceTabs (processorToUse, touchField)
    , inspector (processorToUse, touchField, editOverlay)
    , devicesPanel (processorToUse, viewportOverlay)
    , libraryPanel (processorToUse, touchField, editOverlay)
{
    // broadcastLook() sends through this function object and sends nothing while it is empty.
    sendLookText = [this] (const juce::String& text)
    { vq_touchfield::gl::PadLightingSender::sendToConnectedPeers (processor, text); };

    buildPlayfieldTools();
    buildZoomAndAutoSelect();
    connectEditOverlay();
    connectViewportOverlay();
    installCallbacks();
    buildHeader();
    buildBody();
    connectWiring();

    // The field's look: the stored one, in the lit mode with the sun on the clock.
    auto look = vq_touchfield::gl::PadLightingSettings::fromJson (
        settings->tree.isValid() ? settings->tree[padLightingPresetKey].toString() : juce::String());
    // These fields are overwritten whatever the stored look says; the rest of it is kept.
    look.mode = 3;
    look.alSunFromClock = 1;
    look.alSunClockShiftHours = 0.0f;
    look.alSunClockLockedMinute = 0;
    touchField.pushLightSettings (look);

    processor.neonStartupCallback = [this] { touchField.oneShotRequest = true; };
    processor.userMessageHook = [this] (const juce::String& text) { tooltipFooter.showNotice (text); };
    processor.shortMessageCallback = [this] (const juce::String& text) { tooltipFooter.showFlash (text); };

    auto& tooltips = editor.getTooltipDisplay();
    tooltips.themeSource = [&e = editor] { return e.getTheme(); };
    addAndMakeVisible (tooltips);
}

MainLayer::~MainLayer()
{
    stopTimer();
    roomsPanel.reset();

    // The three hooks capture this layer, and the processor is only held by reference. They are
    // emptied here so that it cannot call into a destroyed layer.
    processor.neonStartupCallback = nullptr;
    processor.userMessageHook = nullptr;
    processor.shortMessageCallback = nullptr;

    // The same four components are given the listener in buildBody(). The two lists must stay
    // equal, or a component would keep a pointer to a listener that is gone.
    for (auto* watched :
         std::initializer_list<juce::Component*>{&libraryPanel, &mapStack, &inspector.pageHost, &rightColumn})
        watched->removeComponentListener (&movedListener);

    undoButton.setLookAndFeel (nullptr);
    redoButton.setLookAndFeel (nullptr);
    editor.getTooltipDisplay().themeSource = nullptr;
    stopTimerCallbacks();
    masterReference.clear();
}

//==============================================================================
void MainLayer::buildPlayfieldTools()
{
    touchField.addAndMakeVisible (groupBackdrop);
    groupBackdrop.setAlwaysOnTop (true);

    // The tools are 26 wide with 4 between them, hence the step of 30, and the lock switch keeps
    // 15 from the right edge, hence 41. In a field 600 wide the switch covers 559 to 585 and the
    // map-size button 529 to 555.
    const auto w = touchField.getWidth();
    touchField.addAndMakeVisible (modeSwitch);
    mapSizeButton.setTooltip ("The map full size (everything else hidden) / back");
    touchField.addAndMakeVisible (mapSizeButton);
    // The lock switch keeps the top right corner; the map-size button goes
    // with it, and the other tools line up to their left when it moves.
    modeSwitch.setBounds (w - 41, 15, 26, 26);
    modeSwitch.companion = &mapSizeButton;
    mapSizeButton.setBounds (modeSwitch.getX() - 30, 15, 26, 26);

    gesturePictoButton.setToggleState (touchField.lookSettings.showGesturePictos != 0, juce::dontSendNotification);
    touchField.addAndMakeVisible (gesturePictoButton);
    touchField.pushLightSettings (touchField.lookSettings);
    touchField.addChildComponent (timeOfDayDial);
    // The dial is shown only while the map is not being edited.
    timeOfDayDial.setVisible (editOverlay.editMode != 1);

    // The backdrop was put on top before the tools. Marking them afterwards brings them in front
    // of it; the other way round it would cover them.
    for (auto* tool :
         std::initializer_list<juce::Component*>{&modeSwitch, &mapSizeButton, &gesturePictoButton, &timeOfDayDial})
        tool->setAlwaysOnTop (true);
    touchField.addChildComponent (timeOfDayWords);

    for (auto* tool :
         std::initializer_list<juce::Component*>{&timeOfDayDial, &gesturePictoButton, &mapSizeButton, &modeSwitch})
        groupBackdrop.watch (*tool);

    modeSwitch.onBoundsChanged = [this] { placeToolRow(); };
    placeToolRow();
    groupBackdrop.update();
    backdropShadow = std::make_unique<klom::playfield_tools::ShadowUnder> (groupBackdrop);
    wordsShadow = std::make_unique<klom::playfield_tools::ShadowUnder> (timeOfDayWords);

    touchField.addAndMakeVisible (playfieldCorners);
    playfieldCorners.setAlwaysOnTop (true);

    // Another instance's tab asks that instance to open its editor.
    touchField.addChildComponent (instanceTabs);
    instanceTabs.setAlwaysOnTop (true);
    touchField.setMapView (1, {0.0f, 0.0f, 1.0f, 1.0f});
}

void MainLayer::placeToolRow()
{
    // The lock switch follows the field's width by itself; the map-size button
    // sits left of it, the other tools left of that.
    mapSizeButton.setTopLeftPosition (modeSwitch.getX() - 30, modeSwitch.getY());
    const auto x0 = mapSizeButton.getX();
    const auto y = mapSizeButton.getY();
    gesturePictoButton.setBounds (x0 - 30, y, 26, 26);
    // A hidden gesture button gives its place to the dial. With the map-size button at x 500, the
    // dial's right edge is anchored at 466 while the gesture button shows and at 496 while it is
    // hidden.
    const auto x1 = x0 - (gesturePictoButton.isVisible() ? 30 : 0) - 4;
    timeOfDayDial.anchorRight = x1;
    timeOfDayDial.anchorY = y;
    timeOfDayDial.placeAtAnchor();
}

void MainLayer::installCallbacks()
{
    gesturePictoButton.onClick = [this]
    {
        // The whole look is copied and pushed back with one field changed, so the other settings
        // survive the click.
        auto look = touchField.lookSettings;
        look.showGesturePictos = gesturePictoButton.getToggleState() ? 1 : 0;
        touchField.pushLightSettings (look);
    };

    // The dial's caption hangs under the tools' backdrop wherever it goes.
    groupBackdrop.onBoundsChanged = [this]
    {
        timeOfDayWords.anchor = groupBackdrop.getBounds();
        timeOfDayWords.refresh (true);
    };
    // The backdrop already took its bounds in buildPlayfieldTools(), before this callback existed,
    // so the caption is placed once by hand.
    groupBackdrop.onBoundsChanged();

    tooltipFooter.fallbackText = [this] { return gesturePoolText(); };
    tooltipFooter.fallbackWarning = [this] { return gesturePoolFull(); };

    libraryPanel.onFold = [this] { setLibraryOpen (false); };
    libraryPanel.onUnfold = [this] { setLibraryOpen (true); };
    libraryPanel.onNotice = [this] (const juce::String& text) { tooltipFooter.showNotice (text); };
    libraryPanel.onInstrumentPicked = [this] { clearMapSelection(); };
    libraryPanel.onInstrumentDragStart = [this] { clearMapSelection(); };
    devicesPanel.onClose = [this] { setDevicesOpen (false); };
    devicesPanel.onNotice = [this] (const juce::String& text) { tooltipFooter.showNotice (text); };

    libraryBar.onDragStart = [this] { libraryDragStartWidth = libraryWidth; };
    libraryBar.onDrag = [this] (int dx)
    {
        if (!libraryOpen)
            return;

        // The upper limit is never below the lower one, so jlimit() gets a valid range in a narrow
        // window too. With a clear button 60 wide the least width is 218: a layer 1000 wide allows
        // up to 500, while one 400 wide allows just 218. The width counts from the one at the
        // start of the drag, so dx is the whole distance and not a step.
        const auto lo = juce::jmax (104, LibraryPanel::clearButtonWidth() + 158);
        const auto hi = juce::jmax (lo, getWidth() / 2);
        libraryWidth = juce::jlimit (lo, hi, libraryDragStartWidth + dx);
        klomui::Placed{&libraryPanel}.width (klomui::Size::fixed (libraryWidth));
        klomui::layout (*this);
        klomui::layout (bodyRow);
    };

    // The page host lies below the bar, so dragging up makes it taller: from 300, a dy of -40
    // gives 340. The upper limit and the least height are applied in resized().
    pageBar.onDragStart = [this] { pageDragStartHeight = inspector.pageHost.getHeight(); };
    pageBar.onDrag = [this] (int dy)
    {
        // Never below 0: a negative height would read as "not set" and leave
        // the page host where it was instead of stopping it at its least height.
        pageHeight = juce::jmax (0, pageDragStartHeight - dy);
        resized();
    };
}

void MainLayer::buildHeader()
{
    iconButton (settingsButton, "gear", 1, "Settings", juce::translate ("tooltip-header-settings-button"));
    iconButton (undoButton, "undo", 1, "Undo", "Undo");
    iconButton (redoButton, "redo", 1, "Redo", "Redo");
    iconButton (helpButton, "help", 1, "Help",
                "Help: quick tour, generating and playing, tweaking a map, connecting a device, recording MIDI");
    // The button asks for attention until the settings hold a true value under this key.
    helpButton.attention = !settingsFlag (settings, helpOpenedKey, false);
    iconButton (saveButton, "save", 1, "Save preset", juce::translate ("tooltip-header-save-preset-button"));
    saveButton.onClick = [this] { klom::showPresetSavePrompt (presetSelector, processor); };
    iconButton (fillScreenButton, "expand", 4, "Fill screen",
                "Make KLOM's window as big as the screen it is on, and back");
    refreshWindowButton();

    setFrame (*this, false, 0);
    setFrame (headerCard, false, 2);
    headerCard.getProperties().set (P::flushEdges, 8);
    fillTone0 (headerCard);
    klomui::place (*this, headerCard).height (klomui::Size::natural());

    startTimer (100);
    touchField.loadMap();

    setFrame (headerRow, true, 1);
    klomui::align ({&headerRow}, 0, 1);
    headerRow.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        klomui::fillPanel (g, area, true, true);

        // The one-shot button draws only its hover and press highlights.
        if (oneShotExporter.isVisible())
        {
            const auto button = headerRow.getLocalArea (&oneShotExporter, oneShotExporter.getLocalBounds()).toFloat();
            g.setColour (klomui::tone (6));
            drawIcon (g, "wave", button.withSizeKeepingCentre (16.0f, 16.0f));
        }
    };
    klomui::place (headerCard, headerRow).height (klomui::Size::fixed (48));

    setFrame (headerLeft, true, 1);
    headerLeft.getProperties().set (P::flush, true);
    klomui::align ({&headerLeft}, 0, 1);
    // The frame lets clicks on its empty parts through to what lies behind, while its buttons
    // still get theirs.
    headerLeft.setInterceptsMouseClicks (false, true);
    klomui::place (headerRow, headerLeft).height (klomui::Size::fixed (28));
    klomui::place (headerRow, saveButton).width (klomui::Size::fixed (28)).height (klomui::Size::fixed (28));
    presetSelector.hideSaveButton();
    klomui::place (headerRow, presetSelector).width (klomui::Size::natural()).height (klomui::Size::fixed (28));
    klomui::place (headerRow, headerRight).height (klomui::Size::fixed (28));

    const auto square = [] (juce::Component& frame, juce::Component& child)
    { klomui::place (frame, child).width (klomui::Size::fixed (28)).height (klomui::Size::fixed (28)); };
    const auto spacer = [] (juce::Component& frame, juce::Component& child, int width)
    {
        child.setInterceptsMouseClicks (false, false);
        klomui::place (frame, child).width (klomui::Size::fixed (width)).height (klomui::Size::fixed (1));
    };

    // Starts at no width; resized() widens it to line up the settings button with the library. The
    // spacer at the right end of the header is treated the same way.
    spacer (headerLeft, leftSpacer, 0);
    square (headerLeft, settingsButton);
    spacer (headerLeft, logoGap, 8);
    logoFrame.setInterceptsMouseClicks (false, false);
    logoFrame.measurer = [] (klomui::SizeHint hint) { return juce::Point<int> (48, juce::jmax (0, hint.height)); };
    logoFrame.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area)
    {
        if (logo == nullptr)
            return;

        const auto b = logo->getDrawableBounds();

        // Empty bounds would make the scale below a division by zero, so such a drawing is drawn
        // unscaled.
        if (b.getWidth() > 0 && b.getHeight() > 0)
        {
            // The smaller ratio wins, so the logo fits both a band 16 high and the width of the
            // area. A drawing of 120 by 32 in an area 48 wide gets 0.4 rather than 0.5 and becomes
            // 48 by 12.8. In an area 28 high the band starts 6 down and the logo another 1.6 below
            // that. Subtracting the scaled origin cancels any offset inside the drawing itself.
            const auto s = juce::jmin (16.0f / b.getHeight(), (float)area.getWidth() / b.getWidth());
            logo->draw (g, 1.0f,
                        juce::AffineTransform::scale (s).translated (
                            (float)area.getX() + ((float)area.getWidth() - b.getWidth() * s) / 2.0f - b.getX() * s,
                            (float)area.getY() + ((float)area.getHeight() - 16.0f) / 2.0f +
                                (16.0f - b.getHeight() * s) / 2.0f - b.getY() * s));
        }
        else
        {
            logo->draw (g, 1.0f);
        }
    };
    klomui::place (headerLeft, logoFrame).width (klomui::Size::natural()).height (klomui::Size::fixed (28));
    spacer (headerLeft, undoGap, 8);
    square (headerLeft, undoButton);
    square (headerLeft, redoButton);
    square (headerLeft, helpButton);
    oneShotExporter.setTitle ("One-shot export");
    oneShotExporter.setTooltip (juce::translate ("tooltip-header-one-shot-exporter-button"));
    square (headerLeft, oneShotExporter);

    setFrame (headerRight, true, 1);
    headerRight.getProperties().set (P::flush, true);
    klomui::align ({&headerRight}, 2, 1);
    headerRight.setInterceptsMouseClicks (false, true);
    klomui::place (headerRight, routeSwitch)
        .width (klomui::Size::fixed (routeSwitch.naturalWidth()))
        .height (klomui::Size::fixed (28));
    square (headerRight, fillScreenButton);
    spacer (headerRight, rightSpacer, 0);
}

void MainLayer::buildBody()
{
    setFrame (bodyRow, true, 0);
    klomui::place (*this, bodyRow);
    klomui::place (*this, tooltipFooter).height (klomui::Size::fixed (32));

    setFrame (libraryColumn, false, 2);
    libraryColumn.getProperties().set (P::flushEdges, 4);
    fillTone0 (libraryColumn);
    klomui::place (bodyRow, libraryColumn).width (klomui::Size::natural());
    klomui::place (libraryColumn, libraryPanel).width (klomui::Size::fixed (LibraryPanel::foldedWidth));

    setFrame (centreColumn, false, 2);
    centreColumn.getProperties().set (P::flushEdges, 4);
    fillTone0 (centreColumn);
    klomui::place (bodyRow, centreColumn);
    klomui::place (centreColumn, mapStack);
    klomui::place (centreColumn, inspector.pageHost);

    klomui::column (mapStack);
    mapStack.getProperties().set (P::stack, true);
    klomui::align ({&mapStack}, 1, 1);

    setFrame (rightColumn, false, 0);
    rightColumn.getProperties().set (P::flush, true);
    klomui::place (bodyRow, rightColumn).width (klomui::Size::fixed (rightColumnWidth));

    setFrame (tabRow, true, 2);
    tabRow.getProperties().set (P::flushEdges, 8);
    klomui::place (rightColumn, tabRow).height (klomui::Size::natural());
    setFrame (tabCard, false, 2);
    tabCard.painter = [this] (juce::Graphics& g, juce::Rectangle<int> area) { paintTabCard (g, area); };
    klomui::place (tabRow, tabCard).height (klomui::Size::natural());
    klomui::place (tabCard, tabStrip).height (klomui::Size::fixed (28));
    tabGap.setInterceptsMouseClicks (false, false);
    klomui::place (tabCard, tabGap).height (klomui::Size::fixed (8));

    klomui::place (rightColumn, inspector);
    klomui::place (rightColumn, devicesPanel);
    devicesPanel.setVisible (false);
    klomui::place (rightColumn, roomsHost);
    roomsHost.setVisible (false);
    refreshTabs();

    // The bars are children of the layer and not of a frame, so no layout moves them. Without this
    // listener they would stay behind when a column or the page host changes.
    movedListener.onMoved = [this]
    {
        placeResizerBars();
        placeToolRow();
    };

    for (auto* watched :
         std::initializer_list<juce::Component*>{&libraryPanel, &mapStack, &inspector.pageHost, &rightColumn})
        watched->addComponentListener (&movedListener);

    const auto browser = juce::SystemStats::getEnvironmentVariable ("KLOM_OPEN_BROWSER", {});
    // Called even when the library stays closed, because this also applies the folded state, the
    // width and the visibility of the bar. Both "1" and "samples" open it, and the latter also
    // picks the first tab.
    setLibraryOpen (libraryOpen || browser == "1" || browser == "samples");

    if (browser == "samples")
        libraryPanel.showTab (0);

    klomui::place (mapStack, touchField);

    // A shader pair the field hands on goes to the whole room.
    touchField.shaderSourceCallback = [&p = processor] (const juce::String& first, const juce::String& second)
    { p.sendTcpToAll (vq_touchfield::gl::ShaderSourceMessage (first, second)); };

    klomui::place (mapStack, editOverlay);
    klomui::place (mapStack, viewportOverlay);
    klomui::place (mapStack, sessionWaitPopup).width (klomui::Size::fixed (340)).height (klomui::Size::natural());
    sessionWaitPopup.setVisible (!processor.sessionJoined.load());
    popupShadow = std::make_unique<klom::playfield_tools::ShadowUnder> (sessionWaitPopup);

    // Adding a child this way leaves its visibility alone, so the library bar keeps what
    // setLibraryOpen() gave it above. The other two are shown explicitly.
    for (auto* bar : {&rightBar, &libraryBar, &pageBar})
        addChildComponent (bar);

    rightBar.setVisible (true);
    pageBar.setVisible (true);
}

//==============================================================================
void MainLayer::relayoutFrames (juce::Component& component)
{
    // A frame is laid out before its children are visited, since their own layouts depend on the
    // sizes they get here. A component without the property reads as false and is only passed
    // through.
    if ((bool)component.getProperties()[P::frame])
        klomui::layout (component);

    for (auto* child : component.getChildren())
        relayoutFrames (*child);
}

void MainLayer::paint (juce::Graphics& g)
{
    // paintOverChildren() runs after the children are painted and reads this start time, so the
    // traced span includes them.
    paintStartMs = klom::ui::timingRecord() != nullptr ? klom::ui::timingNow() : 0.0;
    g.fillAll (klomui::tone (0));
}

void MainLayer::paintOverChildren (juce::Graphics&)
{
    // The layer's paint with everything on it, as one line of the trace.
    if (auto* trace = klom::ui::timingRecord())
        klom::ui::timingWriteLine (*trace, "paint", paintStartMs, klom::ui::timingNow());
}

void MainLayer::resized()
{
    // The right column takes half the layer up to 464: a width of 800 gives 400, and 1000 gives
    // 464.
    rightColumnWidth = juce::jmin (getWidth() / 2, 464);
    klomui::Placed{&rightColumn}.width (klomui::Size::fixed (rightColumnWidth));
    klomui::layout (*this);

    if (headerCard.isVisible())
    {
        const auto settingsCentre = [this]
        { return getLocalPoint (&headerLeft, settingsButton.getPosition()).x + settingsButton.getWidth() / 2; };

        // Brings the centre of the settings button to 22 inside the left edge of the library
        // panel. If the panel starts at 8 the target is 30, so a centre at 26 widens the spacer by
        // 4. The positions come from the layout above, which must have run first, and the spacer
        // never goes below 0.
        if (const auto d = (getLocalPoint (&libraryColumn, libraryPanel.getPosition()).x + 22) - settingsCentre();
            d != 0)
        {
            klomui::Placed{&leftSpacer}.width (klomui::Size::fixed (juce::jmax (0, leftSpacer.getWidth() + d)));
            klomui::layout (headerRow);
        }

        const auto fillRight = getLocalPoint (&headerRight, fillScreenButton.getBounds().getTopRight()).x;
        const auto settingsX = getLocalPoint (&headerLeft, settingsButton.getPosition()).x;

        // Makes the gap right of the fill-screen button equal to the gap left of the settings
        // button. In a layer 1000 wide, with settings at 16 and the right edge at 992, the spacer
        // grows by 8 and the edge moves to 984. It has to follow the left correction, which moves
        // the settings button.
        if (const auto d = fillRight + settingsX - getWidth(); d != 0)
        {
            klomui::Placed{&rightSpacer}.width (klomui::Size::fixed (juce::jmax (0, rightSpacer.getWidth() + d)));
            klomui::layout (headerRow);
        }
    }

    if (pageHeight >= 0)
    {
        // A negative height means none was chosen, and the page host then keeps its own. Otherwise
        // the height is held between 120 and the column less 144: a column of 600 allows 456, and
        // one of 200 still allows 120.
        pageHeight = pageHeight < 120 ? 120 : juce::jmin (pageHeight, juce::jmax (centreColumn.getHeight() - 144, 120));
        klomui::Placed{&inspector.pageHost}.height (klomui::Size::fixed (pageHeight));
        klomui::layout (centreColumn);
    }

    placeResizerBars();

    placeToolRow();

    // The display belongs to the editor and may have another parent, in which case these bounds
    // would be in the wrong coordinates.
    if (auto* tips = &editor.getTooltipDisplay(); tips->getParentComponent() == this)
        tips->setBounds (tooltipFooter.getBounds());
}

// Each bar fills the gap between two neighbours, measured in this layer's coordinates. A library
// ending at 200 and a map starting at 208 give a bar 8 wide. Where neighbours overlap, the larger
// edge is taken, so a width or height stops at 0 instead of turning negative. The right bar also
// reaches 8 into the right column.
void MainLayer::placeResizerBars()
{
    const auto inLayer = [this] (juce::Component& c) {
        return c.getParentComponent() != nullptr ? getLocalArea (c.getParentComponent(), c.getBounds()) : c.getBounds();
    };
    const auto l = inLayer (libraryPanel);
    const auto m = inLayer (mapStack);
    const auto p = inLayer (inspector.pageHost);
    const auto r = inLayer (rightColumn);

    libraryBar.setBounds (l.getRight(), l.getY(), juce::jmax (m.getX(), l.getRight()) - l.getRight(),
                          juce::jmax (l.getHeight(), 0));
    rightBar.setBounds (m.getRight(), m.getY(), juce::jmax (r.getX() + 8, m.getRight()) - m.getRight(),
                        juce::jmax (p.getBottom(), m.getY()) - m.getY());
    pageBar.setBounds (p.getX(), m.getBottom(), juce::jmax (p.getWidth(), 0),
                       juce::jmax (p.getY(), m.getBottom()) - m.getBottom());
}

void MainLayer::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    const auto point = event.getEventRelativeTo (&touchField).position;

    if (point.x < 0.0f || point.y < 0.0f || point.x >= (float)touchField.getWidth() ||
        point.y >= (float)touchField.getHeight())
        return;

    const auto anchor = touchField.viewToMap (point);
    const auto delta = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;

    if (delta == 0.0f)
        return;

    const auto view = touchField.mapView;
    const auto s = view.getWidth() > 0.0f ? view.getWidth() : 1.0f;
    // Only the sign of the wheel counts, not its size. The second divisor is the inverse of 1.12,
    // so one notch up and one down lead back to the same scale: 1 becomes about 0.893 and then 1
    // again.
    const auto ns = juce::jlimit (0.125f, 4.0f, delta > 0.0f ? s / 1.12f : s / 0.89285713f);
    // Keeps the map point under the pointer in place. With origin 0, scale 1 and the pointer at
    // 10, a notch up moves the origin to about 1.07, and 1.07 + 10 * 0.893 is 10 again. At a scale
    // limit the ratio is 1 and the origin does not move.
    const auto origin = anchor - (anchor - view.getPosition()) * (ns / s);
    touchField.setMapView (1, {origin.x, origin.y, ns, ns});
}

//==============================================================================
bool MainLayer::windowFillsScreen() const { return editor.windowFillsScreen(); }

void MainLayer::refreshWindowButton()
{
    const auto filled = windowFillsScreen();
    const auto icon = filled ? "shrink" : "expand";

    // The timer calls this again and again, so an unchanged icon ends it before a repaint is asked
    // for.
    if (fillScreenButton.iconName == icon)
        return;

    fillScreenButton.iconName = icon;
    fillScreenButton.setTitle (filled ? "Restore the window" : "Fill screen");
    fillScreenButton.repaint();
}

void MainLayer::refreshTabs()
{
    juce::StringArray labels{"EDIT", "DEVICES"};

    // The room tab exists only while the watcher's last value is true. An open rooms panel is
    // closed when it goes, before the selection below is worked out, so that the index 2 never
    // points past the labels.
    if (processor.sessionRoomsWatcher.getLastValueSeen())
        labels.add ("ROOM " + juce::String (processor.getRoom()));
    else if (roomsOpen)
        setRoomsOpen (false);

    if (labels != tabStrip.labels)
    {
        tabStrip.labels = labels;
        tabStrip.selected = juce::jlimit (0, juce::jmax (0, labels.size() - 1), tabStrip.selected);
        tabStrip.repaint();
    }

    const auto selected = roomsOpen ? 2 : (devicesOpen ? 1 : 0);

    if (selected != tabStrip.selected)
    {
        tabStrip.selected = selected;
        tabStrip.repaint();
    }

    refreshTabCardJoin();
}

void MainLayer::refreshTabCardJoin()
{
    // The flush edges are set after column() so that they stand. The gap's visibility changes the
    // natural height of the card, which is why the whole right column is laid out again.
    const auto joined = devicesOpen || roomsOpen || tabCardShowsPage (true);
    klomui::column (tabCard);
    tabCard.getProperties().set (P::flushEdges, joined ? 8 : 0);
    tabGap.setVisible (joined);
    klomui::layout (rightColumn);
    tabCard.repaint();
}

void MainLayer::setLibraryOpen (bool open)
{
    libraryOpen = open;
    // The width is raised to the same minimum as in the drag, since -54 + 158 is 104. It is kept
    // while the panel is folded, so unfolding brings back the last width.
    libraryWidth = juce::jmax (libraryWidth, juce::jmax (LibraryPanel::clearButtonWidth(), -54) + 158);
    libraryPanel.setFolded (!open);
    libraryBar.setVisible (libraryOpen);
    klomui::Placed{&libraryPanel}.width (klomui::Size::fixed (open ? libraryWidth : LibraryPanel::foldedWidth));
    klomui::layout (*this);
    klomui::layout (bodyRow);
}

//==============================================================================
juce::String MainLayer::gesturePoolText() const
{
    return "NOTES " + juce::String (inspector.notesInUse) + "/" + juce::String (gesturePool) +
           juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 CC ")) + juce::String (inspector.controllersInUse) + "/" +
           juce::String (controllerPool);
}

bool MainLayer::gesturePoolFull() const
{
    // One exhausted pool is enough for the warning, and a count above the pool size is treated as
    // full as well.
    return inspector.notesInUse >= gesturePool || inspector.controllersInUse >= controllerPool;
}

bool MainLayer::broadcastLook()
{
    const auto text = vq_touchfield::gl::PadLightingSettings::toString (touchField.lookSettings);

    // A changed look goes out at once and an unchanged one at every 20th call: after a send, 19
    // calls only count up and the next one sends again. A peer that connects later therefore gets
    // the look with the next repeat.
    if (text == lastPadLightingText && padLightingTicks < 19)
    {
        ++padLightingTicks;
        return false;
    }

    lastPadLightingText = text;
    padLightingTicks = 0;

    if (sendLookText)
        sendLookText (text);

    return true;
}

// Polls for changes instead of being told of them. The popup's timer is started only when it is
// not running, because starting it again would restart its interval.
void MainLayer::timerCallback()
{
    // A room that turned full wakes the wait popup, which then decides by itself.
    if (processor.isRoomFull() && !sessionWaitPopup.isTimerRunning())
        sessionWaitPopup.startTimer (33);

    refreshWindowButton();
    refreshTabs();

    editor.refreshSettingsSessionText();

    broadcastLook();
}
