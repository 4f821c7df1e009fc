// One KLOM instance made as a host makes it (48 kHz, 512-sample blocks, fed
// empty blocks from a thread of its own), with its editor driven over stdin.
//
//   vq_editor_probe [--pads FILE] [--clock MS] [--dialogs]
//
// --dialogs answers file dialogs from stdin (ProbePresetRoom.h) instead of
// showing them.
//
// --pads makes the children of FILE's root element the only children of the
// instance's own PLUGIN element, in one session edit. Once the session is
// established (and FILE applied) it prints "VQ_EDITOR_READY plugin=<pluginId>",
// then answers each line read from stdin with one flushed line beginning "VQ_"
// ("VQ_ERROR <why>" when it cannot). Pixels are the editor's.
//
// --clock MS makes the wall clock (ms since 1970 UTC) read MS when the editor
// opens and run on from there.
//
//   open                   the editor as a top-level window at (0, 0) -> VQ_OK <w> <h>
//   close                  -> VQ_OK
//   wait MS                -> VQ_OK after MS milliseconds of the message loop
//   find CLASS [N]         -> VQ_FOUND <x> <y> <w> <h> <showing 0|1> | VQ_NONE; a part nested in
//                          another class by either name ("LibraryPanel::AuditionZone", "AuditionZone"
//                          or "LibraryAuditionZone")
//   move X Y, click X Y    real mouse events through the window's peer -> VQ_OK
//   footer                 -> VQ_FOOTER <AARRGGBB> <text>
//   tabs                   -> VQ_TABS <selected> <labels joined by |>
//   size                   -> VQ_SIZE <w> <h> (the editor's size)
//   pads FILE              -> VQ_OK
//   state FILE             -> VQ_OK <bytes>
//   presets                -> VQ_PRESETS, then a tab and the file name per listed entry
//   load PATH|-, next, previous -> VQ_PRESET <current name or -> <dirty 0|1>
//   undo, redo             on the instance's undo manager -> VQ_OK
//   files X Y PATHS        files (joined by |) dragged from the system and dropped at X Y
//                          -> VQ_DROP <1 when taken | 0>
//
// While a hosted window is open ("host ..."; a new one replaces the one open),
// find, titled, button, segment, the pointer, wheel, type, key and files act on
// it, in its pixels; control and typein on a hosted sounds tab's sound editor.
//
// On the playfield (X Y in the editor's pixels; MX MY in map units):
//
//   down|drag|up|rclick|dclick X Y  real mouse events (drag keeps the buttons down) -> VQ_OK
//   hold KEY, release KEY  shift, alt, ctrl, space or escape counts as held for
//                          every real-time read and the mouse events -> VQ_OK
//                          (capslock: the Caps Lock indicator is on while held)
//   wheel X Y N            N wheel notches there, up when N > 0 -> VQ_OK
//   key DESC               a key press as KeyPress::createFromDescription reads
//                          it ("shift + cursor right", "G") to the focused component -> VQ_OK
//   tomap X Y, toview MX MY -> VQ_AT <x> <y> through the main touch field
//   tooltip X Y            moves there -> VQ_TOOLTIP <text the footer finds>
//   mode                   -> VQ_MODE <1 edit | 0 perform>
//   selection              -> VQ_SELECTION <kind> <instrument id or -> <pad id> <pad ids joined by , or ->
//   grid                   -> VQ_GRID <the grid box's text>
//   zoom                   -> VQ_ZOOM <the zoom bar's percent text as painted>
//   drop X Y TEXT          a drag of the description TEXT ("\n" for a line break;
//                          a TEXT that begins with "{" is read as a JSON object)
//                          from the main layer's container, released at X Y
//                          -> VQ_DROP <1 when a target took it | 0>
//
// Prompts and texts:
//
//   titled TEXT            the first component whose title or button text is TEXT
//                          -> VQ_FOUND <x> <y> <w> <h> <showing 0|1> | VQ_NONE
//   text X Y               after a paint of the editor -> VQ_TEXT <text of the button there> | VQ_NONE
//   type TEXT              each character typed into the focused component -> VQ_OK
//   modal                  -> VQ_MODAL <shown 0|1>|<title>|<message>|<field text>|<placeholder>|<confirm text>|<cancel
//   text> matches                -> VQ_MATCHES <the save prompt's shown match names joined by |> samples -> VQ_SAMPLES
//   <scope> <list view 0|1>, then tab-separated: the location as
//                             painted, the picked names joined by | or -, per section #<title> and per
//                             item <kind s|f|r|m|F|U|a> <x> <y> <w> <h> <count> <name> (see ProbeSamples.h)
//   samples type TEXT      each character to the sample browser's search field as a key press, whichever
//                          component has the keys -> VQ_OK
//
// The library (tab-separated after the first fields; - for nothing):
//
//   library                -> VQ_LIBRARY <page> <folded> <source> TABS SELECTED CARDS PICKED EMPTYTEXT
//   audition               -> VQ_AUDITION <pressed pad> <grip 0|1> <overlay 0|1> TITLE TYPE MAPTEXT QUESTION
//   peak                   -> VQ_PEAK <largest output sample since the last peak, 4 decimals>
//   dragging               -> VQ_DRAGGING 0 | VQ_DRAGGING 1 <description, line breaks as \n>
//
// The inspector and block rows (pixels of the rows' window: the window of
// "rows FILE" while it is open, else the editor's):
//
//   names                  -> VQ_NAMES, then a tab and <instrument id>=<the name its row draws> per listed
//                             instrument, in block order
//   popup                  -> VQ_POPUP <content class> <w> <h> | VQ_NONE without an open call-out;
//                             "popup click X Y" a real click at a content pixel, "popup type TEXT",
//                             "popup key DESC" -> VQ_OK; "popup cell G L" -> VQ_CELL <x> <y> <w> <h> of the
//                             slot chooser's cell (content pixels) | VQ_NONE
//   inspector              -> VQ_INSPECTOR <body> <back bar 0|1> <contextKind> <contextId or -> <contextPad>
//                             <openInstrumentId or -> <openSoundNote> <openPad> <coalesced rebuilds so far>
//   rows FILE | -          shows FILE's tree (root ROWS width height; BLOCK, GROUP, TILE nested,
//                          ITEM children x y w h tooltip) alone in a window at (0, 0), answered as
//                          "rows"; "-" closes it -> VQ_OK
//   rows                   -> VQ_ROWS <natural height> <block keys joined by | or -> <tree replacements>,
//                             then per node and item, depth first: TAB b,g,t,i|x|y|w|h|caption|tooltip
//   rowgeom B [G [T]]      -> VQ_RECT x y w h | VQ_NONE; B card|area|level|viewport for the block's parts
//   rowhit X Y             -> VQ_PATH <block> <group> <tile> <item>
//   rowmouse KIND X Y      move, down, drag, up, click, rclick, dclick -> VQ_OK
//   rowcalls               -> VQ_CALLS <calls since the last rowcalls joined by ; or ->
//   rowpixel X Y           -> VQ_PIXEL <AARRGGBB> of a fresh snapshot of the window
//   rowtip X Y             -> VQ_TIP <the rows' tooltip with the pointer there>
//   button N TEXT, segment TEXT: see ProbeButtons.h
//   host page|chips, pagepad, pageview, focus, page, tint, select, chips: see ProbeInstrumentPage.h
//   section, switch LABEL, logo FILE: see ProbeSettingsSections.h
//
// Menus and the undo history:
//
//   history                -> VQ_HISTORY <undo descriptions, most recent first, joined by |> | VQ_HISTORY -
//   menu                   -> VQ_MENU, then per row of the open popup menu (or combo box list) a tab and
//                             "<id> <e|d><t|-> <text>", "---", "## <text>", ">> <e|d> <text>" ... "<<"
//                             | VQ_NONE without a menu
//   part NAME              the open instrument card's member NAME, or kitRow.NAME of its kit row
//                          -> VQ_PART <x> <y> <w> <h> <showing 0|1> <enabled 0|1> <on 0|1> <text> | VQ_NONE
//   pick ID|TEXT|-         chooses that item (id, text, or "<submenu>/<item>") as a click does; "-" closes
//                          the menu -> VQ_OK | VQ_NONE

