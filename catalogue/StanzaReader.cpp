#include "catalogue/StanzaReader.h"

#include "catalogue/IndexLineReader.h"

#include <utility>

namespace drovik {

namespace {

// Stanzas per batch: enough that handing a batch over costs nothing next to
// storing its stanzas, few enough that the caller starts early. A batch of
// long values is handed over sooner, at about a megabyte.
constexpr std::size_t kStanzasPerBatch = 512;
constexpr std::size_t kBatchBytes = 1 << 20;
// Batches read ahead of the caller at most.
constexpr std::size_t kBatchesAhead = 3;

} // namespace

std::string_view Cut255(std::string_view value)
{
    // No more bytes than that means no more characters: most values.
    if (value.size() <= 255)
        return value;
    // The text is valid UTF-8, so a character begins at every byte that is
    // not a continuation byte.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80 && ++chars > 255)
            return value.substr(0, i);
    }
    return value;
}

StanzaReader::StanzaReader(const std::filesystem::path& path, std::span<const std::string_view> prefixes,
                           std::size_t keyField, std::size_t extraFields, Finish finish)
    : lines_(std::make_unique<IndexLineReader>(path, prefixes)),
      fields_(prefixes.size() + extraFields),
      keyField_(keyField),
      finish_(std::move(finish))
{
    thread_ = std::thread([this] { Read(); });
}

StanzaReader::~StanzaReader()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

bool StanzaReader::HandOver(std::unique_ptr<Batch>& batch)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || full_.size() < kBatchesAhead; });
    if (stopping_)
        return false;
    // The next batch is in hand before the filled one goes, so a failure to
    // make one leaves the filled batch with the reader.
    std::unique_ptr<Batch> next;
    if (empty_.empty()) {
        next = std::make_unique<Batch>();
    } else {
        next = std::move(empty_.back());
        empty_.pop_back();
    }
    full_.push_back(std::move(batch));
    lock.unlock();
    changed_.notify_all();
    batch = std::move(next);
    batch->text.clear();
    batch->bounds.clear();
    batch->count = 0;
    return true;
}

void StanzaReader::Read()
{
    auto batch = std::make_unique<Batch>();
    std::vector<std::string> values(fields_);
    try {
        auto endStanza = [&] {
            // Without its key the values flow into the next stanza.
            if (values[keyField_].empty())
                return true;
            if (finish_)
                finish_(values);
            for (std::string& value : values) {
                batch->bounds.push_back(static_cast<std::uint32_t>(batch->text.size()));
                batch->text += value;
                value.clear();
            }
            batch->bounds.push_back(static_cast<std::uint32_t>(batch->text.size()));
            return (++batch->count < kStanzasPerBatch && batch->text.size() < kBatchBytes) || HandOver(batch);
        };
        while (lines_->Next()) {
            if (lines_->IsEmpty()) {
                if (!endStanza())
                    return;
                continue;
            }
            if (const int field = lines_->Field(); field >= 0)
                values[static_cast<std::size_t>(field)].assign(Cut255(lines_->Value()));
        }
        // A file that ends without an empty line after its last stanza still
        // holds that stanza.
        if (!endStanza())
            return;
    } catch (...) {
        // The stanzas read before the error come first, then the error.
        batch->error = std::current_exception();
    }
    batch->last = true;
    (void)HandOver(batch);
}

bool StanzaReader::Next()
{
    if (current_ && ++index_ < current_->count)
        return true;
    while (!ended_) {
        std::unique_ptr<Batch> done = std::move(current_);
        {
            std::unique_lock lock(mutex_);
            if (done)
                empty_.push_back(std::move(done));
            changed_.wait(lock, [&] { return !full_.empty(); });
            current_ = std::move(full_.front());
            full_.pop_front();
        }
        changed_.notify_all();
        index_ = 0;
        ended_ = current_->last;
        if (current_->count > 0)
            return true;
    }
    // Reading's error comes after the stanzas read before it, once.
    if (current_ && current_->error)
        std::rethrow_exception(std::exchange(current_->error, nullptr));
    return false;
}

} // namespace drovik
