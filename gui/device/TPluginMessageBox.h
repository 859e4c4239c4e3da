// The plugin's message boxes shown as the program's own: the plugin hands
// over text, caption and Windows box flags and gets the pressed button back.
#pragma once

class TPluginMessageBox {
public:
    // The OrvexSetMessageBox form: MB_RETRYCANCEL asks Retry or Cancel
    // (IDRETRY, IDCANCEL); any other box shows OK (IDOK).
    // Called on the device worker's thread, the box is shown on the
    // window's thread while the worker waits.
    static int Show(const char* text, const char* caption, unsigned flags);

private:
    // The box itself, on the window's thread.
    static int ShowHere(const char* text, const char* caption, unsigned flags);
};
