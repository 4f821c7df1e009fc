// The bridge's shell in this process: its window, its tray icon, its menu,
// a second start and the order in which it shuts down.

#include "bridge/shell/PadwrightDaemonApplication.h"
#include "bridge/MainComponent.h"
#include "bridge/shell/SingleInstance.h"
#include "vq_networking/diagnostics/Diagnostics.h"

#include "ScopedEnvironment.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace vq_test;

namespace
{
/** The shell with the desktop's tray chosen by the test and a quit that only counts. */
class ShellUnderTest : public PadwrightDaemonApplication
{
public:
    explicit ShellUnderTest (bool trayToUse)
        : tray (trayToUse)
    {
    }

    void systemRequestedQuit() override { ++quits; }

    const bool tray;
    int quits = 0;

protected:
    bool hasSystemTray() override { return tray; }
};

/** The bridge's files and its instance socket in folders of this test. */
struct ShellFolders
{
    TemporaryFolder folder;
    juce::File runtime = folder / "run";
    juce::File data = folder / "data";
    bool made = runtime.createDirectory() && data.createDirectory();
    ScopedEnvironment runtimeDir{"XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8()};
    ScopedEnvironment dataHome{"XDG_DATA_HOME", data.getFullPathName().toRawUTF8()};
    ScopedEnvironment usbmuxd{"USBMUXD_SOCKET_ADDRESS", (folder / "no-usbmuxd").getFullPathName().toRawUTF8()};
};

juce::MouseEvent clickOn (juce::Component& component, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return {juce::Desktop::getInstance().getMainMouseSource(),
            {1.0f, 1.0f},
            mods,
            juce::MouseInputSource::defaultPressure,
            juce::MouseInputSource::defaultOrientation,
            juce::MouseInputSource::defaultRotation,
            juce::MouseInputSource::defaultTiltX,
            juce::MouseInputSource::defaultTiltY,
            &component,
            &component,
            now,
            {1.0f, 1.0f},
            now,
            1,
            false};
}

/** Runs on deletion of a component. */
struct OnDeletion : juce::ComponentListener
{
    explicit OnDeletion (std::function<void()> f)
        : action (std::move (f))
    {
    }
    void componentBeingDeleted (juce::Component& c) override
    {
        c.removeComponentListener (this);
        action();
    }
    std::function<void()> action;
};

const juce::ModifierKeys leftButton{juce::ModifierKeys::leftButtonModifier};

/** The shell's look, counting the menu windows made with it. A menu can open
    and be dismissed between two looks at the modal stack (JUCE dismisses one
    by itself when the program is not the active one, as under a bare X
    server); a window prepared is counted however short its life. */
struct MenuCountingLook : klomui::KlomLookAndFeel
{
    void preparePopupMenuWindow (juce::Component& window) override
    {
        ++menuWindows;
        klomui::KlomLookAndFeel::preparePopupMenuWindow (window);
    }

    int menuWindows = 0;
};
} // namespace

TEST (BridgeShell, StartsHiddenBehindItsTrayIconWhichShowsAndHidesTheWindow)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    ShellFolders folders;
    ShellUnderTest shell (true);
    shell.initialise ({});

    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &shell.getLookAndFeel());

    auto* window = shell.getMainWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (window->getName(), "VANTORQUELL");
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_TRUE (window->isResizable());
    ASSERT_NE (PadwrightDaemonApplication::findMainComponent(), nullptr);
    EXPECT_EQ (window->getContentComponent(), PadwrightDaemonApplication::findMainComponent());

    auto* icon = shell.getTaskbarIcon();
    ASSERT_NE (icon, nullptr);
    EXPECT_TRUE (icon->hasLogo());
    EXPECT_TRUE (icon->isOnDesktop());

    // A plain click toggles the window; closing it only hides it.
    icon->mouseDown (clickOn (*icon, leftButton));
    EXPECT_TRUE (window->isVisible());
    icon->mouseDown (clickOn (*icon, leftButton));
    EXPECT_FALSE (window->isVisible());
    icon->mouseDown (clickOn (*icon, leftButton));
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (shell.quits, 0);

    // A pop-up click opens the menu a moment later, not at once. It need not
    // be open still when looked at: only that it was made is certain.
    MenuCountingLook look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    auto* modal = juce::ModalComponentManager::getInstance();
    icon->mouseDown (clickOn (*icon, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    EXPECT_EQ (look.menuWindows, 0);
    EXPECT_EQ (modal->getNumModalComponents(), 0);
    EXPECT_TRUE (pumpUntil ([&] { return look.menuWindows > 0; }));
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_TRUE (pumpUntil ([&] { return modal->getNumModalComponents() == 0; }));
    juce::LookAndFeel::setDefaultLookAndFeel (&shell.getLookAndFeel());
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (shell.quits, 0);

    shell.shutdown();
}

TEST (BridgeShell, WithoutATrayTheWindowShowsAtStartAndTheLogSaysWhy)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    ShellFolders folders;
    vq_networking::Diagnostics::initialise ("VANTORQUELL", folders.folder / "logs");
    vq_networking::Diagnostics::setEnabled (true);

    ShellUnderTest shell (false);
    shell.initialise ({});

    ASSERT_NE (shell.getMainWindow(), nullptr);
    EXPECT_TRUE (shell.getMainWindow()->isVisible());
    EXPECT_EQ (shell.getTaskbarIcon(), nullptr);

    const auto log = vq_networking::Diagnostics::getLogFiles()[0].loadFileAsString();
    EXPECT_TRUE (log.contains ("No system tray"));
    EXPECT_EQ (log.indexOf ("No system tray"), log.lastIndexOf ("No system tray"));

    shell.shutdown();
}

