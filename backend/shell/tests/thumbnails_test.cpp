// Pictures for the page: a current cached thumbnail is used, a stale one is not, one is made
// within its bounds otherwise, and nothing is read for a path outside the current result.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include "thumbnails.hpp"
#include "wire_path.hpp"

namespace pairwick::shell {
namespace {

namespace fs = std::filesystem;

// The fixture gives each test a scratch directory and helpers that save plain pictures, plant
// cached thumbnails and measure PNG data. The tests lead those files through the cache lookup, the
// making of a new thumbnail and the request queue, telling the results apart mainly by their pixel
// sizes. A picture has to be saved before a thumbnail is cached for it, since the cached one
// carries the modification time read from the saved file. The last test needs no files and checks
// how a query becomes a path and a size.
class Thumbnails : public ::testing::Test {
protected:
    // The process id keeps two runs of the test program apart. Tests of one run share the path, so
    // each relies on TearDown having emptied it.
    fs::path dir = fs::temp_directory_path() / ("pairwick-thumbnails-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir / "cache"); }
    void TearDown() override { fs::remove_all(dir); }

    // A width × height picture filled with one colour, saved as `type`; its path.
    std::string picture(const std::string& name, int width, int height, const char* type = "png") {
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
        gdk_pixbuf_fill(pixbuf, 0x3366ccff);
        const auto path = (dir / name).string();
        EXPECT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), type, nullptr, nullptr));
        g_object_unref(pixbuf);
        return path;
    }

    // A cached thumbnail of `file` as a file manager writes one, for the modification time `mtime`.
    void cache(const std::string& file, const char* folder, long long mtime, const std::string& colour_name) {
        GFile* g = g_file_new_for_path(file.c_str());
        char* uri = g_file_get_uri(g);
        // The cache finds a thumbnail by the MD5 of the file's URI, not of its path, so a blank in
        // a name is hashed as %20.
        char* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri, -1);
        fs::create_directories(dir / "cache" / "thumbnails" / folder);
        const auto path = (dir / "cache" / "thumbnails" / folder / (std::string(md5) + ".png")).string();
        // Eight by eight is a size that scaling the test photo would not give (600 × 300 becomes
        // 256 × 128), so the size alone tells a cached thumbnail from a fresh one.
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 8, 8);
        gdk_pixbuf_fill(pixbuf, 0);
        const auto time = std::to_string(mtime);
        // The tEXt:: keys become text chunks of the PNG, and the time there is what makes the
        // thumbnail current or stale. colour_name goes only into the Software chunk; the pixels
        // stay black.
        EXPECT_TRUE(gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, "tEXt::Thumb::URI", uri, "tEXt::Thumb::MTime",
                                    time.c_str(), "tEXt::Software", colour_name.c_str(), nullptr));
        g_object_unref(pixbuf);
        g_free(md5);
        g_free(uri);
        g_object_unref(g);
    }

    static long long mtime_of(const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mtim.tv_sec;
    }

    // Yields 0 × 0 for data that does not decode as PNG, so a size check also checks the format.
    // The loader owns the pixbuf, so the size is read before the loader is released.
    static std::pair<int, int> size_of(const std::string& png) {
        GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
        gdk_pixbuf_loader_close(loader, nullptr);
        GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
        const std::pair<int, int> size{pixbuf ? gdk_pixbuf_get_width(pixbuf) : 0, pixbuf ? gdk_pixbuf_get_height(pixbuf) : 0};
        g_object_unref(loader);
        return size;
    }
};

TEST_F(Thumbnails, ACurrentCachedOneIsUsedAndAStaleOneIsNot) {
    const auto photo = picture("photo.png", 600, 300);
    const auto cache_home = (dir / "cache").string();
    EXPECT_FALSE(cached_thumbnail(cache_home, photo, thumbnail_size_for(256)));

    cache(photo, "large", mtime_of(photo), "from the cache");
    const auto cached = cached_thumbnail(cache_home, photo, thumbnail_size_for(256));
    ASSERT_TRUE(cached);
    EXPECT_EQ(size_of(*cached), (std::pair{8, 8}));
    // Another size's folder holds nothing for it.
    EXPECT_FALSE(cached_thumbnail(cache_home, photo, thumbnail_size_for(128)));

    // The file changed after the thumbnail was made.
    cache(photo, "large", mtime_of(photo) - 60, "stale");
    // Both cache() calls wrote the same file name, as the URI is the same, so the stale thumbnail
    // has replaced the current one.
    EXPECT_FALSE(cached_thumbnail(cache_home, photo, thumbnail_size_for(256)));
}

