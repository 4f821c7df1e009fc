/*
 * Builds the plugin window from its layers and rooms and keeps one decision up to date: which
 * touch field draws with OpenGL. Open windows, rooms, edit mode, drags and the warm-up are
 * gathered by rendererFlags, judged by chooseRenderers and carried out by refreshRenderers, so a
 * callback that changes one of these inputs has to end in refreshRenderers. The shared settings
 * tree is both written here and listened to, so a write can come straight back through
 * valueTreePropertyChanged. Help chapters and the lesson guidance share one overlay, and work put
 * off until later holds a weak reference because the editor may be gone by then.
 */
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/editor/help/OnboardingOverlay.h"
#include "plugin/editor/help/TourChapters.h"
#include "plugin/editor/help/TourHooks.h"
#include "plugin/editor/tracing/TimingTrace.h"

#include "plugin/model/files/DataFolders.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/settings/Settings.h"
#include "ui_toolkit/look/Tones.h"
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_touchfield/view/gl/ShaderCache.h"

namespace
{
// Names of properties in the stored settings tree. settingsFlag is called with two of these
// spellings as plain text, so a renamed key has to change in both places or the flag falls back to
// its default.
const juce::Identifier enableOpenGLKey{"enableOpenGL"};
const juce::Identifier darkModeKey{"darkMode"};
const juce::Identifier scaleFactorKey{"scaleFactor"};
const juce::Identifier onboardingCompletedKey{"onboardingCompleted"};
const juce::Identifier helpToursDoneKey{"helpToursDone"};
const juce::String engineParameter{"Engine"};

std::vector<klom::editor_geometry::DisplayArea> desktopDisplays()
{
    // Copies the system's displays, in their order, into the plain type that the geometry
    // functions take.
    std::vector<klom::editor_geometry::DisplayArea> list;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        list.push_back ({display.totalArea, display.userArea});

    return list;
}
} // namespace

PluginEditor::GLAttachment PluginEditor::realGLAttachment()
{
    return {[] (vq_touchfield::TouchField& field) { field.attachGLRenderer(); },
            [] (vq_touchfield::TouchField& field) { field.detachGLRenderer(); },
            [] (const vq_touchfield::TouchField& field) { return field.isGLChosen(); }};
}

