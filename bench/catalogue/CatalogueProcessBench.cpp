// `drovik2-cli parse` as the user runs it, a whole process (start, load of
// base.db, parse, save), against `apt-cache gencaches` rebuilding APT's cache
// from the same lists, paired run by run:
//
//   one source:    Debian's bookworm main index (about 63,000 packages),
//                  `drovik2-cli parse NAME`;
//   three sources: that index and two copies whose packages are renamed
//                  (about 190,000 packages), `drovik2-cli parse-all`.
//
// Each run starts from an empty catalogue and times three passes: the first
// (every package new), the second (every row's mark rewritten) and a steady
// repeat (nothing changes), each right after a fresh `apt-cache gencaches`.
// APT runs with a private configuration (its lists, an empty status file and
// its cache in a temporary folder), so it needs no root and leaves the
// system's cache alone. Printed: medians over the runs of the wall and the
// processor time (user + system of the child) and of the per-run ratios.
//
// Usage: catalogue_process_bench [RUNS]   (default 5). Needs the index that
// `apt-get update` leaves in /var/lib/apt/lists, lz4 and apt-cache; finds
// drovik2-cli beside itself.
#include "bench/support/DebianIndex.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Timing {
    double wall = 0;
    double cpu = 0;
};

// Runs the program with its output thrown away; the child's own resource
// use comes from wait4, so other work on the machine does not count.
Timing RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
{
    // Nothing buffered may be written twice by the child.
    std::fflush(nullptr);
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        for (const std::string& assignment : env)
            putenv(const_cast<char*>(assignment.c_str()));
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || dup2(null, STDOUT_FILENO) < 0 || dup2(null, STDERR_FILENO) < 0)
            _exit(127);
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "failed: %s\n", argv.front().c_str());
        std::exit(1);
    }
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {std::chrono::duration<double>(Clock::now() - start).count(),
            seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// A copy of the index whose every package name carries the suffix, so the
// copy's packages are new to both programs.
void WriteRenamedCopy(const fs::path& from, const fs::path& to, const std::string& suffix)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        out << line;
        if (line.starts_with("Package: "))
            out << suffix;
        out << '\n';
    }
}

std::size_t CountPackages(const fs::path& list)
{
    std::ifstream in(list, std::ios::binary);
    std::string line;
    std::size_t count = 0;
    while (std::getline(in, line))
        count += line.starts_with("Package: ");
    return count;
}

struct Scale {
    std::string title;
    std::vector<std::string> hosts; // one list and one APT source per host
    bool parseAll = false;
};

