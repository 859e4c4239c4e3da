// The device commands: device ls|get|put|rm|mkdir, copy-to and cydia. They
// load Orvex.wfx from drovik2-cli's own folder, as the window loads it from
// its own, and end with the window's texts: a failure leaves "iPhone/iPod
// connection error" or "File error" in the status, which the runner turns
// into the error line and exit status 1. Progress goes through the status
// reporter, and the copies of device get, device put and copy-to show a
// progress line (CliProgress); nothing is asked, as the command itself is
// the confirmation.
#include "app/cli/CliCommands.h"
#include "app/cli/CliProgress.h"
#include "app/cli/CliUsageError.h"
#include "app/cli/TabText.h"
#include "base/Error.h"
#include "base/Questions.h"
#include "base/WaitPanel.h"
#include "catalogue/CatalogueDb.h"
#include "device/CopyToDeviceFolder.h"
#include "device/CydiaSync.h"
#include "device/DeviceCopyTexts.h"
#include "device/DeviceFolders.h"
#include "device/DeviceNames.h"
#include "device/DevicePlugin.h"
#include "device/GetFileReplacing.h"
#include "sources/DownloadQueue.h"
#include "sources/HttpClient.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace drovik {

namespace {

// Which way the command's copies go, for their progress line.
enum class Copies { NotShown, ToDevice, FromDevice };

// The plugin and what the device operations report through, for one command.
class CliDevice {
public:
    explicit CliDevice(CliContext& context, Copies copies = Copies::NotShown)
        : context_(context),
          plugin_(ProgramFolder::RunningProgramFileFolder()),
          session_{plugin_, context.folder, context.db.Reporter(), questions_, wait_},
          bar_(context.err, context.errIsTerminal),
          copies_(copies)
    {
        DevicePlugin::SetProgressReporter(&context.db.Reporter());
        if (copies_ != Copies::NotShown)
            DevicePlugin::SetCopyProgressHandler([this](const std::string& source, const std::string& target,
                                                        int percent) { CopyProgress(source, target, percent); });
        // Without the plugin every operation answers false and the command
        // ends with its own error text, as in the window.
        (void)plugin_.LoadDevicePlugin();
        copyStarted_ = bar_.Now();
    }
    ~CliDevice()
    {
        DevicePlugin::SetCopyProgressHandler({});
        DevicePlugin::SetProgressReporter(nullptr);
    }
    CliDevice(const CliDevice&) = delete;
    CliDevice& operator=(const CliDevice&) = delete;

    DevicePlugin& Plugin() { return plugin_; }
    DeviceSession& Session() { return session_; }
    // The outcome of one plugin operation, as the window reports it.
    void Report(bool done)
    {
        EndCopy();
        context_.db.Reporter().SetStatus(done ? StatusReady : StatusConnectionError);
        if (!done)
            throw Error(StatusConnectionError);
    }
    // The outcome of one copy: a failure names the file and the reason.
    void ReportCopy(bool done, const std::string& name)
    {
        EndCopy();
        if (done) {
            context_.db.Reporter().SetStatus(StatusReady);
            return;
        }
        const std::string text = CopyFailureText(StatusConnectionError, name, plugin_.LastCopyFailure());
        context_.db.Reporter().SetStatus(text);
        throw Error(text);
    }
    // A finished command's own words ("3 files copied to ..."), as a result line.
    void Said(const Outcome& outcome)
    {
        Require(outcome);
        if (!outcome.text.empty())
            context_.out << outcome.text << '\n';
    }

private:
    void CopyProgress(const std::string& source, const std::string& target, int percent)
    {
        if (!bar_.IsOpen() || source != source_ || target != target_) {
            source_ = source;
            target_ = target;
            // The plugin first reports after the first block: the copy began
            // when the one before it ended (or the plugin was loaded).
            bar_.Begin(FileNamePart(source), copyStarted_);
        }
        std::error_code ec;
        long long bytes = 0;
        long long total = -1;
        if (copies_ == Copies::ToDevice) {
            // The local file is the source: its size is the whole.
            const auto size = std::filesystem::file_size(source, ec);
            total = ec ? -1 : static_cast<long long>(size);
            bytes = total >= 0 ? total * percent / 100 : 0;
        } else {
            // Off the device the plugin reports only the percent: the bytes
            // are what has reached the local file. At the end its last block
            // may still sit in the plugin's stdio buffer (same process), so
            // that is flushed first, and the file then holds the whole.
            if (percent >= 100)
                (void)std::fflush(nullptr);
            const auto size = std::filesystem::file_size(target, ec);
            bytes = ec ? 0 : static_cast<long long>(size);
            total = percent >= 100 ? bytes : -1;
        }
        bar_.Update(bytes, total, percent);
        if (percent >= 100)
            EndCopy();
    }

