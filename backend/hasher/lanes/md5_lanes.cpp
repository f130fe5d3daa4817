/*
 * Advances many MD5 states together and keeps the lanes filled. compress_lanes picks the kernel,
 * LaneGroup tracks each lane's state, input pointer and pending block count, and hash_messages
 * drives a group over a list of messages. A lane is started, fed its whole blocks, run until they
 * are used up, fed its padded tail, and read once nothing is pending. The group stores only
 * pointers to the input, so the bytes must stay in place until run() has consumed them.
 */
#include "hasher/lanes/md5_lanes.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <numeric>

#include "hasher/lanes/kernels.hpp"

namespace pairwick::lanes {

std::size_t lane_count(Isa isa) {
    switch (isa) {
        case Isa::Scalar: return 1;
        case Isa::Avx2: return kernels::AVX2_LANES;
        case Isa::Avx512Vl: return kernels::AVX512VL_LANES;
        case Isa::Avx512: return kernels::AVX512_LANES;
    }
    return 1;
}

std::string_view isa_name(Isa isa) {
    switch (isa) {
        case Isa::Scalar: return "scalar";
        case Isa::Avx2: return "avx2";
        case Isa::Avx512Vl: return "avx512vl";
        case Isa::Avx512: return "avx512";
    }
    return "?";
}

bool isa_supported(Isa isa) {
    // libgcc's checks include the OS's consent (XCR0) to the wider register state.
    switch (isa) {
        case Isa::Scalar: return true;
        case Isa::Avx2: return __builtin_cpu_supports("avx2");
        case Isa::Avx512Vl:
        case Isa::Avx512:
            // Both AVX-512 kernels share one test, so a CPU lacking any of the three features gets
            // neither.
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512bw");
    }
    return false;
}

std::span<const Isa> all_isas() {
    static constexpr std::array<Isa, 4> isas = {Isa::Scalar, Isa::Avx2, Isa::Avx512Vl, Isa::Avx512};
    return isas;
}

Isa best_isa() {
    // The static is initialised once, on the first call, so later calls skip the CPU checks.
    static const Isa best = [] {
        // 32 zmm lanes measured a little ahead of 16 ymm lanes with AVX-512VL, fed from files
        // and in memory (bench/md5). On CPUs that clock down for 512-bit code, Avx512Vl is the
        // one to try.
        for (Isa isa : {Isa::Avx512, Isa::Avx2}) {
            if (isa_supported(isa)) return isa;
        }
        return Isa::Scalar;
    }();
    return best;
}

void compress_lanes(Isa isa, LaneStates& states, const std::byte* const* inputs, std::size_t blocks) {
    switch (isa) {
        case Isa::Scalar: {
            // The scalar path uses lane 0 alone: its four words are gathered from the column
            // layout, advanced, and scattered back.
            Md5State state = {states.words[0][0], states.words[1][0], states.words[2][0], states.words[3][0]};
            compress_scalar(state, inputs[0], blocks);
            for (std::size_t w = 0; w < 4; ++w) states.words[w][0] = state[w];
            return;
        }
        case Isa::Avx2: kernels::compress_avx2(states, inputs, blocks); return;
        case Isa::Avx512Vl: kernels::compress_avx512vl(states, inputs, blocks); return;
        case Isa::Avx512: kernels::compress_avx512(states, inputs, blocks); return;
    }
}

LaneGroup::LaneGroup(Isa isa) : isa_(isa), width_(lane_count(isa)) {
    for (std::size_t lane = 0; lane < width_; ++lane) start(lane);
}

void LaneGroup::start(std::size_t lane) {
    set_state(lane, INITIAL_STATE);
    inputs_[lane] = nullptr;
    pending_[lane] = 0;
}

void LaneGroup::feed(std::size_t lane, const std::byte* blocks, std::size_t count) {
    inputs_[lane] = blocks;
    pending_[lane] = count;
}

std::size_t LaneGroup::busy_lanes() const {
    return static_cast<std::size_t>(std::count_if(pending_, pending_ + width_, [](std::size_t p) { return p > 0; }));
}

// Steps by the smallest non-zero pending count, so no busy lane reads past its run. With 5, 3 and
// 0 blocks pending, the step is 3 and 2, 0 and 0 remain; the next call steps by 2.
std::size_t LaneGroup::run() {
    std::size_t step = 0;
    const std::byte* any_input = nullptr;
    for (std::size_t lane = 0; lane < width_; ++lane) {
        if (pending_[lane] == 0) continue;
        // A step of 0 means no busy lane has been met yet, so the first count is taken as it is.
        step = step == 0 ? pending_[lane] : std::min(step, pending_[lane]);
        any_input = inputs_[lane];
    }
    if (step == 0) return 0;

    // Idle lanes read a busy lane's data (always valid for `step` blocks) and get their state
    // back afterwards: cheaper than masking inside the kernel.
    const std::byte* inputs[MAX_LANES];
    Md5State saved[MAX_LANES];
    for (std::size_t lane = 0; lane < width_; ++lane) {
        if (pending_[lane] > 0) {
            inputs[lane] = inputs_[lane];
        } else {
            inputs[lane] = any_input;
            saved[lane] = state(lane);
        }
    }
    compress_lanes(isa_, states_, inputs, step);
    for (std::size_t lane = 0; lane < width_; ++lane) {
        // The counts have not changed since the inputs were chosen, so this test splits the lanes
        // as before and restores exactly the states that were saved.
        if (pending_[lane] > 0) {
            inputs_[lane] += step * BLOCK_SIZE;
            pending_[lane] -= step;
        } else {
            set_state(lane, saved[lane]);
        }
    }
    return step;
}

Md5State LaneGroup::state(std::size_t lane) const {
    return {states_.words[0][lane], states_.words[1][lane], states_.words[2][lane], states_.words[3][lane]};
}

void LaneGroup::set_state(std::size_t lane, const Md5State& state) {
    for (std::size_t w = 0; w < 4; ++w) states_.words[w][lane] = state[w];
}

// Each pass serves the lanes with nothing pending, then runs the group. A 150-byte message is fed
// as 2 whole blocks, then as 1 padded block holding its last 22 bytes, and its digest is taken on
// the visit after that.
std::vector<Md5Digest> hash_messages(Isa isa, std::span<const std::span<const std::byte>> messages) {
    LaneGroup group(isa);
    std::vector<Md5Digest> digests(messages.size());

    struct Lane {
        std::size_t message = 0;
        bool active = false;
        bool in_tail = false;  // the whole blocks are done; the padded tail is pending
        // Room for two padded blocks. The group reads them from here, so the array of lanes is
        // allocated once and never moves.
        alignas(64) std::byte tail[2 * BLOCK_SIZE];
    };
    const auto lanes = std::make_unique<Lane[]>(group.width());
    // Largest first, as the file feeder does: the lanes then drain together.
    std::vector<std::size_t> order(messages.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t x, std::size_t y) { return messages[x].size() > messages[y].size(); });
    std::size_t next = 0;

