#include "cache/fingerprint_cache.hpp"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <limits>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "log.hpp"

namespace pairwick::cache {

namespace {

std::optional<Md5Digest> from_hex(std::string_view hex) {
    Md5Digest digest{};
    if (hex.size() != digest.size() * 2) return std::nullopt;
    const auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = nibble(hex[2 * i]);
        const int low = nibble(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digest;
}

std::int64_t two_seconds_ago_ns() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now - std::chrono::seconds(2)).count();
}

// One slice's progress, counted after the files already done.
class OffsetProgress final : public ProgressHook {
public:
    OffsetProgress(ProgressHook& inner, std::uint64_t done) : inner_(inner), done_(done) {}
    void report(std::uint64_t processed) override { inner_.report(done_ + processed); }
    void bytes_read(std::uint64_t count) override { inner_.bytes_read(count); }

private:
    ProgressHook& inner_;
    std::uint64_t done_;
};

// The ends pass's bytes read, counted on their way; its counts of files and of bytes to read
// include the cache's files compared beside, so the caller tells those itself.
class EndsBytes final : public ProgressHook {
public:
    explicit EndsBytes(ProgressHook& inner) : inner_(inner) {}
    void report(std::uint64_t) override {}
    void bytes_read(std::uint64_t count) override {
        bytes_.fetch_add(count, std::memory_order_relaxed);
        inner_.bytes_read(count);
    }
    [[nodiscard]] std::uint64_t bytes() const { return bytes_.load(); }

private:
    ProgressHook& inner_;
    std::atomic<std::uint64_t> bytes_{0};
};

// The entries of `all` (ordered by index) whose index falls in [begin, end), counted from begin;
// `next` is where the previous slice stopped.
template <typename Indexed>
std::vector<Indexed> take_slice(const std::vector<Indexed>& all, typename std::vector<Indexed>::const_iterator& next,
                                std::size_t begin, std::size_t end) {
    std::vector<Indexed> slice;
    for (; next != all.end() && next->index < end; ++next) {
        slice.push_back(*next);
        slice.back().index -= static_cast<std::uint32_t>(begin);
    }
    return slice;
}

// Which file of the slice each outcome is. The hasher keeps input order and leaves out only
// files it never started after a cancel, so the outcomes are the slice with gaps; the slice's
// files went into hashing, and what is left of them to compare is what the walk saw of each.
std::vector<std::size_t> slice_positions(const std::vector<HashOutcome>& outcomes, std::span<const FileInfo> slice) {
    std::vector<std::size_t> at;
    at.reserve(outcomes.size());
    std::size_t next = 0;
    for (const HashOutcome& outcome : outcomes) {
        if (outcomes.size() != slice.size()) {
            const auto other = [&](const FileInfo& file) {
                return file.identity != outcome.file.identity || file.size != outcome.file.size;
            };
            while (next < slice.size() && other(slice[next])) ++next;
        }
        // Not the hasher's order, or a file the walk did not tell apart: the rest is not stored.
        if (next == slice.size() || outcome.file.identity == FileIdentity{}) break;
        at.push_back(next++);
    }
    return at;
}

}  // namespace

void WalkKeys::listed(std::size_t position, const struct stat& metadata) {
    if (position >= keys_.size()) keys_.resize(position + 1);
    keys_[position] = FileKey::of(metadata);
}

std::vector<FileKey> WalkKeys::of_candidates(const std::vector<std::uint32_t>& positions) && {
    std::vector<FileKey> keys;
    keys.reserve(positions.size());
    for (const std::uint32_t position : positions) keys.push_back(position < keys_.size() ? keys_[position] : FileKey{});
    std::vector<FileKey>().swap(keys_);
    return keys;
}

FingerprintCache::FingerprintCache(std::unique_ptr<FingerprintStore> store, FsIdentityOf identity_of,
                                   std::optional<std::int64_t> trusted_before_ns)
    : store_(std::move(store)),
      identity_of_(std::move(identity_of)),
      trusted_before_ns_(trusted_before_ns.value_or(two_seconds_ago_ns())) {}

