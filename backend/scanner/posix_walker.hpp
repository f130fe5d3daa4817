// The recursive directory walker on POSIX systems.
//
// Depth-first and iterative: a stack of open directories, each listed with getdents64 in the
// order the file system returns, each subdirectory walked as soon as its entry is met. Entries
// are examined relative to their directory's descriptor (fstatat/openat), so path length is no
// limit. At most MAX_OPEN_DIRECTORIES descriptors stay open: when the stack grows past that, the
// lowest open directory's remaining entries are read into memory and its descriptor is closed;
// it is opened again (through ".." of its child, checked by device and inode) when the walk
// climbs back to it.
//
// A directory already walked in this walker's lifetime is not walked again (roots given twice,
// a root inside another, two links to one folder); one that is its own ancestor is a loop. One
// walked only through followed links is walked again when met by its own path, so that each of
// its files is also met under a name without a link on the way.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pairwick {

struct WalkEntry {
    std::string_view os_path;  // the real path bytes
    bool valid_utf8;           // whether os_path is well-formed UTF-8
    const struct stat& metadata;  // of the entry itself, or of its target when a link was followed
    bool through_link;  // reached through a followed link: the entry, or a folder on the way below the root
};

struct WalkFailure {
    std::string os_path;  // empty when the failure has no path
    std::string message;  // "IO error for operation on ..." or "File system loop found: ..."
};

class PosixWalker {
public:
    static constexpr std::size_t MAX_OPEN_DIRECTORIES = 32;

    struct Visitor {
        // Regular files, and links when links are not followed. FIFOs, sockets and devices are
        // never reported, nor are links to them.
        std::function<void(const WalkEntry&)> on_file;
        std::function<void(WalkFailure)> on_failure;
        // A listed file or link whose own metadata could not be read (it vanished after the
        // listing, or the folder may be read but not searched).
        std::function<void(WalkFailure)> on_entry_failure;
        // Each directory as the walk enters it, roots included; optional.
        std::function<void()> on_directory;
    };

    PosixWalker(bool follow_links, Visitor visitor);
    ~PosixWalker();
    PosixWalker(const PosixWalker&) = delete;
    PosixWalker& operator=(const PosixWalker&) = delete;

    // Walks one root. A root that is a link is always followed.
    void walk(const std::string& root);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pairwick
