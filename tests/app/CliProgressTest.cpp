// The progress line of drovik2-cli, on a terminal and elsewhere, with a
// clock the test moves.
#include "app/cli/CliProgress.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace {

using drovik::CliProgress;
using namespace std::chrono_literals;

// Each test moves time itself: the clock lambda gives the steady_clock epoch plus now_, which
// starts at 1000 ms and only changes when a test adds to it.
class CliProgressTest : public ::testing::Test {
protected:
    CliProgress::Clock Clock()
    {
        // The lambda captures this, so each call reads now_ as it stands at that moment, not as it
        // was when Clock() was called.
        return [this] { return std::chrono::steady_clock::time_point{} + now_; };
    }

    std::ostringstream out_;
    std::chrono::milliseconds now_{1000};
};

TEST_F(CliProgressTest, TerminalRedrawsOneLineInPlaceAndEndsIt)
{
    CliProgress bar(out_, true, Clock());
    bar.Begin("app.deb");
    now_ += 1000ms;
    // One second after Begin, 1 MiB of 4 MiB gives 25% and 1.0 MiB/s.
    bar.Update(1024 * 1024, 4 * 1024 * 1024);
    EXPECT_EQ(out_.str(), "\rapp.deb  1.0 MiB of 4.0 MiB  25%  1.0 MiB/s");
    // Within a tenth of a second nothing is redrawn, however much arrives.
    now_ += 50ms;
    bar.Update(2 * 1024 * 1024, 4 * 1024 * 1024);
    EXPECT_EQ(out_.str(), "\rapp.deb  1.0 MiB of 4.0 MiB  25%  1.0 MiB/s");
    // The end of the body is always drawn.
    now_ += 950ms;
    bar.Update(4 * 1024 * 1024, 4 * 1024 * 1024);
    bar.End();
    // End writes the last line again and closes it with a newline. The rate is 4 MiB over the 2000
    // ms since Begin, so 2.0 MiB/s.
    EXPECT_EQ(out_.str(), "\rapp.deb  1.0 MiB of 4.0 MiB  25%  1.0 MiB/s"
                          "\rapp.deb  4.0 MiB of 4.0 MiB  100%  2.0 MiB/s"
                          "\rapp.deb  4.0 MiB of 4.0 MiB  100%  2.0 MiB/s\n");
    EXPECT_FALSE(bar.IsOpen());
}

TEST_F(CliProgressTest, TerminalWipesWhatALongerLineLeft)
{
    CliProgress bar(out_, true, Clock());
    bar.Begin("a");
    now_ += 1000ms;
    bar.Update(2000, -1);
    now_ += 1000ms;
    // The new line, "a  10 B  50%  5 B/s", is 19 characters, against 21 for the line before it, so
    // two spaces cover the rest. With the total given as -1, the percentage comes from the third
    // argument, and 10 B over 2000 ms is 5 B/s.
    bar.Update(10, -1, 50);
    EXPECT_EQ(out_.str(), "\ra  2.0 KiB  2.0 KiB/s\ra  10 B  50%  5 B/s  ");
}

TEST_F(CliProgressTest, ElsewhereOnePlainLinePerTransfer)
{
    CliProgress bar(out_, false, Clock());
    bar.Begin("one");
    for (int i = 1; i <= 10; ++i) {
        now_ += 100ms;
        bar.Update(i * 100, 1000);
    }
    EXPECT_EQ(out_.str(), "");
    // Away from a terminal, a transfer writes its one line when it ends: 1000 B over the ten 100
    // ms steps gives 1000 B/s.
    bar.Begin("two"); // ends "one"
    now_ += 2000ms;
    bar.Update(3 * 1024, -1);
    EXPECT_EQ(out_.str(), "one  1000 B of 1000 B  100%  1000 B/s\n");
    out_.str("");
    {
        CliProgress last(out_, false, Clock());
        last.Begin("cut");
        now_ += 500ms;
        last.Update(512, 2048);
    } // a transfer still open at the end of the command is ended too
    // 512 B over 500 ms is 1.0 KiB/s, and 512 of 2048 is 25%.
    EXPECT_EQ(out_.str(), "cut  512 B of 2.0 KiB  25%  1.0 KiB/s\n");
}

TEST_F(CliProgressTest, ATransferThatReceivedNothingWritesNothing)
{
    for (bool terminal : {true, false}) {
        std::ostringstream out;
        CliProgress bar(out, terminal, Clock());
        bar.Begin("missing.deb");
        bar.End();
        bar.End();
        EXPECT_EQ(out.str(), "") << terminal;
    }
}

TEST_F(CliProgressTest, SizesInBinaryUnits)
{
    const std::pair<double, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {20.0 * 1048576, "20.0 MiB"},
        {1.25 * 1073741824, "1.2 GiB"},
    };
    // Below 1024 a size is written in whole bytes; from 1024 up it has one decimal and the largest
    // unit that fits.
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(CliProgress::Size(bytes), text) << bytes;
}

} // namespace
