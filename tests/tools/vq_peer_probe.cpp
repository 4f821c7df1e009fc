// vq_peer_probe: runs one peer until SIGTERM or SIGINT, for tests that need other
// processes on the (private) network.
//
//   vq_peer_probe --name NAME [--version X.Y.Z] [--room N] [--holder] [--log-dir DIR]
//                 [--sync [--tree FILE] [--dump FILE]]
//
// Once its sockets are bound it prints one line and flushes it:
//   VQ_PEER_PROBE uuid=<32 hex digits> udp=<port> tcp=<port>
// On a signal it leaves the network cleanly (saying "/quit" to its peers) and exits 0.
//
// --sync keeps one tree in sync with the room under "session-state", with the
// session map's child orders: FILE's tree (XML) or an empty MAP. It prints
//   VQ_SYNC digest=<16 lower-case hex digits>
// after the start line and whenever the digest changes (looked at every 100 ms),
// takes edit lines on standard input (see ProbeTreeEdits.h), each answered with
// "VQ_OK" or "VQ_ERR <reason>", and on SIGUSR1 writes the tree's XML to the
// --dump file (through a temporary file renamed into place), and beside it, in
// FILE.image, the image a saved state keeps (the tree with its clock), then
// prints VQ_DUMPED. A --tree FILE holding such an image starts from its tree
// and its clock.
// --name defaults to "sync-probe" there.
//
//   vq_peer_probe --session --name NAME [...] [--map FILE] [--report-dir DIR]
//
// --session runs a session processor in place of the bare peer (a plug-in
// instance with --holder, a bridge when named VANTORQUELL) and prints the
// VQ_SYNC digest lines of its session map. --map adds FILE's MAP properties
// and the PLUGIN elements of its first TOUCHFIELD, and the first CLOCK of its
// root, in one edit scope once the session is established. --report-dir writes the session's diagnostic report
// entries into DIR on SIGUSR1 (each through a temporary file renamed into
// place) and then prints VQ_REPORT.
//
//   vq_peer_probe --touch-field WxH --pads FILE [--connection P2P|DAEMON] [...]
//
// --touch-field implies --session --holder (and the name "KLOM touch probe"
// unless --name is given). Once the session is established it copies the
// children of FILE's root element into its own PLUGIN (making it when the map
// has none yet) and sets the map's "connection", in one edit scope; it keeps an
// off-screen touch field of W x H on the session and prints
//   VQ_TOUCH_READY plugin=<pluginId> widgets=<n>
// once the field holds widgets. Then each line of standard input runs on the
// message thread and gets one answer: down ID X Y P / move ID X Y P / up ID X Y
// (VQ_OK), at X Y (VQ_AT pluginId:widgetId ..., back to front), view FIT X Y W H
// (VQ_OK), tomap X Y (VQ_MAP x y), bounds (VQ_BOUNDS pluginId:widgetId=x,y,w,h,v
// ..., in stage order), region X Y W H / region none (VQ_OK), set WIDGETID NAME
// NUMBER (VQ_OK), trail (VQ_TRAIL live=L samples=S), wait MS (VQ_OK after MS).
// With --gl the field is on the desktop instead, in a borderless window of its
// own titled "KLOM touch probe", exactly W x H; before VQ_TOUCH_READY it sets the
// shader cache folder to the user root's "Shader Cache", attaches the OpenGL
// renderer and pushes the built-in look. Two more lines: look NAME VALUE (one
// field of the look, NAME as in the text form or "mode"; VQ_OK, or VQ_ERR for an
// unknown name), frames (VQ_FRAMES n=<frames drawn so far>), pixel X Y
// (VQ_PIXEL r g b a of field pixel X Y, y down, read after the next frame drawn),
// trailpixel ID X Y PRESSURE (a move, then VQ_PIXEL of field pixel X Y as the
// frame that drew the move shows it) and record WIDGETID (VQ_RECORD x y w h border strokeARGB fillARGB edges
// pictogramSides of the own widget's published render record). --break-shader
// NAME gives the light pass's program of that table name ("bake", "light", ...)
// a fragment stage that does not compile, so that its fall-back shows.
//
//   vq_peer_probe --session [...] [--state FILE] [--audio RATE:BLOCK | --hop-trace]
//
// --state calls setState right after the session is made, with FILE's
// SYSTEMIC_PROCESSOR tree (the root itself, or its child as the plug-in saves
// its whole state). --audio stores RATE and BLOCK as the host's and calls
// processBlock with an empty MIDI buffer of BLOCK samples every BLOCK/RATE
// seconds from a thread of its own. --hop-trace runs a block of 64 samples
// every millisecond instead, with no sample rate, so that the jitter smoothing
// holds nothing back, and each note-on that reaches an --engine prints
//   VQ_HOP arrival=<ns> block=<ns> engine=<ns> note=<the note-on's bytes in hex>
// (monotonic nanoseconds: when the "/midi" handler last queued a message, the
// block's start, the engine's call) in place of its VQ_ENDPOINT line.
//
//   vq_peer_probe --name NAME --send-midi [...]
//
// --send-midi (without --sync, --session) reads lines "midi UUID HEXBYTES" and
// sends each as "/midi" by TCP to that peer, answering "VQ_SENT t=<ns>" with
// the monotonic time taken right before the send, or "VQ_ERR <reason>".
//
//   vq_peer_probe --relay
//
// --relay runs no peer of its own but one peer relay, bound as the bridge's USB
// relays bind one (the broadcast port, the first free UDP port after it, the
// first free TCP port from it + 1001), its watchdog running, and prints
//   VQ_RELAY udp=<unicast port> tcp=<TCP port>
// Every block the relay hands on, and the ports answer to a phone naming
// itself, prints VQ_RELAY_OUT <bytes as lower-case hex, no separators>. A line
// "device HEX" on standard input is one relay message from the phone, handled
// as the USB relays handle it and answered VQ_OK (VQ_ERR malformed for bad hex);
// "close" closes the relay and prints VQ_CLOSED.

