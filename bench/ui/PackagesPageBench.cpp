// The Packages page with Debian's bookworm main index (about 63,000
// packages) and renamed copies of it as further sources, about 150,000
// packages in all (the first argument sets another total; 0 keeps Debian's
// index alone), on Qt's offscreen platform:
//  - FillFilters and every kind of ApplyFilter (each the median and the
//    slowest of several runs), and the first paint of the list after one;
//  - the longest single step of the event loop while the list is scrolled
//    from the first package to the last (scroll bar, Page Down, End), while
//    the current package is moved with the keyboard and the wheel, and while
//    search texts are typed and applied with Enter. A step is one scripted
//    input event together with everything it leaves queued (layout,
//    painting), so the figure bounds what the user waits for.
//
// Needs `apt-get update` to have fetched the index, and lz4.
#include "bench/support/DebianIndex.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/PackagesParser.h"
#include "catalogue/Statement.h"
#include "gui/packages/TPackageListModel.h"
#include "gui/packages/TPackagesPage.h"
#include "gui/shell/TWheelToKeyFilter.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The processor time of this thread: on a machine shared with other work the
// wall time of a step also holds the time others ran meanwhile.
double ThreadCpuMillis()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Figures {
    double median = 0;
    double max = 0;
    double cpuMedian = 0;
    double cpuMax = 0;
};

Figures Repeat(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        const double cpuStart = ThreadCpuMillis();
        const auto start = Clock::now();
        work();
        times.push_back(Millis(start));
        cpu.push_back(ThreadCpuMillis() - cpuStart);
        // Layout and painting belong to the next event-loop step, not here.
        QCoreApplication::processEvents();
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    return {times[times.size() / 2], times.back(), cpu[cpu.size() / 2], cpu.back()};
}

// One scripted input and all the work it leaves queued, timed together.
class StepClock {
public:
    void Step(const std::function<void()>& input)
    {
        const double cpu = ThreadCpuMillis();
        const auto start = Clock::now();
        input();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const double wall = Millis(start);
        if (wall > longest_)
            longestAt_ = steps_;
        longest_ = std::max(longest_, wall);
        longestCpu_ = std::max(longestCpu_, ThreadCpuMillis() - cpu);
        walls_.push_back(wall);
        ++steps_;
    }
    void Print(const char* what) const
    {
        std::vector<double> sorted = walls_;
        std::sort(sorted.begin(), sorted.end());
        const double p99 = sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100];
        std::printf("  %-40s %5d steps, longest %6.1f ms at step %d (processor %5.1f ms), 99%% under %5.1f ms\n", what,
                    steps_, longest_, longestAt_, longestCpu_, p99);
    }

private:
    double longest_ = 0;
    double longestCpu_ = 0;
    int longestAt_ = 0;
    std::vector<double> walls_;
    int steps_ = 0;
};

void Key(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
}

