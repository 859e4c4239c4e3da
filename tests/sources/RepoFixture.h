// What the refresh and download-queue tests share: a program folder with an
// open catalogue, a real HTTP server on 127.0.0.1 whose root holds
// repositories laid out like real ones, and index files compressed by the
// real gzip, bzip2, xz and zstd tools.
#pragma once

#include "base/EventPump.h"
#include "base/StatusReporter.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/PackagesParser.h"
#include "sources/HttpClient.h"
#include "tests/catalogue/QueryRows.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ShellTool.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace drovik::test {

// Keeps every status text, so a test can read the sequence.
class RecordingStatus final : public StatusReporter {
public:
    void SetStatus(const std::string& text) override { texts.push_back(text); }
    void SetProgress(int percent) override { progress = percent; }
    std::string Last() const { return texts.empty() ? std::string() : texts.back(); }

    std::vector<std::string> texts;
    int progress = -1;
};

// Runs an action once, from inside the first wait for a worker (as a click
// in the window would arrive during a fetch).
class OneShotPump final : public EventPump {
public:
    void ProcessEvents() override
    {
        if (action) {
            auto run = std::move(action);
            action = nullptr;
            run();
        }
    }
    std::function<void()> action;
};

// A stanza of a Packages index.
inline std::string Stanza(const std::string& package, const std::string& version, const std::string& filename,
                          const std::string& extra = {})
{
    return "Package: " + package + "\nVersion: " + version + "\nSection: Utilities\nFilename: " + filename
           + "\nSize: 10\nName: " + package + " app\n" + extra + "\n";
}

class RepoFixture {
public:
    enum Form { Bz2 = 1, Gz = 2, Plain = 4, Xz = 8, Zst = 16 };

    RepoFixture() : folder(dir.Path()), server(dir / "www"), db(folder, status)
    {
        folder.EnsureWorkFolders();
        std::filesystem::create_directories(dir / "www");
        EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
    }

    // Writes index under www/path (a folder) in the forms asked for, made by
    // the real tools; release: the Release file's text, none when empty.
    void Publish(const std::string& path, const std::string& index, int forms, const std::string& release = {})
    {
        const auto folderPath = dir / "www" / path;
        std::filesystem::create_directories(folderPath);
        const auto plain = folderPath / "Packages";
        WriteFile(plain, index);
        if (forms & Bz2)
            RunTool("bzip2 -kf " + Quoted(plain));
        if (forms & Gz)
            RunTool("gzip -kf " + Quoted(plain));
        if (forms & Xz)
            RunTool("xz -kf " + Quoted(plain));
        if (forms & Zst)
            RunTool("zstd -qkf " + Quoted(plain));
        if (!(forms & Plain))
            std::filesystem::remove(plain);
        if (!release.empty())
            WriteFile(folderPath / "Release", release);
    }

    // The source URL of a repository folder under www.
    std::string Source(const std::string& path) const { return server.Url("/" + path + "/Packages"); }

    std::string Query(const std::string& sql, const SqlParams& params = {})
    {
        return RowsText(db.Prepare(sql, params));
    }

    TempDir dir;
    ProgramFolder folder;
    HttpTestServer server;
    RecordingStatus status;
    CatalogueDb db;
    HttpClient http;
};

} // namespace drovik::test
