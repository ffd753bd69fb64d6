#pragma once
// The running count of sent messages, kept as lines in log/message-counter.txt: every accepted
// send appends the new total, and the panel shows the last line.

#include <filesystem>
#include <mutex>
#include <optional>

namespace quillon::botsim {

class MessageCounter final
{
public:
    // Continues from the last number in the file when it exists.
    explicit MessageCounter(std::filesystem::path file);

    // Counts one sent message and appends the new total; nothing when the file cannot be written
    // (the count then stays as it was).
    std::optional<long long> add();
    long long total() const;

private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    long long total_ = 0;
};

} // namespace quillon::botsim
