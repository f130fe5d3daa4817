#include "scanner/posix_walker.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "app_error.hpp"
#include "scanner/utf8.hpp"

namespace pairwick {
namespace {

constexpr std::size_t LISTING_BUFFER_SIZE = 32 * 1024;
// Entries whose metadata is read ahead in one run.
constexpr std::size_t STAT_RUN = 512;

struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
};

struct FileIdHash {
    std::size_t operator()(const FileId& id) const noexcept {
        return std::hash<std::uint64_t>{}(static_cast<std::uint64_t>(id.ino) * 0x9e3779b97f4a7c15ULL ^
                                          static_cast<std::uint64_t>(id.dev));
    }
};

FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

struct ListedName {
    std::string name;
    ino_t inode;
    unsigned char type;
};

struct Frame {
    std::uint64_t serial = 0;  // tells a frame from a later one at the same place on the stack
    int fd = -1;
    FileId id{};
    std::size_t path_length = 0;  // this directory's path is path_.substr(0, path_length)
    bool path_valid = true;
    bool via_link = false;  // entered through a followed link: its ".." is not this walk's parent
    bool below_link = false;  // this folder or one on the way to it was entered through a link
    std::string name;       // name in the parent directory, for opening it again

    std::unique_ptr<char[]> buffer;
    std::size_t buffer_length = 0;
    std::size_t buffer_position = 0;
    bool end_of_listing = false;

    bool drained = false;  // remaining entries live in `remaining` (descriptor was closed)
    std::vector<ListedName> remaining;
    std::size_t remaining_position = 0;
};

bool is_dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The metadata of a run of entries of one listing, read ahead on the walking thread in inode
// order and reported in the listing's: ext4 keeps its inode tables in inode order while a listing
// comes in name-hash order, so on a cold spinning disk the reads sweep the table instead of
// seeking back and forth. A run ends before the next directory, since walking into it leaves the
// run behind.
struct StatRun {
    struct Entry {
        std::size_t position = 0;  // where the entry sits in its directory's listing
        ino_t inode = 0;           // as listed
        const char* name = nullptr;  // valid only while the run is read
        int error = 0;
        struct stat metadata {};
    };
    std::uint64_t frame = 0;
    std::vector<Entry> entries;
    std::vector<Entry*> by_inode;
    std::size_t next = 0;
};

}  // namespace

struct PosixWalker::Impl {
    bool follow_links;
    bool one_file_system;
    dev_t root_device = 0;
    Visitor visitor;

    std::string path;  // path of the entry being looked at; directories on the stack are prefixes
    std::deque<Frame> stack;
    std::size_t open_count = 0;  // open descriptors are always the top open_count frames
    std::string root;

    std::unordered_map<FileId, std::size_t, FileIdHash> ancestors;  // directory -> stack index
    std::unordered_set<FileId, FileIdHash> walked_directories;
    std::unordered_set<FileId, FileIdHash> walked_through_links;  // and not yet by their own path
    std::vector<std::unique_ptr<char[]>> spare_buffers;
    std::uint64_t frames_pushed = 0;
    StatRun run;

    Impl(bool follow, bool one_device, Visitor v) : follow_links(follow), one_file_system(one_device), visitor(std::move(v)) {}

    bool elsewhere(const struct stat& st) const { return one_file_system && st.st_dev != root_device; }

    // Reads errno before anything else can change it.
    void fail_errno(const std::string& failure_path) {
        const int errnum = errno;
        fail(failure_path, errnum);
    }

    void fail(std::string failure_path, int errnum) {
        std::string message = fmt::format("IO error for operation on {}: {}", display(failure_path), os_error_text(errnum));
        visitor.on_failure({std::move(failure_path), std::move(message)});
    }

    void entry_failure_errno(const std::string& failure_path) {
        const int errnum = errno;
        std::string message = fmt::format("IO error for operation on {}: {}", display(failure_path), os_error_text(errnum));
        if (visitor.on_entry_failure) visitor.on_entry_failure({failure_path, std::move(message)});
    }

    static std::string display(std::string_view os_path) { return utf8_lossy(os_path); }

    std::string directory_path(const Frame& frame) const { return path.substr(0, frame.path_length); }

    std::unique_ptr<char[]> take_buffer() {
        if (spare_buffers.empty()) return std::make_unique_for_overwrite<char[]>(LISTING_BUFFER_SIZE);
        auto buffer = std::move(spare_buffers.back());
        spare_buffers.pop_back();
        return buffer;
    }

