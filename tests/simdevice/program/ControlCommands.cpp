/*
 * Turns one control line into one reply line. Execute splits the line into whitespace-separated
 * words, picks the command by the first word and calls either the DeviceRegistry or the
 * SimulatedDevice named by the second word. The two helpers in the anonymous namespace read
 * numbers and AFC operation names, and they throw std::invalid_argument on bad text. Any
 * std::exception thrown while a command runs becomes an "error TEXT" reply, whether it comes from
 * the helpers, the registry, the device or DeviceConfig::Parse, so a bad command never ends the
 * control loop.
 */
#include "ControlCommands.h"

#include "tests/simdevice/program/DeviceRegistry.h"

#include <charconv>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace simdevice {

namespace {

// Reads an unsigned decimal number that must fill the whole word: "250" gives 250, but "", "12x",
// "-1" and values beyond 64 bits all fail inside from_chars or leave text behind, and they throw a
// message naming the argument through `what`.
std::uint64_t ParseNumber(const std::string& text, const char* what)
{
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        throw std::invalid_argument(std::string(what) + " must be a number, not \"" + text + "\"");
    return value;
}

// An operation word is either one of the names listed in Help for fail, mapped to its code ("read"
// gives 0x0F, that is 15), or a decimal number used as the code itself; "0x0F" is neither a listed
// name nor decimal, so it throws.
std::uint64_t ParseOperation(const std::string& name)
{
    static const std::map<std::string, std::uint64_t> operations = {
        {"readdir", 0x03}, {"truncate", 0x07}, {"remove", 0x08}, {"mkdir", 0x09}, {"info", 0x0A},  {"devinfo", 0x0B},
        {"open", 0x0D},    {"read", 0x0F},     {"write", 0x10},  {"seek", 0x11},  {"tell", 0x12},  {"close", 0x14},
        {"setsize", 0x15}, {"rename", 0x18},   {"lock", 0x1B},   {"link", 0x1C},  {"mtime", 0x1E},
    };
    auto it = operations.find(name);
    return it != operations.end() ? it->second : ParseNumber(name, "operation");
}

} // namespace

const char* ControlCommands::Help()
{
    return "Control commands (one per line on standard input; each gets one reply line,\n"
           "\"ok ...\" or \"error TEXT\"):\n"
           "  add DEVICE               add a device (DEVICE as for --device); attached unless attached=0\n"
           "  attach UDID              attach the device; it gets a new DeviceID\n"
           "  detach UDID              detach it and close every connection open to it\n"
           "  pair UDID                the user trusts this computer on a paired=later device: it is\n"
           "                           paired from now on, and a Paired event goes to listeners\n"
           "  failservice UDID SERVICE ERROR\n"
           "                           answer the next StartService of SERVICE with lockdownd's\n"
           "                           error ERROR (InvalidService: unknown, ServiceProhibited:\n"
           "                           refused, or any other, such as ServiceLimit)\n"
           "  fail UDID STATUS [OP]    answer the next AFC request (or the next OP) with STATUS\n"
           "                           OP: readdir info devinfo open read write close remove mkdir\n"
           "                           rename seek tell setsize truncate lock link mtime, or a number\n"
           "  break UDID BYTES         drop the AFC connection after BYTES more bytes of file data\n"
           "                           (reads: in the middle of the DATA reply)\n"
           "  stall UDID [MS]          hold the next AFC request MS milliseconds, or until release\n"
           "  silence UDID             hold every AFC request from now on, the connections open\n"
           "                           (a phone that stopped answering), until release\n"
           "  release UDID             let held requests go\n"
           "  clear UDID               drop every armed fault of the device\n"
           "  mknod UDID PATH chr|blk  show PATH (made as an empty file when missing) as a character\n"
           "                           or block device: those cannot be made without privileges\n"
           "  list                     \"ok UDID:DEVICEID ...\" (DEVICEID 0: detached)\n"
           "  ping                     \"ok\"\n"
           "  quit                     stop the simulator\n";
}

