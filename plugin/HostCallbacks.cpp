#include "plugin/HostCallbacks.h"

#include <cstdio>
#include <vector>

namespace orvex {

void HostCallbacks::Store(int pluginNumber, tProgressProc progress, tLogProc log, tRequestProc request)
{
    pluginNumber_ = pluginNumber;
    progress_ = progress;
    log_ = log;
    request_ = request;
}

int HostCallbacks::ReportProgress(const std::string& source, const std::string& target, int percent)
{
    if (!progress_)
        return 0;
    // The callback takes writable texts; it gets copies so ours stay intact.
    std::vector<char> sourceText(source.begin(), source.end());
    sourceText.push_back('\0');
    std::vector<char> targetText(target.begin(), target.end());
    targetText.push_back('\0');
    int answer = progress_(pluginNumber_, sourceText.data(), targetText.data(), percent);
    userAborted_ = (answer == 1);
    return answer;
}

int HostCallbacks::MessageBox(const std::string& text, const std::string& caption, unsigned flags) const
{
    if (messageBox_)
        return messageBox_(text.c_str(), caption.c_str(), flags);
    std::fprintf(stderr, "Orvex: %s: %s", caption.c_str(), text.c_str());
    if (text.empty() || text.back() != '\n')
        std::fputc('\n', stderr);
    return (flags & 0xF) == MB_RETRYCANCEL ? IDCANCEL : IDOK;
}

} // namespace orvex