// Further sources made from Debian's index: copy n renames every package to
// "mN-" and its name, so the catalogue holds them all as different packages.
// Copies are added until the catalogue would hold about target packages (the
// last one cut short). Returns the number of copies.
int AddRenamedCopies(const drovik::ProgramFolder& folder, long target)
{
    std::ifstream in(folder.ListFile(bench::DebianListName), std::ios::binary);
    std::vector<std::string> stanzas;
    std::string line;
    std::string stanza;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (!stanza.empty())
                stanzas.push_back(std::move(stanza));
            stanza.clear();
            continue;
        }
        stanza += line;
        stanza += '\n';
    }
    if (!stanza.empty())
        stanzas.push_back(std::move(stanza));
    long remaining = target - static_cast<long>(stanzas.size());
    int copies = 0;
    while (remaining > 0 && !stanzas.empty()) {
        ++copies;
        const std::string prefix = "m" + std::to_string(copies) + "-";
        std::ofstream out(folder.ListFile("mirror" + std::to_string(copies) + ".example_debian_Packages"),
                          std::ios::binary);
        for (const std::string& text : stanzas) {
            if (remaining-- <= 0)
                break;
            // "Package: x" becomes "Package: mN-x" (it is the stanza's first line).
            std::string renamed = text;
            if (renamed.rfind("Package: ", 0) == 0)
                renamed.insert(9, prefix);
            out << renamed << '\n';
        }
    }
    return copies;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string index = bench::FindDebianIndex();
    if (index.empty()) {
        std::fprintf(stderr, "No bookworm main index in /var/lib/apt/lists: run apt-get update first.\n");
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    const std::filesystem::path root = bench::ProgramFolderWithIndex("/tmp/drovik-page-bench-XXXXXX", index);
    if (root.empty())
        return 1;
    drovik::ProgramFolder folder(root);
    const std::string name = bench::DebianListName;
    const long target = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 150000;
    const int copies = AddRenamedCopies(folder, target);

    int status = 0;
    try {
        drovik::NullStatusReporter reporter;
        drovik::CatalogueDb db(folder, reporter);
        const auto loadStart = Clock::now();
        (void)drovik::LoadCatalogue(db); // no base.db: parses the index
        const double loadMs = Millis(loadStart);
        // A refresh marks some packages, not all: keep the mark on one in ten.
        db.Exec("UPDATE Packages SET Upd = '' WHERE rowid % 10 <> 0");

        std::int64_t packages = 0;
        {
            drovik::Statement count = db.Prepare("SELECT COUNT(*) FROM Packages");
            if (count.Step())
                packages = count.Int(0);
        }
        // An installed list of 1,000 identifiers spread over the catalogue.
        int installedLines = 0;
        {
            std::ofstream out(folder.PackagesTxt(), std::ios::binary);
            drovik::Statement ids = db.Prepare("SELECT Package FROM Packages WHERE rowid % 60 = 0 LIMIT 1000");
            while (ids.Step()) {
                out << ids.TextView(0) << "\r\n";
                ++installedLines;
            }
        }

        TPackagesPage page([&]() -> drovik::CatalogueDb& { return db; }, reporter);
        page.resize(968, 480);
        page.show();
        page.activateWindow();
        QCoreApplication::processEvents();

        auto* repos = page.findChild<QComboBox*>("lstRepos");
        auto* sections = page.findChild<QComboBox*>("lstSections");
        auto* show = page.findChild<QComboBox*>("lstUpdFilter");
        auto* search = page.findChild<QLineEdit*>("txtSearch");
        QListView& grid = page.Grid();

        std::printf("Catalogue: %lld packages from %d sources (parsed in %.0f ms); packages.txt: %d lines\n\n",
                    static_cast<long long>(packages), copies + 1, loadMs, installedLines);
        std::printf("%-52s %9s %9s %9s %9s %7s\n", "Operation", "median ms", "max ms", "cpu med", "cpu max", "rows");
        const auto report = [&](const char* what, int runs, const std::function<void()>& work) {
            const Figures f = Repeat(runs, work);
            std::printf("%-52s %9.1f %9.1f %9.1f %9.1f %7d\n", what, f.median, f.max, f.cpuMedian, f.cpuMax,
                        page.Model().rowCount());
        };
        const auto choose = [&](int section, int repo, int upd, const char* text) {
            const QSignalBlocker a(repos), b(sections), c(show);
            sections->setCurrentIndex(section);
            repos->setCurrentIndex(repo);
            show->setCurrentIndex(upd);
            search->setText(QString::fromUtf8(text));
        };

        {
            // The first query after loading: the places of the reading order
            // are worked out on a worker meanwhile, so the list shows at once
            // in a provisional order and takes its final one when they come.
            const double cpuStart = ThreadCpuMillis();
            const auto start = Clock::now();
            page.OpenPackageQuery();
            grid.viewport()->repaint();
            const double wall = Millis(start);
            const double cpu = ThreadCpuMillis() - cpuStart;
            StepClock waiting;
            while (page.OrderPending()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                waiting.Step([] {});
            }
            std::printf("%-52s %9.1f %9s %9.1f %9s %7d\n", "First query and paint after loading", wall, "", cpu, "",
                        page.Model().rowCount());
            std::printf("  reading order arrived from its worker after %.0f ms; ", Millis(start));
            waiting.Print("event-loop steps meanwhile");
        }
        report("OpenPackageQuery (every package)", 7, [&] { page.OpenPackageQuery(); });
        report("FillFilters", 7, [&] { page.FillFilters(); });
        const int utilsIndex = std::max(1, sections->findText("utils"));
        struct Variant {
            const char* what;
            int section, repo, upd;
            const char* text;
        };
        const Variant variants[] = {
            {"ApplyFilter: All", 0, 0, 0, ""},
            {"ApplyFilter: Section utils", utilsIndex, 0, 0, ""},
            {"ApplyFilter: Source", 0, 1, 0, ""},
            {"ApplyFilter: Section and Source", utilsIndex, 1, 0, ""},
            {"ApplyFilter: Updated and New", 0, 0, 1, ""},
            {"ApplyFilter: Installed (packages.txt)", 0, 0, 2, ""},
            {"ApplyFilter: search \"library\" (descriptions)", 0, 0, 0, "library"},
            {"ApplyFilter: search \"python3\" (names, descriptions)", 0, 0, 0, "python3"},
            {"ApplyFilter: search \"e\" (nearly everything)", 0, 0, 0, "e"},
            {"ApplyFilter: search \"zzzzqq\" (nothing)", 0, 0, 0, "zzzzqq"},
            {"ApplyFilter: section + source + updated + search", utilsIndex, 1, 1, "tool"},
        };
        for (const Variant& v : variants) {
            choose(v.section, v.repo, v.upd, v.text);
            report(v.what, 7, [&] { page.ApplyFilter(); });
        }
        // The list's first paint after a filter: the cards of one screen.
        choose(0, 0, 0, "");
        report("First paint of the list after ApplyFilter", 7, [&] {
            page.ApplyFilter();
            grid.viewport()->repaint();
        });
        {
            const Figures paint = Repeat(7, [&] { grid.viewport()->repaint(); });
            std::printf("%-52s %9.1f %9.1f %9.1f %9.1f\n", "  of which the paint alone", paint.median, paint.max,
                        paint.cpuMedian, paint.cpuMax);
        }

        // Back to every package for the scrolling.
        choose(0, 0, 0, "");
        page.ApplyFilter();
        QCoreApplication::processEvents();
        grid.setFocus();
        // As in the window: one package per wheel notch.
        new TWheelToKeyFilter(grid);
        QScrollBar* bar = grid.verticalScrollBar();
        std::printf("\nEvent-loop steps over %d packages (longest single step):\n", page.Model().rowCount());

        // The machine's own hiccups, for scale: a fixed piece of arithmetic
        // (about a millisecond) timed the same way, 2,000 times. On a shared
        // virtual machine its longest run shows how much of a long step is
        // not the page's doing.
        StepClock baseline;
        volatile unsigned long sink = 0;
        for (int i = 0; i < 2000; ++i)
            baseline.Step([&] {
                for (unsigned long n = 0; n < 2'000'000; ++n)
                    sink = sink + n;
            });
        baseline.Print("baseline: fixed ~1 ms computation");

        StepClock drag;
        const int dragSteps = 500;
        for (int i = 0; i <= dragSteps; ++i)
            drag.Step([&] { bar->setValue(static_cast<int>(static_cast<long long>(bar->maximum()) * i / dragSteps)); });
        drag.Print("scroll bar dragged first to last");

        StepClock pages;
        Key(&grid, Qt::Key_Home);
        for (int i = 0; i < 400; ++i)
            pages.Step([&] { Key(&grid, Qt::Key_PageDown); });
        pages.Step([&] { Key(&grid, Qt::Key_End); });
        pages.Step([&] { Key(&grid, Qt::Key_Home); });
        pages.Print("Page Down x400, End, Home");

        StepClock wheel;
        for (int i = 0; i < 1000; ++i)
            wheel.Step([&] {
                const QPointF at(50, 50);
                QWheelEvent turn(at, grid.viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                 Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(grid.viewport(), &turn);
            });
        wheel.Print("wheel notches x1000 (one package each)");
        const int afterWheel = grid.currentIndex().row();

        StepClock keys;
        for (int i = 0; i < 2000; ++i)
            keys.Step([&] { Key(&grid, Qt::Key_Down); });
        for (int i = 0; i < 500; ++i)
            keys.Step([&] { Key(&grid, Qt::Key_Up); });
        keys.Print("current package: Down x2000, Up x500");

        std::printf("  (current package after the wheel: row %d; after the keys: row %d)\n", afterWheel,
                    grid.currentIndex().row());

        // Typing: each key into the search box, Enter applying the search.
        StepClock typing;
        search->setFocus();
        for (const char* word : {"python3", "e", "lib", "zzzzqq", "tool", "a"}) {
            typing.Step([&] { search->clear(); });
            for (const char* c = word; *c; ++c)
                typing.Step([&] { QTest::keyClick(search, *c); });
            typing.Step([&] { QTest::keyClick(search, Qt::Key_Return); });
        }
        typing.Print("typing six searches, each applied by Enter");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    std::filesystem::remove_all(root);
    return status;
}