#include "ProbeButtons.h"
#include "ProbeCard.h"
#include "ProbeCardParts.h"
#include "ProbeDevicesSettings.h"
#include "ProbeEditorDriver.h"
#include "ProbeInspectorRows.h"
#include "ProbeInstrumentPage.h"
#include "ProbeLibrary.h"
#include "ProbeMacros.h"
#include "ProbeMarks.h"
#include "ProbeMenus.h"
#include "ProbePresetRoom.h"
#include "ProbePrompts.h"
#include "ProbeRows.h"
#include "ProbeSamples.h"
#include "ProbeSettingsSections.h"
#include "ProbeSoundEditor.h"
#include "ProbeSoundsTab.h"
#include "plugin/editor/shell/PluginEditor.h"
#include "plugin/editor/sound_editing/WaveformPeaks.h"
#include "plugin/processor/PluginProcessor.h"
#include "ui_toolkit/WallClock.h"

#include <cxxabi.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
void answer (const juce::String& line)
{
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard (lock);
    std::cout << line.toStdString() << std::endl;
}

/** The wall clock's reading when the editor opens (--clock), if any. */
std::optional<juce::int64> probeClockStartMs;

void startProbeClock()
{
    if (probeClockStartMs.has_value())
        klomui::setWallClock (*probeClockStartMs, true);
}

