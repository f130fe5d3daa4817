// Which file on disk an entry is: what the walk saw and what every action compares before it
// acts, so a name that now leads somewhere else is never taken for the file that was listed.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace pairwick {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

[[nodiscard]] inline FileIdentity identity_of(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace pairwick
