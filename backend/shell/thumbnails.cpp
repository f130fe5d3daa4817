/*
 * Answers requests for pictures of image files with PNG bytes. Query text is first parsed into a
 * file path and a pixel size; a request then checks the path on the caller's thread and queues a
 * job. A pool thread looks for a ready-made PNG and decodes the source only when there is none,
 * then hands the outcome to the job's callback. The lookup and decoding steps don't consult the
 * current result themselves, so they rely on the check made when the request came in. Their
 * failures come back as empty optionals, which the job reports as one answer, NoPicture.
 */
#include "thumbnails.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include "gio_file_uri.hpp"
#include "handles.hpp"
#include "log.hpp"
#include "wire_path.hpp"

namespace pairwick::shell {

namespace {

// Worker threads: pictures are made two at a time, beside the page and the scan.
constexpr int worker_threads = 2;

std::optional<std::string> png_of(GdkPixbuf* pixbuf) {
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) return std::nullopt;
    // The length is passed explicitly because PNG data holds zero bytes; the copy lets GLib's
    // buffer be freed at once.
    std::string png(buffer, size);
    g_free(buffer);
    return png;
}

std::optional<std::string> read_whole(const std::string& path) {
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return std::nullopt;
    std::string bytes(contents, length);
    g_free(contents);
    return bytes;
}

// A query value's bytes; a wire path may hold U+0000, which GLib's decoders refuse.
std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] != '%') {
            out += text[i];
        } else {
            // Both hex digits must exist: "%41" passes with i = 0 and size 3, while "%4" fails the
            // whole value.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = g_ascii_xdigit_value(text[i + 1]);
            const int low = g_ascii_xdigit_value(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    return out;
}

}  // namespace

// The table must stay in ascending order, since the first entry that fits wins: 200 gives 256
// "large", and zero or less gives 128 "normal". Anything above 1024 falls through to the last
// entry.
ThumbnailSize thumbnail_size_for(int requested) {
    static constexpr std::array<ThumbnailSize, 4> sizes{
        {{128, "normal"}, {256, "large"}, {512, "x-large"}, {1024, "xx-large"}}};
    for (const auto& size : sizes) {
        if (requested <= size.pixels) return size;
    }
    return sizes.back();
}

// Pairs without '=' are skipped, and a repeated name keeps its last value. A malformed escape in
// any value, even under an unknown name, rejects the whole query.
std::optional<ThumbnailQuery> parse_thumbnail_query(std::string_view query) {
    std::optional<std::string> path;
    std::optional<std::string> size;
    while (!query.empty()) {
        const auto end = query.find('&');
        const auto pair = query.substr(0, end);
        // The last pair needs its own case: npos + 1 wraps to 0, so the same text would be read
        // again without end.
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        const auto equals = pair.find('=');
        if (equals == std::string_view::npos) continue;
        const auto name = pair.substr(0, equals);
        auto value = percent_decoded(pair.substr(equals + 1));
        if (!value) return std::nullopt;
        if (name == "path") path = std::move(value);
        else if (name == "size") size = std::move(value);
    }
    auto os_path = path ? from_wire_path(*path) : std::nullopt;
    if (!os_path || os_path->empty()) return std::nullopt;
    ThumbnailQuery parsed{std::move(*os_path), 256};
    if (size) {
        const std::string_view digits(*size);
        int pixels = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pixels);
        // The whole text must be a positive number that fits an int, so "12px", "0" and an
        // overflowing value leave the default of 256, while "2000" is parsed and then lowered to
        // 1024.
        if (error == std::errc{} && end == digits.data() + digits.size() && pixels > 0) parsed.pixels = pixels;
    }
    parsed.pixels = std::min(parsed.pixels, 1024);
    return parsed;
}

