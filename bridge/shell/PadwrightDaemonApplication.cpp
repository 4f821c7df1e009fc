/*
 * Runs the bridge as one process, behind a tray icon where there is a tray. initialise() first
 * finds out whether a bridge is already running; if so it quits, otherwise it makes the window
 * around the main component and shows it at once only without a tray. Clicks on the icon show or
 * hide the window or open the menu, and a second start brings the window up through
 * anotherInstanceStarted(). The icon and its menu look up the application and the main component
 * at each use, and both can be null.
 */
#include "bridge/shell/PadwrightDaemonApplication.h"

#include "BridgeResources.h"
#include "bridge/MainComponent.h"
#include "bridge/erae/SessionSurfaceField.h"
#include "bridge/shell/BridgeMenu.h"
#include "bridge/shell/SystemTray.h"

namespace
{
// Null when there is no application object or it is of another class, so callers check.
PadwrightDaemonApplication* runningApplication()
{
    return dynamic_cast<PadwrightDaemonApplication*> (juce::JUCEApplication::getInstance());
}

/** The main component with the program's own parts plugged in: each Erae
    surface plays into a touch field of its session. */
MainComponent* makeMainComponent()
{
    MainComponent::Services services;
    services.version = VQ_BRIDGE_VERSION;
    services.makeEraeField =
        [] (vq_touchfield::SystemicProcessor& session) -> std::unique_ptr<EraeConnect::SurfaceField>
    { return std::make_unique<EraeConnect::SessionSurfaceField> (session); };
    return new MainComponent (std::move (services));
}
} // namespace

//==============================================================================
PadwrightDaemonApplication::MainWindow::MainWindow (const juce::String& name)
    : juce::DocumentWindow (
          name, juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
          juce::DocumentWindow::allButtons)
{
    setUsingNativeTitleBar (true);
    // The window takes ownership of the bare pointer. The true fits the window to its content, so
    // the width and height used for centring below follow from the main component's size.
    setContentOwned (makeMainComponent(), true);
    setResizable (true, true);
    centreWithSize (getWidth(), getHeight());
}

// Only hides the window: the main component goes on running, and the program ends through quit().
void PadwrightDaemonApplication::MainWindow::closeButtonPressed() { setVisible (false); }

//==============================================================================
PadwrightDaemonApplication::TaskbarIcon::TaskbarIcon()
{
    logo = juce::ImageFileFormat::loadFrom (VqBridgeResources::vqlogo_512px_transparentBG_png,
                                            (size_t)VqBridgeResources::vqlogo_512px_transparentBG_pngSize);

    // Without its picture the icon would be an empty square: then there is none,
    // and a second start of the program still shows the window.
    if (logo.isValid())
        setIconImage (logo, logo);
}

void PadwrightDaemonApplication::TaskbarIcon::mouseDown (const juce::MouseEvent& event)
{
    juce::Process::makeForegroundProcess();

    // isPopupMenu covers a ctrl-click only on macOS, so that click is asked for separately.
    if (event.mods.isPopupMenu() || (event.mods.isLeftButtonDown() && event.mods.isCtrlDown()))
    {
        startTimer (menuDelayMs);
        return;
    }

    if (auto* app = runningApplication())
        if (auto* window = app->getMainWindow())
            window->setVisible (!window->isVisible());
}

void PadwrightDaemonApplication::TaskbarIcon::timerCallback()
{
    // JUCE timers repeat; without this the menu would be opened again every menuDelayMs.
    stopTimer();
    buildMenu().showMenuAsync (juce::PopupMenu::Options(),
                               juce::ModalCallbackFunction::forComponent (menuInvocationCallback, this));
}

juce::PopupMenu PadwrightDaemonApplication::TaskbarIcon::buildMenu()
{
    return TrayMenu::build (BridgeMenu::stateFor (findMainComponent()));
}

