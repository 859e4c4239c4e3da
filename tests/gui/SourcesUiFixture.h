// The window with the program's Sources, Packages and Downloads pages in
// a temporary program folder, beside a real HTTP server on 127.0.0.1, for the
// Sources and Downloads tab tests.
#pragma once

#include "catalogue/CatalogueDb.h"
#include "gui/packages/TPackagesTab.h"
#include "gui/sources/TDownloadsPage.h"
#include "gui/sources/TSourcesPage.h"
#include "tests/catalogue/QueryRows.h"
#include "tests/gui/UiTestSupport.h"
#include "tests/support/HttpTestServer.h"

#include <QAction>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <functional>
#include <memory>

namespace drovik::test {

// The program's Sources, Packages and Downloads pages; the File Manager tab
// stays empty.
class SourcesUiPages final : public TPageFactory {
public:
    TMainPage* MakeSourcesPage(TfrmMain& main) override { return new TSourcesPage(main); }
    TMainPage* MakePackagesPage(TfrmMain& main) override { return new TPackagesTab(main); }
    TMainPage* MakeDownloadsPage(TfrmMain& main) override { return new TDownloadsPage(main); }
};

struct SourcesUiFixture {
    TempDir dir;
    TempDir www;
    HttpTestServer server{www.Path()};
    ScriptedQuestions questions;
    MemorySecretStore secrets;
    SourcesUiPages pages;
    std::unique_ptr<TfrmMain> window;

    TfrmMain& Open()
    {
        App();
        window = std::make_unique<TfrmMain>(ProgramFolder(dir.Path()), dir / "Drovik2.ini", secrets, questions, pages);
        return *window;
    }
    TSourcesPage& Sources() const { return static_cast<TSourcesPage&>(window->SourcesPage()); }
    TDownloadsPage& Downloads() const { return static_cast<TDownloadsPage&>(window->DownloadsPage()); }
    QAction& Item(const char* name) const
    {
        auto* action = window->findChild<QAction*>(name);
        if (!action)
            throw std::runtime_error(std::string("no menu item ") + name);
        return *action;
    }
    void ShowTab(int tab) const { window->findChild<QTabWidget*>("pgMain")->setCurrentIndex(tab); }
    // The enabled state of each named item after the menu's rules ran.
    std::vector<bool> Enabled(QMenu& menu, std::initializer_list<const char*> names) const
    {
        emit menu.aboutToShow();
        std::vector<bool> states;
        for (const char* name : names)
            states.push_back(Item(name).isEnabled());
        return states;
    }
    // Waits, handling events, until done() holds or a generous limit passed.
    static bool WaitFor(const std::function<bool()>& done)
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            QTest::qWait(20);
        }
        return true;
    }
    std::string Query(const std::string& sql, const SqlParams& params = {})
    {
        return RowsText(window->Catalogue().Prepare(sql, params));
    }
};

} // namespace drovik::test
