#include "test_support.hpp"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include <openssl/evp.h>

#include "hasher/md5.hpp"

namespace pairwick::testing {

TempDir::TempDir(const std::string& base) {
    const std::filesystem::path parent = base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base);
    std::string pattern = (parent / "pairwick-test-XXXXXX").string();
    // mkdtemp fills in the X's in place, so pattern holds the real folder name afterwards. It
    // creates the folder with mode 0700, which the chmod widens so that other users can pass
    // through.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    ::chmod(pattern.c_str(), 0755);
    path_ = pattern;
}

TempDir::~TempDir() {
    // rm copes with trees deeper than PATH_MAX and with folders whose bits deny access.
    const std::string command = "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    [[maybe_unused]] const int status = std::system(command.c_str());
}

std::string TempDir::operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

std::string TempDir::write(std::string_view relative, std::string_view content) const {
    const std::string full = *this / relative;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + full);
    return full;
}

std::string TempDir::mkdir(std::string_view relative) const {
    const std::string full = *this / relative;
    std::filesystem::create_directories(full);
    return full;
}

std::string TempDir::symlink(std::string_view relative, std::string_view target) const {
    const std::string full = *this / relative;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    // The target is stored as given, so it may be relative to the link's folder or name nothing at
    // all.
    if (::symlink(std::string(target).c_str(), full.c_str()) != 0) throw std::runtime_error("symlink failed");
    return full;
}

LogCapture::LogCapture(std::string_view filter) {
    log::set_sink([this](std::string_view line) {
        std::lock_guard guard(lock_);
        lines_.emplace_back(line);
    });
    log::init(filter, log::ColorChoice::Never);
}

LogCapture::~LogCapture() {
    // Detach the sink first: its lambda holds this, and lock_ and lines_ are gone once destruction
    // ends.
    log::set_sink(nullptr);
    log::init("info", log::ColorChoice::Never);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard guard(lock_);
    return lines_;
}

bool LogCapture::has_message(std::string_view message) const {
    const std::string suffix = "] " + std::string(message) + "\n";
    // lines() takes lock_ itself and returns a snapshot; holding the non-recursive lock_ here as
    // well would deadlock.
    for (const auto& line : lines()) {
        if (line.ends_with(suffix)) return true;
    }
    return false;
}

std::optional<std::string> run_unprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0) return body();

    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        ::close(fds[0]);
        constexpr uid_t nobody = 65534;
        constexpr gid_t nogroup = 65534;
        std::string out = "\x01";  // marks a child that could not drop privileges
        // Groups change first, because doing so needs the root privileges that setresuid gives up.
        if (::setgroups(0, nullptr) == 0 && ::setresgid(nogroup, nogroup, nogroup) == 0 &&
            ::setresuid(nobody, nobody, nobody) == 0) {
            out = "\x02" + body();
        }
        for (std::string_view rest = out; !rest.empty();) {
            const ssize_t n = ::write(fds[1], rest.data(), rest.size());
            if (n <= 0) break;
            rest.remove_prefix(static_cast<std::size_t>(n));
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[4096];
    // Drain the pipe before waitpid: a child whose text exceeds the pipe's capacity blocks in
    // write until it is read.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A body returning "" still sends \x02 and yields an empty string; a child that dies before
    // writing yields nullopt.
    if (text.empty() || text[0] != '\x02') return std::nullopt;
    return text.substr(1);
}

std::string random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(generator());
    return data;
}

std::string reference_md5(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_md5(), nullptr);
    Md5Digest out{};
    std::copy_n(digest, out.size(), out.begin());
    return to_hex(out);
}

}  // namespace pairwick::testing
