#include "commands/action_progress.hpp"

#include <algorithm>

namespace pairwick {

ActionProgress::ActionProgress(EventEmitter& emitter, std::string_view action, std::size_t files,
                               std::uint64_t bytes_to_compare)
    : emitter_(emitter), action_(action), total_(files), bytes_to_compare_(bytes_to_compare) {}

BatchProgress ActionProgress::files() {
    // run_batch already keeps to the interval, and its last call must go out.
    return [this](std::size_t done, std::size_t total) {
        done_ = done;
        total_ = total;
        send();
    };
}

void ActionProgress::compared(std::uint64_t bytes) {
    bytes_compared_ += bytes;
    if (std::chrono::steady_clock::now() - last_sent_ >= PROGRESS_INTERVAL) send();
}

void ActionProgress::send() {
    last_sent_ = std::chrono::steady_clock::now();
    Json payload = Json::object();
    payload["action"] = action_;
    payload["done"] = done_;
    payload["total"] = total_;
    if (bytes_to_compare_ > 0) {
        // A file may have grown since the scan: the figure never passes its total.
        payload["bytesCompared"] = std::min(bytes_compared_, bytes_to_compare_);
        payload["bytesToCompare"] = bytes_to_compare_;
    }
    emitter_.emit(event::action_progress, dump_compact(payload));
}

}  // namespace pairwick
