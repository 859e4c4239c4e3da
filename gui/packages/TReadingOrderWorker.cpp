#include "gui/packages/TReadingOrderWorker.h"

#include <utility>

TReadingOrderWorker::TReadingOrderWorker(Ready ready, QObject* parent) : QObject(parent), ready_(std::move(ready)) {}

TReadingOrderWorker::~TReadingOrderWorker()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.reset();
    }
    wake_.notify_one();
    if (thread_.joinable())
        thread_.join();
}

void TReadingOrderWorker::Start(TReadingOrder::Names names, std::int64_t changes)
{
    requestedChanges_ = changes;
    {
        std::lock_guard lock(mutex_);
        waiting_ = Request{std::move(names), changes, ++requested_};
    }
    wake_.notify_one();
    // The thread is made on the first request: a small catalogue never
    // needs one.
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
}

void TReadingOrderWorker::Run()
{
    for (;;) {
        Request request;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || waiting_.has_value(); });
            if (stopping_)
                return;
            request = std::move(*waiting_);
            waiting_.reset();
        }
        TReadingOrder::Places places = TReadingOrder::Compute(request.names);
        {
            std::lock_guard lock(mutex_);
            answers_.push_back(Answer{std::move(places), request.changes, request.id});
        }
        // The worker object lives on the owner's thread: the call runs there.
        // Should the worker be deleted first, Qt drops the call with it.
        QMetaObject::invokeMethod(this, "TakeAnswer", Qt::QueuedConnection);
    }
}

void TReadingOrderWorker::TakeAnswer()
{
    Answer answer;
    {
        std::lock_guard lock(mutex_);
        if (answers_.empty())
            return;
        answer = std::move(answers_.front());
        answers_.pop_front();
    }
    // An answer to a request that a newer one replaced before it ran never
    // comes; this one answers every request up to it.
    answered_ = answer.id;
    if (ready_)
        ready_(std::move(answer.places), answer.changes);
}
