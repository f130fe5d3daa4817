// Any bytes as the argument object of each command. Decoding must never throw or crash; a
// rejection is a non-empty text that reaches the page intact; what decodes comes back the same
// through its own JSON form, in object and in array form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/contract.hpp"
#include "records.hpp"

namespace {

using nlohmann::json;
using pairwick::Decoded;
using pairwick::ScanOptions;

void check(bool condition) {
    if (!condition) std::abort();
}

json optional_json(const auto& value) { return value ? json(*value) : json(nullptr); }

json object_form(const ScanOptions& options) {
    return {{"rootPaths", options.root_paths},
            {"minFileSize", optional_json(options.min_file_size)},
            {"includeExtensions", optional_json(options.include_extensions)},
            {"excludeExtensions", optional_json(options.exclude_extensions)},
            {"followSymlinks", options.follow_symlinks}};
}

json array_form(const ScanOptions& options) {
    return json::array({options.root_paths, optional_json(options.min_file_size),
                        optional_json(options.include_extensions), optional_json(options.exclude_extensions),
                        options.follow_symlinks});
}

bool same(const ScanOptions& a, const ScanOptions& b) {
    return a.root_paths == b.root_paths && a.min_file_size == b.min_file_size &&
           a.include_extensions == b.include_extensions && a.exclude_extensions == b.exclude_extensions &&
           a.follow_symlinks == b.follow_symlinks;
}

// The page receives a rejection as a JSON string: it must survive that trip unchanged.
template <class T>
void check_rejection(const Decoded<T>& decoded) {
    if (decoded.ok()) return;
    check(!decoded.error().empty());
    const auto text = pairwick::dump_compact(pairwick::Json(decoded.error()));
    check(json::parse(text).get<std::string>() == decoded.error());
}

void check_scan_options(const Decoded<ScanOptions>& decoded) {
    check_rejection(decoded);
    if (!decoded.ok()) return;
    for (const json& again : {object_form(decoded.value()), array_form(decoded.value())}) {
        const auto twice = pairwick::decode_scan_options(again);
        check(twice.ok() && same(twice.value(), decoded.value()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const json args = json::parse(data, data + size, nullptr, false);
    if (args.is_discarded()) return 0;

    check_scan_options(pairwick::decode_start_scan_args(args));
    // The options value itself: arrays and scalars reach the decoder this way.
    check_scan_options(pairwick::decode_scan_options(args));

    const auto request = pairwick::decode_delete_files_args(args);
    check_rejection(request);
    if (request.ok()) {
        // Every requested path goes back to the page exactly as sent.
        pairwick::DeleteResult result;
        result.deleted = request.value().file_paths;
        for (const auto& path : request.value().file_paths) result.failed.push_back({path, "reason"});
        const json back = json::parse(pairwick::dump_compact(pairwick::to_json(result)));
        check(back["deleted"].get<std::vector<std::string>>() == request.value().file_paths);
        check(back["failed"].size() == request.value().file_paths.size());
    }
    return 0;
}