    void release_descriptor(Frame& frame) {
        if (frame.fd >= 0) {
            ::close(frame.fd);
            frame.fd = -1;
            --open_count;
        }
        if (frame.buffer) spare_buffers.push_back(std::move(frame.buffer));
    }

    // Next name of a directory's listing and its position there; false at its end (after
    // reporting a listing error).
    bool next_name(Frame& frame, std::string_view& name, unsigned char& type, std::size_t& position) {
        if (frame.drained) {
            if (frame.remaining_position == frame.remaining.size()) return false;
            position = frame.remaining_position;
            const ListedName& listed = frame.remaining[frame.remaining_position++];
            name = listed.name;
            type = listed.type;
            return true;
        }
        for (;;) {
            while (frame.buffer_position < frame.buffer_length) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(frame.buffer.get() + frame.buffer_position);
                position = frame.buffer_position;
                frame.buffer_position += entry->d_reclen;
                if (is_dot_or_dotdot(entry->d_name)) continue;
                name = entry->d_name;
                type = entry->d_type;
                return true;
            }
            if (frame.end_of_listing) return false;
            const ssize_t n = ::getdents64(frame.fd, frame.buffer.get(), LISTING_BUFFER_SIZE);
            if (n <= 0) {
                frame.end_of_listing = true;
                if (n < 0) {
                    const int errnum = errno;
                    fail(directory_path(frame), errnum);
                }
                return false;
            }
            frame.buffer_length = static_cast<std::size_t>(n);
            frame.buffer_position = 0;
            // Positions restart with the new listing: what is left of a run (entries the walk
            // skipped) no longer stands for them.
            if (run.frame == frame.serial) run.frame = 0;
        }
    }

    // Reads the rest of a directory's listing into memory and closes its descriptor.
    void drain(Frame& frame) {
        // Positions change from places in the listing buffer to places in the list.
        if (run.frame == frame.serial) run.frame = 0;
        if (!frame.drained) {
            std::vector<ListedName> rest;
            std::string_view name;
            unsigned char type = DT_UNKNOWN;
            std::size_t position = 0;
            while (next_name(frame, name, type, position)) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(frame.buffer.get() + position);
                rest.push_back({std::string(name), entry->d_ino, type});
            }
            frame.remaining = std::move(rest);
            frame.remaining_position = 0;
            frame.drained = true;
        }
        release_descriptor(frame);
    }

    void limit_open_descriptors() {
        while (open_count > MAX_OPEN_DIRECTORIES) drain(stack[stack.size() - open_count]);
    }

    static int open_directory(int at, const char* name, bool follow) {
        return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    }

    // Opens stack[index] again after the walk climbed back to it. `child_fd` is the descriptor of
    // the directory just finished, or -1.
    void reopen(std::size_t index, int child_fd, bool child_via_link) {
        Frame& frame = stack[index];
        struct stat st {};
        int fd = -1;
        if (child_fd >= 0 && !child_via_link) {
            fd = ::openat(child_fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd >= 0 && (::fstat(fd, &st) != 0 || id_of(st) != frame.id)) {
                ::close(fd);
                fd = -1;
            }
        }
        if (fd < 0) fd = open_along_stack(index);
        if (fd < 0) {
            // Lost: the folder was moved or removed while we were inside it. Skip what is left.
            frame.remaining.clear();
            frame.remaining_position = 0;
            return;
        }
        frame.fd = fd;
        ++open_count;
    }

    // Opens stack[index] from the nearest open frame below it, or from the root's path.
    int open_along_stack(std::size_t index) {
        std::size_t next = index;
        while (next > 0 && stack[next - 1].fd < 0) --next;
        int fd = -1;
        if (next == 0) {
            fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            next = 1;
        } else {
            fd = ::dup(stack[next - 1].fd);
        }
        int errnum = fd < 0 ? errno : 0;
        for (; fd >= 0 && next <= index; ++next) {
            const int child = open_directory(fd, stack[next].name.c_str(), stack[next].via_link);
            if (child < 0) errnum = errno;
            ::close(fd);
            fd = child;
        }
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && id_of(st) == stack[index].id) return fd;
        if (fd >= 0) errnum = ESTALE;  // something else now stands at that path
        if (fd >= 0) ::close(fd);
        fail(directory_path(stack[index]), errnum);
        return -1;
    }

    void pop() {
        Frame finished = std::move(stack.back());
        stack.pop_back();
        ancestors.erase(finished.id);
        if (!stack.empty() && stack.back().fd < 0) reopen(stack.size() - 1, finished.fd, finished.via_link);
        release_descriptor(finished);
        path.resize(stack.empty() ? 0 : stack.back().path_length);
    }

    // Enters the directory at `path` (already opened as `fd`) unless it is a loop or was walked.
    // Returns whether it did.
    bool push(int fd, bool path_valid, bool via_link, std::string_view name) {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            const int errnum = errno;
            ::close(fd);
            fail(path, errnum);
            return false;
        }
        const FileId id = id_of(st);
        if (const auto it = ancestors.find(id); it != ancestors.end()) {
            ::close(fd);
            const std::string ancestor = directory_path(stack[it->second]);
            std::string message =
                fmt::format("File system loop found: {} points to an ancestor {}", display(path), display(ancestor));
            visitor.on_failure({path, std::move(message)});
            return false;
        }
        const bool below_link = via_link || (!stack.empty() && stack.back().below_link);
        const bool walked = walked_directories.contains(id) ||
                            (below_link ? !walked_through_links.insert(id).second : !walked_directories.insert(id).second);
        if (walked) {
            ::close(fd);
            return false;
        }
        Frame frame;
        frame.serial = ++frames_pushed;
        frame.fd = fd;
        frame.id = id;
        frame.path_length = path.size();
        frame.path_valid = path_valid;
        frame.via_link = via_link;
        frame.below_link = below_link;
        frame.name = name;
        frame.buffer = take_buffer();
        ancestors.emplace(id, stack.size());
        stack.push_back(std::move(frame));
        ++open_count;
        limit_open_descriptors();
        if (visitor.on_directory) visitor.on_directory();
        return true;
    }

    void report_file(bool path_valid, const struct stat& st, bool through_link = false) {
        visitor.on_file({path, path_valid, st, through_link || (!stack.empty() && stack.back().below_link)});
    }

    // The entries of the top directory's listing from `position` on, up to the next directory
    // and at most STAT_RUN of them, with their metadata read in inode order.
    void read_run(const Frame& frame, std::size_t position) {
        run.frame = frame.serial;
        run.entries.clear();
        run.next = 0;
        const auto add = [&](std::size_t at, const char* name, ino_t inode, unsigned char type) {
            if (type == DT_DIR) return false;
            // FIFOs, sockets and devices are never looked at.
            if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) return true;
            run.entries.push_back({at, inode, name});
            return run.entries.size() < STAT_RUN;
        };
        if (frame.drained) {
            for (std::size_t at = position; at < frame.remaining.size(); ++at) {
                const ListedName& listed = frame.remaining[at];
                if (!add(at, listed.name.c_str(), listed.inode, listed.type)) break;
            }
        } else {
            for (std::size_t at = position; at < frame.buffer_length;) {
                const auto* entry = reinterpret_cast<const struct dirent64*>(frame.buffer.get() + at);
                const std::size_t here = at;
                at += entry->d_reclen;
                if (is_dot_or_dotdot(entry->d_name)) continue;
                if (!add(here, entry->d_name, entry->d_ino, entry->d_type)) break;
            }
        }
        run.by_inode.clear();
        for (auto& entry : run.entries) run.by_inode.push_back(&entry);
        std::sort(run.by_inode.begin(), run.by_inode.end(),
                  [](const StatRun::Entry* a, const StatRun::Entry* b) { return a->inode < b->inode; });
        for (StatRun::Entry* entry : run.by_inode) {
            if (::fstatat(frame.fd, entry->name, &entry->metadata, AT_SYMLINK_NOFOLLOW) != 0) entry->error = errno;
        }
    }

    // fstatat(AT_SYMLINK_NOFOLLOW) of the top directory's entry at `position`, from the run.
    int stat_entry(std::size_t position, struct stat& st) {
        const Frame& frame = stack.back();
        // Entries the walk skipped leave theirs behind in the run.
        while (run.frame == frame.serial && run.next < run.entries.size() && run.entries[run.next].position < position) {
            ++run.next;
        }
        const bool covered =
            run.frame == frame.serial && run.next < run.entries.size() && run.entries[run.next].position == position;
        if (!covered) read_run(frame, position);
        const StatRun::Entry& entry = run.entries[run.next++];
        if (entry.error != 0) {
            errno = entry.error;
            return -1;
        }
        st = entry.metadata;
        return 0;
    }

    // Looks at one listed entry of the top directory; `path` already ends with its name.
    // Returns true when it entered the entry as a directory.
    bool visit(std::string_view name, unsigned char type, bool path_valid, std::size_t position) {
        const int dir_fd = stack.back().fd;
        // `name` may live in the parent's listing buffer: copy it before anything can move that.
        const std::string entry_name(name);

        if (type == DT_DIR) {
            struct stat st {};
            if (one_file_system && ::fstatat(dir_fd, entry_name.c_str(), &st, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT) == 0 &&
                elsewhere(st)) {
                return false;
            }
            const int fd = open_directory(dir_fd, entry_name.c_str(), false);
            if (fd < 0) {
                fail_errno(path);
                return false;
            }
            return push(fd, path_valid, false, entry_name);
        }
        if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) return false;

        struct stat st {};
        if (stat_entry(position, st) != 0) {
            // The listing already said what the entry is: only its metadata is missing.
            if (type == DT_UNKNOWN) {
                fail_errno(path);
            } else {
                entry_failure_errno(path);
            }
            return false;
        }
        if (elsewhere(st)) return false;
        if (S_ISREG(st.st_mode)) {
            report_file(path_valid, st);
            return false;
        }
        if (S_ISDIR(st.st_mode)) {
            const int fd = open_directory(dir_fd, entry_name.c_str(), false);
            if (fd < 0) {
                fail_errno(path);
                return false;
            }
            return push(fd, path_valid, false, entry_name);
        }
        if (!S_ISLNK(st.st_mode)) return false;
        if (!follow_links) {
            report_file(path_valid, st);
            return false;
        }

        struct stat target {};
        if (::fstatat(dir_fd, entry_name.c_str(), &target, 0) != 0) {
            fail_errno(path);
            return false;
        }
        if (elsewhere(target)) return false;
        if (S_ISREG(target.st_mode)) {
            report_file(path_valid, target, true);
            return false;
        }
        if (!S_ISDIR(target.st_mode)) return false;
        const int fd = open_directory(dir_fd, entry_name.c_str(), true);
        if (fd < 0) {
            fail_errno(path);
            return false;
        }
        return push(fd, path_valid, true, entry_name);
    }

    void walk(const std::string& root_path) {
        root = root_path;
        path = root_path;
        const bool root_valid = utf8_valid(root_path);

        struct stat st {};
        if (::stat(root_path.c_str(), &st) != 0) {
            fail_errno(root_path);
            return;
        }
        if (S_ISREG(st.st_mode)) {
            report_file(root_valid, st);
            return;
        }
        if (!S_ISDIR(st.st_mode)) return;
        root_device = st.st_dev;
        const int fd = ::open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            fail_errno(root_path);
            return;
        }
        push(fd, root_valid, false, {});

        while (!stack.empty()) {
            if (visitor.stop != nullptr && visitor.stop->load(std::memory_order_relaxed)) {
                while (!stack.empty()) {
                    release_descriptor(stack.back());
                    stack.pop_back();
                }
                return;
            }
            Frame& top = stack.back();
            std::string_view name;
            unsigned char type = DT_UNKNOWN;
            std::size_t position = 0;
            if (top.fd < 0 || !next_name(top, name, type, position)) {
                pop();
                continue;
            }
            const bool name_valid = top.path_valid && utf8_valid(name);
            if (path.empty() || path.back() != '/') path += '/';
            path += name;
            if ((visitor.skip && visitor.skip(path, name)) || !visit(name, type, name_valid, position)) {
                path.resize(top.path_length);
            }
        }
    }
};

PosixWalker::PosixWalker(bool follow_links, Visitor visitor, bool one_file_system)
    : impl_(std::make_unique<Impl>(follow_links, one_file_system, std::move(visitor))) {}

PosixWalker::~PosixWalker() {
    while (!impl_->stack.empty()) {
        impl_->release_descriptor(impl_->stack.back());
        impl_->stack.pop_back();
    }
}

void PosixWalker::walk(const std::string& root) { impl_->walk(root); }

}  // namespace pairwick
