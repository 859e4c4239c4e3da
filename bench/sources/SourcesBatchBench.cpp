// "Refresh all" over 20 loopback sources of 2,000 packages each and "Download
// selected" of 200 queued packages of 1 MB, run in the real window on Qt's
// offscreen platform. Prints the total times and the longest stretch in which
// the window handled no event: overall, and apart from the stretches that
// hold the parse of an index and the rebuild of the filters after it.
//
// The indexes are gzip files (made by gzip), unpacked on the worker thread,
// so no bzip2 unpack blocks the window here.
#include "bench/sources/BenchTools.h"
#include "catalogue/CatalogueDb.h"
#include "gui/packages/TPackagesTab.h"
#include "gui/shell/TfrmMain.h"
#include "gui/sources/TDownloadsPage.h"
#include "gui/sources/TSourcesPage.h"
#include "sources/SourceList.h"
#include "tests/gui/UiTestSupport.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ShellTool.h"
#include "tests/support/TempDir.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <fstream>

namespace {

using drovik::test::HttpTestServer;
using drovik::test::TempDir;
namespace fs = std::filesystem;

// The Packages tab, noting when each FillFilters (which follows every
// parse) ends.
class TimedPackagesTab final : public TMainPage {
public:
    TimedPackagesTab(TfrmMain& main, std::vector<qint64>& marks, const QElapsedTimer& clock)
        : TMainPage(main),
          inner_(new TPackagesTab(main, this)),
          marks_(marks),
          clock_(clock)
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(inner_);
    }
    void OpenPackageQuery() override { inner_->OpenPackageQuery(); }
    void FillFilters() override
    {
        inner_->FillFilters();
        marks_.push_back(clock_.nsecsElapsed());
    }

private:
    TPackagesTab* inner_;
    std::vector<qint64>& marks_;
    const QElapsedTimer& clock_;
};

class BenchPages final : public TPageFactory {
public:
    BenchPages(std::vector<qint64>& marks, const QElapsedTimer& clock) : marks_(marks), clock_(clock) {}
    TMainPage* MakeSourcesPage(TfrmMain& main) override { return new TSourcesPage(main); }
    TMainPage* MakePackagesPage(TfrmMain& main) override { return new TimedPackagesTab(main, marks_, clock_); }
    TMainPage* MakeDownloadsPage(TfrmMain& main) override { return new TDownloadsPage(main); }

private:
    std::vector<qint64>& marks_;
    const QElapsedTimer& clock_;
};

// Records the gaps between turns of the event loop with a 1 ms timer.
class GapMonitor {
public:
    explicit GapMonitor(const QElapsedTimer& clock) : clock_(clock)
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            gaps_.emplace_back(last_, now);
            last_ = now;
        });
    }
    void Start()
    {
        gaps_.clear();
        last_ = clock_.nsecsElapsed();
        timer_.start();
    }
    void Stop() { timer_.stop(); }
    // Longest gap in ms; with exclude, gaps that hold one of those instants are left out.
    double Longest(const std::vector<qint64>* exclude = nullptr) const
    {
        qint64 longest = 0;
        for (const auto& [from, to] : gaps_) {
            bool skip = false;
            if (exclude)
                for (qint64 mark : *exclude)
                    skip = skip || (mark >= from && mark <= to);
            if (!skip)
                longest = std::max(longest, to - from);
        }
        return static_cast<double>(longest) / 1e6;
    }

private:
    const QElapsedTimer& clock_;
    QTimer timer_;
    qint64 last_ = 0;
    std::vector<std::pair<qint64, qint64>> gaps_;
};

std::string Index(int source, int packages)
{
    std::string text;
    for (int i = 0; i < packages; ++i) {
        const std::string name = "com.bench.s" + std::to_string(source) + ".p" + std::to_string(i);
        text += "Package: " + name + "\nVersion: 1." + std::to_string(i % 50) + "\nSection: Section "
                + std::to_string(i % 40) + "\nDepends: mobilesubstrate, firmware (>= 3.0)\nFilename: debs/" + name
                + ".deb\nSize: 1048576\nName: Bench package " + std::to_string(i)
                + "\nDescription: A package of the benchmark repository number " + std::to_string(source)
                + "\nAuthor: Bench <bench@example.org>\nMaintainer: Bench <bench@example.org>\n\n";
    }
    return text;
}

} // namespace

