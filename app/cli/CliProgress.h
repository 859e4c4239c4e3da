// drovik2-cli's progress line for one transfer at a time (a download, a copy
// to or from the device), written to standard error: the name, the bytes so
// far and of how many, the percent and the speed. On a terminal the line is
// redrawn in place as the transfer goes on; elsewhere (a file, a pipe) it is
// written once, as a plain line, when the transfer ends.
#pragma once

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace drovik {

class CliProgress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // A terminal gets at most this many redraws a second (and the last one).
    static constexpr int RedrawsPerSecond = 10;

    CliProgress(std::ostream& out, bool terminal, Clock clock = &std::chrono::steady_clock::now);
    // Ends a transfer still open.
    ~CliProgress();
    CliProgress(const CliProgress&) = delete;
    CliProgress& operator=(const CliProgress&) = delete;

    // True when fd is a terminal, so the line can be redrawn.
    [[nodiscard]] static bool IsTerminal(int fd);

    // Starts a transfer (ending one still open), begun now or at started.
    void Begin(std::string name);
    void Begin(std::string name, std::chrono::steady_clock::time_point started);
    // The time as the progress line reads it.
    [[nodiscard]] std::chrono::steady_clock::time_point Now() const { return clock_(); }
    // bytes so far; total < 0 when unknown. The percent follows from them,
    // unless percent (0 to 100) is given.
    void Update(long long bytes, long long total, int percent = -1);
    // Ends the open transfer with its last figures: the terminal's line is
    // finished, elsewhere the plain line is written. Nothing happens when no
    // transfer is open or no byte has been reported.
    void End();
    [[nodiscard]] bool IsOpen() const { return open_; }

    // "512 B", "1.5 KiB", "20.0 MiB", "1.2 GiB".
    [[nodiscard]] static std::string Size(double bytes);

private:
    [[nodiscard]] std::string Line() const;
    void Draw();

    std::ostream& out_;
    bool terminal_;
    Clock clock_;
    bool open_ = false;
    bool reported_ = false;
    std::string name_;
    long long bytes_ = 0;
    long long total_ = -1;
    int percent_ = -1;
    std::chrono::steady_clock::time_point started_{};
    std::chrono::steady_clock::time_point lastDraw_{};
    std::size_t drawnWidth_ = 0;
};

} // namespace drovik
