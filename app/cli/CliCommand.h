// One command of drovik2-cli: its name, its lines in the usage text and the
// function that runs it. Commands keep their logic in the cores; a function
// here only turns arguments into core calls and results into output lines.
#pragma once

#include "base/Outcome.h"

#include "base/ProgramFolder.h"

#include <ostream>
#include <string>
#include <vector>

namespace drovik {

class CatalogueDb;

struct CliContext {
    ProgramFolder folder;
    // Open (LoadDatabase has run) for commands that use the catalogue.
    CatalogueDb& db;
    std::ostream& out;
    // Progress and per-item errors of commands that go on after a failure.
    std::ostream& err;
    // err is a terminal: progress lines are redrawn in place (CliProgress).
    bool errIsTerminal = false;
};

struct CliCommand {
    const char* name;
    // Lines of the usage text, each indented by two blanks, ending in "\n".
    const char* usage;
    // Throws drovik::Error (or CliUsageError) on failure; the runner prints
    // its text as one line and exits with status 1.
    void (*run)(CliContext& context, const std::vector<std::string>& args);
};

// A core's outcome as the command's result: a failure becomes the error the
// runner prints; done and declined go on.
void Require(const Outcome& outcome);

} // namespace drovik
