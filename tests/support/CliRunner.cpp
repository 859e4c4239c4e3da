/*
 * Starts a program as a child process with posix_spawn, sends its standard output and error to the
 * files "out" and "err" in the scratch folder, waits for it to end and reads both files back. The
 * command line is built from the program path followed by args.
 */
#include "CliRunner.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace drovik::test {

std::filesystem::path BuiltCli()
{
    // DROVIK_BIN_DIR has to be defined by the build; this only appends the program name to it.
    return std::filesystem::path(DROVIK_BIN_DIR) / "drovik2-cli";
}

CliResult RunCli(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& scratch)
{
    // argv[0] is the program path itself, and posix_spawn below is given the same path, so no PATH
    // search takes place.
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    // The pointers point into words, which must stay alive until posix_spawn has returned.
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    // posix_spawn expects argv to end with a null pointer.
    argv.push_back(nullptr);
    const std::string outPath = (scratch / "out").string();
    const std::string errPath = (scratch / "err").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are opened in the child only, and O_TRUNC clears output left by an
    // earlier run in the same scratch folder.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    CliResult result;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << argv[0];
        return result;
    }
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    // A child killed by a signal has no exit status, so it is reported as -1.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

} // namespace drovik::test