TEST (BridgeShell, ASecondStartShowsTheRunningBridgesWindow)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    ShellFolders folders;
    ShellUnderTest shell (true);
    shell.initialise ({});
    ASSERT_FALSE (shell.getMainWindow()->isVisible());

    {
        SingleInstance secondStart (SingleInstance::getDefaultSocketFile(), {}, {});
        EXPECT_EQ (secondStart.getOutcome(), SingleInstance::Outcome::toldRunningInstance);
    }

    EXPECT_TRUE (pumpUntil ([&] { return shell.getMainWindow()->isVisible(); }));

    // Once it has shut down, the next start is the instance.
    shell.shutdown();
    SingleInstance nextStart (SingleInstance::getDefaultSocketFile(), {}, {});
    EXPECT_EQ (nextStart.getOutcome(), SingleInstance::Outcome::listening);
}

TEST (BridgeShell, MenuChoicesReachTheRunningBridge)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    ShellFolders folders;
    vq_networking::Diagnostics::initialise ("VANTORQUELL", folders.folder / "logs");
    ShellUnderTest shell (true);
    shell.initialise ({});

    using Icon = PadwrightDaemonApplication::TaskbarIcon;
    const auto logWasOn = vq_networking::Diagnostics::isEnabled();

    for (int id : {0, 2, 4, 99, 1})
        Icon::menuInvocationCallback (id, nullptr);

    EXPECT_EQ (shell.quits, 1);
    EXPECT_EQ (vq_networking::Diagnostics::isEnabled(), !logWasOn);
    Icon::menuInvocationCallback (2, nullptr);
    EXPECT_EQ (vq_networking::Diagnostics::isEnabled(), logWasOn);

    // The report needs the main component.
    auto itemEnabled = [] (int id)
    {
        // The iterator keeps a reference: the menu must outlive the loop.
        const auto menu = Icon::buildMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == id)
                return it.getItem().isEnabled;

        return false;
    };

    EXPECT_TRUE (itemEnabled (3));
    shell.shutdown();
    EXPECT_FALSE (itemEnabled (3));
    EXPECT_EQ (PadwrightDaemonApplication::findMainComponent(), nullptr);
}

TEST (BridgeShell, ShutsDownTheIconFirstThenTheWindowThenTheLook)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "run the suite under xvfb-run";
    ShellFolders folders;
    ShellUnderTest shell (true);
    shell.initialise ({});

    juce::StringArray order;
    auto ours = [&] { return &juce::LookAndFeel::getDefaultLookAndFeel() == &shell.getLookAndFeel(); };

    OnDeletion iconGoes ([&]
                         { order.add (juce::String ("icon, window ") + (shell.getMainWindow() ? "there" : "gone")); });
    OnDeletion contentGoes (
        [&]
        {
            order.add (juce::String ("main component, icon ") + (shell.getTaskbarIcon() ? "there" : "gone") +
                       ", look " + (ours() ? "ours" : "default"));
        });
    shell.getTaskbarIcon()->addComponentListener (&iconGoes);
    shell.getMainWindow()->getContentComponent()->addComponentListener (&contentGoes);

    shell.shutdown();
    EXPECT_EQ (order.joinIntoString ("; "), "icon, window there; main component, icon gone, look ours");
    EXPECT_FALSE (ours());
    EXPECT_EQ (shell.getMainWindow(), nullptr);
    EXPECT_EQ (shell.getTaskbarIcon(), nullptr);
}