PluginEditor::PluginEditor (PluginProcessor& processorToUse)
    : juce::AudioProcessorEditor (static_cast<juce::AudioProcessor&> (processorToUse))
    , vq_networking::TimerCallbackCaller (33)
    , windowManager (overlayLayer)
    , mainLayer (processorToUse, *this)
    , settingsRoom (processorToUse)
    , presetRoom (processorToUse)
    , processor (processorToUse)
    , settings (Settings::load())
{
    lookAndFeel.applyTones();
    juce::Font::setDefaultMinimumHorizontalScaleFactor (1.0f);
    setLookAndFeel (&lookAndFeel);

    mainLayer.setBounds (0, 0, designWidth, designHeight);
    overlayLayer.setBounds (0, 0, designWidth, designHeight);

    // The window manager's callbacks keep windowOpen in step with the floating window. The other
    // callbacks pass that stored value on, so it must be set before or together with the refresh.
    windowManager.onOpen = [this]
    {
        windowOpen = true;
        refreshRenderers (true);
    };

    auto& popup = mainLayer.sessionWaitPopup;
    // The popup reads the processor's state through these functions each time it asks, so it holds
    // no copy that could go stale. Its hiding triggers a new choice of renderer.
    popup.onHidden = [this] { refreshRenderers (windowOpen); };
    popup.lookingForSession = [this] { return !processor.sessionJoined.load(); };
    popup.roomFull = [this] { return processor.isRoomFull(); };
    popup.room = [this] { return processor.getRoom(); };
    popup.roomsEnabled = [this] { return processor.sessionRoomsWatcher.getLastValueSeen(); };

    addAndMakeVisible (shaderWarmup);
    shaderWarmup.setBounds (0, 0, 1, 1);
    shaderWarmup.onFinished = [this] { refreshRenderers (windowOpen); };
    mainLayer.onDevicesToggled = [this] { refreshRenderers (windowOpen); };
    // Ready needs both the joined session and the finished warm-up, the same two conditions that
    // rendererFlags turns into its waiting flag.
    popup.ready = [this] { return processor.sessionJoined.load() && shaderWarmup.isFinished(); };
    popup.warmupProgress = [this]
    {
        const auto progress = shaderWarmup.progress();
        // Reports 0 of 0 once the warm-up has finished or while its total is still 0; otherwise
        // the real pair, such as 3 of 12, goes through.
        return !shaderWarmup.isFinished() && progress.second > 0 ? progress : std::pair<int, int> (0, 0);
    };
    // The cache folder and the OpenGL query are set before start(), so the warm-up has both from
    // its first step.
    vq_touchfield::aldetail::setShaderCacheFolder (klom::userDataFolder().getChildFile ("Shader Cache"));
    shaderWarmup.openGLEnabled = [this] { return settingsFlag ("enableOpenGL", true); };
    shaderWarmup.start();

    // All three fields share this handler. The first report sets plainLookChosen, and later
    // reports from any of them return at once, so the log line and the notice appear once until
    // the setting is changed.
    for (auto* field : {&mainLayer.touchField, &settingsRoom.logoStage, &presetRoom.screen.field})
        field->onRateUnusable = [this]
        {
            if (plainLookChosen)
                return;

            plainLookChosen = true;
            vq_networking::Diagnostics::log ("Editor: the plain drawn look replaces OpenGL until the OpenGL setting "
                                             "is changed");

            // What is drawn and what the DISPLAY section shows agree: the
            // setting goes off (every open editor draws plain at once), the
            // section says why, and its switch brings the lit look back.
            settingsRoom.showPlainLookChosen (true);
            // The property write below calls valueTreePropertyChanged before it returns. That
            // listener takes a change of this key for the user's choice and clears
            // plainLookChosen, so this flag has to be up for exactly the length of the write.
            choosingPlainLook = true;

            if (settings->tree.isValid())
                settings->tree.setProperty (enableOpenGLKey, false, nullptr);

            choosingPlainLook = false;
            settingsRoom.showDisplayState();
            // Needed besides the refresh in the listener: a ValueTree reports only a changed
            // value, so nothing is heard when the setting was already off or the tree is invalid.
            refreshRenderers (windowOpen);
        };

    mainLayer.editOverlay.onDragOverChanged = [this] (bool) { refreshRenderers (windowOpen); };
    mainLayer.editOverlay.onEditModeSwitched = [this]
    {
        // Leaving edit mode 1 drops the hovered device and closes the device view, unless
        // modeSwitchHold asks for it to stay open through the switch. The refresh comes last, so
        // it sees the final devicesOpen and editMode.
        if (mainLayer.editOverlay.editMode != 1)
        {
            mainLayer.inspector.clearHoveredDevice();

            if (mainLayer.devicesOpen && !mainLayer.modeSwitchHold)
                mainLayer.setDevicesOpen (false);
        }

        mainLayer.viewportOverlay.repaint();
        mainLayer.timeOfDayDial.setVisible (mainLayer.editOverlay.editMode != 1);
        refreshRenderers (windowOpen);
    };
    windowManager.onClose = [this]
    {
        windowOpen = false;
        refreshRenderers (false);
    };

    // Runs before this editor listens to the settings tree, so storing the mode here does not call
    // back into the half-built editor.
    setDarkMode (settings->tree.isValid() ? (int)settings->tree.getProperty (darkModeKey, themeMode) : themeMode);

    // Parks the banner exactly one banner height above the main layer's top edge, which is where
    // its first slide down must start to end at y 0. As a child of the main layer it is scaled
    // along with it.
    notificationPrompter.setBounds (0, -NotificationPrompter::height, designWidth, NotificationPrompter::height);
    mainLayer.addAndMakeVisible (notificationPrompter);

    // Always on top keeps this layer above the main layer although that is added after it. The
    // layer takes no clicks itself but lets its children take them, so a click beside an open room
    // or window reaches the main layer beneath.
    overlayLayer.setAlwaysOnTop (true);
    overlayLayer.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (overlayLayer);
    addAndMakeVisible (mainLayer);
    overlayLayer.addChildComponent (settingsRoom);

    installCallbacks();

    // Where the inspector finds this instance's pads, for the editor's keys.
    mainLayer.inspector.ownPluginNode = [this] { return processor.ownPluginNode(); };
    setWantsKeyboardFocus (true);

    setBounds (initialBounds());
    setResizable (true, true);
    setResizeLimits (designWidth, designHeight, maxWidth, maxHeight);
    toFront (false);

    // The first-run tour starts only when its end was never recorded and nothing covers the
    // playfield. Without a plugin node yet, the default preset is left pending; a node without
    // children gets the welcome preset at once; a node that already has children keeps its
    // content.
    if (!settingsFlag ("onboardingCompleted", false) && onboardingOverlay == nullptr && !windowOpen &&
        !settingsRoom.isVisible() && !presetRoom.isVisible())
    {
        const auto own = processor.ownPluginNode();

        if (!own.isValid())
            processor.defaultPresetPending = true;
        else if (own.getNumChildren() == 0)
            processor.loadFactoryPreset ("WELCOME");

        startHelpChapter (0, true);
    }

    processor.parameters.addParameterListener (engineParameter, this);

    if (settings->tree.isValid())
        settings->tree.addListener (this);

    processor.lessonCueHook = [this] (const juce::String&) { checkLessonCue(); };

    // A lesson may have ended before this editor set its hook, so the flag is checked once more
    // after construction. The message queue delays this until the constructor has returned, and
    // the weak reference covers an editor closed before then.
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<PluginEditor> (this)]
        {
            if (auto* editor = weak.get())
                editor->checkLessonCue();
        });
}

