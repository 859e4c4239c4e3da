// The catalogue's commands: parse, parse-all, packages, sources.
#include "app/cli/CliCommands.h"
#include "app/cli/CliUsageError.h"
#include "app/cli/TabText.h"
#include "catalogue/CatalogueDb.h"
#include "catalogue/PackageQuery.h"
#include "catalogue/PackagesParser.h"

#include <string>

namespace drovik {

namespace {

// Any argument is a usage error naming only the first, raised before the catalogue is touched.
void NoArguments(const std::vector<std::string>& args)
{
    if (!args.empty())
        throw CliUsageError("unexpected argument '" + args.front() + "'");
}

void Parse(CliContext& context, const std::vector<std::string>& args)
{
    // Exactly one name: none or two are usage errors rather than a parse of nothing or of the
    // first.
    if (args.size() != 1)
        throw CliUsageError("parse needs one index file name");
    // Parses into the catalogue the runner loaded; a failed outcome becomes an Error through
    // Require, a declined one ends quietly.
    Require(PackagesParser(context.db).ParsePackagesFile(args.front()));
}

void ParseAll(CliContext& context, const std::vector<std::string>& args)
{
    NoArguments(args);
    // Arguments are checked first, so a usage error reads no index file.
    Require(PackagesParser(context.db).ParseAllLists());
}

// Every column of each row, tab-separated, in the statement's column order.
void PrintRows(Statement& statement, std::ostream& out)
{
    // The column count is read once; every row then yields that many fields, e.g. two columns give
    // "a\tb\n".
    const int columns = statement.ColumnCount();
    std::string line;
    while (statement.Step()) {
        line.clear();
        for (int c = 0; c < columns; ++c) {
            // Tabs only between fields: N columns give N-1 separators and no trailing tab.
            if (c)
                line += '\t';
            // Escaping keeps a tab or line break inside a value from splitting the row.
            AppendTabText(line, statement.TextView(c));
        }
        line += '\n';
        // Each row is built whole and written in a single call.
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
}

void Packages(CliContext& context, const std::vector<std::string>& args)
{
    PackageFilter filter;
    bool updated = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it as an option; for "--source X --updated", value() moves i from 0 to 1 and the
        // loop then reaches 2.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw CliUsageError(option + " needs a value");
            return args[++i];
        };
        // A repeated option overwrites the earlier value.
        if (option == "--source")
            filter.source = value();
        else if (option == "--section")
            filter.section = value();
        else if (option == "--search")
            filter.search = value();
        else if (option == "--updated")
            updated = true;
        else if (option == "--installed")
            filter.show = ShowFilter::Installed;
        else
            throw CliUsageError("unknown option '" + option + "' for packages");
    }
    // Checked after the loop, so the order of the two flags does not matter.
    if (updated && filter.show == ShowFilter::Installed)
        throw CliUsageError("--updated and --installed exclude each other");
    if (updated)
        filter.show = ShowFilter::UpdatedAndNew;
    // The installed list is read only for --installed.
    if (filter.show == ShowFilter::Installed)
        filter.installed = ReadInstalledPackages(context.folder);
    SqlQuery query = BuildPackageQuery(filter);
    // The filter's values travel as parameters, apart from the SQL text.
    Statement statement = context.db.Prepare(query.sql, query.params);
    PrintRows(statement, context.out);
}

void Sources(CliContext& context, const std::vector<std::string>& args)
{
    NoArguments(args);
    // Two columns per source, sorted by URL.
    Statement statement = context.db.Prepare("SELECT Repo, Ext FROM Repos ORDER BY Repo;");
    PrintRows(statement, context.out);
}

} // namespace

std::vector<CliCommand> CatalogueCliCommands()
{
    return {
        {"parse", "  parse NAME        reads the index file lists/NAME into the catalogue\n", Parse},
        {"parse-all", "  parse-all         reads every index file in lists/ into the catalogue\n", ParseAll},
        {"packages",
         "  packages [--source URL] [--section SECTION] [--updated] [--installed] [--search TEXT]\n"
         "                    the packages the Packages tab shows for those choices, in its order,\n"
         "                    one per line: package, version, section, pre-depends, depends,\n"
         "                    maintainer, file URL, size, name, website, description, author,\n"
         "                    depiction, source, provides and New/Add mark, separated by tabs\n"
         "                    (a tab, line break or backslash in a value is written \\t, \\n, \\\\,\n"
         "                    other control characters as \\xHH);\n"
         "                    --updated: new and updated packages only; --installed: the packages\n"
         "                    installed on the device (as \"cydia installed\" last read them)\n",
         Packages},
        {"sources",
         "  sources           every source, one per line: its URL, a tab and the compression of\n"
         "                    its index (.bz2, .gz, empty for none; a placeholder until the first\n"
         "                    refresh has found it)\n",
         Sources},
    };
}

} // namespace drovik
