// Shared by the lane tests: the reference digest and the instruction-set parameter.
#pragma once

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <span>
#include <string>

#include "hasher/lanes/md5_lanes.hpp"

namespace pairwick::lanes {

inline void PrintTo(Isa isa, std::ostream* out) { *out << isa_name(isa); }

}  // namespace pairwick::lanes

namespace pairwick::lanes::testing {

inline std::string openssl_md5_hex(std::span<const std::byte> data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), digest, &size, EVP_md5(), nullptr);
    Md5Digest out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = digest[i];
    return to_hex(out);
}

inline std::string isa_param_name(const ::testing::TestParamInfo<Isa>& info) {
    return std::string(isa_name(info.param));
}

// Paths this CPU lacks are skipped, and the run says so.
#define SKIP_UNLESS_SUPPORTED(isa)                                                                      \
    if (!::pairwick::lanes::isa_supported(isa))                                                         \
    GTEST_SKIP() << "this CPU has no " << ::pairwick::lanes::isa_name(isa) << " path; its kernel is not tested"

}  // namespace pairwick::lanes::testing
