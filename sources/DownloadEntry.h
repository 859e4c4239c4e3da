// One entry of the download queue as the Downloads tab shows it: the queue
// row's values, what "File or URL" shows (the URL, or the local path once the
// file is present) and the entry's state, which the tab shows as its icon.
#pragma once

#include <string>

namespace drovik {

struct DownloadEntry {
    enum class State { Queued, Working, Present, Failed };

    std::string name;
    std::string version;
    std::string package;
    std::string fileOrUrl;
    std::string size;
    // The hash it was queued with ("SHA256:hex"; empty when its index gave
    // none): the downloaded file must have it.
    std::string hash;
    State state = State::Queued;
    // Why the last download of this entry failed, kept until the next
    // attempt; empty otherwise.
    std::string error;

    // Not yet in the local cache: "File or URL" still shows the address, over
    // http or https.
    [[nodiscard]] bool IsQueuedUrl() const { return fileOrUrl.starts_with("http:") || fileOrUrl.starts_with("https:"); }
};

} // namespace drovik
