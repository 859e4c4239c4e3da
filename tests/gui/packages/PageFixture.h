// A Packages page over a small real catalogue in a temporary program folder,
// with the status texts it reports and the addresses it opens recorded.
#pragma once

#include "base/ProgramFolder.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/PackagesParser.h"
#include "gui/packages/TPackageListModel.h"
#include "gui/packages/TPackagesPage.h"
#include "tests/support/StatusTexts.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QTextDocument>

#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace drovik::test {

// One application for the whole test program, on the offscreen platform
// unless the caller chose another. It is made before the first test and
// destroyed after the last, while Qt's own globals still exist.
class QtApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[18] = "catalogue_ui_test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

inline QApplication& App()
{
    return *qApp;
}

// The text a tooltip shows (tooltips of values are rich text with every
// character escaped, so markup in a value shows as it is).
inline std::string TipText(const QString& tip)
{
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText().toStdString();
}

struct PackageRow {
    std::string package, name, version, section, repo, upd, description;
    std::string author, maintainer, depiction, website, preDepends, depends, filename;
    long long size = 0;
};

// The fields every test row has; the others start empty.
inline PackageRow Pkg(std::string package, std::string name, std::string version, std::string section, std::string repo,
                      std::string upd, std::string description)
{
    PackageRow row;
    row.package = std::move(package);
    row.name = std::move(name);
    row.version = std::move(version);
    row.section = std::move(section);
    row.repo = std::move(repo);
    row.upd = std::move(upd);
    row.description = std::move(description);
    return row;
}

inline void AddPackage(CatalogueDb& db, const PackageRow& p)
{
    db.Exec("INSERT INTO Packages (Package, Version, Section, PreDepends, Depends, Maintainer, Filename, Size, "
            "Name, Website, Description, Author, Depiction, Repo, Provides, Upd) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, '', ?)",
            {p.package, p.version, p.section, p.preDepends, p.depends, p.maintainer, p.filename,
             static_cast<std::int64_t>(p.size), p.name, p.website, p.description, p.author, p.depiction, p.repo,
             p.upd});
}

inline const char* const kRepo1 = "http://a.example/Packages";
inline const char* const kRepo2 = "http://b.example/./Packages";

class PageFixture {
public:
    explicit PageFixture(bool withPackages = true)
    {
        App();
        db = std::make_unique<CatalogueDb>(ProgramFolder(dir.Path()), status);
        EXPECT_TRUE(drovik::LoadCatalogue(*db).Ok());
        if (withPackages)
            Fill();
        page = std::make_unique<TPackagesPage>([this]() -> CatalogueDb& { return *db; }, status);
        page->SetLinkOpener([this](const QUrl& url) { opened.push_back(url); });
        page->resize(900, 500);
        page->show();
        page->OpenPackageQuery();
        page->FillFilters();
        status.texts.clear();
    }

    void Fill()
    {
        for (const char* repo : {kRepo2, kRepo1})
            db->Exec("INSERT INTO Repos (Repo, Ext) VALUES (?, '')", {std::string(repo)});
        for (const char* section : {"Tweaks", "", "Games"})
            db->Exec("INSERT INTO Sections (Section) VALUES (?)", {std::string(section)});
        AddPackage(*db, Pkg("com.a.alpha", "Alpha", "1.0", "Tweaks", kRepo1, "", "First tool"));
        AddPackage(*db, Pkg("com.b.beta", "Beta", "2.0-1", "Games", kRepo2, "New", "A game with 50% more fun"));
        AddPackage(*db, Pkg("com.c.gamma", "Gamma", "0.9", "Tweaks", kRepo2, "Add", "abc tool"));
        PackageRow delta = Pkg("com.d.delta", "delta lower", "3.1", "", kRepo1, "", "Lower case name");
        delta.author = "Jay Freeman <saurik@example.com>";
        delta.maintainer = "Maint Ainer <m@example.org>";
        delta.depiction = "http://a.example/depiction/delta";
        delta.website = "http://a.example/site";
        delta.preDepends = "com.p.pre";
        delta.depends = "com.a.alpha, com.c.gamma";
        delta.filename = "http://a.example/debs/delta.deb";
        delta.size = 12345;
        AddPackage(*db, delta);
    }

    // The names the grid shows, top to bottom.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        const TPackageListModel& model = page->Model();
        for (int row = 0; row < model.rowCount(); ++row)
            names.push_back(model.data(model.index(row)).toString().toStdString());
        return names;
    }

    template <class T>
    T* Child(const char* name) const
    {
        return page->findChild<T*>(name);
    }

    TempDir dir;
    StatusTexts status;
    std::unique_ptr<CatalogueDb> db;
    std::unique_ptr<TPackagesPage> page;
    std::vector<QUrl> opened;
};

} // namespace drovik::test
