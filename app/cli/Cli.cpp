/*
 * Runs one drovik2-cli command, from its argument list to its exit status. RunCli wraps both
 * streams in escaping buffers and hands them to RunCliCommand. That function reads the global
 * options, finds the command in the table, checks the folder, takes the single-instance lock and
 * loads the catalogue. It then runs the command and saves the catalogue if it changed. Every
 * failure ends in Fail: a usage slip, an exception from loading, running or saving, or a refused
 * lock all become one prefixed line on err and status 1.
 */
#include "app/cli/Cli.h"

#include "app/cli/CliCommands.h"
#include "app/cli/CliStatus.h"
#include "app/cli/CliUsageError.h"
#include "app/cli/TerminalText.h"
#include "base/Error.h"
#include "base/SingleInstance.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/PackagesParser.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace drovik {

namespace {

// Errors of the cores may span lines (a database error is the statement, an
// empty line and the engine's message); the command line shows one line.
std::string OneLine(const std::string& text)
{
    std::string line;
    // Each line break becomes a blank and a blank line becomes ": ", so "statement\n\nmessage"
    // reads "statement: message"; carriage returns are dropped.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                line += ":";
                // Skips the second break of the pair; three breaks in a row give ": " and then "
                // ".
                ++i;
            }
            line += ' ';
        } else if (text[i] != '\r') {
            line += text[i];
        }
    }
    return line;
}

// Always returns 1, so a caller can return its result directly as the exit status.
int Fail(std::ostream& err, const std::string& text)
{
    err << "drovik2-cli: " << OneLine(text) << '\n';
    return 1;
}

// Declared ahead because RunCli, defined first, calls it.
int RunCliCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal);

} // namespace

std::string CliUsage()
{
    std::string usage = "drovik2-cli [--dir FOLDER] COMMAND [ARGS]\n"
                        "Drovik II without its window: the catalogue of packages, the sources, the\n"
                        "download queue and the device, on the same files as the window.\n"
                        "\n"
                        "  --dir FOLDER      the folder of the work files (base.db, Drovik2.ini, lists/,\n"
                        "                    archives/, sources.list.d/); default: the one Drovik2 uses, the\n"
                        "                    program's own folder when you may write to it, otherwise\n"
                        "                    $XDG_DATA_HOME/Drovik2 (~/.local/share/Drovik2)\n"
                        "  --help            this text\n"
                        "\n"
                        "Commands:\n";
    // The command lines follow table order, each row bringing its own indented lines ending in a
    // line break.
    for (const CliCommand& command : AllCliCommands())
        usage += command.usage;
    usage += "\n"
             "Results go to standard output, progress and errors to standard error. Progress lines\n"
             "are redrawn in place on a terminal and written once, when done, elsewhere.\n"
             "\n"
             "Exit status:\n"
             "  0  the command did all it was asked\n"
             "  1  it failed, or was given wrongly, or Drovik II is running: one line on standard\n"
             "     error says why; what a command did before it failed stays done\n";
    return usage;
}

int RunCli(const std::vector<std::string>& args, std::ostream& rawOut, std::ostream& rawErr, bool errIsTerminal)
{
    // Everything written from here on, results and errors alike, reaches the
    // terminal with its control characters escaped: values from repositories
    // and devices cannot send it commands.
    TerminalSafeBuf outBuf(*rawOut.rdbuf());
    TerminalSafeBuf errBuf(*rawErr.rdbuf());
    std::ostream out(&outBuf);
    std::ostream err(&errBuf);
    // The escaping buffers live only in this function, so they are flushed into the raw streams
    // before it returns.
    const int status = RunCliCommand(args, out, err, errIsTerminal);
    out.flush();
    err.flush();
    return status;
}

namespace {

int RunCliCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    // --help anywhere, even after the command name, prints the usage and exits 0 without checking
    // the folder or taking the lock.
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        out << CliUsage();
        return 0;
    }
    std::optional<std::filesystem::path> dir;
    std::size_t i = 0;
    // Global options are read only before the command name: the first argument not starting with
    // "--" is the command, and everything after it belongs to the command.
    while (i < args.size() && args[i].starts_with("--")) {
        if (args[i] == "--dir") {
            if (i + 1 >= args.size())
                return Fail(err, "--dir needs a folder (see --help)");
            // A repeated --dir keeps the last folder given.
            dir = args[i + 1];
            i += 2;
        } else {
            return Fail(err, "unknown option '" + args[i] + "' (see --help)");
        }
    }
    if (i == args.size())
        return Fail(err, "no command given (see --help)");
    const std::string& name = args[i];
    const auto& commands = AllCliCommands();
    auto command = std::find_if(commands.begin(), commands.end(), [&](const CliCommand& c) { return name == c.name; });
    if (command == commands.end())
        return Fail(err, "unknown command '" + name + "' (see --help)");
    // The command's arguments are everything after its name.
    const std::vector<std::string> commandArgs(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());

    ProgramFolder folder = dir ? ProgramFolder(*dir) : ProgramFolder::OfRunningProgram();
    std::error_code ec;
    // The error_code overload turns an unreadable or missing folder into the failure line instead
    // of an exception.
    if (!std::filesystem::is_directory(folder.Root(), ec))
        return Fail(err, "folder not found: " + folder.Root().string());

    // The lock is held until this function returns, covering the load, the command and the save.
    SingleInstance instance;
    if (instance.AlreadyRunning())
        return Fail(err, "Drovik II is already running");

    CliStatus status;
    CatalogueDb db(folder, status);
    try {
        // Creating the work folders and loading happen before the command, so a throw here fails
        // the run with the command never started.
        folder.EnsureWorkFolders();
        // Indexes that cannot be read are named; the command still runs on
        // the catalogue of the others.
        if (const Outcome loaded = LoadCatalogue(db); !loaded.Ok())
            err << "drovik2-cli: " << loaded.text << '\n';
    } catch (const std::exception& e) {
        return Fail(err, e.what());
    }
    CliContext context{folder, db, out, err, errIsTerminal};
    std::optional<std::string> failure;
    try {
        // The exception is caught rather than returned at once so the save below still runs.
        command->run(context, commandArgs);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    out.flush();
    // What a command did before it failed stays done, as in the window.
    try {
        // Only a changed catalogue is written; changes made before a command threw are saved too.
        if (db.ChangedSinceLoad())
            db.SaveDatabase();
    } catch (const std::exception& e) {
        // The command's own error wins; a save error is reported only when the command succeeded.
        if (!failure)
            failure = e.what();
    }
    if (failure)
        return Fail(err, *failure);
    return 0;
}

} // namespace

} // namespace drovik