int main()
{
    constexpr int Sources = 20;
    constexpr int PackagesPerSource = 2000;
    constexpr int Downloads = 200;
    constexpr std::size_t PackageSize = 1 << 20;

    TempDir www;
    TempDir program;
    for (int s = 0; s < Sources; ++s) {
        const fs::path folder = www.Path() / ("repo" + std::to_string(s));
        fs::create_directories(folder);
        drovik::test::WriteFile(folder / "Packages", Index(s, PackagesPerSource));
        drovik::test::RunTool("gzip -f " + drovik::test::Quoted(folder / "Packages"));
    }
    // One 1 MB file under 200 names (hard links).
    fs::create_directories(www.Path() / "debs");
    drovik::test::WriteFile(www.Path() / "debs" / "p0.deb", std::string(PackageSize, 'd'));
    for (int i = 1; i < Downloads; ++i)
        fs::create_hard_link(www.Path() / "debs" / "p0.deb", www.Path() / "debs" / ("p" + std::to_string(i) + ".deb"));
    HttpTestServer server(www.Path());

    drovik::test::App();
    QElapsedTimer clock;
    clock.start();
    std::vector<qint64> fillMarks;
    BenchPages pages(fillMarks, clock);
    drovik::test::ScriptedQuestions questions;
    drovik::test::MemorySecretStore secrets;
    auto window = std::make_unique<TfrmMain>(drovik::ProgramFolder(program.Path()), program / "Drovik2.ini", secrets,
                                             questions, pages);
    auto& sources = static_cast<TSourcesPage&>(window->SourcesPage());
    auto& downloads = static_cast<TDownloadsPage&>(window->DownloadsPage());
    for (int s = 0; s < Sources; ++s)
        (void)drovik::SourceList(window->Catalogue(), window->Folder())
            .Replace("http://", server.Url("/repo" + std::to_string(s) + "/Packages"));
    sources.LoadRepos();

    GapMonitor monitor(clock);
    // Refresh all (the first refresh of each source probes ".bz2" first).
    monitor.Start();
    const double refreshSeconds = bench::Seconds([&] { sources.pmS_RefreshAllClick(); });
    monitor.Stop();
    int ok = 0;
    for (int i = 0; i < sources.List().topLevelItemCount(); ++i)
        ok += sources.IconOf(*sources.List().topLevelItem(i)) == 0;
    std::printf("Refresh all: %d sources x %d packages, %d ok: %.2f s\n", Sources, PackagesPerSource, ok,
                refreshSeconds);
    std::printf("  longest event-loop block: %.1f ms overall, %.1f ms apart from parse and filters\n",
                monitor.Longest(), monitor.Longest(&fillMarks));

    // Download selected: 200 packages of 1 MB.
    for (int i = 0; i < Downloads; ++i)
        window->Catalogue().Exec(
            "INSERT INTO Downloads (Package, Version, Filename, Size, Name) VALUES (?, '1', ?, ?, ?);",
            {"p" + std::to_string(i), server.Url("/debs/p" + std::to_string(i) + ".deb"),
             static_cast<std::int64_t>(PackageSize), "Package " + std::to_string(i)});
    downloads.LoadDownloads();
    downloads.List().selectAll();
    monitor.Start();
    const double downloadSeconds = bench::Seconds([&] { downloads.pmDownDownloadClick(); });
    monitor.Stop();
    int present = 0;
    for (int i = 0; i < downloads.List().topLevelItemCount(); ++i)
        present += TDownloadsPage::IconOf(*downloads.List().topLevelItem(i)) == 2;
    std::printf("Download selected: %d packages of 1 MB, %d present: %.2f s (%.1f MB/s)\n", Downloads, present,
                downloadSeconds, Downloads / downloadSeconds);
    std::printf("  longest event-loop block: %.1f ms\n", monitor.Longest());
    window->close();
    return 0;
}
