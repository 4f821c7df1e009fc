#include "vq_networking/diagnostics/SystemDescription.h"

namespace vq_networking
{

SystemDescription SystemDescription::ofThisComputer()
{
    using juce::SystemStats;

    SystemDescription system;
    system.operatingSystem = SystemStats::getOperatingSystemName();
    system.deviceDescription = SystemStats::getDeviceDescription();
    system.deviceManufacturer = SystemStats::getDeviceManufacturer();
    system.computerName = SystemStats::getComputerName();
    system.cpuVendor = SystemStats::getCpuVendor();
    system.cpuModel = SystemStats::getCpuModel();
    system.numPhysicalCpus = SystemStats::getNumPhysicalCpus();
    system.numLogicalCpus = SystemStats::getNumCpus();
    system.cpuSpeedMegahertz = SystemStats::getCpuSpeedInMegahertz();
    system.memoryMegabytes = SystemStats::getMemorySizeInMegabytes();
    system.userLanguage = SystemStats::getUserLanguage();
    system.userRegion = SystemStats::getUserRegion();
    system.juceVersion = SystemStats::getJUCEVersion();
    return system;
}

} // namespace vq_networking
