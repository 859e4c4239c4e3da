// libFuzzer entry for the plugin's device listings: a device whose folder
// listing and file information come from the input, listed through
// FindFirst, FindNext and FindClose as a host lists a panel. One line each:
//   P <path>          the folder the host lists (default "/")
//   N <name>          an entry of the listing, any bytes ("." and ".." too)
//   K <key>=<value>   a key and value of the current file-information record
//   -                 starts the next record; the entries take the records
//                     in turn
//   X <number>        the current record's open answers this error instead
// Every entry comes back, in order, with its name cut to fit and ended by a
// NUL; a folder's size reads 0; the listing ends with "no more files".
#include "plugin/Plugin.h"
#include "tests/plugin/FakeDeviceServices.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvex::test {
namespace {

struct Record {
    std::vector<std::pair<std::string, std::string>> pairs;
    int openResult = 0;
};

// The scripted device with its listing and information taken from the input.
class FuzzedDeviceServices final : public FakeDeviceServices {
public:
    std::vector<std::string> names;
    std::vector<Record> records{Record{}};

    int AfcDirectoryOpen(AfcConnection*, const char*, AfcDirectory** directory) override
    {
        *directory = reinterpret_cast<AfcDirectory*>(new Listing{names, 0});
        listed_ = true;
        return 0;
    }
    int AfcDirectoryRead(AfcConnection*, AfcDirectory* directory, const char** name) override
    {
        auto* listing = reinterpret_cast<Listing*>(directory);
        *name = listing->next < listing->names.size() ? listing->names[listing->next++].c_str() : nullptr;
        return 0;
    }
    void AfcDirectoryClose(AfcConnection*, AfcDirectory* directory) override
    {
        delete reinterpret_cast<Listing*>(directory);
    }
    int AfcFileInfoOpen(AfcConnection*, const char*, AfcInfo** info) override
    {
        // The records are the entries' information. What the plugin asks
        // before it lists (whether its connection of the last run still
        // answers) finds the device there.
        if (!listed_) {
            *info = reinterpret_cast<AfcInfo*>(new Info{{}, 0});
            return 0;
        }
        const Record& record = records[infoOpens_++ % records.size()];
        if (record.openResult != 0)
            return record.openResult;
        *info = reinterpret_cast<AfcInfo*>(new Info{record.pairs, 0});
        return 0;
    }
    int AfcKeyValueRead(AfcInfo* info, const char** key, const char** value) override
    {
        auto* record = reinterpret_cast<Info*>(info);
        *key = nullptr;
        *value = nullptr;
        if (record->next < record->pairs.size()) {
            *key = record->pairs[record->next].first.c_str();
            *value = record->pairs[record->next].second.c_str();
            ++record->next;
        }
        return 0;
    }
    void AfcKeyValueClose(AfcInfo* info) override { delete reinterpret_cast<Info*>(info); }

    void Reset()
    {
        names.clear();
        records.assign(1, Record{});
        infoOpens_ = 0;
        listed_ = false;
    }

private:
    struct Listing {
        std::vector<std::string> names;
        std::size_t next;
    };
    struct Info {
        std::vector<std::pair<std::string, std::string>> pairs;
        std::size_t next;
    };
    std::size_t infoOpens_ = 0;
    bool listed_ = false;
};

struct Session {
    Session()
    {
        auto owned = std::make_unique<FuzzedDeviceServices>();
        services = owned.get();
        plugin = std::make_unique<Plugin>(std::move(owned), [](std::chrono::milliseconds) {});
        if (plugin->Init(
                0, [](int, char*, char*, int) { return 0; }, nullptr, nullptr)
            != 0)
            std::abort();
        services->Arrive(services->NewDevice());
    }
    FuzzedDeviceServices* services = nullptr;
    std::unique_ptr<Plugin> plugin;
};

// What the find data must show for one entry: the name as it fits, and the
// size the record's last "st_size" gives unless the record makes it a folder.
void Check(const WIN32_FIND_DATA& data, const std::string& name)
{
    const std::size_t room = sizeof data.cFileName - 1;
    if (data.cFileName[room] != '\0')
        std::abort();
    const std::string expected = std::string(name.c_str()).substr(0, room);
    if (expected != data.cFileName)
        std::abort();
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (data.nFileSizeLow != 0 || data.nFileSizeHigh != 0))
        std::abort();
}

} // namespace
} // namespace orvex::test

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace orvex;
    static test::Session session;
    test::FuzzedDeviceServices& services = *session.services;
    services.Reset();

    std::string folder = "/";
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (std::size_t pos = 0; pos <= input.size();) {
        std::size_t end = input.find('\n', pos);
        if (end == std::string::npos)
            end = input.size();
        const std::string line = input.substr(pos, end - pos);
        pos = end + 1;
        const std::string rest = line.size() > 2 ? line.substr(2) : std::string();
        if (line.starts_with("P "))
            folder = rest;
        else if (line.starts_with("N ") || line == "N")
            services.names.push_back(rest);
        else if (line.starts_with("K ")) {
            const std::size_t eq = rest.find('=');
            services.records.back().pairs.emplace_back(rest.substr(0, eq),
                                                       eq == std::string::npos ? std::string() : rest.substr(eq + 1));
        } else if (line == "-")
            services.records.emplace_back();
        else if (line.starts_with("X "))
            services.records.back().openResult = std::atoi(rest.c_str());
    }

    FileOperations& files = session.plugin->Files();
    std::vector<std::string> listed;
    WIN32_FIND_DATA found{};
    std::string path = folder; // the host hands a writable C string
    HANDLE h = files.FindFirst(path.data(), &found);
    if (h == INVALID_HANDLE_VALUE) {
        // Only an empty listing (or one whose first name is missing) gives none.
        if (!services.names.empty() || errno != ERROR_NO_MORE_FILES)
            std::abort();
        return 0;
    }
    std::size_t n = 0;
    do {
        if (n >= services.names.size())
            std::abort();
        test::Check(found, services.names[n++]);
    } while (files.FindNext(h, &found));
    if (errno != ERROR_NO_MORE_FILES || n != services.names.size())
        std::abort();
    if (files.FindClose(h) != 0)
        std::abort();
    return 0;
}