#include "ProbeAudio.h"
#include "ProbeEngine.h"
#include "ProbeMidiSender.h"
#include "ProbeRelayOwner.h"
#include "ProbeSession.h"
#include "ProbeTouchField.h"
#include "ProbeTreeEdits.h"

#include "vq_networking/IDs.h"
#include "vq_networking/diagnostics/Diagnostics.h"
#include "vq_networking/peer/Peer.h"
#include "vq_networking/sync/Fnv1a64.h"
#include "vq_networking/sync/SyncStateImage.h"
#include "vq_networking/sync/ValueTreeSynchroniser.h"
#include "vq_touchfield/map/SessionSyncOrder.h"
#include "vq_touchfield/view/gl/AnalyticLightPass.h"
#include "vq_touchfield/view/gl/ShaderSources.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

namespace
{
volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t dumpRequested = 0;

void requestStop (int) { stopRequested = 1; }
void requestDump (int) { dumpRequested = 1; }

void printLine (const juce::String& line)
{
    std::printf ("%s\n", line.toRawUTF8());
    std::fflush (stdout);
}

class ProbePeer final : public vq_networking::Peer
{
public:
    explicit ProbePeer (vq_networking::PeerDefinition definitionToUse)
        : definition (std::move (definitionToUse))
    {
    }

    ~ProbePeer() override { disconnect(); }

    vq_networking::PeerDefinition getPeerDefinition() const override { return definition; }

