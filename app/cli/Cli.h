// drovik2-cli's runner: reads the global options, takes the single-instance
// lock as the window does, loads the catalogue, runs one command from the
// table and saves the catalogue when the command changed it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace drovik {

// Returns the exit status: 0 on success, 1 after a one-line error on err.
// errIsTerminal: err goes to a terminal, where progress lines are redrawn.
[[nodiscard]] int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                         bool errIsTerminal = false);

[[nodiscard]] std::string CliUsage();

} // namespace drovik
