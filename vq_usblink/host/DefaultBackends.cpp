/*
 * Turns a backend kind into a new backend object through a lambda that captures nothing, which
 * Host::start calls once for each enabled kind. Only the accessory backend also receives strings
 * from the options; a value outside the listed kinds yields null, which the host passes over.
 */
#include "vq_usblink/host/DefaultBackends.h"

#include "vq_usblink/aoa/AoaBackend.h"
#include "vq_usblink/host/LoopbackTcpBackend.h"
#include "vq_usblink/usbmux/UsbmuxBackend.h"

namespace vq_usblink
{

Host::BackendFactory makeDefaultBackendFactory()
{
    return [] (Host::BackendKind kind, const BackendContext& context,
               const Host::Options& options) -> std::unique_ptr<Backend>
    {
        switch (kind)
        {
        case Host::BackendKind::usbmux:
            return std::make_unique<UsbmuxBackend> (context);
        case Host::BackendKind::loopbackTcp:
            return std::make_unique<LoopbackTcpBackend> (context);
        case Host::BackendKind::aoa:
            return std::make_unique<AoaBackend> (context, options.accessory);
        }

        return nullptr;
    };
}

} // namespace vq_usblink