std::unique_ptr<FingerprintCache> FingerprintCache::open_for_user() {
    const auto folder = cache_folder();
    if (!folder) {
        log::warn(log::target::commands,
                  "No private cache folder ($XDG_CACHE_HOME/pairwick, mode 0700): scanning without the fingerprint cache");
        return nullptr;
    }
    auto store = FingerprintStore::open(*folder + "/" + STORE_FILE_NAME);
    if (!store) return nullptr;
    return std::make_unique<FingerprintCache>(std::move(store));
}

const std::optional<std::int64_t>* FingerprintCache::looked_up_fs(std::uint64_t device) const {
    for (const auto& [known, number] : devices_) {
        if (known == device) return &number;
    }
    return nullptr;
}

std::optional<std::int64_t> FingerprintCache::fs_of(std::uint64_t device, const FileInfo& file) {
    if (const auto* known = looked_up_fs(device)) return *known;
    std::optional<std::int64_t> number;
    if (device != 0) {
        if (const auto uuid = identity_of_(static_cast<dev_t>(device), file.os_path())) number = store_->fs_number(*uuid);
    }
    devices_.emplace_back(device, number);
    return number;
}

void FingerprintCache::prefetch(const struct stat& metadata, const FileInfo& file) {
    const auto device = static_cast<std::uint64_t>(metadata.st_dev);
    if (!prefetched_.empty() && prefetched_.back() == device) return;
    if (std::find(prefetched_.begin(), prefetched_.end(), device) != prefetched_.end()) return;
    prefetched_.push_back(device);
    // One file system after another: each reading waits for the one before.
    loading_ = std::async(std::launch::async, [this, device, file, before = std::move(loading_)]() mutable {
        if (before.valid()) before.get();
        if (const auto fs = fs_of(device, file)) loaded_.push_back(store_->load(*fs, stop_loading_));
    });
}

Lookup FingerprintCache::lookup(std::vector<FileInfo> candidates, std::vector<FileKey> keys) {
    // What was not read by now is quicker found by seeking to it.
    stop_loading_.store(true);
    if (loading_.valid()) loading_.get();

    // Every candidate by file system and inode; those the cache cannot know last, as they came.
    constexpr auto UNKNOWN_FS = std::numeric_limits<std::int64_t>::max();
    struct Wanted {
        std::int64_t fs;
        std::int64_t inode;
        std::uint32_t index;
    };
    std::vector<Wanted> wanted;
    wanted.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        // A link is hashed by its text: the key of the link itself stands for it as for a file.
        const auto fs = keys[i].size == candidates[i].size ? fs_of(keys[i].device, candidates[i]) : std::nullopt;
        wanted.push_back(fs ? Wanted{*fs, static_cast<std::int64_t>(keys[i].inode), index} : Wanted{UNKNOWN_FS, 0, index});
    }
    std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) {
        return std::tie(a.fs, a.inode, a.index) < std::tie(b.fs, b.inode, b.index);
    });

    std::vector<std::optional<Fingerprint>> stored_of(candidates.size());
    std::vector<FileKey> run_keys;
    std::vector<std::uint32_t> run_index;
    std::vector<std::optional<Fingerprint>> run_found;
    bool reading = false;
    for (std::size_t begin = 0, end = 0; begin < wanted.size() && wanted[begin].fs != UNKNOWN_FS; begin = end) {
        const std::int64_t fs = wanted[begin].fs;
        const auto loaded = std::find_if(loaded_.begin(), loaded_.end(), [&](const LoadedRows& rows) { return rows.fs == fs; });
        const LoadedRows* rows = loaded != loaded_.end() ? &*loaded : nullptr;
        auto row = rows != nullptr ? rows->rows.begin() : std::vector<LoadedRows::Row>::const_iterator{};
        run_keys.clear();
        run_index.clear();
        for (end = begin; end < wanted.size() && wanted[end].fs == fs; ++end) {
            const FileKey& key = keys[wanted[end].index];
            if (rows == nullptr || !rows->covers(key.inode)) {
                run_keys.push_back(key);
                run_index.push_back(wanted[end].index);
                continue;
            }
            while (row != rows->rows.end() && row->inode < wanted[end].inode) ++row;
            if (row != rows->rows.end() && row->inode == wanted[end].inode &&
                row->size == static_cast<std::int64_t>(key.size) && row->modified_ns == key.modified_ns &&
                row->changed_ns == key.changed_ns) {
                stored_of[wanted[end].index] = row->fingerprint;
            }
        }
        if (run_keys.empty()) continue;
        if (!reading) store_->begin_reading();
        reading = true;
        store_->find_in_order(fs, run_keys, run_found);
        for (std::size_t k = 0; k < run_keys.size(); ++k) stored_of[run_index[k]] = run_found[k];
    }
    if (reading) store_->end_reading();
    std::vector<LoadedRows>().swap(loaded_);

    Lookup looked;
    looked.to_read.reserve(candidates.size());
    const auto has_md5 = [&](std::size_t i) { return stored_of[i] && stored_of[i]->md5; };
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!has_md5(i)) continue;
        looked.found.push_back(HashOutcome{std::move(candidates[i]), to_hex(*stored_of[i]->md5), {}});
        looked.found_at.push_back(static_cast<std::uint32_t>(i));
        looked.found_ends.push_back(stored_of[i]->ends);
    }
    for (const Wanted& file : wanted) {
        if (has_md5(file.index)) continue;
        looked.to_read.push_back(std::move(candidates[file.index]));
        looked.to_read_keys.push_back(keys[file.index]);
        looked.to_read_at.push_back(file.index);
        looked.to_read_ends.push_back(stored_of[file.index] ? stored_of[file.index]->ends : std::nullopt);
    }
    return looked;
}

