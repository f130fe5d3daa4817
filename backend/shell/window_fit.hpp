// Opening the window no larger than the screen: the configured inner size, cut down to what the
// monitor's work area (the screen less panels and docks) leaves once the frame is around it.
#pragma once

#include <algorithm>

namespace pairwick::shell {

struct Extent {
    int width = 0;
    int height = 0;
    bool operator==(const Extent&) const = default;
};

// `frame`: what decorations add to the inner size (zero before the window manager has framed it).
[[nodiscard]] constexpr Extent fit_inner_size(Extent wanted, Extent work_area, Extent frame) {
    const auto fit = [](int want, int room, int extra) { return std::max(1, std::min(want, room - extra)); };
    return {fit(wanted.width, work_area.width, frame.width), fit(wanted.height, work_area.height, frame.height)};
}

}  // namespace pairwick::shell
