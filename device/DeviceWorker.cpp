#include "device/DeviceWorker.h"

#include <exception>
#include <utility>

namespace drovik {

namespace {

thread_local DeviceWorker* t_worker = nullptr;

} // namespace

DeviceWorker::DeviceWorker(Post post) : post_(std::move(post))
{
    thread_ = std::thread([this] { Loop(); });
}

DeviceWorker::~DeviceWorker()
{
    Close();
}

DeviceWorker* DeviceWorker::OfThisThread()
{
    return t_worker;
}

bool DeviceWorker::Run(std::function<void()> step, std::function<void()> done)
{
    {
        std::lock_guard lock(mutex_);
        if (closing_)
            return false;
        steps_.push_back({std::move(step), std::move(done)});
        // Counted before the worker can take the step, so Busy is true
        // until its done has run.
        ++*pending_;
    }
    wake_.notify_one();
    return true;
}

void DeviceWorker::Tell(std::function<void()> tell)
{
    Hand(std::move(tell));
}

void DeviceWorker::Hand(std::function<void()> call)
{
    handed_->fetch_add(1, std::memory_order_acq_rel);
    post_([handed = handed_, call = std::move(call)] {
        (void)handed->load(std::memory_order_acquire);
        call();
    });
}

bool DeviceWorker::Ask(std::function<void()> ask, const std::shared_ptr<Waiting>& waiting)
{
    {
        std::lock_guard lock(mutex_);
        if (closing_)
            return false;
        asking_ = waiting;
    }
    Hand([ask = std::move(ask), waiting] {
        {
            std::lock_guard lock(waiting->mutex);
            // The step gave up waiting (the front end is closing): nobody
            // is left to hear the answer, so the question is not shown.
            if (waiting->abandoned)
                return;
        }
        try {
            ask();
        } catch (...) {
            // An answer that could not be given is the fallback.
        }
        std::lock_guard lock(waiting->mutex);
        waiting->done = true;
        waiting->answered.notify_all();
    });
    std::unique_lock lock(waiting->mutex);
    waiting->answered.wait(lock, [&waiting] { return waiting->done || waiting->abandoned; });
    const bool done = waiting->done;
    lock.unlock();
    std::lock_guard workerLock(mutex_);
    asking_.reset();
    return done;
}

void DeviceWorker::Close()
{
    std::deque<Step> dropped;
    std::shared_ptr<Waiting> asking;
    {
        std::lock_guard lock(mutex_);
        if (closing_ && !thread_.joinable())
            return;
        closing_ = true;
        dropped.swap(steps_);
        asking = asking_;
    }
    if (asking) {
        std::lock_guard lock(asking->mutex);
        asking->abandoned = true;
        asking->answered.notify_all();
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
    // The steps that never ran end here, on the front end's thread, with
    // whatever their done closures hold.
    dropped.clear();
}

void DeviceWorker::Loop()
{
    t_worker = this;
    for (;;) {
        Step step;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !steps_.empty(); });
            if (closing_)
                return;
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        std::exception_ptr error;
        try {
            step.work();
        } catch (...) {
            error = std::current_exception();
        }
        step.work = nullptr;
        // The done closure goes to the front end whole, so whatever it holds
        // ends there and never on this thread. The step's error follows it.
        Hand([pending = pending_, done = std::move(step.done), error = std::move(error)] {
            --*pending;
            if (done)
                done();
            if (error)
                std::rethrow_exception(error);
        });
    }
}

} // namespace drovik
