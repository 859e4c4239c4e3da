// Reads the stanzas of an index file on a thread of its own, so the caller's
// thread spends its time storing them rather than reading and splitting
// lines. The lines are read as IndexLineReader reads them; a stanza ends at
// an empty line and is handed over when its key field (the package
// identifier) has a value. Without one its values flow into the next stanza,
// where a field given again replaces them. Each value is cut to 255
// characters, as the catalogue keeps it.
//
// Stanzas come in the file's order, in batches, through a short queue, so
// the memory stays bounded however large the file. A finishing step given by
// the caller runs on the reading thread for each stanza handed over: it may
// change the values and fill fields of its own after the prefixed ones.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace drovik {

class IndexLineReader;

// At most 255 characters of a valid UTF-8 text.
[[nodiscard]] std::string_view Cut255(std::string_view value);

class StanzaReader {
public:
    // The values of a stanza about to be handed over: the prefixed fields,
    // then the extra ones (empty until set).
    using Finish = std::function<void(std::span<std::string> values)>;

    // Opens the file (throws IoError here, on the caller's thread) and starts
    // reading. The prefixes, at most 32, name the fields and must outlive the
    // reader; keyField is the index of the one that makes a stanza count;
    // extraFields more fields follow the prefixed ones, for finish to fill.
    StanzaReader(const std::filesystem::path& path, std::span<const std::string_view> prefixes, std::size_t keyField,
                 std::size_t extraFields = 0, Finish finish = {});
    // Stops the reading and waits for its thread.
    ~StanzaReader();
    StanzaReader(const StanzaReader&) = delete;
    StanzaReader& operator=(const StanzaReader&) = delete;

    // Moves to the next stanza; false after the last. When reading failed,
    // throws its error once the stanzas read before it have been handed over.
    [[nodiscard]] bool Next();
    // The current stanza's value of a field, empty when the stanza has none.
    // Valid until the next call of Next.
    [[nodiscard]] std::string_view Value(std::size_t field) const
    {
        const std::size_t at = index_ * (fields_ + 1) + field;
        const std::uint32_t begin = current_->bounds[at];
        return std::string_view(current_->text).substr(begin, current_->bounds[at + 1] - begin);
    }

private:
    // Stanzas' values back to back in one text; bounds holds, per stanza,
    // where each field's value begins and where the last one ends.
    struct Batch {
        std::string text;
        std::vector<std::uint32_t> bounds;
        std::size_t count = 0;
        bool last = false;
        std::exception_ptr error;
    };

    void Read();
    // Hands a filled batch over and gets an empty one back; false when the
    // reader is being stopped.
    [[nodiscard]] bool HandOver(std::unique_ptr<Batch>& batch);

    std::unique_ptr<IndexLineReader> lines_;
    std::size_t fields_;
    std::size_t keyField_;
    Finish finish_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Batch>> full_;
    std::vector<std::unique_ptr<Batch>> empty_;
    bool stopping_ = false;

    std::unique_ptr<Batch> current_;
    std::size_t index_ = 0;
    bool ended_ = false;
    std::thread thread_;
};

} // namespace drovik
