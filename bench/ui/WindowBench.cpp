// Times what the user waits for in the window's frame, on Qt's offscreen
// platform with a catalogue of 30,000 packages in a temporary program folder:
// the first start (index parsed, base.db written), a start from base.db to a
// usable window, the close (base.db and the settings written), one pass of
// the resize rules, and reading and writing the settings file.
#include "base/AppSettings.h"
#include "base/IniFile.h"
#include "base/SessionSecretStore.h"
#include "gui/shell/TApplication.h"
#include "gui/shell/TfrmMain.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Answers yes to every question and prints errors instead of showing them, so no step of the
// benchmark waits for a user.
class QuietQuestions final : public drovik::Questions {
public:
    bool AskYesNo(const std::string&) override { return true; }
    void ShowError(const std::string& text) override { std::fprintf(stderr, "error: %s\n", text.c_str()); }
};

// Each stanza ends with a blank line. Sections cycle through 40 values, so package 45 lands in
// "Section 5", and sizes run from 1000 upward.
void WriteIndex(const std::filesystem::path& lists, int packages)
{
    std::filesystem::create_directories(lists);
    std::ofstream out(lists / "bench.example.org_._Packages");
    for (int i = 0; i < packages; ++i)
        out << "Package: org.example.pkg" << i << "\nName: Package " << i << "\nVersion: 1." << i
            << "\nSection: Section " << i % 40 << "\nArchitecture: iphoneos-arm\nFilename: debs/pkg" << i
            << ".deb\nSize: " << 1000 + i << "\nDescription: A package for the benchmark, number " << i
            << "\nMaintainer: Someone <someone@example.org>\n\n";
}

} // namespace

int main(int argc, char** argv)
{
    // Overwrite flag 0 keeps a platform that the environment already names; offscreen is only the
    // default.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    TApplication app(argc, argv);
    constexpr int Packages = 30000;

    char pattern[] = "/tmp/drovik-window-bench-XXXXXX";
    // mkdtemp replaces the six X characters in place with a unique suffix and creates that folder,
    // so each run gets its own program folder.
    const std::filesystem::path root = mkdtemp(pattern);
    WriteIndex(root / "lists", Packages);
    const drovik::ProgramFolder folder(root);
    const auto ini = root / "Drovik2.ini";
    drovik::SessionSecretStore secrets;
    QuietQuestions questions;
    TPageFactory pages;

    auto start = Clock::now();
    {
        // No base.db exists yet, so this window parses the written index; its close below writes
        // the base.db that the later starts read.
        TfrmMain first(folder, ini, secrets, questions, pages);
        std::printf("first start, %d packages parsed, window usable: %8.1f ms\n", Packages, Ms(start));
        start = Clock::now();
        first.close();
        std::printf("close (base.db and settings written):          %8.1f ms\n", Ms(start));
    }
    // Three starts, each timed separately, so one slow start shows beside the others.
    for (int run = 0; run < 3; ++run) {
        start = Clock::now();
        TfrmMain window(folder, ini, secrets, questions, pages);
        const double startMs = Ms(start);
        start = Clock::now();
        window.close();
        std::printf("start from base.db to usable window: %8.1f ms; close: %8.1f ms\n", startMs, Ms(start));
    }
    {
        TfrmMain window(folder, ini, secrets, questions, pages);
        constexpr int Steps = 2000;
        start = Clock::now();
        // Sizes cycle through 700 to 1199 wide and 400 to 699 high; for example, step 503 asks for
        // 703 by 603. The total is divided by Steps to give a figure per step.
        for (int i = 0; i < Steps; ++i)
            window.resize(700 + i % 500, 400 + i % 300);
        std::printf("resize step (resize rules and relayout):       %8.3f ms\n", Ms(start) / Steps);
        start = Clock::now();
        // The window keeps its last size (1199 by 599), so comparing this figure with the one
        // above shows the part taken by relayout.
        for (int i = 0; i < Steps; ++i)
            window.FormResize();
        std::printf("resize rules alone:                            %8.4f ms\n", Ms(start) / Steps);
        window.close();
    }
    {
        constexpr int Rounds = 1000;
        start = Clock::now();
        // Each round opens and parses the file afresh, then writes it out whole, so both
        // directions are in the figure.
        for (int i = 0; i < Rounds; ++i) {
            drovik::IniFile file(ini);
            drovik::AppSettings settings;
            settings.Load(file);
            settings.Save(file);
            file.Save();
        }
        std::printf("settings file read and written:                %8.3f ms\n", Ms(start) / Rounds);
    }
    // Removes the index, base.db and the settings file together with the folder.
    std::filesystem::remove_all(root);
    return 0;
}
