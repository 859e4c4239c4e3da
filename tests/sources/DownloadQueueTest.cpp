// The download queue: queueing with and without dependencies, the presence
// check, removing entries, and "Download selected" against a real HTTP
// server on 127.0.0.1 with the states and files it leaves on disk.
#include "sources/DownloadQueue.h"
#include "catalogue/PackageHash.h"

#include "tests/sources/RepoFixture.h"
#include "tests/support/HttpsTestServer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

using drovik::DownloadEntry;
using drovik::DownloadQueue;
using drovik::test::HttpTestServer;
using drovik::test::ReadFile;
using drovik::test::RepoFixture;
using drovik::test::WriteFile;
using State = DownloadEntry::State;

namespace fs = std::filesystem;

class DownloadQueueTest : public ::testing::Test, public RepoFixture {
protected:
    void AddPackage(const std::string& package, const std::string& depends = {}, const std::string& preDepends = {},
                    const std::string& provides = {}, const std::string& version = "1.0")
    {
        db.Exec("INSERT OR REPLACE INTO Packages (Package, Version, Filename, Size, Name, Depends, PreDepends, "
                "Provides) VALUES (?, ?, ?, ?, ?, ?, ?, ?);",
                {package, version, server.Url("/debs/" + package + ".deb"), std::int64_t{4}, package + " name", depends,
                 preDepends, provides});
    }
    std::string Queued() { return Query("SELECT Package FROM Downloads ORDER BY Package;"); }
    std::vector<DownloadEntry> Selected(std::vector<std::string> packages)
    {
        std::vector<DownloadEntry> selected;
        for (const DownloadEntry& e : queue.LoadDownloads())
            if (std::find(packages.begin(), packages.end(), e.package) != packages.end())
                selected.push_back(e);
        return selected;
    }

    drovik::NullEventPump pump;
    drovik::StopFlag stop;
    DownloadQueue queue{db, http, pump, status, stop};
};

// The dependency commands queue the whole closure (DependencyResolverTest
// has the rules); here what reaches the queue and what is reported.
TEST_F(DownloadQueueTest, QueueingWithDependenciesQueuesTheClosure)
{
    AddPackage("app", "lib (>= 1.0), tool | other, mail-agent", "boot");
    AddPackage("boot");
    AddPackage("lib", "base-lib");
    AddPackage("base-lib");
    AddPackage("tool");
    AddPackage("other");
    AddPackage("agent", {}, {}, "mail-agent");
    // Not queued for itself: providing "app" is not being "app".
    AddPackage("app-plus", {}, {}, "app");
    AddPackage("installed-one");
    AddPackage("needs-more", "base-lib (>= 2), no.such.pkg");
    WriteFile(folder.PackagesTxt(), "base-lib\r\n");

    const auto report = queue.QueueWithDependencies("app");
    EXPECT_EQ(report.queued, (std::vector<std::string>{"app", "boot", "lib", "tool", "agent"}));
    EXPECT_TRUE(report.problems.empty());
    EXPECT_EQ(Queued(), "agent\napp\nboot\nlib\ntool\n");

    // A dependency installed in a version too old is queued; one in no source
    // is named, never dropped in silence.
    WriteFile(folder.DpkgStatus(), "Package: base-lib\nStatus: install ok installed\nVersion: 1.5\n\n");
    db.Exec("DELETE FROM Downloads;");
    const auto missing = queue.QueueWithDependencies("needs-more");
    EXPECT_EQ(missing.queued, (std::vector<std::string>{"needs-more"}));
    EXPECT_EQ(missing.problems, (std::vector<std::string>{"needs-more: needs base-lib (>= 2), the sources have 1.0",
                                                          "needs-more: no.such.pkg is in no source"}));
    EXPECT_EQ(DownloadQueue::ProblemsText(missing.problems),
              "needs-more: needs base-lib (>= 2), the sources have 1.0; needs-more: no.such.pkg is in no source");
}

