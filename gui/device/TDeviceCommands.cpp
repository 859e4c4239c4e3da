/*
 * Wires the Sources tab's Cydia buttons and the Downloads tab's transfer handler to methods of the
 * File Manager page.
 */
#include "gui/device/TDeviceCommands.h"

#include "gui/device/TFileManagerPage.h"
#include "gui/shell/TfrmMain.h"
#include "gui/sources/TDownloadsPage.h"
#include "gui/sources/TSourcesPage.h"

#include <QPushButton>

void TDeviceCommands::Connect(TFileManagerPage& device, TSourcesPage* sources, TDownloadsPage* downloads)
{
    TfrmMain& main = device.Main();
    if (sources) {
        const std::pair<QPushButton*, void (TFileManagerPage::*)()> buttons[] = {
            {sources->btnGetCydia, &TFileManagerPage::btnGetCydiaClick},
            {sources->btnPutCydia, &TFileManagerPage::btnPutCydiaClick},
            {sources->btnGetInfo, &TFileManagerPage::btnGetInfoClick}};
        for (const auto& [button, handler] : buttons) {
            // A missing button is skipped and left as it was. A connected one is enabled, and
            // since the page is the connection's context, the connection ends with the page.
            if (!button)
                continue;
            QObject::connect(button, &QPushButton::clicked, &device,
                             main.Guarded([&device, handler = handler] { (device.*handler)(); }));
            button->setEnabled(true);
        }
    }
    if (downloads) {
        // Only each entry's fileOrUrl reaches the page, and the folder index is passed through
        // unchanged.
        downloads->SetTransferHandler([&device](int folder, const std::vector<drovik::DownloadEntry>& entries) {
            std::vector<std::string> fileOrUrls;
            for (const drovik::DownloadEntry& entry : entries)
                fileOrUrls.push_back(entry.fileOrUrl);
            device.CopyToDeviceFolder(folder, fileOrUrls);
        });
    }
}