    void EndCopy()
    {
        if (bar_.IsOpen()) {
            bar_.End();
            copyStarted_ = bar_.Now();
        }
    }

    CliContext& context_;
    FixedQuestions questions_{true};
    NullWaitPanel wait_;
    DevicePlugin plugin_;
    DeviceSession session_;
    CliProgress bar_;
    Copies copies_;
    std::string source_;
    std::string target_;
    std::chrono::steady_clock::time_point copyStarted_{};
};

void Arguments(const std::vector<std::string>& args, std::size_t count, const char* usage)
{
    if (args.size() != count)
        throw CliUsageError(std::string("usage: ") + usage);
}

void Device(CliContext& context, const std::vector<std::string>& args)
{
    if (args.empty())
        throw CliUsageError("device needs ls, get, put, rm or mkdir");
    const std::string& verb = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    CliDevice device(context, verb == "get" ? Copies::FromDevice : verb == "put" ? Copies::ToDevice : Copies::NotShown);
    DevicePlugin& plugin = device.Plugin();
    if (verb == "ls") {
        Arguments(rest, 1, "device ls FOLDER");
        std::vector<std::string> names;
        std::vector<std::uint32_t> sizes;
        const bool listed = plugin.DeviceListDir(rest[0], names, sizes);
        std::string line;
        for (std::size_t i = 0; i < names.size(); ++i) {
            line.clear();
            AppendTabText(line, names[i]);
            line += '\t' + std::to_string(i < sizes.size() ? sizes[i] : 0) + '\n';
            context.out << line;
        }
        device.Report(listed);
    } else if (verb == "get") {
        Arguments(rest, 2, "device get DEVICE-PATH LOCAL");
        device.ReportCopy(GetFileReplacing(plugin, rest[0], std::filesystem::absolute(rest[1])), FileNamePart(rest[0]));
    } else if (verb == "put") {
        Arguments(rest, 2, "device put LOCAL DEVICE-PATH");
        const std::filesystem::path local = std::filesystem::absolute(rest[0]);
        std::error_code ec;
        // A local file that is not there is said as such, and the device is not touched.
        if (!std::filesystem::is_regular_file(local, ec))
            throw Error(CopyFailureText(StatusFileError, rest[0], ReasonLocalFileMissing));
        device.ReportCopy(plugin.DevicePutFile(rest[1], local), local.filename().string());
    } else if (verb == "rm") {
        Arguments(rest, 1, "device rm DEVICE-PATH");
        device.Report(plugin.DeviceDeleteFile(rest[0]));
    } else if (verb == "mkdir") {
        Arguments(rest, 1, "device mkdir DEVICE-PATH");
        device.Report(plugin.DeviceMkDir(rest[0]));
    } else {
        throw CliUsageError("unknown device command '" + verb + "'");
    }
}

void CopyTo(CliContext& context, const std::vector<std::string>& args)
{
    if (args.empty())
        throw CliUsageError("copy-to needs cache, autoinstall or appcake");
    const auto folder = std::find_if(DeviceFolders.begin(), DeviceFolders.end(),
                                     [&](const DeviceFolder& f) { return f.key == args.front(); });
    if (folder == DeviceFolders.end())
        throw CliUsageError("unknown device folder '" + args.front() + "' (cache, autoinstall or appcake)");
    const std::vector<std::string> packages(args.begin() + 1, args.end());

    HttpClient unused;
    NullEventPump pump;
    StopFlag stop;
    DownloadQueue queue(context.db, unused, pump, context.db.Reporter(), stop);
    const std::vector<DownloadEntry> entries = queue.LoadDownloads();
    for (const std::string& name : packages)
        if (std::none_of(entries.begin(), entries.end(), [&](const DownloadEntry& e) { return e.package == name; }))
            throw Error("No queue entry for " + name);
    // As the rows the user selected, in list order: the named entries, or
    // every downloaded one. A named entry not yet downloaded fails its copy.
    std::vector<std::string> selected;
    for (const DownloadEntry& entry : entries) {
        const bool named = std::find(packages.begin(), packages.end(), entry.package) != packages.end();
        if (packages.empty() ? !entry.IsQueuedUrl() : named)
            selected.push_back(entry.fileOrUrl);
    }
    if (selected.empty())
        throw Error("No downloaded queue entry to copy");
    CliDevice device(context, Copies::ToDevice);
    device.Said(CopyToDeviceFolder(device.Session(), false, static_cast<std::size_t>(folder - DeviceFolders.begin()),
                                   selected, ArchiveChecks::FromQueue(context.db)));
}

void Cydia(CliContext& context, const std::vector<std::string>& args)
{
    Arguments(args, 1, "cydia get-sources | put-sources | installed");
    const std::string& verb = args.front();
    if (verb != "get-sources" && verb != "put-sources" && verb != "installed")
        throw CliUsageError("unknown cydia command '" + verb + "'");
    CliDevice device(context);
    CydiaSync sync(device.Session(), context.db);
    if (verb == "get-sources")
        device.Said(sync.GetSourcesFromCydia(false));
    else if (verb == "put-sources")
        device.Said(sync.PutSourcesToCydia(false));
    else
        Require(sync.GetInstalledPackages(false));
}

} // namespace

