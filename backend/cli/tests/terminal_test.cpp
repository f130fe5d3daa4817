// What a person sees in the terminal when it is narrowed under the progress line or when Ctrl-C
// is pressed: the program's output and the terminal's own echo played through a small terminal
// model, whose screen must hold no stale progress at the end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <unistd.h>

#include "cli_run.hpp"

namespace pairwick::cli {
namespace {

// Enough of a terminal for the progress line: text with automatic wrap (deferred at the last
// column, as xterm and VTE do), CR, LF, erase to the end of the row (CSI K) and cursor up (CSI A).
// Narrowing rewraps each row that no longer fits, as VTE, tmux and kitty do.
class Screen {
public:
    explicit Screen(std::size_t width) : width_(width), rows_(1) {}

    void play(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const char c = bytes[i];
            if (c == '\r') {
                col_ = 0;
                pending_ = false;
            } else if (c == '\n') {
                down();
            } else if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
                std::size_t end = i + 2;
                while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7e)) ++end;
                if (end < bytes.size()) command(bytes[end]);
                i = end;
            } else if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) {
                if (!rows_[row_].empty() && col_ > 0) rows_[row_][col_ - (pending_ ? 0 : 1)] += c;  // the rest of a character
            } else if (static_cast<unsigned char>(c) >= 0x20) {
                put(std::string(1, c));
            }
        }
    }

    void narrow(std::size_t width) {
        std::vector<std::vector<std::string>> rows;
        std::size_t cursor_row = 0;
        std::size_t cursor_col = 0;
        for (std::size_t r = 0; r < rows_.size(); ++r) {
            const auto& cells = rows_[r];
            const std::size_t first = rows.size();
            for (std::size_t at = 0; at < std::max<std::size_t>(cells.size(), 1); at += width) {
                rows.emplace_back(cells.begin() + static_cast<long>(std::min(at, cells.size())),
                                  cells.begin() + static_cast<long>(std::min(at + width, cells.size())));
            }
            if (r == row_) {
                const std::size_t at = pending_ ? col_ + 1 : col_;
                cursor_row = first + std::min(at / width, rows.size() - first - 1);
                cursor_col = at - (cursor_row - first) * width;
            }
        }
        rows_ = std::move(rows);
        width_ = width;
        row_ = cursor_row;
        pending_ = cursor_col >= width_;
        col_ = pending_ ? width_ - 1 : cursor_col;
    }

    [[nodiscard]] std::string text() const {
        std::string out;
        for (const auto& cells : rows_) {
            for (const auto& cell : cells) out += cell;
            out += '\n';
        }
        return out;
    }

private:
    void down() {
        pending_ = false;
        if (++row_ == rows_.size()) rows_.emplace_back();
    }
    void put(std::string cell) {
        if (pending_) {
            down();
            col_ = 0;
        }
        auto& cells = rows_[row_];
        if (cells.size() <= col_) cells.resize(col_ + 1, " ");
        cells[col_] = std::move(cell);
        if (col_ + 1 == width_) {
            pending_ = true;
        } else {
            ++col_;
        }
    }
    void command(char final) {
        if (final == 'K') {
            auto& cells = rows_[row_];
            if (cells.size() > col_) cells.resize(col_);
            pending_ = false;
        } else if (final == 'A') {
            if (row_ > 0) --row_;
            pending_ = false;
        }
    }

    std::size_t width_;
    std::vector<std::vector<std::string>> rows_;
    std::size_t row_ = 0;
    std::size_t col_ = 0;
    bool pending_ = false;
};

// Two large files of zeros (sparse, so they take no room) and the same size: hashing them
// draws the widest line, which at 80 columns takes 79.
class CliTerminal : public CliRun {
protected:
    void two_big_files(std::uint64_t size) const {
        for (const char* name : {"big/one", "big/two"}) {
            write(name, "");
            fs::resize_file(tree_ / name, size);
        }
    }

    static Screen played(const std::string& terminal, std::size_t width, std::size_t narrowed = 0) {
        Screen screen(width);
        const auto mark = terminal.find("<narrowed>");
        if (mark == std::string::npos) {
            screen.play(terminal);
            return screen;
        }
        screen.play(std::string_view(terminal).substr(0, mark));
        screen.narrow(narrowed);
        screen.play(std::string_view(terminal).substr(mark + 10));
        return screen;
    }
};

TEST(TerminalModel, WrapsAndNarrowsAsATerminalDoes) {
    Screen screen(10);
    screen.play("0123456789\rab\x1b[K\r\nlong line here");
    EXPECT_EQ(screen.text(), "ab\nlong line \nhere\n");
    screen.narrow(4);
    screen.play("\r\x1b[K\x1b[A\x1b[K\x1b[A\x1b[Kx");
    EXPECT_EQ(screen.text(), "ab\nlong\nx\n\n\n");
}

TEST_F(CliTerminal, ANarrowedTerminalKeepsNoStaleProgress) {
    two_big_files(2ULL << 30);
    narrow_cue_ = "Hashing [";
    const auto result = run_in_terminal({"-m", tree_.string()}, {}, nullptr, 80, 30);
    EXPECT_EQ(result.status, 0);
    ASSERT_NE(result.terminal.find("<narrowed>"), std::string::npos) << "hashing ended before its line showed";
    const auto screen = played(result.terminal, 80, 30).text();
    EXPECT_EQ(screen.find("Hashing"), std::string::npos) << screen;
    EXPECT_EQ(screen.find("files"), std::string::npos) << screen;
}

TEST_F(CliTerminal, CtrlCSaysStoppingAndLeavesNoProgress) {
    // Once the time left shows (after 3 s), the line reaches the 79th column, and the terminal's
    // "^C" goes past the last one. The files take far longer to hash than that.
    two_big_files(64ULL << 30);
    const auto result = run_in_terminal_steps({"-m", tree_.string()}, {{" left", "\x03"}});
    EXPECT_EQ(result.status, 130);
    EXPECT_NE(result.terminal.find("Stopping\u2026"), std::string::npos) << result.terminal;
    const auto screen = played(result.terminal, 80).text();
    EXPECT_EQ(screen.find("Hashing"), std::string::npos) << screen;
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace pairwick::cli
