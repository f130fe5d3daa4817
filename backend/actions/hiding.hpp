// Hide first, then look, then remove. The entry about to go is renamed (RENAME_NOREPLACE) to a
// private name in its own folder; only then is the kept copy looked at by its name, so another
// cleanup (of any user, with or without our lock), a mirror of the same folder or a rename in
// between can at worst make both back off: once hidden, the file cannot be taken as the copy
// that stays. The private name carries the original one in an extended attribute, so the next
// action in that folder puts back what a killed one left hidden.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "actions/file_checks.hpp"

namespace pairwick::actions {

// rename(2) that never replaces an existing entry; -1 with errno EEXIST when the name is taken.
[[nodiscard]] int rename_without_replacing(int from_fd, const std::string& from, int to_fd, const std::string& to);

// A dot name with random hex, the same length whatever the original's.
[[nodiscard]] std::string private_name();
[[nodiscard]] bool is_private_name(std::string_view name);

// Records `name` on the open file as the name to put it back under; best effort.
void remember_name(int fd, const std::string& name);
void forget_name(int fd);

// A check that runs with the target hidden; a reason puts the target back.
using HiddenLook = std::function<std::optional<std::string>()>;

// Hides the checked entry, makes sure the hidden entry is the file checked, runs `look`, then
// unlinks it, or puts it back under its name. `opened` is the file already open (as a lease
// holds it), or -1. The reason on failure, none once it is gone.
[[nodiscard]] std::optional<std::string> hide_and_remove(const CheckedFile& file, const HiddenLook& look, int opened = -1);

// What killed actions left in a folder under private names. Each folder is looked at once per
// batch: a name that still carries its original name goes back there when that name is free,
// or goes when the original name now holds the same bytes (a replacement stopped after its
// swap); one without (a replacement's new link) goes when its inode has another name. Anything
// else stays, so another program's file is never touched.
class Leftovers {
public:
    void clean(int folder_fd);

private:
    std::set<std::pair<dev_t, ino_t>> seen_;
};

}  // namespace pairwick::actions