std::vector<CliCommand> DeviceCliCommands()
{
    return {
        {"device",
         "  device ls FOLDER  lists a folder of the device: name, a tab, size (\".\" and \"..\" too)\n"
         "  device get DEVICE-PATH LOCAL\n"
         "                    copies a file off the device (replacing LOCAL), with a progress line\n"
         "  device put LOCAL DEVICE-PATH\n"
         "                    copies a file onto the device (replacing it there only once the whole\n"
         "                    file arrived: a failed copy keeps the old file), with a progress line\n"
         "  device rm DEVICE-PATH        deletes a file on the device\n"
         "  device mkdir DEVICE-PATH     makes a folder on the device\n",
         Device},
        {"copy-to",
         "  copy-to cache|autoinstall|appcake [PACKAGE...]\n"
         "                    copies those downloaded packages (default: every one) onto the device,\n"
         "                    into Cydia's cache, Cydia's AutoInstall folder or AppCake's folder,\n"
         "                    with a progress line for each; prints how many files went where\n",
         CopyTo},
        {"cydia",
         "  cydia get-sources | put-sources | installed\n"
         "                    get-sources: copies Cydia's index files and source lists from the\n"
         "                    device and reads them into the catalogue, adding the sources the\n"
         "                    lists name to the source list;\n"
         "                    put-sources: copies the index files onto the device and adds the\n"
         "                    lines of the local source lists that the device's lists lack;\n"
         "                    both print how many files went where\n"
         "                    installed: reads which packages the device has installed (for\n"
         "                    packages --installed)\n",
         Cydia},
    };
}

} // namespace drovik
