// Kills a process in the middle of SaveDatabase, many times, at spread-out
// instants, and checks that base.db is then always either the catalogue as
// it was or the complete new one.
#include "catalogue/CatalogueDb.h"
#include "catalogue/PackagesParser.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using drovik::CatalogueDb;
using drovik::ProgramFolder;

constexpr int kPackages = 8000;

// Every Description and the Downloads marker carry the generation number.
void WriteGeneration(CatalogueDb& db, int generation)
{
    db.Exec("UPDATE Packages SET Description = ?", {"generation " + std::to_string(generation)});
    db.Exec("INSERT INTO Downloads (Package, Version) VALUES ('marker', ?)", {std::int64_t{generation}});
}

struct FileState {
    bool sound = false;
    int generation = -1;
};

FileState ReadState(const std::filesystem::path& path)
{
    FileState state;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return state;
    }
    auto scalar = [&](const std::string& sql, const std::string& text = std::string()) -> std::string {
        sqlite3_stmt* st = nullptr;
        std::string out = "<error>";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            if (!text.empty())
                sqlite3_bind_text(st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
                out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
        return out;
    };
    std::string generation = scalar("SELECT Version FROM Downloads WHERE Package = 'marker'");
    if (scalar("PRAGMA integrity_check") == "ok" && generation != "<error>"
        && scalar("SELECT count(*) FROM Sections") == "1" && scalar("SELECT count(*) FROM Repos") == "1"
        && scalar("SELECT count(*) FROM Packages") == std::to_string(kPackages)
        && scalar("SELECT count(*) FROM Packages WHERE Description = ?", "generation " + generation)
               == std::to_string(kPackages)) {
        state.sound = true;
        state.generation = std::stoi(generation);
    }
    sqlite3_close(db);
    return state;
}

TEST(CatalogueSaveKillTest, KilledSaveLeavesOldOrCompleteNewFile)
{
    drovik::test::TempDir dir;
    ProgramFolder folder(dir.Path());
    folder.EnsureWorkFolders();
    drovik::NullStatusReporter status;

    // Generation 0, and the time one save of it takes.
    std::chrono::microseconds saveTime{};
    {
        CatalogueDb db(folder, status);
        EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
        db.Exec("BEGIN");
        for (int i = 0; i < kPackages; ++i)
            db.Exec("INSERT INTO Packages (Package, Version, Filename, Name, Repo, Upd) VALUES (?, '1.0', ?, ?, ?, '')",
                    {"com.example.package" + std::to_string(i), "http://h/debs/p" + std::to_string(i) + ".deb",
                     "Package " + std::to_string(i), std::string("http://h/Packages")});
        db.Exec("COMMIT");
        db.Exec("INSERT INTO Sections (Section) VALUES ('Tweaks')");
        db.Exec("INSERT INTO Repos (Repo, Ext) VALUES ('http://h/Packages', 'null')");
        WriteGeneration(db, 0);
        auto start = std::chrono::steady_clock::now();
        db.SaveDatabase();
        saveTime = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    }
    ASSERT_EQ(ReadState(folder.BaseDb()).generation, 0);

    std::mt19937 random(20240607);
    std::uniform_int_distribution<long> delay(0, saveTime.count() * 5 / 4);
    int generation = 0;
    int keptOld = 0;
    int tookNew = 0;
    for (int round = 0; round < 30; ++round) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            try {
                CatalogueDb db(folder, status);
                EXPECT_TRUE(drovik::LoadCatalogue(db).Ok());
                WriteGeneration(db, generation + 1);
                (void)!write(ready[1], "s", 1);
                db.SaveDatabase();
            } catch (...) {
                _exit(2);
            }
            _exit(0);
        }
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1) << "child failed before saving";
        close(ready[0]);
        usleep(static_cast<useconds_t>(delay(random)));
        kill(child, SIGKILL);
        int wstatus = 0;
        waitpid(child, &wstatus, 0);
        ASSERT_FALSE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) != 0) << "child's save failed";

        FileState state = ReadState(folder.BaseDb());
        ASSERT_TRUE(state.sound) << "round " << round << ": base.db damaged or incomplete";
        ASSERT_TRUE(state.generation == generation || state.generation == generation + 1)
            << "round " << round << ": generation " << state.generation;
        (state.generation == generation ? keptOld : tookNew)++;
        generation = state.generation;
    }
    RecordProperty("kept_old", keptOld);
    RecordProperty("took_new", tookNew);
    std::printf("kills during a %ld us save: %d left the old file, %d the new one\n",
                static_cast<long>(saveTime.count()), keptOld, tookNew);
}

} // namespace