juce::String className (const juce::Component& component)
{
    int status = 0;
    const char* mangled = typeid (component).name();
    std::unique_ptr<char, void (*) (void*)> demangled (abi::__cxa_demangle (mangled, nullptr, nullptr, &status),
                                                       std::free);
    juce::String name (status == 0 && demangled != nullptr ? demangled.get() : mangled);

    // Without template arguments and namespaces.
    name = name.upToFirstOccurrenceOf ("<", false, false);
    return name.fromLastOccurrenceOf ("::", false, false);
}

/** Feeds the instance empty blocks, as a host's audio thread would. */
class BlockFeeder : public juce::Thread
{
public:
    explicit BlockFeeder (PluginProcessor& processorToFeed)
        : juce::Thread ("probe blocks")
        , processor (processorToFeed)
    {
    }

    void run() override
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, processor.getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;

        while (!threadShouldExit())
        {
            buffer.clear();
            midi.clear();
            processor.processBlock (buffer, midi);
            vq_probe::notePeak (buffer);
            wait (10);
        }
    }

private:
    PluginProcessor& processor;
};

class Probe
{
public:
    Probe()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
        processor.reset (dynamic_cast<PluginProcessor*> (createPluginFilter()));
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        if (processor != nullptr)
        {
            processor->setRateAndBufferSizeDetails (48000.0, 512);
            processor->prepareToPlay (48000.0, 512);
            feeder = std::make_unique<BlockFeeder> (*processor);
            feeder->startThread();
        }
    }

    ~Probe()
    {
        closeEditor();

        if (feeder != nullptr)
            feeder->stopThread (3000);

        if (processor != nullptr)
            processor->releaseResources();
    }

    bool established() const
    {
        return processor != nullptr && processor->isSessionEstablished() && processor->ownPluginNode().isValid();
    }

    juce::String applyPads (const juce::File& file)
    {
        auto xml = juce::parseXML (file);

        if (xml == nullptr)
            return "VQ_ERROR cannot read " + file.getFullPathName();

        auto own = processor->ownPluginNode();

        if (!own.isValid())
            return "VQ_ERROR no own plugin element";

        const auto source = juce::ValueTree::fromXml (*xml);
        const vq_touchfield::SystemicProcessor::ScopedSessionEdit scope (*processor);
        own.removeAllChildren (nullptr);

        for (const auto& child : source)
            own.appendChild (child.createCopy(), nullptr);

        return "VQ_OK";
    }

    juce::String handle (const juce::String& line)
    {
        auto words = juce::StringArray::fromTokens (line.trim(), " ", "");
        words.removeEmptyStrings();
        const auto command = words[0];
        const auto rest = line.trim().fromFirstOccurrenceOf (" ", false, false).trim();

        if (command == "open")
            return open();

        if (command == "close")
        {
            closeEditor();
            return "VQ_OK";
        }

        if (command == "wait")
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (
                juce::jlimit (0, 600000, words[1].getIntValue()));
            return "VQ_OK";
        }

        if (command == "pads")
            return applyPads (juce::File (rest));

        if (command == "state")
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);

            if (!juce::File (rest).replaceWithData (state.getData(), state.getSize()))
                return "VQ_ERROR cannot write " + rest;

            return "VQ_OK " + juce::String ((juce::int64)state.getSize());
        }

        if (command == "presets")
        {
            juce::String text ("VQ_PRESETS");

            for (const auto& entry : processor->getPresets())
                text << "\t" << entry.file.getFileName();

            return text;
        }

        if (command == "load" || command == "next" || command == "previous")
        {
            if (command == "load")
            {
                processor->loadPresetFile (rest == "-" ? juce::File() : juce::File (rest));
            }
            else
            {
                // As the selector's buttons: a folder or an empty answer loads nothing.
                const auto file = command == "next" ? processor->nextPresetFile() : processor->previousPresetFile();

                if (file.getFullPathName().isNotEmpty() && !file.isDirectory())
                    processor->loadPresetFile (file);
            }

            const auto& current = processor->getCurrentFile();
            return "VQ_PRESET " + (current.has_value() ? current->getFileNameWithoutExtension() : juce::String ("-")) +
                   " " + (processor->isDirty() ? "1" : "0");
        }

        if (command == "undo" || command == "redo")
        {
            if (command == "undo")
                processor->undoManager.undo();
            else
                processor->undoManager.redo();

            return "VQ_OK";
        }

        // One hosted window at a time, on top of the editor: a new one replaces the one open.
        if (command == "host" && words[1] != "close")
            closeHosted();

        if (auto answered = routeToHosted (words, rest); answered.isNotEmpty())
            return answered;

        if (auto answered = pageHost.handle (*processor, editor.get(), driver, words); answered.isNotEmpty())
            return answered;

        if (auto answered = macroHost.handle (*processor, driver, words, rest); answered.isNotEmpty())
            return answered;

        if (auto answered = soundsTabHost.handle (*processor, driver, words, rest); answered.isNotEmpty())
            return answered;

        if (auto answered = soundHost.handle (*processor, driver, words, rest); answered.isNotEmpty())
            return answered;

        if (auto answered = presetRoom.handle (editor.get(), words, rest); answered.isNotEmpty())
            return answered;

        if (auto answered = rows.handle (editor.get(), driver, words, rest); answered.isNotEmpty())
            return answered;

        if (auto answered = inspectorRows.handle (editor.get(), driver, words, rest); answered.isNotEmpty())
            return answered;

        if (auto answered = menus.handle (processor->undoManager, words, rest); answered.isNotEmpty())
            return answered;

        if (auto answered = marks.handle (editor.get(), words); answered.isNotEmpty())
            return answered;

        if (auto answered = vq_probe::answerCard (editor.get(), *processor, words); answered.isNotEmpty())
            return answered;

        if (auto answered = vq_probe::answerCardPart (editor.get(), words); answered.isNotEmpty())
            return answered;

        if (editor == nullptr)
            return "VQ_ERROR the editor is not open";

        if (auto answered = driver.handle (*editor, words, rest); answered.isNotEmpty())
            return answered;

        if (auto answered = prompts.handle (*editor, words, rest); answered.isNotEmpty())
            return answered;

        if (auto answered = vq_probe::devicesAndSettings (*editor, words); answered.isNotEmpty())
            return answered;

        if (auto answered = vq_probe::settingsSections (*editor, words, rest); answered.isNotEmpty())
            return answered;

        if (auto answered = library.handle (*editor, words); answered.isNotEmpty())
            return answered;

        if (command == "samples" && words[1] == "type")
            return vq_probe::typeIntoSampleSearch (*editor, rest.fromFirstOccurrenceOf ("type ", false, false));

        if (command == "samples")
            return vq_probe::describeSamples (*editor);

        if (auto answered = vq_probe::answerButtons (*editor, words, rest); answered.isNotEmpty())
            return answered;

        if (command == "find")
            return find (*editor, words[1], words.size() > 2 ? words[2].getIntValue() : 0);

        if (command == "files")
            return vq_probe::EditorDriver::dropFiles (
                *editor, {words[1].getFloatValue(), words[2].getFloatValue()},
                rest.fromFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (" ", false, false));

        if (command == "move" || command == "click")
            return pointer (command == "click", {words[1].getFloatValue(), words[2].getFloatValue()});

        if (command == "footer")
        {
            const auto& footer = editor->mainLayer.tooltipFooter;
            return "VQ_FOOTER " + footer.paintedColour().toDisplayString (true).toUpperCase() + " " +
                   footer.paintedText();
        }

        if (command == "tabs")
        {
            const auto& tabs = editor->mainLayer.tabStrip;
            return "VQ_TABS " + juce::String (tabs.selected) + " " + tabs.labels.joinIntoString ("|");
        }

        if (command == "size")
            return "VQ_SIZE " + juce::String (editor->getWidth()) + " " + juce::String (editor->getHeight());

        return "VQ_ERROR unknown command " + command;
    }

    std::unique_ptr<PluginProcessor> processor;