TEST_F(Thumbnails, MadeWithinTheBoxAndNeverLargerThanThePicture) {
    // The longer side is brought to the box and the other follows: 600 × 300 scales by 256/600 to
    // 256 × 128, and 100 × 400 by 128/400 to 32 × 128.
    EXPECT_EQ(size_of(*make_thumbnail(picture("wide.png", 600, 300), 256)), (std::pair{256, 128}));
    EXPECT_EQ(size_of(*make_thumbnail(picture("tall.bmp", 100, 400, "bmp"), 128)), (std::pair{32, 128}));
    EXPECT_EQ(size_of(*make_thumbnail(picture("small.jpg", 40, 20, "jpeg"), 256)), (std::pair{40, 20}));
    std::ofstream(dir / "notes.txt") << "not a picture";
    EXPECT_FALSE(make_thumbnail((dir / "notes.txt").string(), 256));
    EXPECT_FALSE(make_thumbnail((dir / "missing.png").string(), 256));
    // A link is listed as its own text: no picture of what it points to.
    fs::create_symlink(dir / "wide.png", dir / "link.png");
    EXPECT_FALSE(make_thumbnail((dir / "link.png").string(), 256));
}

TEST_F(Thumbnails, OnlyFilesOfTheCurrentResultAreLookedAt) {
    const auto shown = picture("shown.png", 300, 300);
    const auto other = picture("other.png", 300, 300);
    CurrentResult current;
    ScanResult result;
    FileInfo file;
    file.path = shown;
    result.duplicate_groups.push_back(DuplicateGroup{.hash = "h", .size = 1, .files = {file}});
    current.announce(result);

    // Declared ahead of the Thumbnailer, so they are destroyed after it; its callbacks hold
    // references to all three.
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<Thumbnailer::Outcome> outcomes;
    {
        Thumbnailer thumbnails(current, (dir / "cache").string());
        // The two refused paths are a valid picture and a system file, so being outside the result
        // is what refuses them. The listed file is asked for second but expected last.
        for (const auto& path : {other, shown, std::string("/etc/passwd")}) {
            thumbnails.request({path, 128}, [&](Thumbnailer::Outcome outcome) {
                std::lock_guard guard(mutex);
                outcomes.push_back(std::move(outcome));
                ready.notify_all();
            });
        }
        std::unique_lock guard(mutex);
        // The predicate also covers outcomes that arrived before the wait began. After 30 seconds
        // the wait gives up and the count check fails, instead of the test hanging.
        ready.wait_for(guard, std::chrono::seconds(30), [&] { return outcomes.size() == 3; });
    }
    ASSERT_EQ(outcomes.size(), 3U);
    // The refusals come at once, before the picture is made.
    EXPECT_EQ(outcomes[0].answer, Thumbnailer::Answer::Refused);
    EXPECT_EQ(outcomes[1].answer, Thumbnailer::Answer::Refused);
    EXPECT_TRUE(outcomes[0].png.empty());
    EXPECT_EQ(outcomes[2].answer, Thumbnailer::Answer::Png);
    EXPECT_EQ(size_of(outcomes[2].png), (std::pair{128, 128}));
}

TEST(ThumbnailQuery, ReadsTheWirePathAndASize) {
    // Decoding the query gives a NUL followed by /r/caf%E9.png. The leading NUL marks an escaped
    // path, so %E9 is decoded once more, into the single byte.
    const auto odd = parse_thumbnail_query("path=%00%2Fr%2Fcaf%25E9.png&size=512");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->os_path, "/r/caf\xe9.png");
    EXPECT_EQ(odd->pixels, 512);
    EXPECT_EQ(parse_thumbnail_query("path=%2Fa%20b.png")->pixels, 256);
    // Sizes above 1024 are cut to 1024, while a negative one falls back to 256, as a missing one
    // does.
    EXPECT_EQ(parse_thumbnail_query("path=%2Fa&size=99999")->pixels, 1024);
    EXPECT_EQ(parse_thumbnail_query("path=%2Fa&size=-3")->pixels, 256);
    for (const char* bad : {"", "size=128", "path=", "path=%00%2Fbad%ZZ", "path=%2Fa%2"}) EXPECT_FALSE(parse_thumbnail_query(bad)) << bad;
    EXPECT_STREQ(thumbnail_size_for(100).folder, "normal");
    EXPECT_STREQ(thumbnail_size_for(256).folder, "large");
    EXPECT_STREQ(thumbnail_size_for(5000).folder, "xx-large");
}

}  // namespace
}  // namespace pairwick::shell
