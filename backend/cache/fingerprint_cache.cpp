#include "cache/fingerprint_cache.hpp"

#include <algorithm>
#include <chrono>
#include <string_view>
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

// Which file of the slice each outcome is. The hasher keeps input order and leaves out only
// files it never started after a cancel, so the outcomes are the slice with gaps.
std::vector<std::size_t> slice_positions(const std::vector<HashOutcome>& outcomes, std::span<const FileInfo> slice) {
    std::vector<std::size_t> at;
    at.reserve(outcomes.size());
    std::size_t next = 0;
    for (const HashOutcome& outcome : outcomes) {
        while (next < slice.size() && slice[next].path != outcome.file.path) ++next;
        if (next == slice.size()) break;  // not the hasher's order: the rest is not stored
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

std::optional<std::int64_t> FingerprintCache::fs_of(std::uint64_t device, const std::string& path) {
    for (const auto& [known, number] : devices_) {
        if (known == device) return number;
    }
    std::optional<std::int64_t> number;
    if (device != 0) {
        if (const auto uuid = identity_of_(static_cast<dev_t>(device), path)) number = store_->fs_number(*uuid);
    }
    devices_.emplace_back(device, number);
    return number;
}

Lookup FingerprintCache::lookup(std::vector<FileInfo> candidates, std::vector<FileKey> keys) {
    // The candidates of each file system in inode order, read in one walk along the store.
    struct Wanted {
        std::int64_t fs;
        std::int64_t inode;
        std::uint32_t index;
    };
    std::vector<Wanted> wanted;
    wanted.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        // A link is hashed by its text: the key of the link itself stands for it as for a file.
        if (keys[i].size != candidates[i].size) continue;
        if (const auto fs = fs_of(keys[i].device, candidates[i].os_path())) {
            wanted.push_back(Wanted{*fs, static_cast<std::int64_t>(keys[i].inode), static_cast<std::uint32_t>(i)});
        }
    }
    std::sort(wanted.begin(), wanted.end(), [](const Wanted& a, const Wanted& b) {
        return a.fs != b.fs ? a.fs < b.fs : a.inode < b.inode;
    });
    std::vector<std::optional<Md5Digest>> md5_of(candidates.size());
    std::vector<FileKey> run_keys;
    std::vector<std::optional<Md5Digest>> run_found;
    store_->begin_reading();
    for (std::size_t begin = 0, end = 0; begin < wanted.size(); begin = end) {
        run_keys.clear();
        for (end = begin; end < wanted.size() && wanted[end].fs == wanted[begin].fs; ++end) {
            run_keys.push_back(keys[wanted[end].index]);
        }
        store_->find_in_order(wanted[begin].fs, run_keys, run_found);
        for (std::size_t k = begin; k < end; ++k) md5_of[wanted[k].index] = run_found[k - begin];
    }
    store_->end_reading();

    Lookup looked;
    looked.to_read.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (md5_of[i]) {
            looked.found.push_back(HashOutcome{std::move(candidates[i]), to_hex(*md5_of[i]), {}});
            looked.found_at.push_back(static_cast<std::uint32_t>(i));
        } else {
            looked.to_read.push_back(std::move(candidates[i]));
            looked.to_read_keys.push_back(keys[i]);
            looked.to_read_at.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return looked;
}

void FingerprintCache::store(std::span<const HashOutcome> outcomes, std::span<const FileKey> keys) {
    if (writing_.valid()) writing_.get();
    std::vector<StoredFingerprint> rows;
    rows.reserve(outcomes.size());
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i].ok() || keys[i].changed_ns >= trusted_before_ns_) continue;
        const auto fs = fs_of(keys[i].device, outcomes[i].file.os_path());
        const auto md5 = from_hex(outcomes[i].hash);
        if (fs && md5) rows.push_back(StoredFingerprint{*fs, keys[i], *md5});
    }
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
    if (writing_.valid()) writing_.wait();
}

std::vector<HashOutcome> hash_unknown(FingerprintCache& cache, Lookup looked, ProgressHook& progress,
                                      const std::atomic<bool>& cancel_requested, std::vector<KnownDigest> known,
                                      const HashStep& hash, SliceBound bound) {
    // Digests taken beside the walk, by position among the files to read.
    std::vector<std::uint32_t> read_index_of(looked.found.size() + looked.to_read.size(), ~std::uint32_t{0});
    for (std::size_t i = 0; i < looked.to_read_at.size(); ++i) read_index_of[looked.to_read_at[i]] = static_cast<std::uint32_t>(i);
    std::erase_if(known, [&](KnownDigest& digest) {
        digest.index = read_index_of[digest.index];
        return digest.index == ~std::uint32_t{0};
    });
    std::sort(known.begin(), known.end(), [](const KnownDigest& a, const KnownDigest& b) { return a.index < b.index; });

    std::vector<HashOutcome> hashed;
    std::vector<std::uint32_t> hashed_at;
    std::uint64_t done = looked.found.size();
    if (done > 0) progress.report(done);
    auto next_known = known.begin();
    for (std::size_t begin = 0; begin < looked.to_read.size() && !cancel_requested.load();) {
        std::size_t end = begin;
        std::uint64_t bytes = 0;
        while (end < looked.to_read.size() && end - begin < bound.files && (end == begin || bytes < bound.bytes)) {
            bytes += looked.to_read[end++].size;
        }
        const std::span<FileInfo> slice(looked.to_read.data() + begin, end - begin);
        std::vector<KnownDigest> slice_known;
        for (; next_known != known.end() && next_known->index < end; ++next_known) {
            slice_known.push_back(*next_known);
            slice_known.back().index -= static_cast<std::uint32_t>(begin);
        }
        OffsetProgress slice_progress(progress, done);
        auto outcomes = hash(std::vector<FileInfo>(slice.begin(), slice.end()), slice_progress, cancel_requested,
                             std::move(slice_known));
        const auto at = slice_positions(outcomes, slice);
        std::vector<FileKey> keys;
        keys.reserve(at.size());
        for (const std::size_t position : at) keys.push_back(looked.to_read_keys[begin + position]);
        cache.store(std::span(outcomes).first(at.size()), keys);
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            // An outcome that could not be placed still goes on, just after the last placed one.
            const std::size_t position = i < at.size() ? at[i] : (at.empty() ? 0 : at.back());
            hashed.push_back(std::move(outcomes[i]));
            hashed_at.push_back(looked.to_read_at[begin + position]);
        }
        for (FileInfo& file : slice) file = FileInfo{};  // the copies hashed went on in the outcomes
        done += end - begin;
        begin = end;
    }
    cache.finish();

    // Both lists are in candidate order: merge them.
    std::vector<HashOutcome> merged;
    merged.reserve(looked.found.size() + hashed.size());
    std::size_t f = 0;
    std::size_t h = 0;
    while (f < looked.found.size() || h < hashed.size()) {
        if (h == hashed.size() || (f < looked.found.size() && looked.found_at[f] < hashed_at[h])) {
            merged.push_back(std::move(looked.found[f++]));
        } else {
            merged.push_back(std::move(hashed[h++]));
        }
    }
    return merged;
}

bool clear_user_cache() {
    const auto folder = cache_folder();
    if (!folder) return true;
    return remove_store(*folder + "/" + STORE_FILE_NAME);
}

}  // namespace pairwick::cache