void FingerprintCache::store(std::span<const HashOutcome> outcomes, std::span<const FileKey> keys,
                             std::span<const std::optional<EndsDigest>> ends) {
    if (writing_.valid()) writing_.get();
    std::vector<StoredFingerprint> rows;
    rows.reserve(outcomes.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i].ok() || keys[i].changed_ns >= trusted_before_ns_) continue;
        const auto fs = fs_of(keys[i].device, outcomes[i].file);
        const auto md5 = from_hex(outcomes[i].hash);
        if (fs && md5) rows.push_back(StoredFingerprint{*fs, keys[i], *md5, i < ends.size() ? ends[i] : std::nullopt});
    }
    write(std::move(rows));
}

void FingerprintCache::store_ends(std::span<const FileKey> keys, std::span<const EndsDigest> ends) {
    if (writing_.valid()) writing_.get();
    std::vector<StoredFingerprint> rows;
    rows.reserve(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].changed_ns >= trusted_before_ns_) continue;
        // Looked up in this scan, so its file system is known without the file.
        const auto* fs = looked_up_fs(keys[i].device);
        if (fs != nullptr && *fs) rows.push_back(StoredFingerprint{**fs, keys[i], {}, ends[i]});
    }
    write(std::move(rows));
}

void FingerprintCache::write(std::vector<StoredFingerprint> rows) {
    writing_ = std::async(std::launch::async, [this, rows = std::move(rows)]() mutable {
        // In key order the B-tree takes them page by page instead of hopping between pages.
        std::sort(rows.begin(), rows.end(), [](const StoredFingerprint& a, const StoredFingerprint& b) {
            return a.fs != b.fs ? a.fs < b.fs
                                : static_cast<std::int64_t>(a.key.inode) < static_cast<std::int64_t>(b.key.inode);
        });
        store_->put(rows);
    });
}

void FingerprintCache::finish() {
    if (writing_.valid()) writing_.get();
    store_->prune();
}

FingerprintCache::~FingerprintCache() {
    stop_loading_.store(true);
    if (loading_.valid()) loading_.wait();
    if (writing_.valid()) writing_.wait();
}

