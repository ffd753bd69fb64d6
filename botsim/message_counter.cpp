/*
 * Keeps a count across restarts with the file as its store. The constructor resumes from the last
 * line that holds text, and add() appends the next total before raising the one in memory, so a
 * failed write leaves memory unchanged. One mutex covers both steps, which keeps totals from
 * concurrent callers in order.
 */
#include "message_counter.h"

#include "event_log.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace quillon::botsim {
namespace {

std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string lastNonEmptyLine(const std::string& text)
{
    const auto end = text.find_last_not_of("\r\n \t");
    if (end == std::string::npos)
        return {};
    const auto start = text.find_last_of("\r\n", end);
    // For "5\n6\r\n" end is 2 and start is 1, which gives "6". With no earlier break, start + 1
    // wraps to 0, so the length still comes out right.
    return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
}

} // namespace

MessageCounter::MessageCounter(std::filesystem::path file) : file_(std::move(file))
{
    std::error_code error;
    if (!std::filesystem::exists(file_, error))
        return;
    const std::string line = lastNonEmptyLine(readAll(file_));
    char* end = nullptr;
    const long long value = std::strtoll(line.c_str(), &end, 10);
    // An empty line also leaves end on the terminator, hence its own test; "12x" fails because end
    // stops at the x.
    if (!line.empty() && *end == '\0' && value >= 0) {
        total_ = value;
        logEvent("message counter continues from " + line);
    } else {
        logEvent("message counter: last line \"" + line + "\" is no count, starting from 0");
    }
}

std::optional<long long> MessageCounter::add()
{
    const std::lock_guard lock(mutex_);
    std::error_code error;
    std::filesystem::create_directories(file_.parent_path(), error);
    // A file left without a final line break must not glue the new total onto its last line.
    const std::string old = readAll(file_);
    const bool needsBreak = !old.empty() && old.back() != '\n';
    std::ofstream out(file_, std::ios::binary | std::ios::app);
    out << (needsBreak ? "\n" : "") << total_ + 1 << '\n';
    // Closing flushes the buffer, so a write that fails only then still shows in the check below.
    out.close();
    if (!out) {
        logEvent("cannot write " + file_.string());
        return std::nullopt;
    }
    return ++total_;
}

long long MessageCounter::total() const
{
    const std::lock_guard lock(mutex_);
    return total_;
}

} // namespace quillon::botsim
