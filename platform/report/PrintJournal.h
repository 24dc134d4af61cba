#pragma once
// The tickets that this server process handed to the spooler and has not yet settled, kept in a small file
// beside the server's other files, so that a sending that ended before it marked its items (a crash, a kill,
// a lost database connection) is known to the next sending of that order: it asks the spooler about those
// jobs alone, and about nothing when nothing is left open.
//
// A record: the order it belongs to (a text that tells the order apart), the queue, a job name that no other
// hand-over has, the job's id once the spooler gave it, and the identity of each item on the ticket (fields as
// the caller gives them). The file is append-only, one line per entry, each line with its CRC-32: "open" (the
// record, written and flushed to disk before the hand-over), "id", "closed". A line cut short or that does not
// match its CRC is skipped (logged once): a record whose "open" line is lost is a ticket whose items print
// again; one whose "id" line is lost is looked for by its name; one whose "closed" line is lost is settled
// again, and the items it marked are left as they are. Once no record is open the file is emptied; it is
// rewritten with the open records alone when it grows large, and when the journal is opened.
//
// One process at a time: the journal holds a lock on a file beside it for its whole life, and a second
// journal on the same file refuses to open. Every member may be called from any thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace report {

// A journal whose file another journal (of this process or another) holds.
class JournalInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One ticket handed over, as the journal keeps it.
struct HandOver {
    std::string order;     // what the ticket belongs to
    std::string queue;     // the queue it went to (empty when unknown)
    std::string jobName;   // as PrintJournal::JobName made it
    int jobId = 0;         // 0 until the spooler gave it
    std::vector<std::vector<std::string>> items;   // each item's identity
};

class PrintJournal {
public:
    using Id = std::uint64_t;

    // Opens the journal at `path` (made when missing) and reads the records left open. Throws JournalInUse when
    // another journal holds it. A file that cannot be made, read or written does not stop anything: the journal
    // then keeps no records (Usable() is false) and says so once on stderr; so does a file with damaged lines.
    // Records left open for more than a week are dropped: their orders are long settled.
    explicit PrintJournal(std::string path);
    ~PrintJournal();
    PrintJournal(const PrintJournal&) = delete;
    PrintJournal& operator=(const PrintJournal&) = delete;

    const std::string& Path() const { return path_; }
    bool Usable() const;

    // A job name for a ticket of `order` that no other hand-over of any process has: the order's text, a
    // blank, and a part of its own.
    std::string JobName(std::string_view order);

    // Records the tickets about to be handed over: one write and one flush to disk for all of them. Returns
    // their ids, in order; the records are the caller's until it closes or leaves them. A record that could not
    // be written has the id 0 (logged once): its ticket goes out all the same, and nothing is kept of it.
    std::vector<Id> Open(const std::vector<HandOver>& tickets);
    // The job's id, once the spooler gave it (written, not flushed).
    void SetJobId(Id id, int jobId);
    // The records are settled: their items were marked printed, or their tickets are known never to print.
    void Close(const std::vector<Id>& ids);
    // The records stay open for a later sending of their orders, which asks the spooler about them.
    void Leave(const std::vector<Id>& ids);

    // Whether a record is open that no sending holds.
    bool HasLeftOpen() const;
    // The open records of `order` that no sending holds, oldest first; they are the caller's until it closes
    // or leaves them.
    std::vector<std::pair<Id, HandOver>> Take(std::string_view order);

private:
    struct Record {
        HandOver handOver;
        std::int64_t openedAt = 0;   // seconds since the epoch
        bool held = false;           // by a sending of this process
    };
    class File;

    // All three run with mutex_ held (or from the constructor).
    void Read();
    void Rewrite();
    bool Append(const std::string& lines);   // false when not all of it was written
    // Says `what` on stderr, once for each kind of trouble.
    void Warn(const std::string& kind, const std::string& what);

    const std::string path_;
    std::string unique_;           // this journal's part of the job names
    std::uint64_t names_ = 0;      // job names given so far
    int lock_ = -1;                // the lock file's descriptor, held for the journal's life
    mutable std::mutex mutex_;
    std::shared_ptr<File> file_;   // null when the journal is not usable
    std::vector<std::pair<Id, Record>> records_;   // the open ones, oldest first
    Id next_ = 1;
    std::size_t written_ = 0;      // bytes in the file
    bool torn_ = false;            // the last write may have ended within a line
    std::set<std::string> warned_;
};

} // namespace report
