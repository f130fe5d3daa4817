#include "result_parts.hpp"

#include <utility>

#include <fmt/format.h>

#include "record_text.hpp"

namespace pairwick {

namespace {

using record_text::append_error;
using record_text::append_file;
using record_text::append_group;

// What a file adds besides its path: keys, size, time and punctuation; and its identity.
constexpr std::size_t FILE_OVERHEAD = 48;
constexpr std::size_t IDENTITY_OVERHEAD = 28;

std::size_t approximate_size(const DuplicateGroup& group) {
    std::size_t bytes = 64;
    for (const auto& file : group.files) {
        bytes += file.path.size() + FILE_OVERHEAD + (file.identity != FileIdentity{} ? IDENTITY_OVERHEAD : 0);
    }
    return bytes;
}

// Items of one array, gathered into parts of about `part_size` bytes for the array at `path`.
class Batch {
public:
    Batch(std::string path, std::size_t part_size, const std::function<void(JsonPart)>& take)
        : path_(std::move(path)), part_size_(part_size), take_(take) {
        start();
    }

    // The text of the next item goes to the returned string; call done() after it.
    std::string& item() {
        if (text_.size() > 1) text_ += ',';
        return text_;
    }
    void done() {
        if (text_.size() >= part_size_) send();
    }
    void send() {
        if (text_.size() <= 1) return;
        text_ += ']';
        take_(JsonPart{path_, std::move(text_)});
        start();
    }

private:
    void start() {
        text_.clear();
        // A part grows to about its size: room once instead of copies as it doubles.
        text_.reserve(part_size_ + part_size_ / 4);
        text_ += '[';
    }

    std::string path_;
    std::size_t part_size_;
    const std::function<void(JsonPart)>& take_;
    std::string text_;
};

}  // namespace

std::size_t approximate_json_size(const ScanResult& result) {
    std::size_t bytes = 200;
    for (const auto& group : result.duplicate_groups) bytes += approximate_size(group);
    for (const auto& entry : result.errors) bytes += entry.path.size() + entry.message.size() + 24;
    return bytes;
}

void write_result_parts(const ScanResult& result, std::size_t part_size, const std::function<void(JsonPart)>& take) {
    std::string root;
    record_text::append_result(root, result, false);
    take(JsonPart{"", std::move(root)});

    Batch groups(R"(["duplicateGroups"])", part_size, take);
    for (std::size_t index = 0; index < result.duplicate_groups.size(); ++index) {
        const auto& group = result.duplicate_groups[index];
        if (approximate_size(group) <= part_size) {
            append_group(groups.item(), group);
            groups.done();
            continue;
        }
        // Its files follow in parts of their own, after the part that holds the group.
        append_group(groups.item(), group, false);
        groups.send();
        Batch files(fmt::format(R"(["duplicateGroups",{},"files"])", index), part_size, take);
        for (const auto& file : group.files) {
            append_file(files.item(), file);
            files.done();
        }
        files.send();
    }
    groups.send();

    Batch errors(R"(["errors"])", part_size, take);
    for (const auto& entry : result.errors) {
        append_error(errors.item(), entry);
        errors.done();
    }
    errors.send();
}

}  // namespace pairwick
