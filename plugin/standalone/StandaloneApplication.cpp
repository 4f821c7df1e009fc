// The KLOM standalone program: the framework's standalone window around the
// instrument, as the framework's own standalone application builds it, and an
// orderly quit when the system asks the program to stop (SIGTERM, SIGINT), so
// that the settings and the instrument's state are saved. Compiled into the
// standalone program alone: the plug-in inside a host never touches signals.

#include "platform/QuitOnSignals.h"
#include "plugin/processor/PluginProcessor.h"
#include "vq_networking/diagnostics/Diagnostics.h"

#include <juce_audio_plugin_client/utility/juce_CheckSettingMacros.h>
#include <juce_audio_plugin_client/utility/juce_IncludeModuleHeaders.h>
#include <juce_audio_plugin_client/utility/juce_IncludeSystemHeaders.h>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#if defined(__SANITIZE_ADDRESS__)
#include <cstdlib>
#include <dlfcn.h>

namespace
{
/** Under the leak checker: Mesa unloads its GL driver when the program's last
    context goes, before the check at exit runs, and what the driver still holds
    then has neither an owner the check can see nor frames with names. Loaded
    before main and never unloaded, the driver's memory stays reachable and its
    frames keep their names, as in the test programs. */
__attribute__ ((constructor)) void holdGLDriverLoaded()
{
    if (std::getenv ("DISPLAY") != nullptr)
        dlopen ("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
}
} // namespace
#endif

namespace
{
class StandaloneApplication final : public juce::JUCEApplication
{
public:
    StandaloneApplication()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        settings.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        quitOnSignals = std::make_unique<platform::QuitOnSignals>();

        const auto background =
            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        window = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background,
                                                                 settings.getUserSettings(), false);
        window->setVisible (true);

        // Once the window's first messages have run, so that its editor is
        // there to show the word.
        juce::MessageManager::callAsync ([this] { reportMissingOutput(); });
    }

    void shutdown() override
    {
        window = nullptr;
        settings.saveIfNeeded();
        quitOnSignals = nullptr;
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // An open dialog is closed first; the quit is asked again once it has gone.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100,
                                         []
                                         {
                                             if (auto* application = juce::JUCEApplicationBase::getInstance())
                                                 application->systemRequestedQuit();
                                         });

            return;
        }

        quit();
    }

private:
    /** Without an output device nothing is heard, and the framework's window
        says nothing: the footer of the editor says it, and the log. */
    void reportMissingOutput()
    {
        if (window == nullptr)
            return;

        if (auto* device = window->getDeviceManager().getCurrentAudioDevice();
            device != nullptr && device->getActiveOutputChannels().countNumberOfSetBits() > 0)
            return;

        const juce::String text ("No audio output device: KLOM can't be heard. Pick one under Options, "
                                 "Audio/MIDI Settings.");
        vq_networking::Diagnostics::log ("StandaloneApplication: " + text);

        if (auto* klom = dynamic_cast<PluginProcessor*> (window->getAudioProcessor()); klom != nullptr)
            if (klom->userMessageHook)
                klom->userMessageHook (text);
    }

    juce::ApplicationProperties settings;
    std::unique_ptr<platform::QuitOnSignals> quitOnSignals;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication() { return new StandaloneApplication(); }
