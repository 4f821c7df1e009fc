#include "vq_usblink/host/DefaultBackends.h"

#include "vq_usblink/host/LoopbackTcpBackend.h"

namespace vq_usblink
{

Host::BackendFactory makeDefaultBackendFactory()
{
    return [] (Host::BackendKind kind, const BackendContext& context, const Host::Options&) -> std::unique_ptr<Backend>
    {
        if (kind == Host::BackendKind::loopbackTcp)
            return std::make_unique<LoopbackTcpBackend> (context);

        return nullptr;
    };
}

} // namespace vq_usblink