    for (;;) {
        for (std::size_t l = 0; l < group.width(); ++l) {
            Lane& lane = lanes[l];
            if (lane.active && group.pending(l) > 0) continue;
            // The whole blocks are finished. A size that is a multiple of 64 leaves an empty tail,
            // which still yields one padded block.
            if (lane.active && !lane.in_tail) {
                const auto message = messages[lane.message];
                const std::size_t whole = message.size() / BLOCK_SIZE * BLOCK_SIZE;
                const std::size_t blocks = pad_final_blocks(message.subspan(whole), message.size(), lane.tail);
                group.feed(l, lane.tail, blocks);
                lane.in_tail = true;
                continue;
            }
            if (lane.active) {
                // The state must be read before start() resets the lane for its next message.
                digests[lane.message] = digest_of(group.state(l));
                lane.active = false;
            }
            // With no messages left the lane stays idle, and run() preserves its state while the
            // others finish.
            if (next == order.size()) continue;
            lane = {};
            lane.message = order[next++];
            lane.active = true;
            group.start(l);
            const auto message = messages[lane.message];
            // A message under 64 bytes goes straight to its tail. Feeding it 0 blocks would leave
            // the lane idle, and if every lane were so, run() would return 0 and end the loop
            // before any tail was hashed.
            if (message.size() >= BLOCK_SIZE) {
                group.feed(l, message.data(), message.size() / BLOCK_SIZE);
            } else {
                group.feed(l, lane.tail, pad_final_blocks(message, message.size(), lane.tail));
                lane.in_tail = true;
            }
        }
        // Every active lane was fed at least one block above, so 0 means that all digests have
        // been stored.
        if (group.run() == 0) break;
    }
    return digests;
}

}  // namespace pairwick::lanes
