// The download queue: queueing with and without dependencies, the presence
// check, removing entries, and "Download selected" against a real HTTP
// server on 127.0.0.1 with the states and files it leaves on disk.
#include "sources/DownloadQueue.h"

#include "tests/sources/RepoFixture.h"
#include "tests/support/HttpsTestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

TEST_F(DownloadQueueTest, QueueingWithDependenciesFollowsTheSplittingRules)
{
    AddPackage("lib");
    AddPackage("tool");
    AddPackage("boot");
    AddPackage("solo");
    AddPackage("solo-plus", {}, {}, "solo-compat");
    AddPackage("x");
    AddPackage("y");
    AddPackage("Caps", {}, {}, "TOOLKIT");

    struct Case {
        const char* package;
        const char* preDepends;
        const char* depends;
        const char* queued;
    };
    const Case cases[] = {
        // Pre-dependencies and dependencies, versions cut off; "tool" also
        // brings the package whose Provides begins with it, in any case.
        {"app", " boot ", " lib (>= 1.0), tool ", "Caps\napp\nboot\nlib\ntool\n"},
        // Nothing to depend on: the package and those providing its name.
        {"solo", "", "", "solo\nsolo-plus\n"},
        // An alternative is looked up as one name and matches nothing.
        {"alt", "", "x | y", "alt\n"},
    };
    for (const Case& c : cases) {
        db.Exec("DELETE FROM Downloads;");
        AddPackage(c.package, c.depends, c.preDepends);
        queue.QueueWithDependencies(c.package, c.preDepends, c.depends);
        EXPECT_EQ(Queued(), c.queued) << c.package;
    }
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

TEST_F(DownloadQueueTest, AddDependenciesGoesOneLevelPerUse)
{
    AddPackage("top", "mid");
    AddPackage("mid", "low1", "low0");
    AddPackage("low0");
    AddPackage("low1");
    queue.QueuePackageOnly("top");
    queue.AddDependencies({"top"});
    EXPECT_EQ(Queued(), "mid\ntop\n");
    queue.AddDependencies({"top", "mid", "gone-from-catalogue"});
    EXPECT_EQ(Queued(), "low0\nlow1\nmid\ntop\n");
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
    EXPECT_EQ(status.Last(), "2 downloads failed");
    EXPECT_EQ(status.progress, 0);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM Downloads;"), "5\n");

    // On disk the next load sees the same.
    const auto reloaded = queue.LoadDownloads();
    int present = 0;
    for (const auto& e : reloaded)
        present += e.state == State::Present;
    EXPECT_EQ(present, 3); // good, again (four bytes now) and present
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
