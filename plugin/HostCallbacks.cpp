/*
 * Keeps the callbacks the host gave through Store and routes progress reports and message boxes
 * through them. ReportProgress hands the progress callback NUL-terminated copies of both names and
 * records whether the answer was 1, which UserAborted then reports. MessageBox tries an installed
 * box first, then the host's request callback through AskHost, and last prints to standard error
 * and answers by button set.
 */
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
    // With no progress callback stored, the copy always goes on, and userAborted_ keeps its
    // previous value.
    if (!progress_)
        return 0;
    // The callback takes writable texts; it gets copies so ours stay intact.
    std::vector<char> sourceText(source.begin(), source.end());
    sourceText.push_back('\0');
    std::vector<char> targetText(target.begin(), target.end());
    targetText.push_back('\0');
    int answer = progress_(pluginNumber_, sourceText.data(), targetText.data(), percent);
    // Only an answer of exactly 1 counts as an abort here, and each report overwrites the result
    // of the one before.
    userAborted_ = (answer == 1);
    return answer;
}

int HostCallbacks::MessageBox(const std::string& text, const std::string& caption, unsigned flags) const
{
    if (messageBox_)
        return messageBox_(text.c_str(), caption.c_str(), flags);
    if (request_)
        return AskHost(text, caption, flags);
    std::fprintf(stderr, "Orvex: %s: %s", caption.c_str(), text.c_str());
    if (text.empty() || text.back() != '\n')
        std::fputc('\n', stderr);
    switch (flags & MB_TYPEMASK) {
    case MB_RETRYCANCEL:
    case MB_OKCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
    }
}

int HostCallbacks::AskHost(const std::string& text, const std::string& caption, unsigned flags) const
{
    // The callback takes writable texts, and a buffer for an answer that a
    // box never gives; some hosts write to it all the same.
    std::vector<char> title(caption.begin(), caption.end());
    title.push_back('\0');
    std::vector<char> body(text.begin(), text.end());
    body.push_back('\0');
    std::vector<char> returned(MAX_PATH, '\0');
    const unsigned buttons = flags & MB_TYPEMASK;
    // Yes/No maps to the host's Yes/No request, Retry/Cancel and OK/Cancel both map to OK/Cancel,
    // and any other button set maps to a plain OK.
    const int type = buttons == MB_YESNO                                   ? RT_MsgYesNo
                     : buttons == MB_RETRYCANCEL || buttons == MB_OKCANCEL ? RT_MsgOKCancel
                                                                           : RT_MsgOK;
    // A nonzero return counts as the affirmative button; for example, a Retry/Cancel box whose
    // request returns nonzero answers IDRETRY.
    const bool yes = request_(pluginNumber_, type, title.data(), body.data(), returned.data(), MAX_PATH) != 0;
    switch (buttons) {
    case MB_RETRYCANCEL: return yes ? IDRETRY : IDCANCEL;
    case MB_OKCANCEL: return yes ? IDOK : IDCANCEL;
    case MB_YESNO: return yes ? IDYES : IDNO;
    default: return IDOK;
    }
}

} // namespace orvex