PluginEditor::~PluginEditor()
{
    // The host's window can outlive the editor, so the watch, a member, must leave its listener
    // list before it is destroyed. The settings tree and the processor below are shared in the
    // same way and are let go for the same reason.
    if (auto* window = fillMoveWatch.watched.getComponent())
        window->removeComponentListener (&fillMoveWatch);

    if (settings->tree.isValid())
        settings->tree.removeListener (this);

    processor.lessonCueHook = nullptr;
    onboardingOverlay.reset();
    processor.parameters.removeParameterListener (engineParameter, this);
    // The look is a member and dies before the Component base does, so the editor must stop
    // pointing at it first.
    setLookAndFeel (nullptr);

    // Nothing queued for the timer may run on a half-destroyed editor.
    stopTimerCallbacks();
    masterReference.clear();
}

void PluginEditor::installCallbacks()
{
    settingsRoom.onShownChanged = [this] { refreshRenderers (windowOpen); };
    settingsRoom.startQuickTour = [this]
    {
        closeFloatingWindow();
        startHelpChapter (0, false);
    };
    // A chapter points at the playfield and the inspector: the room that covers
    // them goes first, as for the quick tour.
    settingsRoom.startTour = [this] (int chapter)
    {
        settingsRoom.close();
        startHelpChapter (chapter, false);
    };
    settingsRoom.isTourDone = [this] (int chapter) { return isHelpChapterDone (chapter); };
    // The room's scale buttons also size the editor to the scaled design size:
    // a host keeps a larger window otherwise, and the new scale would show nothing.
    settingsRoom.setUiScale = [this] (float scale)
    {
        const auto before = getUiScale();
        setUiScale (scale);

        // Compares the scale read back with the earlier one, not with the request, so a request
        // that leaves the scale as it was does not resize a window the user has sized by hand.
        if (getUiScale() != before)
            setSize (juce::roundToInt (designWidth * getUiScale()), juce::roundToInt (designHeight * getUiScale()));
    };
    settingsRoom.getUiScale = [this] { return uiScale; };
    settingsRoom.setDisplayLevel = [this] (float level) { setDisplayLevel (level); };
    settingsRoom.getDisplayLevel = [this] { return getDisplayLevel(); };
    settingsRoom.showNotice = [this] (const juce::String& text) { tooltipDisplay.show (text); };

    notificationPrompter.onOpen = [this] { settingsRoom.refreshUpdates (2); };

    presetRoom.mainFieldView = [this]
    {
        // Worked out on each call, so the preset room gets the frame for the playfield's present
        // size, view and fit mode.
        const auto& field = mainLayer.touchField;
        return klom::editor_geometry::framePlayfield (field.getWidth(), field.getHeight(), field.mapView,
                                                      field.fitMode);
    };
    presetRoom.onShownChanged = [this] { refreshRenderers (windowOpen); };
    overlayLayer.addChildComponent (presetRoom);

    modal.onVisibilityChanged = [this] { refreshRenderers (windowOpen); };
    overlayLayer.addChildComponent (modal);
}