std::optional<std::string> cached_thumbnail(const std::string& cache_home, const std::string& os_path,
                                            ThumbnailSize size) {
    struct stat st {};
    // A link in the result stands for its own text, never for what it points to.
    if (::lstat(os_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto uri = file_uri(os_path);
    g_chars name(g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1));
    const std::string cached = cache_home + "/thumbnails/" + size.folder + "/" + name.get() + ".png";
    g_error_holder error;
    // Loaded only to read the PNG's text entries and to prove that it decodes; the pixels are not
    // used.
    g_object_ptr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_file(cached.c_str(), error.out()));
    if (!pixbuf) return std::nullopt;
    const char* mtime = gdk_pixbuf_get_option(pixbuf.get(), "tEXt::Thumb::MTime");
    const char* thumb_uri = gdk_pixbuf_get_option(pixbuf.get(), "tEXt::Thumb::URI");
    // Compared as text in whole seconds, so the nanoseconds of the file's time play no part.
    if (mtime == nullptr || std::to_string(st.st_mtim.tv_sec) != mtime) return std::nullopt;
    if (thumb_uri != nullptr && uri != thumb_uri) return std::nullopt;
    return read_whole(cached);
}

std::optional<std::string> make_thumbnail(const std::string& os_path, int pixels) {
    struct stat st {};
    if (::lstat(os_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (static_cast<std::uint64_t>(st.st_size) > MAX_SOURCE_BYTES) return std::nullopt;
    int width = 0;
    int height = 0;
    // Gets the dimensions without decoding the pixels, so the limit below applies before memory is
    // spent on them.
    if (gdk_pixbuf_get_file_info(os_path.c_str(), &width, &height) == nullptr || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    // Widened before multiplying: 50,000 by 50,000 would overflow an int.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > MAX_SOURCE_PIXELS) return std::nullopt;
    g_error_holder error;
    // Never larger than the picture itself.
    const int box = std::min(pixels, std::max(width, height));
    // The aspect ratio is kept within a square box: 4000x3000 asked for at 256 becomes 256x192. As
    // the box is square, a later quarter turn still fits it.
    g_object_ptr<GdkPixbuf> scaled(gdk_pixbuf_new_from_file_at_scale(os_path.c_str(), box, box, TRUE, error.out()));
    if (!scaled) {
        log::debug(log::target::lib, "No picture of {}: {}", os_path, error.message());
        return std::nullopt;
    }
    // Photos taken on their side.
    g_object_ptr<GdkPixbuf> upright(gdk_pixbuf_apply_embedded_orientation(scaled.get()));
    return png_of(upright ? upright.get() : scaled.get());
}

struct Thumbnailer::Impl {
    const CurrentResult& current;
    std::string cache_home;
    GThreadPool* pool = nullptr;

    struct Job {
        ThumbnailQuery query;
        Done done;
        // Not owned; the destructor of Thumbnailer waits for the jobs, so this outlives them.
        const Impl* impl;
    };

    static void run(gpointer data, gpointer) {
        std::unique_ptr<Job> job(static_cast<Job*>(data));
        const auto size = thumbnail_size_for(job->query.pixels);
        auto png = cached_thumbnail(job->impl->cache_home, job->query.os_path, size);
        // A cached picture may be larger than asked for, but one made here keeps to the exact
        // request: for 200, the 256 folder is searched, then a picture of at most 200 is made.
        if (!png) png = make_thumbnail(job->query.os_path, job->query.pixels);
        if (png) job->done({Answer::Png, std::move(*png)});
        else job->done({Answer::NoPicture, {}});
    }
};

Thumbnailer::Thumbnailer(const CurrentResult& current, std::string cache_home)
    : impl_(std::make_unique<Impl>(Impl{current, std::move(cache_home), nullptr})) {
    impl_->pool = g_thread_pool_new(&Impl::run, nullptr, worker_threads, FALSE, nullptr);
}

// Waiting matters because queued jobs still read impl_, which is freed only after this body ends.
Thumbnailer::~Thumbnailer() {
    // Makes what was asked for, then ends its threads.
    if (impl_->pool != nullptr) g_thread_pool_free(impl_->pool, FALSE, TRUE);
}

void Thumbnailer::request(ThumbnailQuery query, Done done) {
    if (!impl_->current.holds(query.os_path)) {
        log::warn(log::target::lib, "Refused a picture of {}: not a file of the current result", query.os_path);
        done({Answer::Refused, {}});
        return;
    }
    // The pool holds the job as a raw pointer; run takes ownership of it and deletes it once the
    // callback returns.
    g_thread_pool_push(impl_->pool, new Impl::Job{std::move(query), std::move(done), impl_.get()}, nullptr);
}

}  // namespace pairwick::shell
