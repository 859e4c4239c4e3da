// The device worker without a window: a front end that is the test's own
// thread with a queue it drains, as an event loop would. Steps run in order
// on one thread of their own, their results come back in order, questions
// wait for the front end's answer, a closing front end is never waited for,
// and the real plugin against the simulator is called from that one thread
// only.
#include "device/DeviceWorker.h"
#include "device/DeviceRelay.h"
#include "device/FileManager.h"
#include "tests/device/SimPluginSuite.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace drovik::test {
namespace {

namespace fs = std::filesystem;

// The front end's event loop: what the worker hands over waits in a queue
// until the test thread runs it.
class FrontEnd {
public:
    DeviceWorker::Post Poster()
    {
        return [this](std::function<void()> call) {
            {
                std::lock_guard lock(mutex_);
                calls_.push_back(std::move(call));
            }
            ready_.notify_all();
        };
    }
    // Runs what was handed over until until() holds; false when nothing
    // came for 20 s.
    bool RunUntil(const std::function<bool()>& until)
    {
        while (!until()) {
            std::function<void()> call;
            {
                std::unique_lock lock(mutex_);
                if (!ready_.wait_for(lock, std::chrono::seconds(20), [this] { return !calls_.empty(); }))
                    return false;
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
        }
        return true;
    }
    // Runs what is queued now, without waiting for more.
    void RunQueued()
    {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard lock(mutex_);
            calls.swap(calls_);
        }
        for (auto& call : calls)
            call();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> calls_;
};

TEST(DeviceWorkerTest, StepsRunInOrderOnOneThreadAndTheirResultsComeBackInOrder)
{
    FrontEnd front;
    DeviceWorker worker(front.Poster());
    const std::thread::id self = std::this_thread::get_id();
    std::vector<std::thread::id> ranOn(5);
    std::vector<int> done;
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(worker.Run([&ranOn, i] { ranOn[static_cast<std::size_t>(i)] = std::this_thread::get_id(); },
                               [&done, &ranOn, i, self] {
                                   // Here on the front end's thread, after the step.
                                   EXPECT_EQ(std::this_thread::get_id(), self);
                                   EXPECT_NE(ranOn[static_cast<std::size_t>(i)], std::thread::id{});
                                   done.push_back(i);
                               }));
    EXPECT_TRUE(worker.Busy());
    ASSERT_TRUE(front.RunUntil([&] { return done.size() == 5; }));
    EXPECT_EQ(done, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(worker.Busy());
    for (const std::thread::id& id : ranOn) {
        EXPECT_EQ(id, ranOn[0]);
        EXPECT_NE(id, self);
    }
}

// Texts and the progress bar arrive before the step's done, in order; a
// question waits on the worker for the answer given on the front end's
// thread; progress that did not change is not passed on.
TEST(DeviceWorkerTest, TheRelayReportsInOrderAndQuestionsWaitForTheirAnswer)
{
    FrontEnd front;
    DeviceWorker worker(front.Poster());
    RecordingStatus status;
    ScriptedQuestions questions;
    RecordingWait wait;
    DeviceRelay relay(worker, status, questions, wait);
    questions.answer = true;
    bool answered = false;
    bool finished = false;
    ASSERT_TRUE(worker.Run(
        [&] {
            relay.ShowWaitPanel("Connecting");
            relay.SetStatus("one");
            relay.SetProgress(10);
            relay.SetProgress(10);
            relay.SetProgress(20);
            answered = relay.AskYesNo("Replace?");
            relay.SetStatus("two");
            relay.ShowError("bad");
            relay.HideWaitPanel();
        },
        [&] { finished = true; }));
    ASSERT_TRUE(front.RunUntil([&] { return finished; }));
    EXPECT_TRUE(answered);
    EXPECT_EQ(status.texts, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(status.progress, (std::vector<int>{10, 20}));
    EXPECT_EQ(questions.asked, std::vector<std::string>{"Replace?"});
    EXPECT_EQ(questions.errors, std::vector<std::string>{"bad"});
    EXPECT_EQ(wait.log, (std::vector<std::string>{"show Connecting", "hide"}));
}

TEST(DeviceWorkerTest, WhatAStepThrowsReachesTheFrontEndAfterItsDone)
{
    FrontEnd front;
    DeviceWorker worker(front.Poster());
    bool done = false;
    ASSERT_TRUE(worker.Run([] { throw std::runtime_error("device broke"); }, [&done] { done = true; }));
    EXPECT_THROW(
        {
            try {
                front.RunUntil([&] { return done; });
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "device broke");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_TRUE(done);
    EXPECT_FALSE(worker.Busy());
}

// A front end that goes away while a step waits for an answer: the step
// gets the fallback, Close waits for it to end, the steps behind it never
// run and their done closures end on the closing thread without running.
TEST(DeviceWorkerTest, ClosingAnswersTheWaitingQuestionAndDropsTheRest)
{
    FrontEnd front;
    auto worker = std::make_unique<DeviceWorker>(front.Poster());
    std::promise<void> asking;
    bool answer = true;
    bool stepEnded = false;
    bool shown = false;
    ASSERT_TRUE(worker->Run([&] {
        asking.set_value();
        answer = worker->AskOwner<bool>(
            [&shown] {
                shown = true;
                return true;
            },
            false);
        stepEnded = true;
    }));
    bool laterRan = false;
    bool laterDone = false;
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id heldEndedOn;
    struct NoteEnd {
        std::thread::id* endedOn;
        ~NoteEnd() { *endedOn = std::this_thread::get_id(); }
    };
    std::shared_ptr<NoteEnd> note(new NoteEnd{&heldEndedOn});
    ASSERT_TRUE(worker->Run([&laterRan] { laterRan = true; }, [&laterDone, note] { laterDone = true; }));
    note.reset();
    asking.get_future().wait();
    worker->Close();
    EXPECT_TRUE(stepEnded);
    EXPECT_FALSE(answer);
    EXPECT_FALSE(laterRan);
    EXPECT_FALSE(laterDone);
    EXPECT_EQ(heldEndedOn, self);
    EXPECT_FALSE(worker->Run([] {}));
    // The question handed over before the close is not shown afterwards.
    front.RunQueued();
    EXPECT_FALSE(shown);
    worker.reset();
}

// The real plugin through the worker: every call from the worker's thread,
// none out of turn; a call from another thread is counted. The binding is
// the process's only one, loaded on the worker, as the window has it.
TEST(DeviceWorkerPluginTest, ThePluginIsCalledFromTheWorkersThreadOnly)
{
    SimDevice sim;
    ProgramWithPlugin program;
    WriteFile(sim.Root(SimDevice::kUdid) / "private/var/cache/apt/archives/x.deb", "X");
    FrontEnd front;
    DevicePlugin own(DROVIK_BIN_DIR);
    DeviceWorker worker(front.Poster());
    RecordingStatus status;
    ScriptedQuestions questions;
    RecordingWait wait;
    DeviceRelay relay(worker, status, questions, wait);
    DeviceSession session{own, program.folder, relay, relay, relay};
    bool loaded = false;
    std::vector<FileEntry> entries;
    Outcome listed;
    int done = 0;
    ASSERT_TRUE(worker.Run([&] { loaded = own.LoadDevicePlugin(); }, [&] { ++done; }));
    ASSERT_TRUE(worker.Run([&] { listed = FileManager(session).ListDeviceFolder(0, entries); }, [&] { ++done; }));
    ASSERT_TRUE(front.RunUntil([&] { return done == 2; }));
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(listed.Ok()) << listed.text;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "x.deb");
    EXPECT_EQ(wait.log, (std::vector<std::string>{"show " + std::string(WaitConnecting), "hide"}));
    EXPECT_EQ(own.CallsOutOfTurn(), 0);
#ifdef NDEBUG
    // A debug build stops at the assertion instead.
    std::vector<std::string> names;
    std::thread([&] { (void)own.DeviceListNames("/private/var/", names); }).join();
    EXPECT_EQ(own.CallsOutOfTurn(), 1);
#endif
}

// Stop set while a walk runs: the copies not begun are refused without
// reaching the device, the walk ends as stopped (no fault of the device),
// and the device's files stay as they were.
class DeviceStopTest : public SimPluginSuite {};

TEST_F(DeviceStopTest, CopiesAfterStopAreRefusedAndTheWalkEndsAsStopped)
{
    const fs::path cache = Root() / "private/var/cache/apt/archives";
    fs::remove_all(cache);
    fs::create_directories(cache);
    WriteFile(cache / "a.deb", "old A");
    WriteFile(program.folder.Archives() / "a.deb", "new A");
    WriteFile(program.folder.Archives() / "b.deb", "new B");
    StopFlag stop;
    DevicePlugin::SetStopFlag(&stop);
    stop.Request();
    DeviceSession session = Session();
    const Outcome copied = FileManager(session).CopyToDevice(0, {"a.deb", "b.deb"}, {});
    stop.Clear();
    DevicePlugin::SetStopFlag(nullptr);
    EXPECT_EQ(copied.kind, Outcome::Kind::Aborted);
    EXPECT_EQ(copied.text, "Copying stopped: a.deb");
    EXPECT_EQ(program.status.Last(), "Copying stopped: a.deb");
    EXPECT_EQ(ReadFile(cache / "a.deb"), "old A");
    EXPECT_FALSE(fs::exists(cache / "b.deb"));

    // Cleared: the same walk goes through.
    EXPECT_TRUE(FileManager(session).CopyToDevice(0, {"a.deb", "b.deb"}, {}).Ok());
    EXPECT_EQ(ReadFile(cache / "a.deb"), "new A");
    EXPECT_EQ(ReadFile(cache / "b.deb"), "new B");
}

} // namespace
} // namespace drovik::test