// The fallback stands in only for a missing value or an invalid tree; a stored false is returned
// as false. With nothing stored, enableOpenGL therefore reads as true, since its callers pass
// true.
bool PluginEditor::settingsFlag (const char* key, bool fallback) const
{
    if (!settings->tree.isValid() || !settings->tree.hasProperty (key))
        return fallback;

    return (bool)settings->tree.getProperty (key);
}

// Reopens the editor at the scale that resized() stored, or 1.0 when there is none, as adjusted by
// initialScale for the displays and the screen position. The position itself is kept.
juce::Rectangle<int> PluginEditor::initialBounds() const
{
    auto stored = settings->tree.isValid() ? (double)settings->tree.getProperty (scaleFactorKey, 1.0) : 1.0;
    const auto scale = klom::editor_geometry::initialScale (stored, getScreenPosition(), desktopDisplays());
    const auto size = klom::editor_geometry::sizeForScale (scale);
    return {getX(), getY(), size.x, size.y};
}

//==============================================================================
void PluginEditor::parameterChanged (const juce::String& parameterID, float)
{
    // Parameter listeners can be called from a thread other than the message thread, so the
    // repaint is only queued here and runs from the timer. The weak reference is looked up when it
    // runs.
    if (parameterID == engineParameter)
        callOnTimer (
            [weak = juce::WeakReference<PluginEditor> (this)]
            {
                if (auto* editor = weak.get())
                    editor->repaint();
            });
}

void PluginEditor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A ValueTree listener also hears changes inside child trees; only properties of the settings
    // root matter here.
    if (tree != settings->tree)
        return;

    if (property == darkModeKey)
    {
        // setDarkMode stores the same value again, which a ValueTree does not report, so this does
        // not loop.
        setDarkMode ((int)tree.getProperty (property, 0));
        repaint();
    }
    else if (property == enableOpenGLKey)
    {
        // The user's choice stands over the one made for a slow rasterizer.
        if (!choosingPlainLook)
            plainLookChosen = false;

        refreshRenderers (windowOpen);
    }
}

void PluginEditor::paint (juce::Graphics& g)
{
    const klom::ui::TimingScope timing ("paint");
    g.fillAll (klomui::tone (0));
}

void PluginEditor::resized()
{
    const auto u = uiScale;
    const auto transform = u == 1.0f ? juce::AffineTransform() : juce::AffineTransform::scale (u);
    // The layers work in unscaled units and the transform enlarges them to the window. At a scale
    // of 1.25, an editor of 1500 by 1000 gives layers of 1200 by 800, drawn 1.25 times as large.
    const juce::Rectangle<int> content (0, 0, juce::roundToInt (getWidth() / u), juce::roundToInt (getHeight() / u));

    for (auto* layer : {(juce::Component*)&mainLayer, &overlayLayer})
    {
        layer->setTransform (transform);
        layer->setBounds (content);
    }

    // Stores the scale only when scaleToStore returns one; initialBounds reads it for the next
    // editor.
    if (const auto store = klom::editor_geometry::scaleToStore (getHeight(), u); store && settings->tree.isValid())
        settings->tree.setProperty (scaleFactorKey, *store, nullptr);

    if (windowManager.blocker.getParentComponent() != nullptr)
        windowManager.blocker.setBounds (overlayLayer.getLocalBounds());

    if (windowManager.current != nullptr)
        windowManager.current->parentSizeChanged();

    // This overlay is a child of the editor itself, not of a scaled layer, so it takes the full
    // unscaled bounds.
    if (onboardingOverlay != nullptr && onboardingOverlay->isVisible())
        onboardingOverlay->setBounds (getLocalBounds());
}

// Moves the watch along when the editor lands in another top-level window. An unchanged window
// returns early, so the watch is never added twice; a top-level component that is no
// ResizableWindow gives null, and then nothing is watched.
void PluginEditor::parentHierarchyChanged()
{
    auto* top = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent());
    auto* watched = fillMoveWatch.watched.getComponent();

    if (top == watched)
        return;

    if (watched != nullptr)
        watched->removeComponentListener (&fillMoveWatch);

    fillMoveWatch.watched = top;

    if (top != nullptr)
        top->addComponentListener (&fillMoveWatch);
}

