/*
 * Keeps an on-disk journal of ticket hand-overs so that open records survive a restart of the
 * process. Each entry is one line, checked by a CRC-32 and appended to a file that an exclusive
 * lock on a sibling .lock file reserves for one process. Open lines carry a hand-over, id lines
 * its print job, and closed lines end it. At construction the file is read back, damaged lines and
 * week-old records are dropped, and it is rewritten with the open records alone. One mutex guards
 * records_ and the file, and any failure to lock, read or write warns once per kind.
 */
#include "platform/report/PrintJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <system_error>

namespace report {
namespace {

// 604800 seconds: a record opened 8 days ago is dropped when the journal is read.
constexpr std::int64_t OldRecord = 7 * 24 * 60 * 60;    // seconds: a record older than a week is dropped
// 1048576 bytes written since the last rewrite or truncation.
constexpr std::size_t LargeFile = 1 << 20;              // bytes: past it, the file is rewritten

std::string SystemError(int error) { return std::system_category().message(error); }

// A field as the file holds it: every byte that is not a visible ASCII character, and '%' and '|', as %XX.
std::string Escaped(std::string_view field) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : field) {
        const auto b = static_cast<unsigned char>(c);
        // A space becomes %20 and '|' becomes %7C, so spaces and bars in the fields can separate
        // them on the line.
        if (b <= 0x20 || b >= 0x7F || c == '%' || c == '|') {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string Unescaped(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A '%' not followed by two hex digits is kept as it is, so "%G1" stays "%G1". Lowercase
        // digits are accepted too.
        if (field[i] == '%' && i + 2 < field.size() && HexDigit(field[i + 1]) >= 0 && HexDigit(field[i + 2]) >= 0) {
            out += static_cast<char>(HexDigit(field[i + 1]) * 16 + HexDigit(field[i + 2]));
            i += 2;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The parts of `text` between each `separator`, empty ones included.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    // Empty parts are kept so that an empty field keeps the later fields in place: "a  b" gives
    // "a", "", "b", and "" gives one empty part.
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::uint32_t Crc(std::string_view payload) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
}

// One entry: its CRC-32 in 8 hex digits, a blank, the entry, a line feed.
std::string Line(const std::string& payload) {
    char crc[10];
    // Eight hex digits, a blank and the terminating zero fill the 10 bytes.
    std::snprintf(crc, sizeof crc, "%08x ", Crc(payload));
    return crc + payload + "\n";
}

// The entry of a line whose CRC matches, else nothing.
std::optional<std::string_view> Payload(std::string_view line) {
    // Rejects a line shorter than nine characters, or one whose ninth is not a blank, before
    // parsing the hex digits.
    if (line.size() < 9 || line[8] != ' ') return std::nullopt;
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        const int d = HexDigit(line[i]);
        if (d < 0) return std::nullopt;
        crc = crc * 16 + static_cast<std::uint32_t>(d);
    }
    const std::string_view payload = line.substr(9);
    if (Crc(payload) != crc) return std::nullopt;
    return payload;
}

// A whole number written in decimal digits alone.
template <class T>
std::optional<T> Number(std::string_view text) {
    T n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // from_chars accepts a leading '-' for signed types, so it is rejected here. Trailing
    // characters fail too: "12a" gives nothing.
    if (text.empty() || text.front() == '-' || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return n;
}

std::string OpenLine(std::uint64_t id, std::int64_t openedAt, const HandOver& h) {
    // The line reads "open <id> <openedAt> <order> <queue> <jobName>" followed by one field per
    // item, each item's fields joined by '|'.
    std::string payload = "open " + std::to_string(id) + " " + std::to_string(openedAt) + " " + Escaped(h.order) +
                          " " + Escaped(h.queue) + " " + Escaped(h.jobName);
    for (const auto& item : h.items) {
        payload += ' ';
        for (std::size_t i = 0; i < item.size(); ++i) payload += (i ? "|" : "") + Escaped(item[i]);
    }
    return Line(payload);
}

std::string IdLine(std::uint64_t id, int jobId) {
    return Line("id " + std::to_string(id) + " " + std::to_string(jobId));
}

std::string ClosedLine(std::uint64_t id) { return Line("closed " + std::to_string(id)); }

// Writes all of `bytes`; false when the system refused part of them.
bool WriteAll(int fd, std::string_view bytes, std::size_t& written) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // An interrupted write is retried. A write of 0 bytes counts as a failure, so the loop
        // cannot spin.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        // written counts the bytes of a partial write too, so written_ matches the file's size
        // even after a failure.
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::string Folder(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // "/var/j/print" gives "/var/j", "/print" gives "/", and "print" gives ".".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// 48 random bits in hex, for this journal's part of the job names.
std::string UniquePart() {
    unsigned char bytes[6] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    // Without enough random bytes, the time mixed with the process id still makes the part differ
    // between runs.
    if (got < sizeof bytes) {   // no random source: the time and the process
        const auto t = static_cast<std::uint64_t>(std::time(nullptr)) ^ (static_cast<std::uint64_t>(getpid()) << 32);
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(t >> (8 * i));
    }
    char out[13];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                  bytes[5]);
    return out;
}

} // namespace

// Owns one descriptor and closes it on destruction. Being shared, it stays open for a flush
// running outside the lock even after Rewrite replaces file_.
class PrintJournal::File {
public:
    explicit File(int fd) : fd(fd) {}
    ~File() { ::close(fd); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    const int fd;
};

PrintJournal::PrintJournal(std::string path) : path_(std::move(path)), unique_(UniquePart()) {
    lock_ = ::open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_ < 0) {
        Warn("lock", "cannot make its lock file (" + SystemError(errno) + "); tickets print without it");
        return;
    }
    // The lock is non-blocking, so a second server process on the same folder fails at once
    // instead of waiting.
    if (flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(lock_);
        lock_ = -1;
        // Only "held by another process" throws; any other locking error leaves file_ null, and
        // the server runs without the journal.
        if (error == EWOULDBLOCK)
            throw JournalInUse("the print journal \"" + path_ +
                               "\" is in use by another server process: each server needs a working folder of its own");
        Warn("lock", "cannot lock it (" + SystemError(error) + "); tickets print without it");
        return;
    }
    // Read and Rewrite change the state the mutex guards.
    std::lock_guard lock(mutex_);
    Read();
}

PrintJournal::~PrintJournal() {
    // Closing the descriptor releases the flock.
    if (lock_ >= 0) ::close(lock_);   // the lock goes with it
}

bool PrintJournal::Usable() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

void PrintJournal::Warn(const std::string& kind, const std::string& what) {
    // Each kind of warning is printed only once per journal, so a repeating failure does not flood
    // stderr.
    if (warned_.insert(kind).second) std::fprintf(stderr, "print journal \"%s\": %s\n", path_.c_str(), what.c_str());
}

void PrintJournal::Read() {
    std::string content;
    if (const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        File in(fd);
        char buffer[1 << 16];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                Warn("read", "cannot read it (" + SystemError(errno) + "); tickets print without it");
                return;
            }
            if (n == 0) break;
            content.append(buffer, static_cast<std::size_t>(n));
        }
    } else if (errno != ENOENT) {
        Warn("read", "cannot open it (" + SystemError(errno) + "); tickets print without it");
        return;
    }

    std::size_t damaged = 0;
    std::vector<std::string_view> lines = Split(content, '\n');
    // Split always returns at least one part: a file that ends with a line feed leaves an empty
    // last part, and an empty file gives just "".
    if (!lines.back().empty()) ++damaged;   // the last line was cut short
    lines.pop_back();
    auto find = [&](std::string_view id) {
        const std::optional<Id> n = Number<Id>(id);
        // Records are looked up by linear search; a text that is not a number matches none.
        return std::find_if(records_.begin(), records_.end(), [&](const auto& r) { return n && r.first == *n; });
    };
    for (const std::string_view line : lines) {
        if (line.empty()) continue;   // where a write was cut short, the next one starts on a line of its own
        const std::optional<std::string_view> payload = Payload(line);
        // A line whose CRC fails gives no fields and is counted as damaged below.
        const std::vector<std::string_view> f = payload ? Split(*payload, ' ') : std::vector<std::string_view>{};
        if (f.size() >= 6 && f[0] == "open") {
            const std::optional<Id> id = Number<Id>(f[1]);
            const std::optional<std::int64_t> at = Number<std::int64_t>(f[2]);
            // Id 0 is refused because 0 stands for "not recorded" in Open, SetJobId and Close. A
            // duplicate open line is refused as well.
            if (id && at && *id > 0 && find(f[1]) == records_.end()) {
                Record r;
                r.openedAt = *at;
                r.handOver.order = Unescaped(f[3]);
                r.handOver.queue = Unescaped(f[4]);
                r.handOver.jobName = Unescaped(f[5]);
                for (std::size_t i = 6; i < f.size(); ++i) {
                    std::vector<std::string> item;
                    for (const std::string_view field : Split(f[i], '|')) item.push_back(Unescaped(field));
                    r.handOver.items.push_back(std::move(item));
                }
                // Keeps new ids above every id read, including ids of records that were later
                // closed.
                next_ = std::max(next_, *id + 1);
                records_.emplace_back(*id, std::move(r));
                continue;
            }
        } else if (f.size() == 3 && f[0] == "id") {
            const std::optional<int> job = Number<int>(f[2]);
            if (auto r = find(f[1]); job && r != records_.end()) {
                r->second.handOver.jobId = *job;
                continue;
            }
        } else if (f.size() == 2 && f[0] == "closed") {
            if (auto r = find(f[1]); r != records_.end()) {
                records_.erase(r);
                continue;
            }
        }
        // Reached by any line that was not applied: a bad CRC, an unknown kind, an id line before
        // its open line, or a closed line for an unknown id.
        ++damaged;
    }
    if (damaged)
        Warn("damaged", std::to_string(damaged) + " damaged or cut line(s) skipped; a ticket whose record was "
                                                  "lost prints again at its order's next sending");

    const std::int64_t now = std::time(nullptr);
    const auto old = std::erase_if(records_, [&](const auto& r) { return now - r.second.openedAt > OldRecord; });
    if (old) Warn("old", std::to_string(old) + " record(s) left open for more than a week dropped");
    // Compacts the file to the open records, and also opens file_, which is still null at this
    // point.
    Rewrite();
}

// The open records alone, in a file of their own that takes the journal's place.
void PrintJournal::Rewrite() {
    const std::string temp = path_ + ".tmp";
    std::string content;
    for (const auto& [id, r] : records_) {
        content += OpenLine(id, r.openedAt, r.handOver);
        if (r.handOver.jobId > 0) content += IdLine(id, r.handOver.jobId);
    }
    std::size_t written = 0;
    // The records are written to a temporary file and flushed, then renamed over the journal, so
    // that a crash leaves either the old file or the new one complete.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0;
    if (ok) {
        File out(fd);
        ok = WriteAll(fd, content, written) && ::fdatasync(fd) == 0;
    }
    ok = ok && std::rename(temp.c_str(), path_.c_str()) == 0;
    // Reopened for appending under the new name; the temporary descriptor was only for writing.
    const int appended = ok ? ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
    if (appended < 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        // On the first rewrite there is no file to fall back on, so the journal is disabled and
        // its records are discarded. Later, the old file goes on taking appends.
        if (!file_) {
            Warn("write", "cannot write it (" + SystemError(error) + "); tickets print without it");
            records_.clear();
        } else {
            Warn("rewrite", "cannot rewrite it (" + SystemError(error) + "); it goes on growing");
        }
        return;
    }
    // The new name of the file is kept too.
    if (const int dir = ::open(Folder(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    file_ = std::make_shared<File>(appended);
    // The new file holds only whole lines of the compact content, so its size restarts the growth
    // count and no torn line is pending.
    written_ = written;
    torn_ = false;
}

bool PrintJournal::Append(const std::string& lines) {
    if (!file_) return false;
    // After a write cut short, the next entry starts on a line of its own.
    const std::string out = torn_ ? "\n" + lines : lines;
    if (!WriteAll(file_->fd, out, written_)) {
        torn_ = true;
        Warn("write", "cannot write to it (" + SystemError(errno) + ")");
        return false;
    }
    torn_ = false;
    return true;
}

std::string PrintJournal::JobName(std::string_view order) {
    std::lock_guard lock(mutex_);
    // Order "1234" gives "1234 <the 12 hex digits>-1", then "-2"; the counter is per journal.
    return std::string(order) + " " + unique_ + "-" + std::to_string(++names_);
}

std::vector<PrintJournal::Id> PrintJournal::Open(const std::vector<HandOver>& tickets) {
    std::vector<Id> ids(tickets.size(), 0);
    std::shared_ptr<File> file;
    {
        std::lock_guard lock(mutex_);
        // Ids of 0 mark tickets that were not recorded, and the other calls ignore them.
        if (!file_ || tickets.empty()) return ids;
        const std::int64_t now = std::time(nullptr);
        std::string lines;
        for (std::size_t i = 0; i < tickets.size(); ++i) {
            ids[i] = next_++;
            lines += OpenLine(ids[i], now, tickets[i]);
        }
        // The records enter the list only after their lines are written, so a failed write records
        // nothing.
        if (!Append(lines)) return std::vector<Id>(tickets.size(), 0);
        for (std::size_t i = 0; i < tickets.size(); ++i) records_.emplace_back(ids[i], Record{tickets[i], now, true});
        // This copy keeps the descriptor open for the flush below, even if file_ is replaced
        // meanwhile.
        file = file_;
    }
    // Outside the lock: other sendings write meanwhile, and one flush may carry several of them to the disk.
    if (::fdatasync(file->fd) != 0) {
        std::lock_guard lock(mutex_);
        Warn("flush", "cannot flush it to the disk (" + SystemError(errno) + ")");
    }
    return ids;
}

void PrintJournal::SetJobId(Id id, int jobId) {
    std::lock_guard lock(mutex_);
    auto r = std::find_if(records_.begin(), records_.end(), [&](const auto& e) { return e.first == id; });
    // An unknown id or 0 is ignored; a failed append only warns, while the job id stays in memory.
    if (id == 0 || r == records_.end()) return;
    r->second.handOver.jobId = jobId;
    Append(IdLine(id, jobId));
}

void PrintJournal::Close(const std::vector<Id>& ids) {
    std::lock_guard lock(mutex_);
    std::string lines;
    for (const Id id : ids) {
        auto r = std::find_if(records_.begin(), records_.end(), [&](const auto& e) { return e.first == id; });
        // Only records actually removed get a closed line, so a repeated Close writes nothing.
        if (id == 0 || r == records_.end()) continue;
        records_.erase(r);
        lines += ClosedLine(id);
    }
    if (lines.empty() || !file_) return;
    // If truncating fails, the closed lines are appended instead.
    if (records_.empty()) {
        // Nothing open: the file starts anew (its closed records would say nothing).
        if (::ftruncate(file_->fd, 0) == 0) {
            written_ = 0;
            torn_ = false;
            return;
        }
    }
    Append(lines);
    // Past 1 MiB the file is compacted to the open records only.
    if (written_ > LargeFile) Rewrite();
}

void PrintJournal::Leave(const std::vector<Id>& ids) {
    std::lock_guard lock(mutex_);
    // Records no longer held become visible to HasLeftOpen and can be taken again by Take.
    for (auto& [id, r] : records_)
        if (std::find(ids.begin(), ids.end(), id) != ids.end()) r.held = false;
}

bool PrintJournal::HasLeftOpen() const {
    std::lock_guard lock(mutex_);
    return std::any_of(records_.begin(), records_.end(), [](const auto& r) { return !r.second.held; });
}

std::vector<std::pair<PrintJournal::Id, HandOver>> PrintJournal::Take(std::string_view order) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<Id, HandOver>> taken;
    for (auto& [id, r] : records_) {
        // Skips records that are already held, so two callers never receive the same record until
        // it is left again.
        if (r.held || r.handOver.order != order) continue;
        r.held = true;
        taken.emplace_back(id, r.handOver);
    }
    return taken;
}

} // namespace report
