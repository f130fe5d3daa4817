// One walk over the text, copying small values as they are. A value longer than a part (seen by
// looking no further than a part's length into it) is opened: an object is written member by
// member, an array is written empty and its items follow in parts, after the part that holds the
// empty array. Item texts are copied, never re-encoded, so the parts together are about as long as
// the text.
#include "json_parts.hpp"

#include <algorithm>
#include <cstring>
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
        std::string root;
        std::vector<JsonPart> parts(1);
        const std::size_t end = write(begin, "", "", root, parts);
        if (skip_space(end) != json_.size()) throw Malformed{};
        parts[0].text = std::move(root);
        return parts;
    }

private:
    static constexpr std::size_t unbounded = std::string_view::npos;

    [[nodiscard]] std::size_t skip_space(std::size_t i) const {
        while (i < json_.size() && is_space(json_[i])) ++i;
        return i;
    }

    // `i` is at the opening quote. Most strings hold no escape: two memchr calls find their end.
    [[nodiscard]] std::size_t string_end(std::size_t i) const {
        const char* text = json_.data();
        while (true) {
            const auto* quote = static_cast<const char*>(std::memchr(text + i + 1, '"', json_.size() - i - 1));
            if (quote == nullptr) throw Malformed{};
            const auto* escape = static_cast<const char*>(std::memchr(text + i + 1, '\\', quote - (text + i + 1)));
            if (escape == nullptr) return static_cast<std::size_t>(quote - text) + 1;
            i = static_cast<std::size_t>(escape - text) + 1;  // the escaped character, which may be a quote
        }
    }

    // The end of the value at `i`, or npos when it runs past `limit` bytes (containers only).
    [[nodiscard]] std::size_t value_end(std::size_t i, std::size_t limit = unbounded) const {
        if (i >= json_.size()) throw Malformed{};
        const char first = json_[i];
        if (first == '"') return string_end(i);
        if (first == '{' || first == '[') {
            const std::size_t stop = limit == unbounded ? json_.size() : std::min(json_.size(), i + limit);
            std::size_t depth = 0;
            for (; i < stop; ++i) {
                const char c = json_[i];
                if (c == '"') {
                    i = string_end(i) - 1;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if ((c == '}' || c == ']') && --depth == 0) {
                    return i + 1;
                }
            }
            if (stop < json_.size()) return std::string_view::npos;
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

    // Calls item(key, begin) for each item of the array, or each member of the object, that starts
    // at `begin`; item returns where the item ends. Returns where the container ends.
    template <class Item>
    std::size_t each_item(std::size_t begin, Item&& item) const {
        const char close = json_[begin] == '[' ? ']' : '}';
        std::size_t i = skip_space(begin + 1);
        if (i < json_.size() && json_[i] == close) return i + 1;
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
            i = skip_space(item(key, i));
            if (i < json_.size() && json_[i] == ',') {
                i = skip_space(i + 1);
            } else if (i < json_.size() && json_[i] == close) {
                return i + 1;
            } else {
                throw Malformed{};
            }
        }
    }

    // Writes the value at `begin`, found at `key` under `parent`, into `out` and returns its end.
    // The items of a large array inside it go to `later`, as parts that follow the part `out` is in.
    std::size_t write(std::size_t begin, std::string_view parent, std::string_view key, std::string& out,
                      std::vector<JsonPart>& later) {
        const bool container = begin < json_.size() && (json_[begin] == '[' || json_[begin] == '{');
        const std::size_t end = value_end(begin, container ? part_size_ : unbounded);
        if (end != std::string_view::npos) {
            out.append(json_.substr(begin, end - begin));
            return end;
        }
        const std::string path = child_path(parent, key);
        if (json_[begin] == '[') {
            out += "[]";
            return emit_items(begin, path, later);
        }
        out += '{';
        bool first = true;
        const std::size_t object_end = each_item(begin, [&](std::string_view member, std::size_t value_begin) {
            if (!std::exchange(first, false)) out += ',';
            out += member;
            out += ':';
            return write(value_begin, path, member, out, later);
        });
        out += '}';
        return object_end;
    }

    // Cuts the items of the array at `begin` into parts appended to `parts`; returns its end.
    std::size_t emit_items(std::size_t begin, const std::string& path, std::vector<JsonPart>& parts) {
        const std::string where = "[" + path + "]";
        std::string batch = "[";
        std::vector<JsonPart> nested;  // parts of arrays inside the items of this batch
        std::size_t index = 0;
        // A part grows to about its size: make room once instead of copying it as it doubles.
        batch.reserve(part_size_ + part_size_ / 4);
        const auto send = [&] {
            batch += ']';
            parts.push_back({where, std::move(batch)});
            batch.clear();
            batch.reserve(part_size_ + part_size_ / 4);
            batch += '[';
            for (auto& part : nested) parts.push_back(std::move(part));
            nested.clear();
        };
        const std::size_t end = each_item(begin, [&](std::string_view, std::size_t item_begin) {
            if (batch.size() > 1) batch += ',';
            const std::size_t item_end = write(item_begin, path, std::to_string(index++), batch, nested);
            if (batch.size() >= part_size_) send();
            return item_end;
        });
        if (batch.size() > 1) send();
        return end;
    }

    std::string_view json_;
    std::size_t part_size_;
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