std::string ControlCommands::Execute(const std::string& line, bool& quit)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    if (words.empty())
        return "error empty command";
    const std::string& command = words[0];
    try {
        // Resolves the UDID in the second word only when a command calls it, so list and ping,
        // which take none, never fail on a missing word. Every command that does call it fails
        // with "needs a UDID" or "no device" before its own usage check runs.
        auto device = [&]() {
            if (words.size() < 2)
                throw std::invalid_argument(command + " needs a UDID");
            auto found = registry_.Find(words[1]);
            if (!found)
                throw std::invalid_argument("no device " + words[1]);
            return found;
        };
        if (command == "ping")
            return "ok";
        if (command == "quit") {
            quit = true;
            return "ok";
        }
        if (command == "add") {
            // Takes the description from the raw line rather than from words, so everything after
            // the command word, spaces included, reaches DeviceConfig::Parse. The first "add" in
            // the line is the command itself, because words[0] is "add". With nothing after it,
            // Parse gets an empty text and throws because the udid is missing.
            std::size_t start = line.find("add") + 3;
            std::size_t first = line.find_first_not_of(" \t", start);
            registry_.Add(DeviceConfig::Parse(first == std::string::npos ? "" : line.substr(first)));
            return "ok";
        }
        if (command == "attach") {
            auto found = device();
            // The reply carries the DeviceID that Attach hands out, e.g. "ok 3".
            return "ok " + std::to_string(registry_.Attach(found->Udid()));
        }
        if (command == "detach") {
            registry_.Detach(device()->Udid());
            return "ok";
        }
        if (command == "pair") {
            registry_.Pair(device()->Udid());
            return "ok";
        }
        if (command == "failservice") {
            auto found = device();
            if (words.size() != 4)
                throw std::invalid_argument("usage: failservice UDID SERVICE ERROR");
            found->ArmServiceError(words[2], words[3]);
            return "ok";
        }
        if (command == "fail") {
            auto found = device();
            if (words.size() < 3 || words.size() > 4)
                throw std::invalid_argument("usage: fail UDID STATUS [OP]");
            // Without OP the operation stays empty; per Help, the failure then hits the next AFC
            // request whatever its operation.
            std::optional<std::uint64_t> operation;
            if (words.size() == 4)
                operation = ParseOperation(words[3]);
            found->ArmFailure(ParseNumber(words[2], "status"), operation);
            return "ok";
        }
        if (command == "break") {
            auto found = device();
            if (words.size() != 3)
                throw std::invalid_argument("usage: break UDID BYTES");
            found->ArmBreak(ParseNumber(words[2], "bytes"));
            return "ok";
        }
        if (command == "stall") {
            auto found = device();
            if (words.size() > 3)
                throw std::invalid_argument("usage: stall UDID [MS]");
            // Without MS the duration stays empty, and per Help the stall then lasts until
            // release.
            std::optional<std::chrono::milliseconds> duration;
            if (words.size() == 3)
                duration = std::chrono::milliseconds(ParseNumber(words[2], "milliseconds"));
            found->ArmStall(duration);
            return "ok";
        }
        if (command == "silence") {
            device()->Silence();
            return "ok";
        }
        if (command == "release") {
            device()->Release();
            return "ok";
        }
        if (command == "clear") {
            device()->ClearFaults();
            return "ok";
        }
        if (command == "mknod") {
            auto found = device();
            if (words.size() != 4 || (words[3] != "chr" && words[3] != "blk"))
                throw std::invalid_argument("usage: mknod UDID PATH chr|blk");
            // The path is normalised first, so the root itself, or a path Normalise rejects, is
            // refused before anything is made on disk.
            std::optional<std::string> normal = RootedFs::Normalise(words[2]);
            if (!normal || *normal == "/")
                throw std::invalid_argument("bad device path " + words[2]);
            UniqueFd file;
            // The parent folder, the part before the last '/' (e.g. "/dev/a" gives "/dev"), is
            // made first, and then the file is opened with the value 2. A nonzero AFC status from
            // either step becomes the error reply, and the status number is quoted in it.
            std::uint64_t status = found->Fs().MakeDir(normal->substr(0, normal->rfind('/')));
            if (status == 0)
                status = found->Fs().Open(*normal, 2, file);
            if (status != 0)
                throw std::invalid_argument("cannot make " + *normal + ": AFC status " + std::to_string(status));
            // The format override is set only after both steps above returned status 0.
            found->SetFakeFormat(*normal, words[3] == "chr" ? "S_IFCHR" : "S_IFBLK");
            return "ok";
        }
        if (command == "list") {
            std::string reply = "ok";
            // Each device appears as UDID:DeviceID, and detached ones show 0, e.g. "ok dev-a:1
            // dev-b:0".
            for (const auto& each : registry_.All())
                reply += " " + each->Udid() + ":" + std::to_string(each->DeviceId());
            return reply;
        }
        // An unknown word still gets exactly one reply line, so the client's requests and replies
        // stay paired.
        return "error unknown command \"" + command + "\" (try --help)";
    } catch (const std::exception& e) {
        return std::string("error ") + e.what();
    }
}

} // namespace simdevice
