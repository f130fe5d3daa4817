// Hash kernel alone: each lane kernel against OpenSSL's single-stream MD5 on the same messages
// in memory, on one thread and on two. Prints medians of several runs.
//
//   mix   a fixed mix of message lengths (0 B to 8 MiB), what the hasher sees on a real tree
//   tail  k equal 4 MiB messages: the lane kernel with only k lanes busy against k one-stream
//         hashes, which is where the feeder hands its last files to the single-stream path
#include <openssl/evp.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "hasher/lanes/md5_lanes.hpp"

namespace {

using pairwick::lanes::Isa;
using Messages = std::vector<std::span<const std::byte>>;

std::vector<pairwick::Md5Digest> openssl_md5(const Messages& messages) {
    std::vector<pairwick::Md5Digest> digests(messages.size());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
        EVP_DigestUpdate(ctx, messages[i].data(), messages[i].size());
        unsigned int size = 0;
        EVP_DigestFinal_ex(ctx, digests[i].data(), &size);
    }
    EVP_MD_CTX_free(ctx);
    return digests;
}

using Hasher = std::function<std::vector<pairwick::Md5Digest>(const Messages&)>;

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One run: the messages split over `threads` threads (alternate messages, so each gets the same
// mix). Timed by each thread's own CPU time, the slowest thread counting: the machine is shared,
// and wall time would measure the neighbours.
double run_seconds(const Hasher& hash, const Messages& messages, int threads) {
    std::vector<Messages> parts(static_cast<std::size_t>(threads));
    for (std::size_t i = 0; i < messages.size(); ++i) parts[i % parts.size()].push_back(messages[i]);
    std::vector<double> seconds(parts.size());
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < parts.size(); ++t) {
        workers.emplace_back([&, t] {
            const double start = thread_cpu_seconds();
            (void)hash(parts[t]);
            seconds[t] = thread_cpu_seconds() - start;
        });
    }
    for (auto& w : workers) w.join();
    return *std::max_element(seconds.begin(), seconds.end());
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(values.size() / 2), values.end());
    return values[values.size() / 2];
}

std::size_t total_bytes(const Messages& messages) {
    std::size_t total = 0;
    for (const auto& m : messages) total += m.size();
    return total;
}

struct Contender {
    const char* name;
    Hasher hash;
};

std::vector<Contender> contenders() {
    std::vector<Contender> list = {{"openssl", openssl_md5}};
    for (Isa isa : pairwick::lanes::all_isas()) {
        if (!pairwick::lanes::isa_supported(isa)) {
            std::printf("(%s: not supported by this CPU, skipped)\n", std::string(pairwick::lanes::isa_name(isa)).c_str());
            continue;
        }
        list.push_back({pairwick::lanes::isa_name(isa).data(),
                        [isa](const Messages& m) { return pairwick::lanes::hash_messages(isa, m); }});
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::mt19937_64 rng(42);
    // One pool that fits in the last-level cache: the kernels are measured, not the memory.
    std::vector<std::byte> pool(16u << 20);
    for (auto& b : pool) b = static_cast<std::byte>(rng());
    const auto slice = [&](std::size_t size) {
        const std::size_t offset = std::uniform_int_distribution<std::size_t>(0, pool.size() - size)(rng);
        return std::span<const std::byte>(pool).subspan(offset, size);
    };

    Messages mix;
    for (int i = 0; i < 600; ++i) mix.push_back(slice(std::uniform_int_distribution<std::size_t>(0, 64u << 10)(rng)));
    for (int i = 0; i < 150; ++i) mix.push_back(slice(std::uniform_int_distribution<std::size_t>(64u << 10, 1u << 20)(rng)));
    for (int i = 0; i < 12; ++i) mix.push_back(slice(std::uniform_int_distribution<std::size_t>(1u << 20, 8u << 20)(rng)));
    std::shuffle(mix.begin(), mix.end(), rng);

    const auto list = contenders();
    const auto reference = openssl_md5(mix);
    for (const auto& c : list) {
        if (c.hash(mix) != reference) {
            std::printf("%s: digests differ from OpenSSL\n", c.name);
            return 1;
        }
    }

    const double mib = double(total_bytes(mix)) / (1 << 20);
    std::printf("mix: %zu messages, %.0f MiB, 0 B to 8 MiB; median of %d runs\n", mix.size(), mib, runs);
    // Contenders alternate within each run, so a busy spell on the machine hits them all.
    std::vector<std::vector<double>> one(list.size()), two(list.size());
    for (int r = 0; r < runs; ++r) {
        for (std::size_t c = 0; c < list.size(); ++c) {
            one[c].push_back(run_seconds(list[c].hash, mix, 1));
            two[c].push_back(run_seconds(list[c].hash, mix, 2));
        }
    }
    std::printf("%-10s %14s %8s %14s %8s\n", "kernel", "1 thread", "ratio", "2 threads", "ratio");
    const double bytes = double(total_bytes(mix));
    const double base1 = median(one[0]), base2 = median(two[0]);
    for (std::size_t c = 0; c < list.size(); ++c) {
        const double t1 = median(one[c]), t2 = median(two[c]);
        std::printf("%-10s %9.0f MB/s %7.2fx %9.0f MB/s %7.2fx\n", list[c].name, bytes / t1 / 1e6, base1 / t1,
                    bytes / t2 / 1e6, base2 / t2);
    }
    std::printf("(MB/s from each thread's CPU time; 2 threads: both together, as if each had its core)\n");

    std::printf("\ntail: k messages of 4 MiB on one thread, speed against OpenSSL hashing the same k\n");
    std::printf("%-10s", "kernel");
    for (int k = 1; k <= 4; ++k) std::printf("     k=%d", k);
    std::printf("\n");
    std::vector<Messages> few(4);
    for (int k = 1; k <= 4; ++k) {
        for (int i = 0; i < k; ++i) few[std::size_t(k - 1)].push_back(slice(4u << 20));
    }
    std::vector<std::vector<std::vector<double>>> tail(list.size(), std::vector<std::vector<double>>(4));
    for (int r = 0; r < runs; ++r) {
        for (std::size_t c = 0; c < list.size(); ++c) {
            for (std::size_t k = 0; k < 4; ++k) tail[c][k].push_back(run_seconds(list[c].hash, few[k], 1));
        }
    }
    for (std::size_t c = 0; c < list.size(); ++c) {
        std::printf("%-10s", list[c].name);
        for (std::size_t k = 0; k < 4; ++k) std::printf(" %7.2fx", median(tail[0][k]) / median(tail[c][k]));
        std::printf("\n");
    }
    return 0;
}
