// One walk over the text, copying small values as they are. A value longer than a part is
// opened: an object is written member by member, an array is written empty and its items follow
// in parts, after the part that holds the empty array. Item texts are copied, never re-encoded, so
// the parts together are about as long as the text.
#include "json_parts.hpp"

#include <string>
#include <utility>

namespace pairwick::shell {

namespace {

struct Malformed {};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A path inside the root, as the text between the brackets of a JSON array: "duplicateGroups",17
std::string child_path(std::string_view parent, std::string_view key) {
    std::string path(parent);
    if (!path.empty()) path += ',';
    path += key;
    return path;
}

class Splitter {
public:
    Splitter(std::string_view json, std::size_t part_size) : json_(json), part_size_(part_size) {}

    std::vector<JsonPart> run() {
        const std::size_t begin = skip_space(0);
        const std::size_t end = value_end(begin);
        if (skip_space(end) != json_.size()) throw Malformed{};
        std::string root;
        std::vector<Deferred> later;
        write(begin, end, "", "", root, later);
        parts_.push_back({"", std::move(root)});
        flush(later);
        return std::move(parts_);
    }

private:
    // A large array written empty, whose items are still to come.
    struct Deferred {
        std::size_t begin;
        std::size_t end;
        std::string path;
    };

    [[nodiscard]] std::size_t skip_space(std::size_t i) const {
        while (i < json_.size() && is_space(json_[i])) ++i;
        return i;
    }

    // `i` is at the opening quote.
    [[nodiscard]] std::size_t string_end(std::size_t i) const {
        for (++i; i < json_.size(); ++i) {
            if (json_[i] == '\\') {
                ++i;
            } else if (json_[i] == '"') {
                return i + 1;
            }
        }
        throw Malformed{};
    }

    [[nodiscard]] std::size_t value_end(std::size_t i) const {
        if (i >= json_.size()) throw Malformed{};
        const char first = json_[i];
        if (first == '"') return string_end(i);
        if (first == '{' || first == '[') {
            std::size_t depth = 0;
            for (; i < json_.size(); ++i) {
                const char c = json_[i];
                if (c == '"') {
                    i = string_end(i) - 1;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if ((c == '}' || c == ']') && --depth == 0) {
                    return i + 1;
                }
            }
            throw Malformed{};
        }
        const std::size_t start = i;
        while (i < json_.size() && !is_space(json_[i]) && json_[i] != ',' && json_[i] != ']' && json_[i] != '}' &&
               json_[i] != ':') {
            ++i;
        }
        if (i == start) throw Malformed{};
        return i;
    }

    // Calls item(begin, end) for each item of the array, or member(key, begin, end) for each
    // member of the object, that starts at `begin`.
    template <class Item>
    void each_item(std::size_t begin, Item&& item) const {
        const char close = json_[begin] == '[' ? ']' : '}';
        std::size_t i = skip_space(begin + 1);
        if (i < json_.size() && json_[i] == close) return;
        while (true) {
            std::string_view key;
            if (close == '}') {
                if (i >= json_.size() || json_[i] != '"') throw Malformed{};
                const std::size_t key_end = string_end(i);
                key = json_.substr(i, key_end - i);
                i = skip_space(key_end);
                if (i >= json_.size() || json_[i] != ':') throw Malformed{};
                i = skip_space(i + 1);
            }
            const std::size_t end = value_end(i);
            item(key, i, end);
            i = skip_space(end);
            if (i < json_.size() && json_[i] == ',') {
                i = skip_space(i + 1);
            } else if (i < json_.size() && json_[i] == close) {
                return;
            } else {
                throw Malformed{};
            }
        }
    }

    // Writes the value at [begin, end), found at `key` under `parent`, into `out`.
    void write(std::size_t begin, std::size_t end, std::string_view parent, std::string_view key, std::string& out,
               std::vector<Deferred>& later) {
        if (end - begin <= part_size_ || (json_[begin] != '[' && json_[begin] != '{')) {
            out.append(json_.substr(begin, end - begin));
            return;
        }
        const std::string path = child_path(parent, key);
        if (json_[begin] == '[') {
            out += "[]";
            later.push_back({begin, end, path});
            return;
        }
        out += '{';
        bool first = true;
        each_item(begin, [&](std::string_view member, std::size_t value_begin, std::size_t value_end) {
            if (!std::exchange(first, false)) out += ',';
            out += member;
            out += ':';
            write(value_begin, value_end, path, member, out, later);
        });
        out += '}';
    }

    void emit_items(const Deferred& array) {
        const std::string path = "[" + array.path + "]";
        std::string batch = "[";
        std::vector<Deferred> later;
        std::size_t index = 0;
        const auto send = [&] {
            batch += ']';
            parts_.push_back({path, std::move(batch)});
            batch.clear();
            batch += '[';
            flush(later);
        };
        each_item(array.begin, [&](std::string_view, std::size_t begin, std::size_t end) {
            if (batch.size() > 1) batch += ',';
            write(begin, end, array.path, std::to_string(index++), batch, later);
            if (batch.size() >= part_size_) send();
        });
        if (batch.size() > 1) send();
    }

    void flush(std::vector<Deferred>& later) {
        const auto arrays = std::exchange(later, {});
        for (const auto& array : arrays) emit_items(array);
    }

    std::string_view json_;
    std::size_t part_size_;
    std::vector<JsonPart> parts_;
};

}  // namespace

std::vector<JsonPart> split_json(std::string_view json, std::size_t part_size) {
    try {
        return Splitter(json, part_size).run();
    } catch (const Malformed&) {
        return {JsonPart{"", std::string(json)}};
    }
}

}  // namespace pairwick::shell