private:
    juce::String open()
    {
        if (editor == nullptr)
        {
            startProbeClock();
            editor.reset (dynamic_cast<PluginEditor*> (processor->createEditorIfNeeded()));

            if (editor == nullptr)
                return "VQ_ERROR no editor";

            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);

            // The display's own pointer goes off the window: the events it
            // sends there would change what the probe's mouse is over.
            const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (false);
            juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

            // The window has the display's focus, handled, before any command:
            // a focus that arrived later would take the keys from the
            // component a click gave them to.
            if (!vq_probe::EditorDriver::focusWindow (*editor))
                return "VQ_ERROR the window did not get the focus";
        }

        return "VQ_OK " + juce::String (editor->getWidth()) + " " + juce::String (editor->getHeight());
    }

    void closeHosted()
    {
        const juce::StringArray close{"host", "close"};
        pageHost.handle (*processor, editor.get(), driver, close);
        macroHost.handle (*processor, driver, close, {});
        soundsTabHost.handle (*processor, driver, close, {});
        soundHost.handle (*processor, driver, close, {});
    }

    /** The hosted window open on top of the editor; null when none is. */
    juce::Component* hostedWindow() const
    {
        for (auto* window :
             {soundHost.window(), soundsTabHost.hostedWindow(), pageHost.hostedWindow(), macroHost.hostedWindow()})
            if (window != nullptr)
                return window;

        return nullptr;
    }

    /** The commands that act on whichever window is on top, answered for a
        hosted one; empty when none is open or the command is not one of them. */
    juce::String routeToHosted (const juce::StringArray& words, const juce::String& rest)
    {
        auto* window = hostedWindow();

        if (window == nullptr)
            return {};

        const auto& command = words[0];
        const juce::Point<float> at (words[1].getFloatValue(), words[2].getFloatValue());

        if (command == "find")
            return find (*window, words[1], words.size() > 2 ? words[2].getIntValue() : 0);

        if (command == "titled")
            return vq_probe::PromptDriver::titled (*window, rest);

        if (command == "button" || command == "segment")
            return vq_probe::answerButtons (*window, words, rest);

        if (command == "move" || command == "down" || command == "up" || command == "drag" || command == "click" ||
            command == "rclick" || command == "dclick")
            return driver.pointer (*window, command, at);

        if (command == "wheel")
            return driver.wheel (*window, at, words[3].getIntValue());

        if (command == "type")
            return vq_probe::PromptDriver::typeInto (*window, rest);

        if (command == "key")
            return vq_probe::EditorDriver::pressKey (*window, rest);

        if (command == "files")
            return vq_probe::EditorDriver::dropFiles (
                *window, at, rest.fromFirstOccurrenceOf (" ", false, false).fromFirstOccurrenceOf (" ", false, false));

        // A hosted sounds tab's editor answers as the hosted sound editor does.
        if (auto* sound = soundsTabHost.soundEditor();
            sound != nullptr && (command == "control" || command == "typein"))
            return command == "control"
                       ? vq_probe::SoundHost::control (*window, *sound, words[1])
                       : vq_probe::SoundHost::typeIn (*sound, words[1], rest.fromFirstOccurrenceOf (" ", false, false));

        return {};
    }

    void closeEditor()
    {
        if (editor != nullptr)
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }
    }

    /** The class a name stands for: parts nested in another class are built
        under a name of their own, and are found by either. */
    static juce::String builtClassName (const juce::String& wanted)
    {
        static const std::pair<const char*, const char*> nested[] = {
            {"InspectorPanel::WrapHead", "InspectorWrapHead"},
            {"InspectorPanel::RollMenuButton", "InspectorRollMenuButton"},
            {"LibraryPanel::AuditionZone", "LibraryAuditionZone"},
            {"KitRow::TagPanel", "KitTagPanel"},
        };

        for (const auto& [name, built] : nested)
            if (wanted == name || wanted == juce::String (name).fromLastOccurrenceOf ("::", false, false))
                return built;

        return wanted;
    }

    juce::String find (juce::Component& root, const juce::String& asked, int index)
    {
        const auto wanted = builtClassName (asked);
        juce::Component* found = nullptr;
        int seen = 0;

        std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
        {
            if (found != nullptr)
                return;

            if (className (c) == wanted && seen++ == index)
            {
                found = &c;
                return;
            }

            for (auto* child : c.getChildren())
                walk (*child);
        };

        walk (root);

        if (found == nullptr)
            return "VQ_NONE";

        const auto area = found == &root ? root.getLocalBounds()
                                         : root.getLocalArea (found->getParentComponent(), found->getBounds());
        return "VQ_FOUND " + juce::String (area.getX()) + " " + juce::String (area.getY()) + " " +
               juce::String (area.getWidth()) + " " + juce::String (area.getHeight()) + " " +
               (found->isShowing() ? "1" : "0");
    }

    juce::String pointer (bool click, juce::Point<float> at)
    {
        auto* peer = editor->getPeer();

        if (peer == nullptr)
            return "VQ_ERROR no window";

        const auto inPeer = peer->getComponent().getLocalPoint (editor.get(), at);
        const auto send = [&] (juce::ModifierKeys mods)
        {
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, mods,
                                    juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
        };

        send ({});
        auto* focusedBefore = juce::Component::getCurrentlyFocusedComponent();

        if (click)
        {
            // A click into a text field gives its window the focus, as the window system does
            // for a user; other presses leave it where it is, since taking it from another
            // test's window would close that window's open menu.
            for (auto* c = editor->getComponentAt (at.roundToInt()); c != nullptr; c = c->getParentComponent())
                if (dynamic_cast<juce::TextEditor*> (c) != nullptr)
                {
                    vq_probe::EditorDriver::focusWindow (*editor);
                    break;
                }

            send (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
            send ({});
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        if (click)
            vq_probe::EditorDriver::settleFocusAfterPress (*editor, focusedBefore);

        return "VQ_OK";
    }

    std::unique_ptr<BlockFeeder> feeder;
    // The waveform worker lives as long as the probe rather than as long as
    // each editor: its pool stops its thread with a half-second limit and then
    // kills it, which on a starved machine ended the probe at a close.
    std::shared_ptr<klom::waveform::Formats> waveformWorker = klom::waveform::Formats::shared();
    std::unique_ptr<PluginEditor> editor;
    vq_probe::EditorDriver driver;
    vq_probe::PromptDriver prompts;
    vq_probe::MenuDriver menus;
    vq_probe::MarksDriver marks;
    vq_probe::LibraryDriver library;
    vq_probe::RowsDriver rows;
    vq_probe::InspectorRowsDriver inspectorRows;
    vq_probe::SoundHost soundHost;
    vq_probe::SoundsTabHost soundsTabHost;
    vq_probe::InstrumentPageHost pageHost;
    vq_probe::MacroHost macroHost;

public:
    vq_probe::PresetRoomDriver presetRoom;
};

/** Reads stdin lines and hands each to the message thread, one at a time. */
/** Reads the commands from the standard input and hands them, one at a
    time, to the main loop, which answers each before the next is read.

    A command is handled between the loop's slices, never inside a message:
    several take the message loop for a while themselves ("wait", the settling
    after a click), and a loop run from inside a message the framework's loop
    is dispatching reuses that loop's list of callbacks while the outer one
    still walks it, which crashed the probe on a loaded machine. */
class LineReader : public juce::Thread
{
public:
    LineReader()
        : juce::Thread ("probe stdin")
    {
    }

    void run() override
    {
        std::string line;

        while (!threadShouldExit() && std::getline (std::cin, line))
        {
            std::unique_lock<std::mutex> lock (mutex);
            pending = juce::String (line);
            handled.wait (lock, [this] { return !pending.has_value() || threadShouldExit(); });
        }
    }

    /** The command waiting for its answer, if any; the next is read once it is answered. */
    void answerPending (Probe& probe)
    {
        std::optional<juce::String> line;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            line = pending;
        }

        if (!line.has_value())
            return;

        if (line->trim().isNotEmpty())
            answer (probe.handle (*line));

        {
            const std::lock_guard<std::mutex> lock (mutex);
            pending.reset();
        }

        handled.notify_all();
    }

    void stop()
    {
        signalThreadShouldExit();
        handled.notify_all();
        stopThread (100);
    }

private:
    std::mutex mutex;
    std::condition_variable handled;
    std::optional<juce::String> pending;
};
} // namespace