TEST_F(DownloadQueueTest, AddDependenciesQueuesTheWholeClosure)
{
    AddPackage("top", "mid");
    AddPackage("mid", "low1", "low0");
    AddPackage("low0");
    AddPackage("low1");
    queue.QueuePackageOnly("top");
    const auto report = queue.AddDependencies({"top"});
    EXPECT_EQ(Queued(), "low0\nlow1\nmid\ntop\n");
    EXPECT_TRUE(report.problems.empty());
    // A queued package that left the catalogue is named.
    EXPECT_EQ(queue.AddDependencies({"top", "gone-from-catalogue"}).problems,
              (std::vector<std::string>{"gone-from-catalogue is in no source"}));
}

TEST_F(DownloadQueueTest, QueueingAgainReplacesTheRowWithTheCataloguesVersion)
{
    AddPackage("p");
    queue.QueuePackageOnly("p");
    AddPackage("p", {}, {}, {}, "2.0");
    queue.QueuePackageOnly("p");
    EXPECT_EQ(Query("SELECT Package, Version, Size, Name FROM Downloads;"), "p|2.0|4|p name\n");
    // Only the package named exactly so; nothing for an unknown name.
    queue.QueuePackageOnly("P");
    queue.QueuePackageOnly("nothing");
    EXPECT_EQ(Queued(), "p\n");
}

TEST_F(DownloadQueueTest, QueueNameIsAPrefixMatchWithBoundValues)
{
    AddPackage("one", {}, {}, "abc-provided");
    AddPackage("two", {}, {}, "xyz");
    // "_" is a wildcard of LIKE, as the prefix match has always had it.
    queue.QueueName("a_c");
    EXPECT_EQ(Queued(), "one\n");
    // A name with quotes is only a value.
    queue.QueueName("x\"); DELETE FROM Downloads; --");
    queue.QueueName("x'); DELETE FROM Downloads; --");
    EXPECT_EQ(Queued(), "one\n");
}

TEST_F(DownloadQueueTest, LoadDownloadsShowsPresentFilesOnlyWithTheRightSize)
{
    db.Exec("INSERT INTO Downloads (Package, Version, Filename, Size, Name) VALUES "
            "('ok', '1', 'http://h/debs/ok.deb', 4, 'Ok'), ('short', '1', 'http://h/short.deb', 4, 'Short'), "
            "('nan', '1', 'http://h/nan.deb', 'four', 'Nan'), ('none', '1', 'http://h/none.deb', 4, 'None');");
    WriteFile(folder.Archives() / "ok.deb", "1234");
    WriteFile(folder.Archives() / "short.deb", "12");
    WriteFile(folder.Archives() / "nan.deb", "1234");
    const auto entries = queue.LoadDownloads();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].fileOrUrl, (folder.Archives() / "ok.deb").string());
    EXPECT_EQ(entries[0].state, State::Present);
    EXPECT_EQ(entries[0].name, "Ok");
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_TRUE(entries[i].IsQueuedUrl()) << entries[i].package;
        EXPECT_EQ(entries[i].state, State::Queued) << entries[i].package;
    }
}

TEST_F(DownloadQueueTest, LocalNamesNeverLeaveTheArchivesFolder)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://h/debs/foo_1.0_iphoneos-arm.deb", "foo_1.0_iphoneos-arm.deb"},
        {"http://h/debs/", ""},
        {"http://h/..", ""},
        {"http://h/.", ""},
        {"http://h/a\\..\\b.deb", "b.deb"},
        {"http://h/a\\..", ""},
        {"http://h:8080", "8080"},
    };
    for (const auto& [url, name] : cases)
        EXPECT_EQ(DownloadQueue::LocalName(url), name) << url;
    EXPECT_EQ(queue.LocalPath("http://h/x/"), fs::path());
}

