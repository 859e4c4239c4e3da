// The sources and download commands: add-source, delete-source, refresh,
// refresh-all, queue, add-deps, downloads, download. They run the cores the
// Sources and Downloads tabs run; a network or refresh failure is written to
// standard error and ends the run with status 1 once every item was tried.
#include "app/cli/CliCommands.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliUsageError.h"
#include "app/cli/TabText.h"
#include "base/AppSettings.h"
#include "base/Error.h"
#include "base/IniFile.h"
#include "base/secrets/LibsecretStore.h"
#include "catalogue/CatalogueDb.h"
#include "sources/DownloadQueue.h"
#include "sources/HttpClient.h"
#include "sources/HttpSettings.h"
#include "sources/SourceList.h"
#include "sources/SourceRefresher.h"

#include <algorithm>
#include <string>

namespace drovik {

namespace {

std::string OneArgument(const std::vector<std::string>& args, const char* what)
{
    // Exactly one argument; what names it in the error, e.g. "needs one URL".
    if (args.size() != 1)
        throw CliUsageError(std::string("needs one ") + what);
    return args.front();
}

// The client as the window configures it from the settings file: user agent,
// header lines and proxy. The proxy password is looked up (secret store first,
// as the window does) only when a proxy with a user name is in use, so a plain
// run never waits for the desktop's secret store.
void ApplySettings(const ProgramFolder& folder, HttpClient& client)
{
    AppSettings settings;
    settings.Load(IniFile(folder.SettingsFile()));
    std::string password;
    // Only a proxy with a user name needs the password, so only then is the secret store opened.
    if (settings.useProxy && !settings.proxyUser.empty())
        password = settings.ProxyPassword(*LibsecretStore::OpenOrSessionOnly());
    ApplyHttpSettings(client, settings, password);
}

void AddSource(CliContext& context, const std::vector<std::string>& args)
{
    // Normalised before storing, and this normalised form is what is printed, so the output
    // matches the stored row.
    const std::string url = SourceList::NormaliseSourceUrl(OneArgument(args, "URL"));
    // A new item starts with the caption "http://", which no row holds.
    Require(SourceList(context.db, context.folder).Replace("http://", url));
    // Printed only after Require passed, so a failed add prints no URL.
    context.out << url << '\n';
}

void DeleteSource(CliContext& context, const std::vector<std::string>& args)
{
    // The URL is passed as given, without normalising.
    SourceList(context.db, context.folder).Delete(OneArgument(args, "URL"));
}

void Refresh(CliContext& context, const std::vector<std::string>& args)
{
    const std::string url = OneArgument(args, "URL");
    // Each refresh builds its own client, configured from the settings file.
    HttpClient http;
    ApplySettings(context.folder, http);
    NullEventPump pump;
    SourceRefresher refresher(context.db, http, pump, context.db.Reporter());
    const Outcome outcome = refresher.RefreshSource(url);
    // The result line goes to standard output first; a failure is then thrown as the status text,
    // which the runner prints on standard error.
    context.out << (outcome.Ok() ? "ok" : outcome.text) << '\n';
    if (!outcome.Ok())
        throw Error(SourceRefresher::FailureStatus(url, outcome));
}

void RefreshAll(CliContext& context, const std::vector<std::string>& args)
{
    if (!args.empty())
        throw CliUsageError("unexpected argument '" + args.front() + "'");
    HttpClient http;
    ApplySettings(context.folder, http);
    NullEventPump pump;
    SourceRefresher refresher(context.db, http, pump, context.db.Reporter());
    // Every source in the list is refreshed in turn; a failure is counted and the loop goes on.
    const std::vector<std::string> repos = SourceList(context.db, context.folder).LoadRepos();
    std::size_t failed = 0;
    for (const std::string& url : repos) {
        std::string line = url + '\t';
        if (const Outcome outcome = refresher.RefreshSource(url); outcome.Ok()) {
            line += "ok";
        } else {
            ++failed;
            line += outcome.text;
            // A failure shows both on standard error and in its result line.
            context.err << url << ": " << outcome.text << '\n';
        }
        // Flushed per source, so results appear while later sources are still refreshing.
        context.out << line << '\n' << std::flush;
    }
    // E.g. "2 of 5 sources failed"; the status becomes Ready only when none failed.
    if (failed)
        throw Error(std::to_string(failed) + " of " + std::to_string(repos.size()) + " sources failed");
    context.db.Reporter().SetStatus("Ready");
}

bool PackageKnown(CatalogueDb& db, const std::string& package)
{
    // Any row with that package name makes the first Step true.
    Statement query = db.Prepare("SELECT 1 FROM Packages WHERE Package = ?;", {package});
    return query.Step();
}

// What a dependency command could not satisfy or found in conflict: one line
// each on standard error, and the command fails (what it queued stays).
void ReportProblems(CliContext& context, const std::vector<std::string>& problems)
{
    if (problems.empty())
        return;
    for (const std::string& problem : problems)
        context.err << problem << '\n';
    context.err.flush();
    // Every problem is printed before the throw; the count picks singular or plural wording.
    throw Error(problems.size() == 1 ? std::string("1 dependency problem")
                                     : std::to_string(problems.size()) + " dependency problems");
}

void Queue(CliContext& context, const std::vector<std::string>& args)
{
    std::vector<std::string> names;
    bool withDependencies = false;
    // --deps may stand before or after the name.
    for (const std::string& arg : args) {
        if (arg == "--deps")
            withDependencies = true;
        else
            names.push_back(arg);
    }
    // Only non-flag arguments count, so "--deps" alone is a usage error.
    if (names.size() != 1)
        throw CliUsageError("queue needs one package name");
    const std::string& package = names.front();
    // An unknown package fails before the queue is touched.
    if (!PackageKnown(context.db, package))
        throw Error("No package " + package + " in the catalogue");
    // Built without ApplySettings, unlike the client of refresh and download.
    HttpClient unused;
    NullEventPump pump;
    StopFlag stop;
    DownloadQueue queue(context.db, unused, pump, context.db.Reporter(), stop);
    if (!withDependencies) {
        // Queueing the package alone returns with no problems to report.
        queue.QueuePackageOnly(package);
        return;
    }
    ReportProblems(context, queue.QueueWithDependencies(package).problems);
}

// The queue entries named in args, in queue order; every entry when args is
// empty, the entries byDefault accepts. An unknown name is an error.
std::vector<DownloadEntry> Pick(const std::vector<DownloadEntry>& entries, const std::vector<std::string>& args,
                                bool (*byDefault)(const DownloadEntry&))
{
    // Every name is checked before any is picked, so one unknown name fails the whole command.
    for (const std::string& name : args)
        if (std::none_of(entries.begin(), entries.end(), [&](const DownloadEntry& e) { return e.package == name; }))
            throw Error("No queue entry for " + name);
    std::vector<DownloadEntry> picked;
    for (const DownloadEntry& entry : entries) {
        const bool named = std::find(args.begin(), args.end(), entry.package) != args.end();
        // Picks come in queue order, not argument order, and a name given twice is picked once.
        if (args.empty() ? byDefault(entry) : named)
            picked.push_back(entry);
    }
    return picked;
}

void AddDeps(CliContext& context, const std::vector<std::string>& args)
{
    HttpClient unused;
    NullEventPump pump;
    StopFlag stop;
    DownloadQueue queue(context.db, unused, pump, context.db.Reporter(), stop);
    std::vector<std::string> packages;
    // The default accepts every entry, so no names means all queued packages.
    for (const DownloadEntry& entry : Pick(queue.LoadDownloads(), args, [](const DownloadEntry&) { return true; }))
        packages.push_back(entry.package);
    ReportProblems(context, queue.AddDependencies(packages).problems);
}

void Downloads(CliContext& context, const std::vector<std::string>& args)
{
    // --failures is the only argument accepted; it may be repeated.
    bool failures = false;
    for (const std::string& arg : args) {
        if (arg == "--failures")
            failures = true;
        else
            throw CliUsageError("unexpected argument '" + arg + "'");
    }
    HttpClient unused;
    NullEventPump pump;
    StopFlag stop;
    DownloadQueue queue(context.db, unused, pump, context.db.Reporter(), stop);
    std::string line;
    for (const DownloadEntry& entry : queue.LoadDownloads()) {
        line.clear();
        // Five fixed columns; the error column is appended only with --failures, so rows hold five
        // or six fields.
        const std::string* values[] = {&entry.name, &entry.version, &entry.package, &entry.fileOrUrl, &entry.size};
        for (std::size_t i = 0; i < std::size(values); ++i) {
            if (i)
                line += '\t';
            AppendTabText(line, *values[i]);
        }
        if (failures) {
            line += '\t';
            AppendTabText(line, entry.error);
        }
        context.out << line << '\n';
    }
}

void Download(CliContext& context, const std::vector<std::string>& args)
{
    HttpClient deb;
    ApplySettings(context.folder, deb);
    NullEventPump pump;
    StopFlag stop;
    DownloadQueue queue(context.db, deb, pump, context.db.Reporter(), stop);
    // With no names, only entries whose fileOrUrl is still a queued URL are picked.
    std::vector<DownloadEntry> entries =
        Pick(queue.LoadDownloads(), args, [](const DownloadEntry& e) { return e.IsQueuedUrl(); });
    std::vector<std::string> failed;
    CliProgress bar(context.err, context.errIsTerminal);
    // Bytes received feed the bar; Update does nothing until Begin has opened a transfer.
    deb.SetOnReceived([&](long long received, long long length) { bar.Update(received, length); });
    const auto progress = [&](const DownloadEntry& entry) {
        // The bar is ended before the ok or failure line, so that line starts on a line of its
        // own.
        if (entry.state == DownloadEntry::State::Present || entry.state == DownloadEntry::State::Failed)
            bar.End();
        switch (entry.state) {
        case DownloadEntry::State::Working:
            context.err << "Downloading " << entry.name << '\n';
            // A new bar per entry, named by the package.
            bar.Begin(entry.package);
            break;
        case DownloadEntry::State::Present: context.err << entry.package << ": ok\n"; break;
        case DownloadEntry::State::Failed:
            failed.push_back(entry.package);
            context.err << entry.package << ": " << entry.error << '\n';
            break;
        // A queued state prints nothing.
        case DownloadEntry::State::Queued: break;
        }
        context.err.flush();
    };
    (void)queue.DownloadSelected(entries, progress);
    // "2 downloads failed: a, b", after a line with its reason for each.
    if (!failed.empty())
        throw Error(DownloadQueue::FailedText(failed));
}

} // namespace

std::vector<CliCommand> SourcesCliCommands()
{
    // Rows in the order the usage text lists them.
    return {
        {"add-source",
         "  add-source URL    adds a source (a repository's Packages URL; \"http://\" and\n"
         "                    \"Packages\" are added when missing) and prints it as stored\n",
         AddSource},
        {"delete-source", "  delete-source URL deletes a source with its packages and its index files\n", DeleteSource},
        {"refresh", "  refresh URL       downloads the source's index again; prints ok or what went wrong\n", Refresh},
        {"refresh-all",
         "  refresh-all       refreshes every source in turn; one line per source: its URL, a tab,\n"
         "                    ok or what went wrong\n",
         RefreshAll},
        {"queue",
         "  queue PACKAGE [--deps]\n"
         "                    puts the package in the download queue; with --deps every package\n"
         "                    it needs as well (dependencies followed to the end, what the phone\n"
         "                    has installed left out); what cannot be satisfied or conflicts is\n"
         "                    printed, one line each, and the command fails\n",
         Queue},
        {"add-deps",
         "  add-deps [PACKAGE...]\n"
         "                    queues every package those queued packages need (default: every\n"
         "                    one); problems are printed as with queue --deps\n",
         AddDeps},
        {"downloads",
         "  downloads [--failures]\n"
         "                    the download queue, one package per line: name, version, package,\n"
         "                    file or URL, size (separated by tabs); with --failures also why the\n"
         "                    entry's last download failed (empty when it did not)\n",
         Downloads},
        {"download",
         "  download [PACKAGE...]\n"
         "                    downloads those queued packages into archives/ (default: every one\n"
         "                    not downloaded yet), with a progress line for each on standard error\n",
         Download},
    };
}

} // namespace drovik