    vq_networking::PeerContext getPeerContext() const override
    {
        vq_networking::PeerContext context;
        context.computerName = juce::SystemStats::getComputerName();
        context.hostName = "Standalone";
        return context;
    }

private:
    const vq_networking::PeerDefinition definition;
};

struct Options
{
    juce::String name;
    juce::String version{"0.0.0"};
    int room = 1;
    bool holder = false;
    juce::String logDir;
    bool sync = false;
    juce::String treeFile;
    juce::String dumpFile;
    bool session = false;
    juce::String mapFile;
    juce::String reportDir;
    int touchWidth = 0;
    int touchHeight = 0;
    bool gl = false;
    juce::String breakShader;
    juce::String padsFile;
    juce::String connection;
    bool ownPlugin = false;
    juce::StringArray engines;
    juce::String stateFile;
    double audioRate = 0.0;
    int audioBlock = 0;
    bool hopTrace = false;
    bool sendMidi = false;
    bool relay = false;
};

std::optional<Options> parseOptions (int argc, char** argv)
{
    Options options;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String argument (argv[i]);
        const auto hasValue = i + 1 < argc;

        if (argument == "--name" && hasValue)
            options.name = argv[++i];
        else if (argument == "--version" && hasValue)
            options.version = argv[++i];
        else if (argument == "--room" && hasValue)
            options.room = juce::String (argv[++i]).getIntValue();
        else if (argument == "--log-dir" && hasValue)
            options.logDir = argv[++i];
        else if (argument == "--holder")
            options.holder = true;
        else if (argument == "--sync")
            options.sync = true;
        else if (argument == "--tree" && hasValue)
            options.treeFile = argv[++i];
        else if (argument == "--dump" && hasValue)
            options.dumpFile = argv[++i];
        else if (argument == "--session")
            options.session = true;
        else if (argument == "--map" && hasValue)
            options.mapFile = argv[++i];
        else if (argument == "--report-dir" && hasValue)
            options.reportDir = argv[++i];
        else if (argument == "--touch-field" && hasValue)
        {
            const juce::String size (argv[++i]);
            options.touchWidth = size.upToFirstOccurrenceOf ("x", false, true).getIntValue();
            options.touchHeight = size.fromFirstOccurrenceOf ("x", false, true).getIntValue();

            if (options.touchWidth <= 0 || options.touchHeight <= 0)
                return std::nullopt;

            options.session = true;
            options.holder = true;
        }
        else if (argument == "--gl")
            options.gl = true;
        else if (argument == "--break-shader" && hasValue)
        {
            options.breakShader = argv[++i];
            const auto& table = vq_touchfield::aldetail::programs();

            if (std::none_of (table.begin(), table.end(),
                              [&] (const auto& row) { return options.breakShader == row.name; }))
                return std::nullopt;
        }
        else if (argument == "--pads" && hasValue)
            options.padsFile = argv[++i];
        else if (argument == "--connection" && hasValue)
        {
            options.connection = argv[++i];

            if (options.connection != "P2P" && options.connection != "DAEMON")
                return std::nullopt;
        }
        else if (argument == "--own-plugin")
            options.ownPlugin = true;
        else if (argument == "--engine" && hasValue && juce::String (argv[i + 1]).isNotEmpty())
            options.engines.add (argv[++i]);
        else if (argument == "--state" && hasValue)
            options.stateFile = argv[++i];
        else if (argument == "--audio" && hasValue)
        {
            const juce::String format (argv[++i]);
            options.audioRate = format.upToFirstOccurrenceOf (":", false, true).getDoubleValue();
            options.audioBlock = format.fromFirstOccurrenceOf (":", false, true).getIntValue();

            if (!format.contains (":") || options.audioRate <= 0.0 || options.audioBlock <= 0)
                return std::nullopt;
        }
        else if (argument == "--hop-trace")
            options.hopTrace = true;
        else if (argument == "--send-midi")
            options.sendMidi = true;
        else if (argument == "--relay")
            options.relay = true;
        else
            return std::nullopt;
    }

    if (options.sync && options.name.isEmpty())
        options.name = "sync-probe";

    if (options.touchWidth > 0 && options.name.isEmpty())
        options.name = "KLOM touch probe";

    if ((options.touchWidth > 0) != options.padsFile.isNotEmpty() ||
        (options.connection.isNotEmpty() && options.touchWidth <= 0))
        return std::nullopt;

