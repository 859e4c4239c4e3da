// The Sources tab: the bar for the three Cydia buttons above the source list
// lstSources with its popup menu pmSources (add, modify, delete, refresh,
// reload from file, refresh all), the icons and error texts of refreshes,
// and Start ("Refresh all") while the tab is active.
//
// Items carry their icon index (IconRole) and the error text of their last
// failed refresh (ErrorRole, the item's hidden sub-item). The Cydia buttons
// are created disabled; the device side connects and enables them.
#pragma once

#include "gui/shell/TMainPage.h"
#include "gui/sources/TSourceStates.h"

#include <QString>

#include <memory>
#include <string>

class QAction;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace drovik {
class SourceList;
class SourceRefresher;
} // namespace drovik

class TSourcesPage final : public TMainPage {
    Q_OBJECT
public:
    static constexpr int IconRole = Qt::UserRole + 1;
    static constexpr int ErrorRole = Qt::UserRole + 2;
    // When the source was last refreshed (a QDateTime; none before the first).
    static constexpr int RefreshedRole = Qt::UserRole + 3;
    // The list's columns: the address, its packages in the catalogue, the
    // time of the last refresh.
    enum Column { colSource = 0, colPackages = 1, colRefreshed = 2 };
    // No icon.
    static constexpr int NoIcon = -1;

    explicit TSourcesPage(TfrmMain& main, QWidget* parent = nullptr);
    ~TSourcesPage() override;

    // --- TMainPage ---
    void LoadRepos() override;
    [[nodiscard]] bool StartEnabled(bool stopEnabled) const override;
    void StartClicked() override;

    // --- Handlers ---
    void pmSourcesPopup();
    void pmS_AddClick();
    void pmS_ModifyClick();
    void pmS_DeleteClick();
    void pmS_RefreshClick();
    void pmS_ReloadClick();
    void pmS_RefreshAllClick();
    [[nodiscard]] bool lstSourcesEditing(QTreeWidgetItem& item);
    [[nodiscard]] QString lstSourcesEdited(QTreeWidgetItem& item, const QString& text);
    void lstSourcesSelectItem();

    QTreeWidget& List() const { return *lstSources; }
    QMenu& Menu() const { return *pmSources; }
    [[nodiscard]] int IconOf(const QTreeWidgetItem& item) const;
    QPushButton* btnGetCydia = nullptr;
    QPushButton* btnPutCydia = nullptr;
    QPushButton* btnGetInfo = nullptr;

    // Writes every source's place, icon and last refresh to SourceState.ini.
    void SaveStates();
    // The package counts per source from the catalogue.
    void ShowPackageCounts();

private:
    void SetIcon(QTreeWidgetItem& item, int icon) const;
    // The time and error text of the last refresh into the item's columns
    // and tooltip.
    void ShowRefresh(QTreeWidgetItem& item) const;
    [[nodiscard]] QTreeWidgetItem* NewItem(const QString& url);
    [[nodiscard]] TSourceStates States() const;
    // One refresh of the item's source with its icon and error text.
    void RefreshItem(QTreeWidgetItem& item);
    [[nodiscard]] bool RefuseWhileRunning();
    drovik::SourceList Sources();
    drovik::SourceRefresher& Refresher();
    void FillFilters() override;

    QTreeWidget* lstSources = nullptr;
    QMenu* pmSources = nullptr;
    QAction* pmS_Add = nullptr;
    QAction* pmS_Modify = nullptr;
    QAction* pmS_Delete = nullptr;
    QAction* pmS_Refresh = nullptr;
    QAction* pmS_Reload = nullptr;
    QAction* pmS_RefreshAll = nullptr;
    // The caption an edit started from; empty when the edit was refused.
    QString preEditCaption_;
    std::unique_ptr<drovik::SourceRefresher> refresher_;
};
