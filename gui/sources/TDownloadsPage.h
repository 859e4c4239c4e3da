// The Downloads tab: the queue in lstDownloads (Name, Version, Package, File
// or URL, Size) with its popup menu pmDownloads, and the download commands
// pmPackages on the Packages page's grid. Start downloads every entry not yet
// present while the tab is active.
//
// "Copy to..." stays disabled until the device side gives a handler with
// SetTransferHandler; its three items then pass the selected entries and the
// index of the device folder (0 Cydia Cache, 1 Cydia AutoInstall, 2 AppCake
// Folder).
#pragma once

#include "gui/shell/TMainPage.h"
#include "sources/DownloadEntry.h"

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class TPackagesPage;

namespace drovik {
class DownloadQueue;
}

class TDownloadsPage final : public TMainPage {
    Q_OBJECT
public:
    static constexpr int IconRole = Qt::UserRole + 1;
    // The size as the queue stores it (bytes); the column shows it in KB/MB.
    static constexpr int SizeRole = Qt::UserRole + 2;
    // colFailure: why the entry's last download failed, kept until the next
    // attempt (also the tooltip of it and of "File or URL").
    enum Column { colName = 0, colVersion = 1, colPackage = 2, colFileOrUrl = 3, colSize = 4, colFailure = 5 };
    using TransferHandler = std::function<void(int folder, const std::vector<drovik::DownloadEntry>& entries)>;

    explicit TDownloadsPage(TfrmMain& main, QWidget* parent = nullptr);
    ~TDownloadsPage() override;

    // --- TMainPage ---
    void LoadDownloads() override;
    // Shown again: which files are present is read anew, as they may have
    // been deleted or copied in since (not while a batch fills the list).
    void Activated() override;
    // Marks the rows whose downloaded file appeared or went since.
    void RecheckFiles();
    [[nodiscard]] bool StartEnabled(bool stopEnabled) const override;
    void StartClicked() override;
    void ApplyColumns(const drovik::AppSettings::Window& window) override;
    void StoreLayout(drovik::AppSettings::Window& window) const override;

    // --- Handlers ---
    void pmPackagesPopup();
    void pmPkgOnlyClick();
    void pmPkgDepClick();
    void pmDownloadsPopup();
    void pmDownDownloadClick();
    void pmDownAddDepsClick();
    void pmDownRemoveClick();
    void pmDownDeleteClick();

    // The device side's "Copy to..." work; enables the submenu's rule.
    void SetTransferHandler(TransferHandler handler) { transfer_ = std::move(handler); }
    QMenu& TransferMenu() const { return *pmDownTransfer; }

    // The selected entries in list order, as the list shows them.
    [[nodiscard]] std::vector<drovik::DownloadEntry> SelectedEntries() const;
    QTreeWidget& List() const { return *lstDownloads; }
    QMenu& Menu() const { return *pmDownloads; }
    QMenu& PackagesMenu() const { return *pmPackages; }
    [[nodiscard]] static int IconOf(const QTreeWidgetItem& item);

private:
    void BuildMenus();
    // Hangs pmPackages on the Packages page's grid once that page exists.
    void AttachPackagesMenu();
    [[nodiscard]] TPackagesPage* Packages() const;
    void ShowEntry(const drovik::DownloadEntry& entry);
    void SetIcon(QTreeWidgetItem& item, int icon) const;
    // What a dependency command could not satisfy or found in conflict.
    void ShowProblems(const std::vector<std::string>& problems);
    // The failure column and tooltips of a row.
    static void SetFailure(QTreeWidgetItem& item, const std::string& error);
    drovik::DownloadQueue& Queue();

    QTreeWidget* lstDownloads = nullptr;
    QMenu* pmDownloads = nullptr;
    QAction* pmDownDownload = nullptr;
    QAction* pmDownAddDeps = nullptr;
    QMenu* pmDownTransfer = nullptr;
    QAction* pmDownRemove = nullptr;
    QAction* pmDownDelete = nullptr;
    QMenu* pmPackages = nullptr;
    QAction* pmPkgDep = nullptr;
    QAction* pmPkgOnly = nullptr;
    TPackagesPage* attachedTo_ = nullptr;
    TransferHandler transfer_;
    std::unique_ptr<drovik::DownloadQueue> queue_;
};
