// Reaching a scanned file the way the scan did: from the folder it was found under, opened once
// (a root given as a link is resolved then, and must still be the folder the scan saw), then one
// name at a time without following a link. A folder on the way swapped for a link after the scan
// cannot redirect an action to a file elsewhere.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "file_identity.hpp"
#include "long_path.hpp"
#include "records.hpp"
#include "unique_fd.hpp"

namespace pairwick::actions {

inline constexpr std::string_view NOT_SCANNED_FILE = "Not the file the scan found";
inline constexpr std::string_view LINK_IN_PATH = "A folder on the way to this path is a link";

// Why the folder could not be reached: a refusal text, or the system's error number.
struct Unreachable {
    std::string reason;
    int errnum = 0;
};

// The roots of one batch, each opened once on first use.
class RootFolders {
public:
    // The folder holding `os_path`'s last name. With a root that holds the path, the folder is
    // reached beneath it without following links, and the root must be `root_identity` when that
    // is known; without one, by the path's text as before.
    [[nodiscard]] std::variant<ParentDir, Unreachable> reach_parent(const std::string& os_path,
                                                                    const std::optional<std::string>& root,
                                                                    const std::optional<FileIdentity>& root_identity);

private:
    struct Opened {
        UniqueFd fd;
        FileIdentity identity;
        int errnum = 0;
    };
    std::map<std::string, Opened> opened_;
};

}  // namespace pairwick::actions
