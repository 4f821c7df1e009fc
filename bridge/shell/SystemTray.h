#pragma once

/** Whether the desktop shows tray icons: some program owns the display's
    system-tray selection for its default screen. Without one a tray icon
    would never be seen, so the bridge shows its window instead. A display
    that cannot be opened has no tray. */
namespace SystemTray
{

/** `displayName` null means $DISPLAY. */
bool isAvailable (const char* displayName = nullptr);

} // namespace SystemTray
