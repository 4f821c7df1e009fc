// Under the leak checker, the hosting tests' programs keep the plug-in's
// module loaded from their start, as a host keeps it while a session holds
// the plug-in. The framework's hosting unloads the module when its last
// instance goes; a few objects of the module's that live on purpose until the
// process ends (the diagnostics log's state, the shared run time of the
// message-thread runners) are then left without an owner the check can see,
// in code it can no longer name, and every program that hosted the plug-in
// failed at its end.

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>

__attribute__ ((constructor)) static void holdPluginModuleLoaded()
{
    dlopen (KLOM_VST3_BINARY, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
}
#endif