int main (int argc, char* argv[])
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::File pads;

    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]) == "--pads" && i + 1 < argc)
            pads = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);

    for (int i = 1; i + 1 < argc; ++i)
        if (juce::String (argv[i]) == "--clock")
            probeClockStartMs = juce::String (argv[i + 1]).getLargeIntValue();

    auto probe = std::make_unique<Probe>();

    for (int i = 1; i < argc; ++i)
        if (juce::String (argv[i]) == "--dialogs")
            probe->presetRoom.answerDialogs();

    if (probe->processor == nullptr)
    {
        answer ("VQ_ERROR no instance");
        return 1;
    }

    const auto start = juce::Time::getMillisecondCounter();

    while (!probe->established() && juce::Time::getMillisecondCounter() - start < 60000)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    if (!probe->established())
    {
        answer ("VQ_ERROR no session");
        return 1;
    }

    if (pads != juce::File())
    {
        if (const auto applied = probe->applyPads (pads); applied != "VQ_OK")
        {
            answer (applied);
            return 1;
        }
    }

    answer ("VQ_EDITOR_READY plugin=" + juce::String (probe->processor->getOurPluginId()));

    // The loop runs in slices until the input has ended: the end is seen by the
    // reader thread itself rather than told through a posted message, which a
    // loaded machine once left the loop waiting for.
    LineReader reader;
    reader.startThread();

    while (reader.isThreadRunning())
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        reader.answerPending (*probe);
    }

    reader.stop();
    probe.reset();
    return 0;
}
