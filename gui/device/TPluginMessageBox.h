// The plugin's message boxes shown as the program's own: the plugin hands
// over text, caption and Windows box flags and gets the pressed button back.
#pragma once

class TPluginMessageBox {
public:
    // The OrvexSetMessageBox form: MB_RETRYCANCEL asks Retry or Cancel
    // (IDRETRY, IDCANCEL); any other box shows OK (IDOK).
    static int Show(const char* text, const char* caption, unsigned flags);
};