    if (options.relay)
    {
        // The relay stands alone: nothing of a peer, a session or a sync goes with it.
        if (options.sync || options.session || options.sendMidi || options.touchWidth > 0)
            return std::nullopt;

        if (options.name.isEmpty())
            options.name = "relay-probe";
    }

    if (options.name.isEmpty() || (!options.sync && (options.treeFile.isNotEmpty() || options.dumpFile.isNotEmpty())))
        return std::nullopt;

    if ((options.session && options.sync) ||
        (!options.session && (options.mapFile.isNotEmpty() || options.reportDir.isNotEmpty() || options.ownPlugin ||
                              !options.engines.isEmpty())))
        return std::nullopt;

    if (!options.session && (options.stateFile.isNotEmpty() || options.audioBlock > 0 || options.hopTrace))
        return std::nullopt;

    // Standard input has one reader, and the audio one driver.
    if ((options.hopTrace && options.audioBlock > 0) || (options.sendMidi && (options.sync || options.session)))
        return std::nullopt;

    return options;
}

/** The synchronised tree of --sync, its digest line and its edit lines. */
class SyncSession
{
public:
    SyncSession (vq_networking::Peer& peer, juce::ValueTree initialTree, juce::String dumpFileToUse)
        : tree (initialTree.hasType (vq_networking::IDs::VT_SYNC_STATE)
                    ? vq_networking::findSyncedState (initialTree).createCopy()
                    : std::move (initialTree))
        , dumpFile (std::move (dumpFileToUse))
    {
        synchroniser = std::make_unique<vq_networking::ValueTreeSynchroniser> (
            peer, juce::String (vq_networking::IDs::sessionState.toString()), tree);
        synchroniser->childOrder = vq_touchfield::sessionSyncChildOrder;

        // A saved image: the tree with the clock it was saved at.
        if (initialTree.hasType (vq_networking::IDs::VT_SYNC_STATE))
            synchroniser->startFromSavedClock (vq_networking::findSyncedClock (initialTree));
    }

    /** Reads standard input on a thread of its own; each line is applied on the message thread. */
    void startReadingEdits()
    {
        reader = std::thread (
            [this]
            {
                std::string line;

                while (std::getline (std::cin, line))
                {
                    juce::MessageManager::callAsync (
                        [this, alive = alive, text = juce::String::fromUTF8 (line.c_str())]
                        {
                            if (*alive)
                                applyEdit (text);
                        });
                }
            });
        reader.detach();
    }

    ~SyncSession() { *alive = false; }

    /** Called from the main loop. */
    void poll()
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (!lastDigest.has_value() || now - lastCheckMs >= 100)
        {
            lastCheckMs = now;
            const auto digest = synchroniser->currentDigest();

            if (digest != lastDigest)
            {
                lastDigest = digest;
                printLine ("VQ_SYNC digest=" + juce::String::toHexString ((juce::int64)digest).paddedLeft ('0', 16));
            }
        }

        if (dumpRequested != 0)
        {
            dumpRequested = 0;
            dump();
        }
    }

private:
    void applyEdit (const juce::String& line)
    {
        const auto reason = vq_probe::applyEditLine (tree, line);
        printLine (reason.isEmpty() ? juce::String ("VQ_OK") : "VQ_ERR " + reason);
    }

    void dump()
    {
        if (dumpFile.isEmpty())
            return;

        const juce::File target (dumpFile);
        const auto temporary = target.getSiblingFile (target.getFileName() + ".partial");

        // Beside it, the image a saved state keeps: the tree with its clock.
        const auto image = target.getSiblingFile (target.getFileName() + ".image");
        const auto imageTemporary = image.getSiblingFile (image.getFileName() + ".partial");

        if (temporary.replaceWithText (tree.toXmlString()) && temporary.moveFileTo (target) &&
            imageTemporary.replaceWithText (vq_networking::makeSyncStateImage (*synchroniser, tree).toXmlString()) &&
            imageTemporary.moveFileTo (image))
            printLine ("VQ_DUMPED");
    }

    juce::ValueTree tree;
    const juce::String dumpFile;
    std::unique_ptr<vq_networking::ValueTreeSynchroniser> synchroniser;
    std::optional<juce::uint64> lastDigest;
    juce::uint32 lastCheckMs = 0;
    std::thread reader;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};