void RunScale(const Scale& scale, const fs::path& root, const fs::path& debianList, const std::string& cli, int runs)
{
    const fs::path apt = root / "apt";
    fs::remove_all(apt);
    for (const char* sub : {"lists/partial", "cache", "etc/sources.list.d", "etc/preferences.d", "etc/apt.conf.d"})
        fs::create_directories(apt / sub);
    std::ofstream(apt / "status").close();
    {
        std::ofstream conf(apt / "apt.conf");
        conf << "Dir::State::Lists \"" << (apt / "lists").string() << "\";\n"
             << "Dir::State::status \"" << (apt / "status").string() << "\";\n"
             << "Dir::Cache \"" << (apt / "cache").string() << "\";\n"
             << "Dir::Etc::SourceList \"" << (apt / "etc/sources.list").string() << "\";\n"
             << "Dir::Etc::SourceParts \"" << (apt / "etc/sources.list.d").string() << "\";\n"
             << "Dir::Etc::Parts \"" << (apt / "etc/apt.conf.d").string() << "\";\n"
             << "Dir::Etc::Preferences \"" << (apt / "etc/preferences").string() << "\";\n"
             << "Dir::Etc::PreferencesParts \"" << (apt / "etc/preferences.d").string() << "\";\n"
             << "APT::Architecture \"amd64\";\nAPT::Architectures { \"amd64\"; };\n";
    }
    std::vector<std::string> listNames;
    std::size_t packages = 0;
    {
        std::ofstream sources(apt / "etc/sources.list");
        for (std::size_t i = 0; i < scale.hosts.size(); ++i) {
            const std::string& host = scale.hosts[i];
            sources << "deb [trusted=yes] http://" << host << "/debian bookworm main\n";
            const std::string name = host + "_debian_dists_bookworm_main_binary-amd64_Packages";
            if (i == 0)
                fs::copy_file(debianList, apt / "lists" / name);
            else
                WriteRenamedCopy(debianList, apt / "lists" / name, "-copy" + std::to_string(i));
            packages += CountPackages(apt / "lists" / name);
            listNames.push_back(name);
        }
    }
    const std::vector<std::string> aptEnv = {"APT_CONFIG=" + (apt / "apt.conf").string()};
    // The single-instance lock in a folder of its own, so a Drovik II or a
    // test running elsewhere on the machine does not stop the bench.
    const std::vector<std::string> cliEnv = {"XDG_RUNTIME_DIR=" + root.string()};
    auto gencaches = [&] {
        for (const auto& entry : fs::directory_iterator(apt / "cache"))
            if (entry.path().extension() == ".bin")
                fs::remove(entry.path());
        return RunProcess({"apt-cache", "gencaches"}, aptEnv);
    };

    const char* passNames[] = {"first parse (empty catalogue)", "second parse (marks rewritten)", "steady repeat"};
    std::vector<double> aptWall, aptCpu, wall[3], cpu[3], wallRatio[3], cpuRatio[3];
    for (int run = 0; run < runs; ++run) {
        const fs::path folder = root / "drovik";
        fs::remove_all(folder);
        fs::create_directories(folder);
        // An empty base.db first, so the catalogue's load does not parse the
        // lists itself.
        RunProcess({cli, "--dir", folder.string(), "sources"}, cliEnv);
        for (const std::string& name : listNames)
            fs::copy_file(apt / "lists" / name, folder / "lists" / name);
        std::vector<std::string> parse = {cli, "--dir", folder.string()};
        if (scale.parseAll)
            parse.push_back("parse-all");
        else
            parse.insert(parse.end(), {"parse", listNames.front()});
        for (int pass = 0; pass < 3; ++pass) {
            const Timing reference = gencaches();
            const Timing ours = RunProcess(parse, cliEnv);
            aptWall.push_back(reference.wall);
            aptCpu.push_back(reference.cpu);
            wall[pass].push_back(ours.wall);
            cpu[pass].push_back(ours.cpu);
            wallRatio[pass].push_back(ours.wall / reference.wall);
            cpuRatio[pass].push_back(ours.cpu / reference.cpu);
        }
    }
    std::printf("\n%s: %zu packages in %zu list(s), %d runs, medians\n", scale.title.c_str(), packages,
                listNames.size(), runs);
    std::printf("  %-32s %6.3f s wall %6.3f s cpu\n", "apt-cache gencaches", Median(aptWall), Median(aptCpu));
    for (int pass = 0; pass < 3; ++pass)
        std::printf("  %-32s %6.3f s wall %6.3f s cpu   = %.2f x gencaches (wall), %.2f x (cpu)\n", passNames[pass],
                    Median(wall[pass]), Median(cpu[pass]), Median(wallRatio[pass]), Median(cpuRatio[pass]));
    fs::remove_all(root / "drovik");
    fs::remove_all(apt);
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string index = bench::FindDebianIndex();
    if (index.empty()) {
        std::fprintf(stderr, "No bookworm main index in /var/lib/apt/lists: run apt-get update first.\n");
        return 1;
    }
    const std::string cli = (fs::read_symlink("/proc/self/exe").parent_path() / "drovik2-cli").string();
    if (!fs::exists(cli)) {
        std::fprintf(stderr, "%s is missing: build drovik2-cli first.\n", cli.c_str());
        return 1;
    }
    const fs::path scratch = bench::ProgramFolderWithIndex("/tmp/drovik-process-bench-XXXXXX", index);
    if (scratch.empty())
        return 1;
    const fs::path debianList = drovik::ProgramFolder(scratch).ListFile(bench::DebianListName);
    std::printf("load average at start: %s\n", LoadAverage().c_str());
    RunScale({"one source", {"deb.debian.org"}, false}, scratch, debianList, cli, runs);
    RunScale({"three sources", {"deb.debian.org", "copy1.example.org", "copy2.example.org"}, true}, scratch, debianList,
             cli, runs);
    std::printf("\nload average at end: %s\n", LoadAverage().c_str());
    std::error_code ec;
    fs::remove_all(scratch, ec);
    return 0;
}