TEST_F(DownloadQueueTest, DownloadSelectedFetchesQueuedEntriesAndMarksEachOutcome)
{
    fs::create_directories(dir / "www" / "debs");
    WriteFile(dir / "www" / "debs" / "good.deb", "GOOD");
    WriteFile(dir / "www" / "debs" / "again.deb", "NEW!");
    AddPackage("good");
    AddPackage("again");
    AddPackage("lost");
    AddPackage("present");
    for (const char* p : {"good", "again", "lost", "present"})
        queue.QueuePackageOnly(p);
    db.Exec("INSERT INTO Downloads (Package, Version, Filename, Size, Name) VALUES ('folder', '1', ?, 4, 'Folder');",
            {server.Url("/debs/")});
    WriteFile(folder.Archives() / "again.deb", "old"); // wrong size: shows its URL
    WriteFile(folder.Archives() / "present.deb", "1234");

    auto entries = queue.LoadDownloads();
    std::vector<std::pair<std::string, State>> changes;
    EXPECT_EQ(
        queue.DownloadSelected(entries, [&](const DownloadEntry& e) { changes.emplace_back(e.package, e.state); }),
        DownloadQueue::Outcome::Done);

    std::map<std::string, DownloadEntry> byPackage;
    for (const auto& e : entries)
        byPackage[e.package] = e;
    EXPECT_EQ(byPackage["good"].state, State::Present);
    EXPECT_EQ(byPackage["good"].fileOrUrl, (folder.Archives() / "good.deb").string());
    EXPECT_EQ(ReadFile(folder.Archives() / "good.deb"), "GOOD");
    EXPECT_EQ(ReadFile(folder.Archives() / "again.deb"), "NEW!");
    EXPECT_EQ(byPackage["lost"].state, State::Failed);
    EXPECT_EQ(byPackage["lost"].error, "404 - object not found");
    EXPECT_TRUE(byPackage["lost"].IsQueuedUrl());
    EXPECT_FALSE(fs::exists(folder.Archives() / "lost.deb"));
    EXPECT_EQ(byPackage["folder"].state, State::Failed);
    EXPECT_EQ(byPackage["folder"].error, "The URL names no file: " + server.Url("/debs/"));
    EXPECT_EQ(byPackage["present"].state, State::Present);
    EXPECT_EQ(server.RequestCount("/debs/present.deb"), 0);
    EXPECT_EQ(server.RequestCount("/debs/"), 0);
    // Working, then the outcome, for each entry fetched.
    EXPECT_EQ(changes.front(), std::make_pair(std::string("good"), State::Working));
    EXPECT_EQ(changes[1], std::make_pair(std::string("good"), State::Present));
    EXPECT_EQ(status.Last(), "2 downloads failed: lost name, Folder");
    EXPECT_EQ(status.progress, 0);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Downloads;"), "5\n");

    // On disk the next load sees the same.
    const auto reloaded = queue.LoadDownloads();
    int present = 0;
    for (const auto& e : reloaded)
        present += e.state == State::Present;
    EXPECT_EQ(present, 3); // good, again (four bytes now) and present
}

std::string Sha256Hex(const std::string& bytes)
{
    drovik::HashStream hash(drovik::HashKind::Sha256);
    hash.Update(bytes.data(), bytes.size());
    return hash.FinishHex();
}

std::string HexOf(drovik::HashKind kind, const std::string& bytes)
{
    drovik::HashStream hash(kind);
    hash.Update(bytes.data(), bytes.size());
    return hash.FinishHex();
}

