#include "files.h"

#include <cerrno>
#include <fstream>

namespace larkeno {

std::filesystem::path json_tmp_path(const std::filesystem::path& target) {
    std::filesystem::path tmp = target;
    tmp.replace_extension("json.tmp");
    return tmp;
}

Result<void> replace_json_file(const std::filesystem::path& target, std::string_view bytes) {
    const auto tmp = json_tmp_path(target);
    {
        errno = 0;
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return CoreError::io(tmp, IoError::from_last_errno());
        errno = 0;
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) return CoreError::io(tmp, IoError::from_last_errno());
    }
    std::error_code ec;
    std::filesystem::rename(tmp, target, ec);
    if (ec) return CoreError::io(target, ec);
    return ok();
}

}  // namespace larkeno
