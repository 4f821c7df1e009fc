#pragma once

#include "vq_usblink/aoa/AccessoryStrings.h"
#include "vq_usblink/host/Backend.h"

#include <vector>

namespace vq_usblink
{

/** The one object through which the bridge reaches phones over USB: it runs
    the backends that find devices and open links, and tells one listener
    about links as they come and go. */
class Host
{
public:
    struct Options
    {
        Link::Identity identity;
        int appPort = 0;
        bool useUsbmux = false;
        bool useAoa = false;
        bool useLoopbackTcp = false;
        LinkOptions link;
        AccessoryStrings accessory;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** A backend opened a link (backend thread). Runs with the host's lock
            held: no calls back into the host. */
        virtual void linkAdded (const std::shared_ptr<Link>& link) = 0;

        /** A link left the host's list: it closed (backend thread, host lock
            held) or the host stopped (owner's thread, no lock held). */
        virtual void linkRemoved (const std::shared_ptr<Link>&) {}
    };

    enum class BackendKind
    {
        usbmux,
        aoa,
        loopbackTcp
    };

    /** Makes the backend of one kind, or nothing where that backend does not exist. */
    using BackendFactory = std::function<std::unique_ptr<Backend> (BackendKind, const BackendContext&, const Options&)>;

    /** How long stop waits for the threads of all links together. */
    static constexpr int linkThreadsTimeoutMs = 1000;

    /** Starts nothing. Without a factory no backend is made. */
    explicit Host (Options options, BackendFactory factory = {});

    /** Stops everything, as stop does, then joins every link thread it still
        waits for: none of them runs after the host is gone. */
    ~Host();

    /** Creates the enabled backends, in the order usbmux, Android accessory,
        loopback TCP, and starts their threads; does nothing once they exist. */
    void start();

    /** Stops the backends' threads and destroys them, the last made first;
        then closes every link, tells the listener, and waits for the links'
        threads for at most linkThreadsTimeoutMs in all. Safe to call again. */
    void stop();

    /** Null clears. */
    void setListener (Listener* listener);

    const Options& getOptions() const noexcept { return options; }

    /** How many backends run now. */
    size_t getNumBackends() const noexcept { return backends.size(); }

    /** The links registered now, closed ones included until they are pruned. */
    std::vector<std::shared_ptr<Link>> getLinks();

    /** Whether an open link with exactly this transport word and device key is registered. */
    bool hasLink (const juce::String& transport, const juce::String& deviceKey);

    /** What every backend last said about itself, one block after the other. */
    juce::StringArray getStatusLines() const;

private:
    void addLink (std::shared_ptr<Link> link);
    void pruneClosedLinks();
    void joinFinishedLinkThreads (bool all);

    const Options options;
    const BackendFactory factory;
    std::vector<std::unique_ptr<Backend>> backends;
    std::mutex lock;
    std::vector<std::shared_ptr<Link>> links;
    Listener* listener = nullptr;

    // The threads of every link the host let go of, until they are joined.
    std::mutex retiredLock;
    std::vector<std::shared_ptr<Link::Threads>> retiredThreads;
};

} // namespace vq_usblink
