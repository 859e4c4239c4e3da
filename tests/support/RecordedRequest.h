// One HTTP request as a test server or proxy received it.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>

namespace drovik::test {

struct RecordedRequest {
    std::string method;
    std::string target; // as sent: "/a/b?x" to a server, "http://host:port/a/b" to a proxy
    std::string path;   // the target's path without the query
    // Header names in lower case; a repeated header keeps its last value.
    std::map<std::string, std::string> headers;

    bool HasHeader(const std::string& name) const { return headers.count(Lower(name)) != 0; }
    std::string Header(const std::string& name) const
    {
        auto it = headers.find(Lower(name));
        return it == headers.end() ? std::string() : it->second;
    }

    // Parses a request head (request line and header lines, CR LF ended).
    static RecordedRequest Parse(const std::string& head)
    {
        RecordedRequest r;
        std::istringstream in(head);
        std::string line;
        std::getline(in, line);
        std::istringstream first(line);
        first >> r.method >> r.target;
        std::string rest = r.target;
        if (auto scheme = rest.find("://"); scheme != std::string::npos) {
            auto slash = rest.find('/', scheme + 3);
            rest = slash == std::string::npos ? "/" : rest.substr(slash);
        }
        r.path = rest.substr(0, rest.find('?'));
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            r.headers[Lower(line.substr(0, colon))] = value;
        }
        return r;
    }

    static std::string Lower(std::string text)
    {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }
};

} // namespace drovik::test