std::optional<juce::ValueTree> loadTree (const juce::String& file)
{
    if (file.isEmpty())
        return juce::ValueTree ("MAP");

    const auto tree = juce::ValueTree::fromXml (juce::File (file).loadFileAsString());

    if (!tree.isValid())
        return std::nullopt;

    return tree;
}
/** --session: the session processor in place of the bare peer. */
int runSession (const vq_networking::PeerDefinition& definition, const Options& options,
                juce::MessageManager& messageManager)
{
    std::optional<juce::ValueTree> mapToAdd;

    if (options.mapFile.isNotEmpty())
    {
        mapToAdd = juce::ValueTree::fromXml (juce::File (options.mapFile).loadFileAsString());

        if (!mapToAdd->isValid())
        {
            std::fprintf (stderr, "vq_peer_probe: no map in %s\n", options.mapFile.toRawUTF8());
            return 2;
        }
    }

    std::optional<juce::ValueTree> pads;

    if (options.padsFile.isNotEmpty())
    {
        pads = juce::ValueTree::fromXml (juce::File (options.padsFile).loadFileAsString());

        if (!pads->isValid())
        {
            std::fprintf (stderr, "vq_peer_probe: no pads in %s\n", options.padsFile.toRawUTF8());
            return 2;
        }
    }

    std::optional<juce::ValueTree> savedState;

    if (options.stateFile.isNotEmpty())
    {
        auto root = juce::ValueTree::fromXml (juce::File (options.stateFile).loadFileAsString());

        if (!root.hasType (vq_touchfield::IDs::SYSTEMIC_PROCESSOR))
            root = root.getChildWithName (vq_touchfield::IDs::SYSTEMIC_PROCESSOR);

        if (!root.isValid())
        {
            std::fprintf (stderr, "vq_peer_probe: no SYSTEMIC_PROCESSOR in %s\n", options.stateFile.toRawUTF8());
            return 2;
        }

        savedState = root;
    }

    auto session = std::make_unique<vq_probe::ProbeSession> (definition);

    if (savedState.has_value())
        session->setState (*savedState);

    std::unique_ptr<vq_probe::TouchFieldProbe> touchField;

    if (options.breakShader.isNotEmpty())
        vq_touchfield::AnalyticLightPass::breakProgram (options.breakShader);

    if (pads.has_value())
        touchField = std::make_unique<vq_probe::TouchFieldProbe> (*session, options.touchWidth, options.touchHeight,
                                                                  *pads, options.connection, options.gl);
    session->addsOwnPlugin = options.ownPlugin;

    std::vector<std::unique_ptr<vq_probe::ProbeEngine>> engines;

    // --hop-trace: what the audio thread saw of the note it is playing. The
    // arrival comes from the network thread; the rest stays on the audio thread.
    std::atomic<std::int64_t> lastMidiArrivalNs{0};
    std::int64_t blockArrivalNs = 0;
    std::int64_t blockStartNs = 0;
    std::function<void (const juce::String&)> printEndpoint = printLine;

    if (options.hopTrace)
    {
        session->noteMidiArrivalsIn (lastMidiArrivalNs, vq_probe::monotonicNs);

        printEndpoint = [&blockArrivalNs, &blockStartNs] (const juce::String& line)
        {
            if (line.contains (" /note-on "))
                printLine ("VQ_HOP arrival=" + juce::String (blockArrivalNs) + " block=" + juce::String (blockStartNs) +
                           " engine=" + juce::String (vq_probe::monotonicNs()) + " note=" +
                           line.fromFirstOccurrenceOf (" /note-on ", false, false)
                               .upToFirstOccurrenceOf (" pos=", false, false)
                               .removeCharacters (" "));
        };
    }

    for (const auto& id : options.engines)
    {
        engines.push_back (std::make_unique<vq_probe::ProbeEngine> (*session, id, printEndpoint));
        session->registerEndpoint (id, engines.back().get());
    }

    std::unique_ptr<vq_probe::ProbeAudio> audio;

    if (options.audioBlock > 0)
    {
        session->prepareToPlay (options.audioRate, options.audioBlock);
        audio = std::make_unique<vq_probe::ProbeAudio> (
            *session, options.audioBlock, vq_probe::ProbeAudio::every (options.audioBlock / options.audioRate));
    }
    else if (options.hopTrace)
    {
        // The wait for the block is taken out of the figures, so the thread
        // need not spin for it and take the network threads' time.
        audio = std::make_unique<vq_probe::ProbeAudio> (*session, 64, vq_probe::ProbeAudio::every (0.001),
                                                        [&]
                                                        {
                                                            blockStartNs = vq_probe::monotonicNs();
                                                            blockArrivalNs = lastMidiArrivalNs.load();
                                                        });
    }

    if (options.room != session->getRoom())
        session->setRoom (options.room);

    printLine ("VQ_PEER_PROBE uuid=" + session->getUuid().toString() + " udp=" + juce::String (session->getUdpPort()) +
               " tcp=" + juce::String (session->getTcpPort()));

    std::optional<juce::uint64> lastDigest;
    juce::uint32 lastCheckMs = 0;

    while (stopRequested == 0)
    {
        messageManager.runDispatchLoopUntil (20);

        if (mapToAdd.has_value() && session->isSessionEstablished())
        {
            session->addMapContent (*mapToAdd);
            mapToAdd.reset();
        }

        if (touchField != nullptr)
            touchField->poll();

        if (const auto now = juce::Time::getMillisecondCounter(); !lastDigest.has_value() || now - lastCheckMs >= 100)
        {
            lastCheckMs = now;

            if (const auto digest = session->getSessionSync().currentDigest(); digest != lastDigest)
            {
                lastDigest = digest;
                printLine ("VQ_SYNC digest=" + juce::String::toHexString ((juce::int64)digest).paddedLeft ('0', 16));
            }
        }

        if (dumpRequested != 0)
        {
            dumpRequested = 0;

            if (options.reportDir.isNotEmpty() && vq_probe::writeReport (*session, juce::File (options.reportDir)))
                printLine ("VQ_REPORT");
        }
    }

    audio.reset();

    touchField.reset();
    session->disconnect();

    for (const auto& engine : engines)
        session->removeEndpoint (engine->id);

    engines.clear();
    session.reset();
    return 0;
}
/** --relay: one relay and its owner; the phone's side comes on standard input. */
int runRelay (juce::MessageManager& messageManager)
{
    struct Shared
    {
        std::mutex lock;
        vq_probe::RelayOwner* owner = nullptr;
    };

    auto shared = std::make_shared<Shared>();
    auto owner = std::make_unique<vq_probe::RelayOwner> (
        [] (juce::MemoryBlock&& bytes)
        { printLine ("VQ_RELAY_OUT " + juce::String::toHexString (bytes.getData(), (int)bytes.getSize(), 0)); });

    owner->bind();
    printLine ("VQ_RELAY udp=" + juce::String (owner->udpPort) + " tcp=" + juce::String (owner->tcpPort));
    shared->owner = owner.get();

    // Plays the USB link's reading thread. Detached: it may sit in a read when
    // the probe ends; the shared state tells it the relay is gone.
    std::thread (
        [shared]
        {
            std::string text;

            while (std::getline (std::cin, text))
            {
                const auto line = juce::String::fromUTF8 (text.c_str()).trim();

                if (line == "close")
                {
                    juce::MessageManager::callAsync (
                        [shared]
                        {
                            const std::lock_guard<std::mutex> sl (shared->lock);

                            if (shared->owner != nullptr)
                                shared->owner->relay.close();

                            printLine ("VQ_CLOSED");
                        });
                    continue;
                }

                const auto hex = line.fromFirstOccurrenceOf ("device ", false, false);

                if (!line.startsWith ("device ") || hex.isEmpty() || hex.length() % 2 != 0 ||
                    !hex.containsOnly ("0123456789abcdefABCDEF"))
                {
                    printLine ("VQ_ERR malformed");
                    continue;
                }

                juce::MemoryBlock bytes;
                bytes.loadFromHexString (hex);
                const std::lock_guard<std::mutex> sl (shared->lock);

                if (shared->owner != nullptr)
                    shared->owner->handleDeviceMessage (bytes);

                printLine ("VQ_OK");
            }
        })
        .detach();

    while (stopRequested == 0)
        messageManager.runDispatchLoopUntil (20);

    {
        const std::lock_guard<std::mutex> sl (shared->lock);
        shared->owner = nullptr;
    }

    owner.reset();
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const auto options = parseOptions (argc, argv);

    if (!options.has_value())
    {
        std::fprintf (
            stderr, "usage: vq_peer_probe --name NAME [--version X.Y.Z] [--room N] [--holder] [--log-dir DIR]\n"
                    "                     [--sync [--tree FILE] [--dump FILE]]\n"
                    "                     [--session [--map FILE] [--report-dir DIR] [--own-plugin] [--engine ID]...\n"
                    "                                [--state FILE] [--audio RATE:BLOCK | --hop-trace]]\n"
                    "                     [--send-midi]\n"
                    "                     [--relay]\n"
                    "                     [--touch-field WxH --pads FILE [--connection P2P|DAEMON] [--gl "
                    "[--break-shader NAME]]]\n");
        return 2;
    }

    struct sigaction action
    {
    };
    action.sa_handler = requestStop;
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);
    sigaction (SIGINT, &action, nullptr);

    struct sigaction dumpAction
    {
    };
    dumpAction.sa_handler = requestDump;
    sigemptyset (&dumpAction.sa_mask);
    sigaction (SIGUSR1, &dumpAction, nullptr);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    auto* messageManager = juce::MessageManager::getInstance();
    messageManager->setCurrentThreadAsMessageThread();

    if (options->logDir.isNotEmpty())
        vq_networking::Diagnostics::initialise (options->name, juce::File (options->logDir));

    vq_networking::PeerDefinition definition;
    definition.name = options->name;
    definition.version = vq_networking::VersionNumber::fromString (options->version);
    definition.isSessionHolder = options->holder;

    const auto initialTree = loadTree (options->treeFile);

    if (!initialTree.has_value())
    {
        std::fprintf (stderr, "vq_peer_probe: no tree in %s\n", options->treeFile.toRawUTF8());
        return 2;
    }

    if (options->session)
        return runSession (definition, *options, *messageManager);

    if (options->relay)
        return runRelay (*messageManager);

    auto peer = std::make_unique<ProbePeer> (definition);
    peer->setRoom (options->room);

    std::unique_ptr<SyncSession> session;

    if (options->sync)
        session = std::make_unique<SyncSession> (*peer, *initialTree, options->dumpFile);

    vq_networking::Diagnostics::log ("starting peer with uuid " + peer->getUuid().toDashedString());
    peer->connect();

    std::printf ("VQ_PEER_PROBE uuid=%s udp=%d tcp=%d\n", peer->getUuid().toString().toRawUTF8(), peer->getUdpPort(),
                 peer->getTcpPort());
    std::fflush (stdout);

    if (session != nullptr)
    {
        session->poll();
        session->startReadingEdits();
    }

    std::unique_ptr<vq_probe::MidiSender> midiSender;

    if (options->sendMidi)
        midiSender = std::make_unique<vq_probe::MidiSender> (*peer, printLine);

    while (stopRequested == 0)
    {
        messageManager->runDispatchLoopUntil (20);

        if (session != nullptr)
            session->poll();
    }

    midiSender.reset();
    peer->disconnect();
    session.reset();
    peer.reset();
    return 0;
}
