// drovik2-cli: the catalogue and, in time, every core command without a window.
#include "app/cli/Cli.h"
#include "app/cli/CliProgress.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    return drovik::RunCli(args, std::cout, std::cerr, drovik::CliProgress::IsTerminal(STDERR_FILENO));
}
