/*
 * Tracks one transfer's figures and renders them as a single progress line. Begin resets the state
 * and Update records bytes and percent; only on a terminal does Update redraw, at a limited rate.
 * End writes the final line once. Line composes the text from what Begin and Update stored, and
 * Draw overwrites the earlier terminal line in place.
 */
#include "app/cli/CliProgress.h"

#include "app/cli/TerminalText.h"

#include <cstdio>
#include <unistd.h>

namespace drovik {

CliProgress::CliProgress(std::ostream& out, bool terminal, Clock clock)
    : out_(out),
      terminal_(terminal),
      clock_(std::move(clock))
{}

CliProgress::~CliProgress()
{
    End();
}

bool CliProgress::IsTerminal(int fd)
{
    return ::isatty(fd) == 1;
}

void CliProgress::Begin(std::string name)
{
    Begin(std::move(name), clock_());
}

void CliProgress::Begin(std::string name, std::chrono::steady_clock::time_point started)
{
    // Ending first lets the previous transfer's line finish before its figures are reset.
    End();
    open_ = true;
    reported_ = false;
    name_ = std::move(name);
    bytes_ = 0;
    total_ = -1;
    percent_ = -1;
    started_ = started;
    lastDraw_ = {};
    drawnWidth_ = 0;
}

void CliProgress::Update(long long bytes, long long total, int percent)
{
    if (!open_)
        return;
    bytes_ = bytes;
    total_ = total;
    if (percent >= 0)
        percent_ = percent;
    else if (total > 0)
        percent_ = static_cast<int>(bytes >= total ? 100 : bytes * 100 / total);
    else
        percent_ = -1;
    reported_ = true;
    if (!terminal_)
        return;
    const auto now = clock_();
    // At most one redraw per 100 ms (1000 / 10), but the first draw (width zero) and the one at
    // 100% always happen.
    if (drawnWidth_ > 0 && now - lastDraw_ < std::chrono::milliseconds(1000 / RedrawsPerSecond) && percent_ != 100)
        return;
    lastDraw_ = now;
    Draw();
}

void CliProgress::End()
{
    if (!open_)
        return;
    open_ = false;
    // A transfer that never got an Update leaves no line.
    if (!reported_)
        return;
    if (terminal_) {
        Draw();
        out_ << '\n';
    } else {
        out_ << Line() << '\n';
    }
    out_.flush();
}

std::string CliProgress::Size(double bytes)
{
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    std::size_t unit = 0;
    // Divides by 1024 up to TiB, the last unit; 1536 bytes gives "1.5 KiB".
    while (bytes >= 1024 && unit + 1 < std::size(units)) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    if (unit == 0)
        std::snprintf(text, sizeof text, "%.0f B", bytes);
    else
        std::snprintf(text, sizeof text, "%.1f %s", bytes, units[unit]);
    return text;
}

std::string CliProgress::Line() const
{
    std::string line = name_ + "  " + Size(static_cast<double>(bytes_));
    if (total_ >= 0)
        line += " of " + Size(static_cast<double>(total_));
    if (percent_ >= 0)
        line += "  " + std::to_string(percent_) + "%";
    const double seconds = std::chrono::duration<double>(clock_() - started_).count();
    // The speed is left out when no time has passed, so there is no division by zero.
    if (seconds > 0)
        line += "  " + Size(static_cast<double>(bytes_) / seconds) + "/s";
    return line;
}

void CliProgress::Draw()
{
    // Back to the start of the line; blanks wipe what a longer line left.
    std::string line = Line();
    const std::size_t width = line.size();
    // A 30-character line after a 34-character one gets 4 blanks to cover the old tail.
    if (width < drawnWidth_)
        line.append(drawnWidth_ - width, ' ');
    drawnWidth_ = width;
    // The carriage return is the line's own; the name in it is escaped on
    // the way out like every value.
    WriteTerminalControl(out_, "\r");
    out_ << line;
    out_.flush();
}

} // namespace drovik
