// Runs drovik2-cli (or a copy of it elsewhere) as a user runs it from a
// shell, for the command-line tests: its standard output and error go to
// files in a scratch folder and are read back once it has exited.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace drovik::test {

struct CliResult {
    int status = -1; // the exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// The drovik2-cli of this build.
std::filesystem::path BuiltCli();

// Runs program with args and waits for it; scratch holds the captured
// output (the files "out" and "err"). A program that cannot be started is a
// test failure, with status -1.
CliResult RunCli(const std::filesystem::path& program, const std::vector<std::string>& args,
                 const std::filesystem::path& scratch);

} // namespace drovik::test
