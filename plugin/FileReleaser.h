// Closes files on a thread of its own, for the last reference to a file
// whose name is gone already: the file system frees its blocks when that
// reference goes, which on a disk mounted with discard takes milliseconds
// for a large file, and the copy that replaced the file need not wait for it.
//
// The names are removed before the files come here, so nothing is left on
// disk should the process end first: the system closes what is still
// queued, and frees the files then. When many wait already, a file is
// closed at once by its caller instead, so a slow disk cannot pile up open
// files. The destructor closes what is left and ends the thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace orvex {

class FileReleaser {
public:
    static constexpr std::size_t kMaxWaiting = 64;

    FileReleaser() = default;
    ~FileReleaser();
    FileReleaser(const FileReleaser&) = delete;
    FileReleaser& operator=(const FileReleaser&) = delete;

    // Takes `fd` and closes it soon; a negative one is ignored.
    void Release(int fd);
    // Returns once every file given so far is closed.
    void Drain();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable drained_;
    std::thread thread_;
    std::vector<int> waiting_;
    bool busy_ = false; // the thread is closing files taken off the queue
    bool stopping_ = false;
};

} // namespace orvex
