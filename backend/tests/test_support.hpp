// Helpers for engine tests: temporary trees, captured log lines, running code as nobody.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log.hpp"

namespace pairwick::testing {

// A fresh folder under the system temp dir, world-traversable so an unprivileged child can
// reach fixtures inside it; removed with everything in it at the end of the test.
class TempDir {
public:
    // `base` is the parent folder; the system temp dir when empty.
    explicit TempDir(const std::string& base = {});
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& path() const { return path_; }
    // path() + "/" + relative
    [[nodiscard]] std::string operator/(std::string_view relative) const;

    // Creates parent folders as needed; returns the full path.
    std::string write(std::string_view relative, std::string_view content) const;
    std::string mkdir(std::string_view relative) const;
    std::string symlink(std::string_view relative, std::string_view target) const;

private:
    std::string path_;
};

// Collects log lines for the life of the object; the logger is reset to its defaults afterwards.
class LogCapture {
public:
    explicit LogCapture(std::string_view filter = "debug");
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<std::string> lines() const;
    // Whether some line ends with "] " + message.
    [[nodiscard]] bool has_message(std::string_view message) const;

private:
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// Runs `body` where permission bits are enforced: in a child process as nobody when we are root,
// in this process otherwise. Returns its text, or nullopt when privileges could not be dropped.
std::optional<std::string> run_unprivileged(const std::function<std::string()>& body);

// `size` bytes from a generator seeded with `seed`: the same bytes for the same seed.
std::string random_bytes(std::size_t size, unsigned seed);

// MD5 of `data` in one call through OpenSSL, as lowercase hex: the reference the hasher must match.
std::string reference_md5(std::string_view data);

}  // namespace pairwick::testing