Lookup settle_by_ends(Lookup looked, ProgressHook& progress, const std::atomic<bool>& cancel_requested,
                      const EndsStep& ends) {
    const std::size_t unknown = looked.to_read.size();
    if (unknown == 0) return looked;
    // Only files larger than one read have their ends compared; a new empty file among a million
    // remembered ones must not hand them all to the ends pass.
    std::vector<std::uint64_t> sizes;
    for (const FileInfo& file : looked.to_read) {
        if (file.size > HASH_BUFFER_SIZE) sizes.push_back(file.size);
    }
    std::sort(sizes.begin(), sizes.end());
    // The cache's files of those sizes are compared too, after the files to read, by their stored
    // ends or, stored without them, by reading them: a file whose ends none of them has cannot be
    // their copy.
    std::vector<FileInfo> compared = std::move(looked.to_read);
    std::vector<KnownEnds> known;
    for (std::uint32_t i = 0; i < unknown; ++i) {
        if (looked.to_read_ends[i]) known.push_back({i, *looked.to_read_ends[i]});
    }
    std::vector<std::string> beside;
    for (std::size_t f = 0; f < looked.found.size(); ++f) {
        const HashOutcome& hit = looked.found[f];
        if (!std::binary_search(sizes.begin(), sizes.end(), hit.file.size)) continue;
        if (looked.found_ends[f]) known.push_back({static_cast<std::uint32_t>(compared.size()), *looked.found_ends[f]});
        compared.push_back(hit.file);
        beside.push_back(hit.file.path);
    }
    std::sort(beside.begin(), beside.end());
    EndsBytes counted(progress);
    EndsCompared out = ends(std::move(compared), counted, cancel_requested, std::move(known));

    std::vector<bool> stored(unknown);
    for (std::size_t i = 0; i < unknown; ++i) stored[i] = looked.to_read_ends[i].has_value();
    // Each file's ends as read or as stored, by index into the files compared.
    std::vector<std::optional<EndsDigest>> ends_of = std::move(looked.to_read_ends);
    ends_of.resize(unknown);
    for (const KnownEnds& read : out.read) {
        if (read.index < unknown) ends_of[read.index] = read.ends;
    }
    std::vector<bool> goes_on(unknown, false);

    std::vector<std::uint32_t> head_of(out.files.size(), ~std::uint32_t{0});
    for (std::uint32_t h = 0; h < out.heads.size(); ++h) head_of[out.heads[h].index] = h;
    Lookup kept;
    kept.found = std::move(looked.found);
    kept.found_at = std::move(looked.found_at);
    kept.found_ends = std::move(looked.found_ends);
    std::uint64_t rest_bytes = 0;
    for (std::size_t k = 0; k < out.kept.size(); ++k) {
        const std::uint32_t i = out.kept[k];
        if (i >= unknown) continue;  // the cache's: known already
        const auto at = static_cast<std::uint32_t>(kept.to_read.size());
        std::uint64_t from = 0;
        if (const std::uint32_t h = head_of[k]; h != ~std::uint32_t{0}) {
            kept.heads.push_back(out.heads[h]);
            kept.heads.back().index = at;
            from = out.heads[h].offset;
        }
        rest_bytes += out.files[k].size - from;
        kept.to_read.push_back(std::move(out.files[k]));
        kept.to_read_keys.push_back(looked.to_read_keys[i]);
        kept.to_read_at.push_back(looked.to_read_at[i]);
        kept.to_read_ends.push_back(ends_of[i]);
        goes_on[i] = true;
    }
    // Settled by ends read now; those settled by stored ends are stored already.
    for (const KnownEnds& read : out.read) {
        if (read.index >= unknown || goes_on[read.index]) continue;
        kept.settled_keys.push_back(looked.to_read_keys[read.index]);
        kept.settled_ends.push_back(read.ends);
    }
    // One of the cache's files whose ends could not be read stays the cache's, as a hit is
    // never opened again.
    std::erase_if(out.failed, [&](const HashOutcome& failed) {
        return std::binary_search(beside.begin(), beside.end(), failed.file.path);
    });
    kept.settled = looked.settled + unknown - kept.to_read.size();
    kept.settled_unread = looked.settled_unread;
    for (std::size_t i = 0; i < unknown; ++i) kept.settled_unread += stored[i] && !goes_on[i] ? 1 : 0;
    kept.failed = std::move(out.failed);
    progress.report(kept.found.size() + kept.settled);
    progress.bytes_to_read(counted.bytes() + rest_bytes);
    return kept;
}

