#pragma once

// Keeps the desktop from opening its own window for the phone's volumes
// while the agent handles the phone: GNOME's media-handling setting
// org.gnome.desktop.media-handling automount-open is turned off for the
// time being and put back afterwards. The setting that was found is kept
// in the settings file until it is put back, so an agent that ended
// without restoring it puts it back at its next start. Desktops without
// the setting are left alone.

class AutoplaySuppress
{
public:
    // Turns the opening off when it is on; false when the desktop has no
    // such setting.
    [[nodiscard]] static bool Suppress();
    // Puts back what Suppress changed, also one of an earlier run.
    static void Restore();
};