//==============================================================================
klom::editor_geometry::RendererFlags PluginEditor::rendererFlags (bool open) const
{
    klom::editor_geometry::RendererFlags flags;
    // Both must agree: the stored setting, shared with other editors, and this editor's own record
    // that the lit look was too slow.
    flags.gl = settingsFlag ("enableOpenGL", true) && !plainLookChosen;
    flags.windowOpen = open;
    flags.modalVisible = modal.isVisible();
    // A room that waits, unseen, to be hidden is gone for the renderers.
    flags.settingsVisible = settingsRoom.isVisible() && !settingsRoom.isClosing();
    flags.presetVisible = presetRoom.isVisible() && !presetRoom.isClosing();
    flags.onboardingActive = onboardingOverlay != nullptr && onboardingOverlay->isActive();
    flags.waiting = !processor.sessionJoined.load() || !shaderWarmup.isFinished();
    flags.devicesOpen = mainLayer.devicesOpen;
    flags.editMode = mainLayer.editOverlay.editMode == 1;
    flags.internalDrag = mainLayer.editOverlay.dragOver;
    return flags;
}

// Applies the choice made from the current flags. The argument is the floating window's state and
// is passed in, not read from windowOpen, so a caller can say what is about to be true.
void PluginEditor::refreshRenderers (bool open)
{
    auto& main = mainLayer.touchField;
    const auto before = glAttachment.isAttached (main);

    const auto repaintOverlayOnChange = [&]
    {
        // The edit overlay is refreshed only when the main field gained or lost its renderer,
        // judged against the state on entry. The catch block below does the same before it throws
        // on, so a failed attach does not leave the overlay out of step.
        if (glAttachment.isAttached (main) != before)
            mainLayer.editOverlay.refresh();
    };

    try
    {
        const auto choice = klom::editor_geometry::chooseRenderers (rendererFlags (open));
        const auto repaintFrames = [this]
        {
            for (auto& frame : settingsRoom.previewFrames)
                frame->repaint();
        };

        if (choice.main)
        {
            // Both other fields give up the renderer before the main field takes it, which keeps
            // two from holding it at once.
            glAttachment.detach (settingsRoom.logoStage);
            glAttachment.detach (presetRoom.screen.field);
            repaintFrames();
            glAttachment.attach (main);
        }
        else
        {
            glAttachment.detach (main);

            if (choice.preview)
                prepareSettingsPreview();
            else
                glAttachment.detach (settingsRoom.logoStage);

            repaintFrames();

            if (choice.stage)
            {
                // The preset room's field gets the main field's look and its map before the
                // renderer, so it has both when it starts to draw.
                presetRoom.screen.field.pushLightSettings (main.lookSettings);
                presetRoom.screen.field.loadMap();
                glAttachment.attach (presetRoom.screen.field);
            }
            else
            {
                glAttachment.detach (presetRoom.screen.field);
            }
        }
    }
    catch (...)
    {
        repaintOverlayOnChange();
        throw;
    }

    repaintOverlayOnChange();
}

bool PluginEditor::devicesConnected()
{
    const auto devices = processor.rememberKnownDevice();
    // An empty device list counts as not connected.
    return std::any_of (devices.begin(), devices.end(), [] (const auto& device) { return device.connected; });
}

void PluginEditor::showOnboardingOverlay (bool markOnboardingCompleted, std::function<void()> onCompleted,
                                          const std::function<void (OnboardingOverlay&)>& configure)
{
    jassert (configure);
    // Ends any earlier overlay first, so at most one exists. From here on the member owns the new
    // one; the plain pointer is only used while it lives.
    onboardingOverlay.reset();

    OnboardingOverlay::Targets targets;
    targets.inspector = klom::help::find (&mainLayer, "InspectorPanel");
    targets.library = klom::help::find (&mainLayer, "LibraryPanel");
    targets.rollButton = klom::help::rollButtonIn (&mainLayer);
    targets.deviceConnected = [this] { return devicesConnected(); };

    onboardingOverlay = std::make_unique<OnboardingOverlay> (std::move (targets));
    auto* overlay = onboardingOverlay.get();

    overlay->onClosed = [this, overlay, markOnboardingCompleted]
    {
        // Closing writes and saves the mark at once, whether or not the last step was reached;
        // passing the last step is reported separately through onCompleted.
        if (markOnboardingCompleted && settings->tree.isValid())
        {
            settings->tree.setProperty (onboardingCompletedKey, true, nullptr);
            settings->save();
        }

        refreshRenderers (windowOpen);

        // Nothing of the last card may stay: the playfield, back with its own
        // renderer, draws itself anew over the whole of its area.
        repaint();
        mainLayer.touchField.repaint();

        // Never deleted from inside its own callbacks. A safe pointer rather
        // than the address: an overlay opened meanwhile may sit at the same one.
        juce::MessageManager::callAsync (
            [weak = juce::WeakReference<PluginEditor> (this),
             ended = juce::Component::SafePointer<OnboardingOverlay> (overlay)]
            {
                auto* editor = weak.get();

                // Deletes only the overlay that was closed: if another has replaced it in the
                // meantime, the safe pointer is null or differs from the member, and the new one
                // stays.
                if (editor != nullptr && ended != nullptr && editor->onboardingOverlay.get() == ended.getComponent())
                    editor->onboardingOverlay.reset();
            });
    };
    overlay->onCompleted = std::move (onCompleted);

    overlay->setVisible (true);
    addChildComponent (overlay);
    overlay->setBounds (0, 0, getWidth(), getHeight());
    overlay->setAlwaysOnTop (true);

    // The overlay gets its steps before the renderers are chosen, because rendererFlags asks it
    // whether it is active.
    if (configure)
        configure (*overlay);

    refreshRenderers (windowOpen);
}