std::vector<HashOutcome> hash_unknown(FingerprintCache& cache, Lookup looked, ProgressHook& progress,
                                      const std::atomic<bool>& cancel_requested, std::vector<KnownDigest> known,
                                      const HashStep& hash, SliceBound bound) {
    // Digests taken beside the walk, by position among the files to read.
    const std::size_t total = looked.candidates();
    std::vector<std::uint32_t> read_index_of(total, ~std::uint32_t{0});
    for (std::size_t i = 0; i < looked.to_read_at.size(); ++i) read_index_of[looked.to_read_at[i]] = static_cast<std::uint32_t>(i);
    std::erase_if(known, [&](KnownDigest& digest) {
        digest.index = read_index_of[digest.index];
        return digest.index == ~std::uint32_t{0};
    });
    std::sort(known.begin(), known.end(), [](const KnownDigest& a, const KnownDigest& b) { return a.index < b.index; });

    std::sort(looked.heads.begin(), looked.heads.end(), [](const HeadStart& a, const HeadStart& b) { return a.index < b.index; });

    std::vector<HashOutcome> hashed;
    std::vector<std::uint32_t> hashed_at;
    std::uint64_t done = looked.found.size() + looked.settled;
    if (done > 0) progress.report(done);
    cache.store_ends(looked.settled_keys, looked.settled_ends);
    std::vector<KnownDigest>::const_iterator next_known = known.begin();
    std::vector<HeadStart>::const_iterator next_head = looked.heads.begin();
    for (std::size_t begin = 0; begin < looked.to_read.size() && !cancel_requested.load();) {
        std::size_t end = begin;
        std::uint64_t bytes = 0;
        while (end < looked.to_read.size() && end - begin < bound.files && (end == begin || bytes < bound.bytes)) {
            bytes += looked.to_read[end++].size;
        }
        const std::span<FileInfo> slice(looked.to_read.data() + begin, end - begin);
        OffsetProgress slice_progress(progress, done);
        auto outcomes = hash(std::vector<FileInfo>(std::make_move_iterator(slice.begin()), std::make_move_iterator(slice.end())),
                             slice_progress, cancel_requested, take_slice(known, next_known, begin, end),
                             take_slice(looked.heads, next_head, begin, end));
        const auto at = slice_positions(outcomes, slice);
        std::vector<FileKey> keys;
        std::vector<std::optional<EndsDigest>> ends;
        keys.reserve(at.size());
        ends.reserve(at.size());
        for (const std::size_t position : at) {
            keys.push_back(looked.to_read_keys[begin + position]);
            ends.push_back(looked.to_read_ends[begin + position]);
        }
        cache.store(std::span(outcomes).first(at.size()), keys, ends);
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            // An outcome that could not be placed still goes on, just after the last placed one.
            const std::size_t position = i < at.size() ? at[i] : (at.empty() ? 0 : at.back());
            hashed.push_back(std::move(outcomes[i]));
            hashed_at.push_back(looked.to_read_at[begin + position]);
        }
        done += end - begin;
        begin = end;
    }
    cache.finish();

    // Back into candidate order: the cache's files came in it, the hashed ones in inode order.
    if (hashed.empty()) return std::move(looked.found);
    std::vector<std::uint32_t> slot(total + 1, 0);
    for (const std::uint32_t at : looked.found_at) ++slot[at + 1];
    for (const std::uint32_t at : hashed_at) ++slot[at + 1];
    for (std::size_t i = 0; i < total; ++i) slot[i + 1] += slot[i];
    std::vector<HashOutcome> merged(looked.found.size() + hashed.size());
    for (std::size_t f = 0; f < looked.found.size(); ++f) merged[slot[looked.found_at[f]]++] = std::move(looked.found[f]);
    for (std::size_t h = 0; h < hashed.size(); ++h) merged[slot[hashed_at[h]]++] = std::move(hashed[h]);
    return merged;
}

bool clear_user_cache() {
    const auto folder = cache_folder();
    if (!folder) return true;
    return remove_store(*folder + "/" + STORE_FILE_NAME);
}

}  // namespace pairwick::cache
