// One thread that makes every call into the device plugin for a front end
// with an event loop. The plugin is not re-entrant and may block for seconds
// (a device that answers slowly, a stalled transfer), so the front end never
// calls it itself: it hands each step to Run, the steps run one after
// another on the worker's thread, and each step's `done` comes back to the
// front end's thread through its event loop, in the order the steps were
// handed over.
//
// A step reports through the front end's StatusReporter, Questions and
// WaitPanel by way of DeviceRelay (DeviceRelay.h): texts and progress are
// passed on without waiting, a question waits on the worker's thread for the
// answer given on the front end's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace drovik {

class DeviceWorker {
public:
    // Hands a function to the front end's thread, to run there later in the
    // order handed over; callable from any thread. A function handed over
    // after the front end went away may be dropped.
    using Post = std::function<void(std::function<void()>)>;

    explicit DeviceWorker(Post post);
    // Close, then wait for the thread.
    ~DeviceWorker();
    DeviceWorker(const DeviceWorker&) = delete;
    DeviceWorker& operator=(const DeviceWorker&) = delete;

    // Queues step behind the steps queued before; once it has run, done (if
    // any) runs on the front end's thread, and then what the step threw is
    // thrown there. False after Close: nothing runs.
    bool Run(std::function<void()> step, std::function<void()> done = {});
    // True from Run until the step's done has run (or was dropped): the
    // front end's view of "device work in progress". Front end thread only.
    [[nodiscard]] bool Busy() const { return *pending_ > 0; }

    // From inside a step: runs ask on the front end's thread and waits for
    // its answer. After Close (the front end going away) the answer is
    // fallback at once, so a step never waits for a window that is gone.
    template <class T>
    T AskOwner(std::function<T()> ask, T fallback)
    {
        auto answer = std::make_shared<Answer<T>>();
        if (!Ask(
                [ask = std::move(ask), answer] {
                    T value = ask();
                    std::lock_guard lock(answer->mutex);
                    answer->value = std::move(value);
                },
                answer))
            return fallback;
        std::lock_guard lock(answer->mutex);
        return answer->value;
    }
    // From inside a step or anywhere: runs tell on the front end's thread
    // without waiting for it.
    void Tell(std::function<void()> tell);

    // Takes no more steps, drops those not yet started, answers the waiting
    // questions with their fallbacks and waits until the running step has
    // ended. Called on the front end's thread; a second call does nothing.
    void Close();

    // The worker whose thread calls this, or nullptr: lets a callback
    // without user data (the plugin's message box) find its way back.
    [[nodiscard]] static DeviceWorker* OfThisThread();
    [[nodiscard]] bool OnWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    // What a question's asker and the front end share; it outlives either.
    struct Waiting {
        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        bool abandoned = false;
    };
    template <class T>
    struct Answer : Waiting {
        T value{};
    };
    struct Step {
        std::function<void()> work;
        std::function<void()> done;
    };

    // Posts ask and waits until it ran or the worker closes; false when it
    // was not answered.
    bool Ask(std::function<void()> ask, const std::shared_ptr<Waiting>& waiting);
    // Hands call to the front end: what this thread wrote before is
    // published with it (release here, acquire there), whatever queue the
    // front end's event loop uses.
    void Hand(std::function<void()> call);
    void Loop();

    Post post_;
    // The fence of Hand; shared with the calls on their way.
    std::shared_ptr<std::atomic<unsigned>> handed_ = std::make_shared<std::atomic<unsigned>>(0);
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Step> steps_;
    bool closing_ = false;
    // The question the running step waits on, so Close can give it up.
    std::shared_ptr<Waiting> asking_;
    // Steps handed over whose done has not run yet; front end thread only,
    // shared with the done closures on their way there.
    std::shared_ptr<int> pending_ = std::make_shared<int>(0);
    std::thread thread_;
};

} // namespace drovik