// The icon pointer is ignored: it is null when the icon was deleted while the menu was open.
void PadwrightDaemonApplication::TaskbarIcon::menuInvocationCallback (int result, TaskbarIcon*)
{
    // The main component is looked for again: the menu may have stayed open
    // while the program was shutting down.
    TrayMenu::handleResult (result, BridgeMenu::actionsFor (findMainComponent(),
                                                            []
                                                            {
                                                                // Looked up when Quit is chosen, so no pointer to
                                                                // the application is kept in the action.
                                                                if (auto* app = runningApplication())
                                                                    app->systemRequestedQuit();
                                                            }));
}

//==============================================================================
PadwrightDaemonApplication::PadwrightDaemonApplication()
{
    // Fitted text is wrapped or cut, never squeezed.
    juce::Font::setDefaultMinimumHorizontalScaleFactor (1.0f);
}

PadwrightDaemonApplication::~PadwrightDaemonApplication()
{
    // lookAndFeel dies with this object, so the default must not go on pointing to it if
    // shutdown() didn't run; a default set by others is left alone.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &lookAndFeel)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

const juce::String PadwrightDaemonApplication::getApplicationName() { return "VANTORQUELL"; }

const juce::String PadwrightDaemonApplication::getApplicationVersion() { return VQ_BRIDGE_VERSION; }

// Turns off JUCE's own check; SingleInstance does the job in initialise(), where the running
// bridge can be told to show its window.
bool PadwrightDaemonApplication::moreThanOneInstanceAllowed() { return true; }

bool PadwrightDaemonApplication::hasSystemTray() { return SystemTray::isAvailable(); }

void PadwrightDaemonApplication::initialise (const juce::String& commandLine)
{
    quitOnSignals = std::make_unique<platform::QuitOnSignals>();

    // Comes before the window, so that a start which only tells the running bridge makes no main
    // component.
    singleInstance =
        std::make_unique<SingleInstance> (SingleInstance::getDefaultSocketFile(), commandLine,
                                          [this] (const juce::String& text) { anotherInstanceStarted (text); });

    if (singleInstance->getOutcome() == SingleInstance::Outcome::toldRunningInstance)
    {
        // The running bridge shows its window; this start has nothing more to do.
        setApplicationReturnValue (0);
        // quit() only asks the message loop to stop, so the return is needed to keep the rest from
        // running.
        quit();
        return;
    }

    // Has to be set before the window is made, whose constructor takes its background colour from
    // the default look.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    mainWindow = std::make_unique<MainWindow> (getApplicationName());

    if (hasSystemTray())
    {
        taskbarIcon = std::make_unique<TaskbarIcon>();
        return;
    }

    // An icon on a desktop without a tray would never be seen.
    vq_networking::Diagnostics::log ("No system tray on this display: showing the window instead of a tray icon");
    mainWindow->setVisible (true);
}

void PadwrightDaemonApplication::shutdown()
{
    // Goes first, as its callback uses the window. After an early quit the other pointers are
    // still null, and resetting them does nothing.
    singleInstance.reset();
    taskbarIcon.reset();
    // reset() clears the pointer before it deletes the window, so findMainComponent() gives null
    // while the main component is being destroyed.
    mainWindow.reset();
    // Only now, since the window and its components may use the look until they are gone.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    quitOnSignals.reset();
}

void PadwrightDaemonApplication::anotherInstanceStarted (const juce::String&)
{
    // There is no window before initialise() has made it or after shutdown() has begun to delete
    // it.
    if (mainWindow == nullptr)
        return;

    mainWindow->setVisible (true);
    juce::Process::makeForegroundProcess();
    mainWindow->toFront (true);
}

void PadwrightDaemonApplication::systemRequestedQuit() { quit(); }

MainComponent* PadwrightDaemonApplication::findMainComponent()
{
    auto* app = runningApplication();

    if (app == nullptr || app->mainWindow == nullptr)
        return nullptr;

    return dynamic_cast<MainComponent*> (app->mainWindow->getContentComponent());
}
