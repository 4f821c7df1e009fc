#pragma once

#include "bridge/shell/SingleInstance.h"
#include "platform/QuitOnSignals.h"
#include "ui_toolkit/look/KlomLookAndFeel.h"

#include <juce_gui_extra/juce_gui_extra.h>

class MainComponent;

/** The bridge as a program: one per user, a hidden window holding the main
    component, and a tray icon whose menu picks the room, keeps the log,
    saves a report and quits. Without a tray on the desktop the window shows
    at start instead. Everything here runs on the message thread. */
class PadwrightDaemonApplication : public juce::JUCEApplication
{
public:
    /** The one window. Closing it only hides it: the bridge runs on. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);
        void closeButtonPressed() override;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    /** The tray icon: a plain click shows or hides the window, a pop-up click
        opens the menu a moment later, once the click has made this program
        the active one. */
    class TaskbarIcon : public juce::SystemTrayIconComponent, private juce::Timer
    {
    public:
        static constexpr int menuDelayMs = 50;

        TaskbarIcon();

        void mouseDown (const juce::MouseEvent& event) override;

        /** Runs the menu's choice; also when the icon has gone meanwhile. */
        static void menuInvocationCallback (int result, TaskbarIcon*);

        /** The menu as it would open now. */
        static juce::PopupMenu buildMenu();

        bool hasLogo() const { return logo.isValid(); }

    private:
        void timerCallback() override;

        juce::Image logo;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TaskbarIcon)
    };

    PadwrightDaemonApplication();
    ~PadwrightDaemonApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;

    /** Yes to the framework: its own check on Linux would lock out every other
        user of the machine. `initialise` keeps one bridge per user itself. */
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** The running bridge's main component, if its window and content exist. */
    static MainComponent* findMainComponent();

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    TaskbarIcon* getTaskbarIcon() const noexcept { return taskbarIcon.get(); }
    klomui::KlomLookAndFeel& getLookAndFeel() noexcept { return lookAndFeel; }

protected:
    /** Whether the desktop shows tray icons; asked once, in `initialise`. */
    virtual bool hasSystemTray();

private:
    klomui::KlomLookAndFeel lookAndFeel;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<TaskbarIcon> taskbarIcon;
    std::unique_ptr<SingleInstance> singleInstance;
    std::unique_ptr<platform::QuitOnSignals> quitOnSignals;
};
