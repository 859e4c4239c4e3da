// Runs a command-line tool for a test fixture (gzip, bzip2, openssl ...),
// so fixtures are made by the real tools rather than by the code under test.
#pragma once

#include <filesystem>
#include <string>

namespace drovik::test {

// Runs command through /bin/sh; throws std::runtime_error when it fails.
void RunTool(const std::string& command);

// The path in single quotes for the shell.
std::string Quoted(const std::filesystem::path& path);

} // namespace drovik::test
