// A first look at a file without opening it elsewhere: its kind (a picture, text, or something
// else), a type name from its first bytes, its size, and for text its first lines. Reads at most
// the first PEEK_BYTES, never follows a link at the last step, and never blocks on a FIFO.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app_error.hpp"
#include "records.hpp"

namespace pairwick {

inline constexpr std::size_t PEEK_BYTES = 16 * 1024;
inline constexpr std::size_t PEEK_LINES = 20;
inline constexpr std::size_t PEEK_LINE_CHARS = 200;

struct FilePeek {
    enum class Kind { Image, Text, Other };
    Kind kind = Kind::Other;
    std::string type;  // "JPEG image", "Text", "PDF document", "Data" ...
    std::uint64_t size = 0;
    std::vector<std::string> lines;  // Text only: the first lines, each cut to PEEK_LINE_CHARS bytes
};

// From the file's first bytes (at most PEEK_BYTES of them) and its size.
[[nodiscard]] FilePeek peek_bytes(std::string_view head, std::uint64_t size);

// The failure text when the file cannot be read.
[[nodiscard]] Result<FilePeek> peek_file(const std::string& os_path);

// {"kind": "image" | "text" | "other", "type": ..., "size": N, "lines": [...] (text only)}
[[nodiscard]] Json to_json(const FilePeek& peek);

}  // namespace pairwick
