// Pictures of the current result's images for the page, served under the app's own origin as
// /.thumbnail?path=WIRE_PATH&size=PIXELS.
//
// A current thumbnail from the freedesktop thumbnail cache is used as it is:
// $XDG_CACHE_HOME/thumbnails/{normal,large,x-large,xx-large}/MD5(file URI).png, current when its
// Thumb::MTime is the file's modification time (and its Thumb::URI, when it has one, the file's
// URI). Else GdkPixbuf makes one on a worker thread, from images of at most MAX_SOURCE_BYTES and
// MAX_SOURCE_PIXELS; nothing is written to the cache. A path that is not a file of the current
// result is refused before anything is read.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/current_result.hpp"

namespace pairwick::shell {

inline constexpr std::string_view thumbnail_path = "/.thumbnail";
inline constexpr std::uint64_t MAX_SOURCE_BYTES = 256ULL << 20U;
inline constexpr std::uint64_t MAX_SOURCE_PIXELS = 200'000'000;

// One of the cache's sizes: the smallest that is at least `requested` pixels (at most 1024).
struct ThumbnailSize {
    int pixels;
    const char* folder;
};
[[nodiscard]] ThumbnailSize thumbnail_size_for(int requested);

struct ThumbnailQuery {
    std::string os_path;
    int pixels = 256;
};
// From the query of a /.thumbnail address; none without a valid `path`.
[[nodiscard]] std::optional<ThumbnailQuery> parse_thumbnail_query(std::string_view query);

// The PNG bytes of a current cached thumbnail of that size.
[[nodiscard]] std::optional<std::string> cached_thumbnail(const std::string& cache_home, const std::string& os_path,
                                                          ThumbnailSize size);
// A PNG at most `pixels` on either side; none when GdkPixbuf cannot read the file as an image, or
// it is larger than the limits.
[[nodiscard]] std::optional<std::string> make_thumbnail(const std::string& os_path, int pixels);

class Thumbnailer {
public:
    enum class Answer { Png, Refused, NoPicture };
    struct Outcome {
        Answer answer = Answer::NoPicture;
        std::string png;
    };
    using Done = std::function<void(Outcome)>;

    Thumbnailer(const CurrentResult& current, std::string cache_home);
    ~Thumbnailer();
    Thumbnailer(const Thumbnailer&) = delete;
    Thumbnailer& operator=(const Thumbnailer&) = delete;

    // Any thread. `done` runs once: at once when refused, else on a worker thread.
    void request(ThumbnailQuery query, Done done);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pairwick::shell