// Each package file is checked against its index while it streams in: the
// size and the strongest hash given; a file that fails is deleted and the
// entry fails with the reason, which stays until the next attempt.
TEST_F(DownloadQueueTest, DownloadsAreCheckedAgainstTheirIndexAsTheyArrive)
{
    const std::string body = "the package";
    const std::string other = "the packagf";
    struct Case {
        const char* package;
        std::string served;
        std::string size; // the index's Size
        std::string md5, sha1, sha256;
        bool present;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"good256", body, "11", "", "", Sha256Hex(body), true, ""},
        {"bad256", other, "11", HexOf(drovik::HashKind::Md5, other), "", Sha256Hex(body), false,
         "SHA256 mismatch: expected " + Sha256Hex(body) + ", got " + Sha256Hex(other)},
        {"good1", body, "11", "", HexOf(drovik::HashKind::Sha1, body), "", true, ""},
        {"badmd5", other, "11", HexOf(drovik::HashKind::Md5, body), "", "", false,
         "MD5 mismatch: expected " + HexOf(drovik::HashKind::Md5, body) + ", got "
             + HexOf(drovik::HashKind::Md5, other)},
        // A stale index: the size differs, whatever the hash says.
        {"stale", body, "16", "", "", Sha256Hex(body), false, "Size mismatch: expected 16 bytes, got 11"},
        {"sizeonly", body, "11", "", "", "", true, ""},
        {"sizeonlybad", body, "12", "", "", "", false, "Size mismatch: expected 12 bytes, got 11"},
        // Upper-case hex in an index is still the same hash.
        {"upper", body, "11", "", "",
         [&] {
             std::string hex = Sha256Hex(body);
             for (char& c : hex)
                 c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
             return hex;
         }(),
         true, ""},
    };
    for (const Case& c : cases) {
        server.SetReply(std::string("/debs/") + c.package + ".deb", HttpTestServer::Ok(c.served));
        AddPackage(c.package);
        db.Exec("UPDATE Packages SET Size = ? WHERE Package = ?;", {c.size, std::string(c.package)});
        db.Exec(
            "INSERT INTO PackageChecks (Package, Version, Size, MD5sum, SHA1, SHA256) VALUES (?, '1.0', ?, ?, ?, ?);",
            {std::string(c.package), c.size, c.md5, c.sha1, c.sha256});
        queue.QueuePackageOnly(c.package);
    }
    auto entries = queue.LoadDownloads();
    EXPECT_EQ(queue.DownloadSelected(entries), DownloadQueue::Outcome::Done);
    EXPECT_EQ(status.Last(), "4 downloads failed: bad256 name, badmd5 name, stale name, sizeonlybad name");
    // What the run left and what a later load (a restart) shows agree.
    for (const auto& shown : {entries, queue.LoadDownloads()}) {
        ASSERT_EQ(shown.size(), cases.size());
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.package);
            EXPECT_EQ(shown[i].state, c.present ? State::Present : State::Failed);
            EXPECT_EQ(shown[i].error, c.error);
            EXPECT_EQ(fs::exists(folder.Archives() / (std::string(c.package) + ".deb")), c.present);
            EXPECT_EQ(shown[i].IsQueuedUrl(), !c.present);
        }
    }
    // The queue row remembers the hash it was queued with.
    EXPECT_EQ(Query("SELECT Hash FROM Downloads WHERE Package = 'good1';"),
              "SHA1:" + HexOf(drovik::HashKind::Sha1, body) + "\n");

    // The next attempt clears the reason; a server that now serves the
    // right file makes the entry present.
    server.SetReply("/debs/bad256.deb", HttpTestServer::Ok(body));
    auto retry = Selected({"bad256"});
    EXPECT_EQ(queue.DownloadSelected(retry), DownloadQueue::Outcome::Done);
    EXPECT_EQ(retry[0].state, State::Present);
    EXPECT_EQ(retry[0].error, "");
    EXPECT_EQ(status.Last(), "Ready");
}

// A file put into archives/ by other means, or changed after its download,
// is hashed on the next load; one that differs shows its URL and why.
TEST_F(DownloadQueueTest, FileChangedOnDiskNoLongerCountsAsPresent)
{
    const std::string body = "the package";
    server.SetReply("/debs/p.deb", HttpTestServer::Ok(body));
    AddPackage("p");
    db.Exec("UPDATE Packages SET Size = 11 WHERE Package = 'p';");
    db.Exec("INSERT INTO PackageChecks (Package, Version, SHA256) VALUES ('p', '1.0', ?);", {Sha256Hex(body)});
    queue.QueuePackageOnly("p");
    auto entries = queue.LoadDownloads();
    EXPECT_EQ(queue.DownloadSelected(entries), DownloadQueue::Outcome::Done);
    ASSERT_EQ(queue.LoadDownloads()[0].state, State::Present);
    // Same size, other bytes, and a different time stamp.
    WriteFile(folder.Archives() / "p.deb", "THE PACKAGE");
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder.Archives() / "p.deb").c_str(), times, 0), 0);
    const auto reloaded = queue.LoadDownloads();
    EXPECT_EQ(reloaded[0].state, State::Failed);
    EXPECT_TRUE(reloaded[0].IsQueuedUrl());
    EXPECT_EQ(reloaded[0].error, "SHA256 mismatch: expected " + Sha256Hex(body) + ", got " + Sha256Hex("THE PACKAGE"));
    // The right file again (from the computer, no record of a check) is
    // hashed once and counts as present.
    WriteFile(folder.Archives() / "p.deb", body);
    EXPECT_EQ(queue.LoadDownloads()[0].state, State::Present);
    EXPECT_NE(Query("SELECT Checked FROM Downloads;"), "\n");
}

