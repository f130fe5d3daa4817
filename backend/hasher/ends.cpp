#include "hasher/ends.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <compare>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <tuple>

#include "hasher/disk_order.hpp"
#include "hasher/ends_ring.hpp"
#include "hasher/for_each_index.hpp"
#include "hasher/lanes/feeder.hpp"
#include "hasher/lanes/md5_block.hpp"
#include "hasher/lanes/md5_lanes.hpp"
#include "log.hpp"
#include "long_path.hpp"
#include "unique_fd.hpp"

namespace pairwick {
namespace {

// Each block's digest is the MD5 chaining words after its 64-byte blocks: what hashing the file
// picks up from for the head, and as good a fingerprint for the tail.
struct Ends {
    lanes::Md5State head{};
    lanes::Md5State tail{};
    FileStamp stamp;  // not compared: copies are other files
};

// Counts the bytes read on their way to the scan's hook.
class CountingBytes final : public ProgressHook {
public:
    explicit CountingBytes(ProgressHook& next) : next_(next) {}
    void report(std::uint64_t processed) override { next_.report(processed); }
    void bytes_read(std::uint64_t count) override {
        bytes_.fetch_add(count, std::memory_order_relaxed);
        next_.bytes_read(count);
    }
    void bytes_to_read(std::uint64_t total) override { next_.bytes_to_read(total); }
    [[nodiscard]] std::uint64_t bytes() const { return bytes_.load(); }

private:
    ProgressHook& next_;
    std::atomic<std::uint64_t> bytes_{0};
};

// Reads `count` bytes at `offset` whole; a file that ends before has changed since the walk.
Result<std::monostate> read_at(int fd, std::byte* into, std::size_t count, std::uint64_t offset, const FileInfo& file,
                               ProgressHook& progress) {
    for (std::size_t done = 0; done < count;) {
        // An interrupted read is not retried, as in hashing.
        const ssize_t n = ::pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) return hash_read_error(errno, file.path);
        if (n == 0) return changed_during_scan();
        done += static_cast<std::size_t>(n);
        progress.bytes_read(static_cast<std::uint64_t>(n));
    }
    return std::monostate{};
}

struct Opened {
    UniqueFd fd;
    FileStamp stamp;
};

// The same checks at open as hashing makes, so a file fails here as it would have there.
Result<Opened> open_for_ends(const FileInfo& file) {
    UniqueFd fd(open_any_length(file.os_path(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return hash_open_error(errno, file.path);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return hash_read_error(errno, file.path);
    if (!S_ISREG(st.st_mode)) return AppError::io_text("Not a regular file");
    if (static_cast<std::uint64_t>(st.st_size) != file.size) return changed_during_scan();
    // Only these blocks: read-ahead past them would fetch what most files never need.
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_RANDOM);
    return Opened{std::move(fd), FileStamp::of(st)};
}

// The head goes to `into`, the tail right after it.
Result<FileStamp> read_ends(const FileInfo& file, std::size_t block, ProgressHook& progress, std::byte* into) {
    auto opened = open_for_ends(file);
    if (!opened) return opened.error();
    const int fd = opened.value().fd.get();
    if (auto read = read_at(fd, into, block, 0, file, progress); !read) return read.error();
    if (auto read = read_at(fd, into + block, block, file.size - block, file, progress); !read) return read.error();
    return opened.value().stamp;
}

// Reads the ends of a lane set's worth of files, then digests all their heads and tails at once
// in MD5 lanes: one MD5 per block on one stream cost more CPU than hashing whole the many files
// of 100-200 KB it settles (bench/compare set c).
class EndsBatch {
public:
    EndsBatch(const std::vector<FileInfo>& files, std::size_t block, ProgressHook& progress,
              const std::function<void(std::uint32_t index, Result<Ends>)>& done)
        : files_(files),
          block_(block),
          progress_(progress),
          done_(done),
          lanes_(lanes::hashing_isa()),
          room_(std::make_unique_for_overwrite<std::byte[]>(lanes_.width() * 2 * block)) {}
    EndsBatch(const EndsBatch&) = delete;
    EndsBatch& operator=(const EndsBatch&) = delete;
    ~EndsBatch() { flush(); }

    // Reads the file's ends itself.
    void add(std::uint32_t index) {
        auto stamp = read_ends(files_[index], block_, progress_, next_room());
        if (!stamp) {
            done_(index, stamp.error());
            return;
        }
        hold(index, stamp.value());
    }

    // Ends read elsewhere: the head, then the tail.
    void add_read(std::uint32_t index, const FileStamp& stamp, const std::byte* ends) {
        std::memcpy(next_room(), ends, 2 * block_);
        hold(index, stamp);
    }

    void flush() {
        if (held_.empty()) return;
        std::vector<Ends> ends(held_.size());
        for (const std::size_t part : {0UL, 1UL}) {  // heads, then tails
            for (std::size_t l = 0; l < held_.size(); ++l) {
                lanes_.start(l);
                lanes_.feed(l, room_.get() + (2 * l + part) * block_, block_ / lanes::BLOCK_SIZE);
            }
            while (lanes_.run() != 0) {
            }
            for (std::size_t l = 0; l < held_.size(); ++l) (part == 0 ? ends[l].head : ends[l].tail) = lanes_.state(l);
        }
        for (std::size_t l = 0; l < held_.size(); ++l) {
            ends[l].stamp = held_[l].stamp;
            done_(held_[l].index, ends[l]);
        }
        held_.clear();
    }

private:
    std::byte* next_room() { return room_.get() + held_.size() * 2 * block_; }
    void hold(std::uint32_t index, const FileStamp& stamp) {
        held_.push_back({index, stamp});
        if (held_.size() == lanes_.width()) flush();
    }

    struct Held {
        std::uint32_t index;
        FileStamp stamp;
    };
    const std::vector<FileInfo>& files_;
    std::size_t block_;
    ProgressHook& progress_;
    const std::function<void(std::uint32_t, Result<Ends>)>& done_;
    lanes::LaneGroup lanes_;
    std::unique_ptr<std::byte[]> room_;
    std::vector<Held> held_;
};

// One spinning disk's files, in its order, on the calling thread. The next few files are opened
// ahead and their blocks asked for (POSIX_FADV_WILLNEED), so the disk has a short queue of its
// own to order; a file that fails to open here fails again, with its reason, when it is read.
constexpr std::size_t QUEUED_AHEAD = 8;

// Files whose ends one thread has in flight on a disk that does not spin.
constexpr std::size_t RING_DEPTH = 32;

template <class Read>
void read_in_order(const std::vector<std::uint32_t>& order, const std::vector<FileInfo>& files, std::size_t block,
                   const std::atomic<bool>& cancel_requested, const Read& read) {
    std::deque<UniqueFd> ahead;
    std::size_t advised = 0;
    for (std::size_t at = 0; at < order.size(); ++at) {
        if (cancel_requested.load(std::memory_order_relaxed)) return;
        for (; advised < order.size() && advised < at + QUEUED_AHEAD; ++advised) {
            const FileInfo& next = files[order[advised]];
            UniqueFd fd(open_any_length(next.os_path(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
            if (fd.get() >= 0) {
                ::posix_fadvise(fd.get(), 0, static_cast<off_t>(block), POSIX_FADV_WILLNEED);
                ::posix_fadvise(fd.get(), static_cast<off_t>(next.size - block), static_cast<off_t>(block),
                                POSIX_FADV_WILLNEED);
            }
            ahead.push_back(std::move(fd));
        }
        read(order[at]);
        ahead.pop_front();
    }
}

}  // namespace

EndsCompared compare_ends(std::vector<FileInfo> candidates, ProgressHook& scan_progress,
                          const std::atomic<bool>& cancel_requested, std::size_t workers, std::size_t block,
                          DiskMode disk_mode, std::vector<KnownEnds> known) {
    CountingBytes progress(scan_progress);
    // Only files of more than one read: a smaller one costs one read whole, as its ends would.
    std::vector<std::uint32_t> probed;
    std::vector<std::uint32_t> to_open;
    std::uint64_t whole_bytes = 0;
    auto next_known = known.begin();
    std::vector<bool> given(candidates.size(), false);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        whole_bytes += candidates[i].size;
        if (candidates[i].kind == FileKind::Regular && candidates[i].size > HASH_BUFFER_SIZE &&
            candidates[i].size >= 2 * block) {
            probed.push_back(static_cast<std::uint32_t>(i));
            while (next_known != known.end() && next_known->index < i) ++next_known;
            given[i] = next_known != known.end() && next_known->index == i;
            if (!given[i]) to_open.push_back(static_cast<std::uint32_t>(i));
        }
    }
    std::vector<std::uint32_t> probe_of(candidates.size(), 0);
    for (std::uint32_t k = 0; k < probed.size(); ++k) probe_of[probed[k]] = k;
    std::vector<std::optional<Result<Ends>>> read(probed.size());
    for (const KnownEnds& ends : known) {
        if (ends.index < given.size() && given[ends.index]) read[probe_of[ends.index]] = Ends{ends.ends.head, ends.ends.tail, {}};
    }
    const std::function<void(std::uint32_t, Result<Ends>)> store = [&](std::uint32_t i, Result<Ends> ends) {
        read[probe_of[i]] = std::move(ends);
    };
    DiskMap disks;
    ReadPlan plan = plan_reads([&](std::uint32_t i) -> const FileInfo& { return candidates[i]; }, to_open,
                               settle_disk_mode(disk_mode, disks), disks);
    // Files a spinning disk reads whole in about the time their ends take go on unread. Their
    // sizes settle nothing: an unread file may be the copy of any file of its size.
    std::size_t unread = 0;
    std::vector<std::uint64_t> unread_sizes;
    const auto whole_at_once = [&](std::uint32_t i) {
        return candidates[i].size < SPINNING_ENDS_FROM &&
               std::binary_search(plan.in_one_extent.begin(), plan.in_one_extent.end(), i);
    };
    for (auto& order : plan.ordered) {
        const auto small = std::stable_partition(order.begin(), order.end(),
                                                 [&](std::uint32_t i) { return !whole_at_once(i); });
        unread += static_cast<std::size_t>(order.end() - small);
        for (auto at = small; at != order.end(); ++at) unread_sizes.push_back(candidates[*at].size);
        order.erase(small, order.end());
    }
    // Until the ends are compared, as if every file went on: each then reads its tail twice.
    std::sort(unread_sizes.begin(), unread_sizes.end());
    progress.bytes_to_read(whole_bytes + (to_open.size() - unread) * block);
    {
        std::vector<std::jthread> spinning;
        for (const auto& order : plan.ordered) {
            spinning.emplace_back([&] {
                EndsBatch batch(candidates, block, progress, store);
                read_in_order(order, candidates, block, cancel_requested, [&](std::uint32_t i) { batch.add(i); });
            });
        }
        // One batch, and its buffers, per thread, each thread keeping RING_DEPTH files' reads in
        // flight where io_uring is there, else reading one file after another.
        const std::size_t width = lanes::lane_count(lanes::hashing_isa());
        const std::size_t threads = std::min(workers, (plan.rest.size() + width - 1) / width);
        std::atomic<std::size_t> next_file{0};
        const auto claim = [&]() -> std::optional<std::uint32_t> {
            if (cancel_requested.load(std::memory_order_relaxed)) return std::nullopt;
            const std::size_t at = next_file.fetch_add(1, std::memory_order_relaxed);
            return at < plan.rest.size() ? std::optional(plan.rest[at]) : std::nullopt;
        };
        for_each_index(threads, workers, [&](std::size_t) {
            EndsBatch batch(candidates, block, progress, store);
            const auto ring = EndsRing::open(RING_DEPTH, block);
            if (!ring) {
                while (const auto i = claim()) batch.add(*i);
                return;
            }
            const auto take = [&](const EndsRing::Read& done) {
                if (done.ends == nullptr) return batch.add(done.index);
                progress.bytes_read(2 * block);
                batch.add_read(done.index, done.stamp, done.ends);
            };
            for (bool more = true;;) {
                while (more && ring->has_room()) {
                    const auto i = claim();
                    more = i.has_value();
                    if (!more) break;
                    auto opened = open_for_ends(candidates[*i]);
                    if (!opened) {
                        store(*i, opened.error());
                        continue;
                    }
                    ring->queue(*i, std::move(opened.value().fd), candidates[*i].size, opened.value().stamp);
                }
                if (ring->idle()) break;
                ring->wait(take);
            }
        });
    }

    // Runs of equal size and ends, among the files whose ends were read.
    std::vector<std::uint32_t> by_ends;
    for (std::uint32_t k = 0; k < probed.size(); ++k) {
        if (read[k] && read[k]->ok()) by_ends.push_back(k);
    }
    const auto key = [&](std::uint32_t k) {
        const Ends& ends = read[k]->value();
        return std::tie(candidates[probed[k]].size, ends.head, ends.tail);
    };
    std::sort(by_ends.begin(), by_ends.end(), [&](std::uint32_t a, std::uint32_t b) {
        // Ties by position, so the order of the run is the input's.
        const auto order = key(a) <=> key(b);
        return order != 0 ? order < 0 : a < b;
    });
    enum class Fate : std::uint8_t { GoesOn, Resumes, Settled, Failed };
    std::vector<Fate> fate(candidates.size(), Fate::GoesOn);
    for (std::size_t run = 0; run < by_ends.size();) {
        std::size_t end = run + 1;
        while (end < by_ends.size() && key(by_ends[end]) == key(by_ends[run])) ++end;
        const bool alone = end - run == 1 && !std::binary_search(unread_sizes.begin(), unread_sizes.end(),
                                                                 candidates[probed[by_ends[run]]].size);
        for (std::size_t r = run; r < end; ++r) {
            const std::uint32_t i = probed[by_ends[r]];
            // A file not opened here has no head to pick up after.
            fate[i] = alone ? Fate::Settled : (given[i] ? Fate::GoesOn : Fate::Resumes);
        }
        run = end;
    }
    for (std::uint32_t k = 0; k < probed.size(); ++k) {
        if (read[k] && !read[k]->ok()) fate[probed[k]] = Fate::Failed;
    }

    EndsCompared out;
    // Sized once: doubling as they fill would hold half as many records again, at a million files.
    const auto going_on = static_cast<std::size_t>(std::count_if(fate.begin(), fate.end(), [](Fate f) {
        return f == Fate::GoesOn || f == Fate::Resumes;
    }));
    out.files.reserve(going_on);
    out.kept.reserve(going_on);
    std::uint64_t done = 0;
    std::uint64_t rest_bytes = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::uint32_t k = probe_of[i];
        switch (fate[i]) {
            case Fate::Settled:
                ++out.settled;
                progress.report(++done);
                break;
            case Fate::Failed: {
                HashOutcome failed{std::move(candidates[i]), {}, read[k]->error().display_text()};
                if (read[k]->error().kind() != ErrorKind::Cancelled) {
                    log::warn(log::target::hasher, "Failed to hash {}: {}", failed.file.path, failed.error);
                }
                out.failed.push_back(std::move(failed));
                progress.report(++done);
                break;
            }
            case Fate::Resumes:
                rest_bytes += candidates[i].size - block;
                out.heads.push_back({static_cast<std::uint32_t>(out.files.size()), read[k]->value().head, block,
                                     read[k]->value().stamp});
                out.kept.push_back(static_cast<std::uint32_t>(i));
                out.files.push_back(std::move(candidates[i]));
                break;
            case Fate::GoesOn:
                rest_bytes += candidates[i].size;
                out.kept.push_back(static_cast<std::uint32_t>(i));
                out.files.push_back(std::move(candidates[i]));
                break;
        }
    }
    progress.bytes_to_read(progress.bytes() + rest_bytes);
    for (std::uint32_t k = 0; k < probed.size(); ++k) {
        if (read[k] && read[k]->ok() && !given[probed[k]]) {
            out.read.push_back({probed[k], EndsDigest{read[k]->value().head, read[k]->value().tail}});
        }
    }
    log::debug(log::target::hasher, "Ends of {} files compared: {} settled, {} failed, {} go on whole", probed.size() - unread,
               out.settled, out.failed.size(), out.heads.size());
    return out;
}

}  // namespace pairwick
