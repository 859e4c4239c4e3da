// The device commands: device ls|get|put|rm|mkdir, copy-to and cydia. They
// load Orvex.wfx from drovik2-cli's own folder, as the window loads it from
// its own, and end with the window's texts: a failure leaves "iPhone/iPod
// connection error" or "File error" in the status, which the runner turns
// into the error line and exit status 1. Progress goes through the status
// reporter; nothing is asked, as the command itself is the confirmation.
#include "app/cli/CliCommands.h"
#include "app/cli/CliUsageError.h"
#include "app/cli/TabText.h"
#include "base/Error.h"
#include "base/Questions.h"
#include "base/WaitPanel.h"
#include "catalogue/CatalogueDb.h"
#include "device/CopyToDeviceFolder.h"
#include "device/CydiaSync.h"
#include "device/DeviceFolders.h"
#include "device/DevicePlugin.h"
#include "device/GetFileReplacing.h"
#include "sources/DownloadQueue.h"
#include "sources/HttpClient.h"

#include <algorithm>
#include <string>

namespace drovik {

namespace {

// The plugin and what the device operations report through, for one command.
class CliDevice {
public:
    explicit CliDevice(CliContext& context)
        : context_(context),
          plugin_(ProgramFolder::OfRunningProgram().Root()),
          session_{plugin_, context.folder, context.db.Reporter(), questions_, wait_}
    {
        DevicePlugin::SetProgressReporter(&context.db.Reporter());
        // Without the plugin every operation answers false and the command
        // ends with its own error text, as in the window.
        (void)plugin_.LoadDevicePlugin();
    }
    ~CliDevice() { DevicePlugin::SetProgressReporter(nullptr); }
    CliDevice(const CliDevice&) = delete;
    CliDevice& operator=(const CliDevice&) = delete;

    DevicePlugin& Plugin() { return plugin_; }
    DeviceSession& Session() { return session_; }
    // The outcome of one plugin operation, as the window reports it.
    void Report(bool done)
    {
        context_.db.Reporter().SetStatus(done ? StatusReady : StatusConnectionError);
        if (!done)
            throw Error(StatusConnectionError);
    }

private:
    CliContext& context_;
    FixedQuestions questions_{true};
    NullWaitPanel wait_;
    DevicePlugin plugin_;
    DeviceSession session_;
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
    CliDevice device(context);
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
        device.Report(GetFileReplacing(plugin, rest[0], std::filesystem::absolute(rest[1])));
    } else if (verb == "put") {
        Arguments(rest, 2, "device put LOCAL DEVICE-PATH");
        device.Report(plugin.DevicePutFile(rest[1], std::filesystem::absolute(rest[0])));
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
    CliDevice device(context);
    Require(CopyToDeviceFolder(device.Session(), false, static_cast<std::size_t>(folder - DeviceFolders.begin()),
                             selected));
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
        Require(sync.GetSourcesFromCydia(false));
    else if (verb == "put-sources")
        Require(sync.PutSourcesToCydia(false));
    else
        Require(sync.GetInstalledPackages(false));
}

} // namespace

std::vector<CliCommand> DeviceCliCommands()
{
    return {
        {"device",
         "  device ls FOLDER  the device folder's entries: name, a tab, size (\".\" and \"..\" too)\n"
         "  device get DEVICE-PATH LOCAL\n"
         "                    copies a device file to the computer (replacing LOCAL)\n"
         "  device put LOCAL DEVICE-PATH\n"
         "                    copies a file to the device (replacing it there)\n"
         "  device rm DEVICE-PATH        deletes a device file\n"
         "  device mkdir DEVICE-PATH     makes a device folder\n",
         Device},
        {"copy-to",
         "  copy-to cache|autoinstall|appcake [PACKAGE...]\n"
         "                    \"Copy to...\": those queue entries (default: every downloaded one)\n"
         "                    into Cydia Cache, Cydia AutoInstall or AppCake Folder\n",
         CopyTo},
        {"cydia",
         "  cydia get-sources | put-sources | installed\n"
         "                    \"Get sources from Cydia\", \"Put sources to Cydia\",\n"
         "                    \"Get installed packages\" (packages.txt)\n",
         Cydia},
    };
}

} // namespace drovik