// A package of an https source keeps its scheme: it is a queued URL like any
// other and is fetched over TLS with the certificate checked.
TEST_F(DownloadQueueTest, PackageOfAnHttpsSourceIsDownloadedOverTls)
{
    drovik::test::HttpsTestServer tls(server);
    server.SetFile("/debs/secure.deb", "SAFE");
    db.Exec("INSERT INTO Downloads (Package, Version, Filename, Size, Name) VALUES ('secure', '1', ?, 4, 'Secure');",
            {tls.Url("/debs/secure.deb")});
    auto entries = queue.LoadDownloads();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries.front().IsQueuedUrl());
    ::setenv("CURL_CA_BUNDLE", tls.CaFile().c_str(), 1);
    (void)queue.DownloadSelected(entries, [](const DownloadEntry&) {});
    ::unsetenv("CURL_CA_BUNDLE");
    EXPECT_EQ(entries.front().state, State::Present) << entries.front().error;
    EXPECT_EQ(ReadFile(folder.Archives() / "secure.deb"), "SAFE");
}

TEST_F(DownloadQueueTest, StopEndsTheRunAfterTheCurrentEntry)
{
    server.SetReply("/debs/first.deb", HttpTestServer::Ok("ABCD"));
    server.SetReply("/debs/second.deb", HttpTestServer::Ok("ABCD"));
    AddPackage("first");
    AddPackage("second");
    queue.QueuePackageOnly("first");
    queue.QueuePackageOnly("second");
    drovik::test::OneShotPump clicks;
    DownloadQueue stoppable(db, http, clicks, status, stop);
    clicks.action = [&] { stop.Request(); };
    auto entries = stoppable.LoadDownloads();
    stop.Request(); // a request left from earlier is cleared at the start

    clicks.action = [&] { stop.Request(); };
    EXPECT_EQ(stoppable.DownloadSelected(entries), DownloadQueue::Outcome::Stopped);
    EXPECT_EQ(entries[0].state, State::Present);
    EXPECT_EQ(entries[1].state, State::Queued);
    EXPECT_EQ(server.RequestCount("/debs/second.deb"), 0);
    EXPECT_EQ(status.Last(), "Aborted");
}

TEST_F(DownloadQueueTest, SecondRunDuringADownloadIsRefused)
{
    server.SetReply("/debs/one.deb", HttpTestServer::Ok("ABCD"));
    AddPackage("one");
    queue.QueuePackageOnly("one");
    drovik::test::OneShotPump clicks;
    DownloadQueue running(db, http, clicks, status, stop);
    auto entries = running.LoadDownloads();
    auto again = entries;
    DownloadQueue::Outcome inner = DownloadQueue::Outcome::Done;
    clicks.action = [&] { inner = running.DownloadSelected(again); };

    EXPECT_EQ(running.DownloadSelected(entries), DownloadQueue::Outcome::Done);
    EXPECT_EQ(inner, DownloadQueue::Outcome::Refused);
    EXPECT_EQ(again[0].state, State::Queued);
    EXPECT_EQ(entries[0].state, State::Present);
    EXPECT_EQ(server.RequestCount("/debs/one.deb"), 1);
}

TEST_F(DownloadQueueTest, RemovingEntriesKeepsOrDeletesTheirFiles)
{
    for (const char* p : {"a", "b", "c"})
        AddPackage(p);
    for (const char* p : {"a", "b", "c"})
        queue.QueuePackageOnly(p);
    WriteFile(folder.Archives() / "a.deb", "1234");
    WriteFile(folder.Archives() / "b.deb", "1234");

    queue.Remove({"a"});
    EXPECT_EQ(Queued(), "b\nc\n");
    EXPECT_TRUE(fs::exists(folder.Archives() / "a.deb"));

    auto entries = queue.LoadDownloads();
    // A path that is not in archives/ is never deleted, whatever the list says.
    WriteFile(dir / "elsewhere.deb", "x");
    DownloadEntry forged = entries[1];
    forged.fileOrUrl = (dir / "elsewhere.deb").string();
    entries.push_back(forged);
    queue.RemoveAndDelete(entries);
    EXPECT_EQ(Queued(), "");
    EXPECT_FALSE(fs::exists(folder.Archives() / "b.deb"));
    EXPECT_TRUE(fs::exists(dir / "elsewhere.deb"));
}

} // namespace
