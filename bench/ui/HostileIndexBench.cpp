// A hostile index against a clean one of the same size, on Qt's offscreen
// platform: how long the Packages page takes to fill, to paint the list at
// several places (each the median and the slowest of several paints) and to
// show the detail panel of a package, when every value is full of escape
// sequences, C1 controls, direction overrides and markup, and some rows of
// the catalogue hold values of megabytes (a catalogue the parser did not
// write; the parser itself keeps 255 characters). Then how fast drovik2-cli's
// output escaping runs over hostile text.
//
// bench/ui/hostile_index_bench [STANZAS]   (default 20000)
#include "app/cli/TerminalText.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/PackagesParser.h"
#include "gui/packages/TPackageListModel.h"
#include "gui/packages/TPackagesPage.h"

#include <QApplication>
#include <QListView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Figures {
    double median = 0;
    double max = 0;
};

Figures Repeat(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(Millis(start));
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.back()};
}

class Null final : public drovik::StatusReporter {
public:
    void SetStatus(const std::string&) override {}
    void SetProgress(int) override {}
};

void Run(const char* what, bool hostile, int stanzas)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("drovik-hostile-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "lists");
    const std::string bad = "\x1b]0;owned\x07\x1b[2J\xc2\x9b"
                            "31m\xe2\x80\xaegnp.exe\x7f<b>bold</b>";
    const auto value = [&](const std::string& plain) {
        if (!hostile)
            return plain + std::string(bad.size(), 'v');
        std::string v;
        while (v.size() < 240)
            v += bad + plain;
        return v;
    };
    {
        std::ofstream index(dir / "lists" / "h_Packages", std::ios::binary);
        for (int i = 0; i < stanzas; ++i) {
            const std::string n = std::to_string(i);
            index << "Package: com.h.p" << n << "\nVersion: 1." << n << "\nSection: " << value("s" + n.substr(0, 1))
                  << "\nName: " << value("Name " + n) << "\nDescription: " << value("About " + n)
                  << "\nDepends: " << value("dep") << "\nAuthor: " << value("a") << " <a@b.c>\n\n";
        }
    }
    Null status;
    drovik::CatalogueDb db(drovik::ProgramFolder(dir), status);
    (void)drovik::LoadCatalogue(db);
    (void)drovik::PackagesParser(db).ParsePackagesFile("h_Packages");
    // Rows of megabytes, spread over the list.
    const std::string huge = hostile ? value("x") + std::string(2'000'000, 'H') : std::string(2'000'000, 'H');
    for (int i = 0; i < 20; ++i)
        db.Exec("INSERT INTO Packages (Package, Version, Name, Description, Depends, Section, Repo, Upd) "
                "VALUES (?, '1', ?, ?, ?, '', 'http://h/Packages', 'New')",
                {"com.h.p" + std::to_string(i * (stanzas / 20)) + "-huge", huge, huge, huge});

    TPackagesPage page([&db]() -> drovik::CatalogueDb& { return db; }, status);
    page.resize(1000, 700);
    page.show();
    QCoreApplication::processEvents();
    const Figures fill = Repeat(5, [&] {
        page.FillFilters();
        QCoreApplication::processEvents();
    });
    QListView& grid = page.Grid();
    const TPackageListModel& model = page.Model();
    const int rows = model.rowCount();
    std::vector<int> places;
    for (int i = 0; i < 40; ++i)
        places.push_back(static_cast<int>(static_cast<long long>(rows - 1) * i / 39));
    // One pass to load fonts and glyphs, then the pass that counts.
    for (int place : places) {
        grid.scrollTo(model.index(place), QAbstractItemView::PositionAtTop);
        grid.viewport()->repaint();
    }
    std::size_t next = 0;
    const Figures paint = Repeat(static_cast<int>(places.size()), [&] {
        grid.scrollTo(model.index(places[next++]), QAbstractItemView::PositionAtTop);
        grid.viewport()->repaint();
    });
    // The detail panel, moved from row to row over the enormous ones.
    int row = 0;
    const Figures detail = Repeat(60, [&] {
        grid.setCurrentIndex(model.index(row));
        QCoreApplication::processEvents();
        row = (row + std::max(1, rows / 60)) % rows;
    });
    std::printf("%-8s %6d rows: fill %6.1f ms (slowest %6.1f), paint %5.1f ms (slowest %5.1f), detail %5.1f ms "
                "(slowest %5.1f)\n",
                what, rows, fill.median, fill.max, paint.median, paint.max, detail.median, detail.max);
    std::filesystem::remove_all(dir);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int stanzas = argc > 1 ? std::max(20, std::atoi(argv[1])) : 20000;
    Run("clean", false, stanzas);
    Run("hostile", true, stanzas);

    // The command line's escaping: 64 MB of hostile text and of plain text.
    std::string text;
    while (text.size() < (64u << 20))
        text += "Tweak \x1b[2J\xc2\x9b\xe2\x80\xae caf\xc3\xa9 \x7f plain words of a description\t\n";
    const std::string plain(text.size(), 'p');
    const std::pair<const char*, const std::string*> inputs[] = {{"hostile", &text}, {"plain", &plain}};
    for (const auto& [name, input] : inputs) {
        const auto start = Clock::now();
        const std::string out = drovik::TerminalSafe(*input);
        const double ms = Millis(start);
        std::printf("escaping %-8s %5.1f MB/s (%zu bytes out)\n", name, static_cast<double>(input->size()) / 1e3 / ms,
                    out.size());
    }
    return 0;
}
