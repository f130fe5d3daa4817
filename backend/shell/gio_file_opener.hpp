// Opening a file of the result with its default application, and showing it in the file manager:
// org.freedesktop.FileManager1.ShowItems on the session bus (the file manager opens its folder
// with the file selected), or, where no file manager answers that, its folder opened as any
// other file is.
#pragma once

#include "commands/file_opener.hpp"

namespace pairwick::shell {

class GioFileOpener final : public FileOpener {
public:
    void open(std::string os_path, Done done) override;
    void show_in_folder(std::string os_path, Done done) override;
};

}  // namespace pairwick::shell