void PluginEditor::startHelpChapter (int chapter, bool markOnboardingCompleted)
{
    auto context = klom::help::tourContextFor (mainLayer);
    context.deviceConnected = [this] { return devicesConnected(); };
    context.dawRec = [this] { return processor.getConnectionMode() == vq_touchfield::SystemicProcessor::daemon; };
    auto steps = klom::help::buildTourSteps (chapter, context);

    // Leaves before the open overlay is replaced and before the title list is indexed, so a
    // chapter without steps changes nothing.
    if (steps.empty())
        return;

    const auto title = klom::ui::tourChapterSteps()[(size_t)chapter].title;
    auto recordDone = [weak = juce::WeakReference<PluginEditor> (this), title]
    {
        auto* editor = weak.get();

        if (editor == nullptr || !editor->settings->tree.isValid())
            return;

        auto& tree = editor->settings->tree;

        // Chapters are recorded by title, not by number. An empty result means there is nothing to
        // write, so neither the file nor the tour buttons are touched.
        if (const auto done = klom::ui::withTourRecorded (tree.getProperty (helpToursDoneKey).toString(), title))
        {
            tree.setProperty (helpToursDoneKey, *done, nullptr);
            editor->settings->save();
            klom::help::refreshTourButtons (editor->settingsRoom);
        }
    };

    // The steps are captured by reference, which holds because showOnboardingOverlay calls this
    // function before it returns. The completion function runs much later and so owns what it
    // needs.
    showOnboardingOverlay (markOnboardingCompleted, std::move (recordDone),
                           [&steps] (OnboardingOverlay& overlay) { overlay.start (std::move (steps)); });
}

bool PluginEditor::isHelpChapterDone (int chapter) const
{
    const auto done =
        settings->tree.isValid() ? settings->tree.getProperty (helpToursDoneKey).toString() : juce::String();
    return klom::ui::tourChapterDone (done, chapter);
}

void PluginEditor::clearSelection()
{
    klom::help::clearSelection (mainLayer.editOverlay, klom::help::inspectorOf (mainLayer));
}

void PluginEditor::showAddInstrumentGuidance()
{
    // The guidance starts from an empty selection. It passes false and no completion function, so
    // it marks neither the onboarding nor a chapter as done.
    clearSelection();
    showOnboardingOverlay (
        false, nullptr, [] (OnboardingOverlay& overlay) { overlay.start (klom::help::addInstrumentGuidanceSteps()); });
}

void PluginEditor::checkLessonCue()
{
    // Returns before touching the flag, so a lesson that ends while a room or window is open stays
    // pending for the next check.
    if (windowManager.isOpen || settingsRoom.isVisible() || presetRoom.isVisible())
        return;

    const bool pending = processor.lessonCompleted;
    // Cleared before the guidance is shown, so one finished lesson starts it once even if the hook
    // and the delayed check both arrive.
    processor.lessonCompleted = false;

    if (pending)
        showAddInstrumentGuidance();
}

void PluginEditor::closeFloatingWindow()
{
    if (windowManager.isOpen)
        windowManager.close();

    // Cleared here as well, so the tour that follows chooses renderers without a window, whether
    // or not onClose has run yet.
    windowOpen = false;
}
