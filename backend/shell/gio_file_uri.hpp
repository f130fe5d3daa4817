// A path as the file: URI that GIO, file managers and the thumbnail cache name it by.
#pragma once

#include <string>

#include <gio/gio.h>

#include "handles.hpp"

namespace pairwick::shell {

inline std::string file_uri(const std::string& os_path) {
    g_object_ptr<GFile> file(g_file_new_for_path(os_path.c_str()));
    g_chars uri(g_file_get_uri(file.get()));
    return uri.get();
}

}  // namespace pairwick::shell
