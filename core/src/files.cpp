#include "files.h"

#include <cerrno>
#include <fstream>

namespace larkeno {

Result<std::string> read_file(const std::filesystem::path& path) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return CoreError::io(path, IoError::from_last_errno());
    // istream::read reports a failed read (a directory, say) as badbit;
    // stream iterators would let the library's exception escape instead.
    // Read straight into the text, sized from the file's length where it is
    // known: a large file is then read without copies.
    std::string bytes;
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    std::size_t used = 0;
    bytes.resize(ec ? 65536 : static_cast<std::size_t>(size) + 1);
    do {
        if (used == bytes.size()) bytes.resize(bytes.size() * 2);
        errno = 0;
        in.read(bytes.data() + used, static_cast<std::streamsize>(bytes.size() - used));
        used += static_cast<std::size_t>(in.gcount());
    } while (in);
    bytes.resize(used);
    if (in.bad()) return CoreError::io(path, IoError::from_last_errno());
    return bytes;
}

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
