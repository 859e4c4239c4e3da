// Plugs the device commands into the tabs that offer them: the three Cydia
// buttons of the Sources tab and the "Copy to..." items of the Downloads
// tab run on the File Manager page, which holds the plugin binding.
#pragma once

class TDownloadsPage;
class TFileManagerPage;
class TSourcesPage;

class TDeviceCommands {
public:
    // Either page may be missing (a window built without it).
    static void Connect(TFileManagerPage& device, TSourcesPage* sources, TDownloadsPage* downloads);
};
