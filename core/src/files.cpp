#include "files.h"

#include <utility>

namespace larkeno {

namespace fs = std::filesystem;

namespace {

// Numbered names tried before giving up: far more writers than ever share a
// data directory.
constexpr unsigned kTempNames = 64;
// Attempts at one name that keeps being freed and taken by others.
constexpr unsigned kAttemptsPerName = 4;
// Bytes gathered before a write to the file.
constexpr std::size_t kWriteBuffer = 1 << 20;

}  // namespace

IoError not_a_regular_file() { return IoError(std::make_error_code(std::errc::invalid_argument), "not a regular file"); }

Result<std::string> read_file(const fs::path& path, std::uint64_t max_size) {
    auto too_large = [&] {
        return CoreError::io(path, IoError(std::make_error_code(std::errc::file_too_large),
                                           "larger than " + std::to_string(max_size) + " bytes"));
    };
    std::string bytes;
    // Room for the whole file at once where its length is known.
    std::error_code size_ec;
    if (auto size = fs::file_size(path, size_ec); !size_ec) {
        if (size > max_size) return too_large();
        bytes.reserve(static_cast<std::size_t>(size));
    }
    bool over = false;
    std::optional<IoError> failure = platform::read_chunks(path, 65536, [&](std::string_view chunk) {
        // The file may grow while it is read.
        if (chunk.size() > max_size - bytes.size()) {
            over = true;
            return false;
        }
        bytes.append(chunk);
        return true;
    });
    if (failure) return CoreError::io(path, std::move(*failure));
    if (over) return too_large();
    return bytes;
}

Result<void> read_file_chunks(const fs::path& path, std::size_t buffer_size,
                              const std::function<void(std::string_view)>& sink) {
    std::optional<IoError> failure = platform::read_chunks(path, buffer_size, [&](std::string_view chunk) {
        sink(chunk);
        return true;
    });
    if (failure) return CoreError::io(path, std::move(*failure));
    return ok();
}

fs::path numbered_temp_path(const fs::path& first_path, unsigned number) {
    if (number == 0) return first_path;
    fs::path name = first_path.stem();
    name += "." + std::to_string(number);
    name += first_path.extension();
    return first_path.parent_path() / name;
}

fs::path json_tmp_path(const fs::path& target) {
    fs::path tmp = target;
    tmp.replace_extension("json.tmp");
    return tmp;
}

Result<OwnTempFile> OwnTempFile::create(const fs::path& first_path, FileAccess access) {
    std::error_code last;
    for (unsigned number = 0; number < kTempNames; ++number) {
        const fs::path path = numbered_temp_path(first_path, number);
        for (unsigned attempt = 0; attempt < kAttemptsPerName; ++attempt) {
            Native* native = nullptr;
            last = platform::create_own_file(path, access, native);
            if (!last) {
                OwnTempFile file;
                file.path_ = path;
                file.native_ = native;
                // Writers take the lowest free number, so the leftovers of
                // dead ones sit above it, also above the numbers of writers
                // that finished since: every number is looked at.
                for (unsigned next = number + 1; next < kTempNames; ++next)
                    platform::reclaim_temp_slot(numbered_temp_path(first_path, next));
                return file;
            }
            if (last != std::errc::file_exists) return CoreError::io(first_path, last);
            if (platform::reclaim_temp_slot(path) != platform::TempSlot::Free) break;
        }
    }
    return CoreError::io(first_path, last);
}

OwnTempFile::OwnTempFile(OwnTempFile&& other) noexcept
    : path_(std::move(other.path_)), native_(std::exchange(other.native_, nullptr)),
      buffer_(std::move(other.buffer_)) {}

OwnTempFile& OwnTempFile::operator=(OwnTempFile&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::move(other.path_);
        native_ = std::exchange(other.native_, nullptr);
        buffer_ = std::move(other.buffer_);
    }
    return *this;
}

OwnTempFile::~OwnTempFile() { discard(); }

void OwnTempFile::discard() {
    buffer_.clear();
    if (native_) platform::close_own_file(std::exchange(native_, nullptr), path_, true);
}

Result<void> OwnTempFile::write_buffer() {
    if (buffer_.empty()) return ok();
    std::error_code ec = platform::write_own_file(*native_, buffer_);
    buffer_.clear();
    if (ec) return CoreError::io(path_, ec);
    return ok();
}

Result<void> OwnTempFile::write(std::string_view bytes) {
    if (!native_) return CoreError::io(path_, std::make_error_code(std::errc::bad_file_descriptor));
    if (buffer_.size() + bytes.size() > kWriteBuffer) LK_TRY(write_buffer());
    if (bytes.size() >= kWriteBuffer) {
        if (std::error_code ec = platform::write_own_file(*native_, bytes)) return CoreError::io(path_, ec);
        return ok();
    }
    buffer_.append(bytes);
    return ok();
}

Result<void> OwnTempFile::commit(const fs::path& target, Durability durability, Replace replace) {
    if (!native_) return CoreError::io(path_, std::make_error_code(std::errc::bad_file_descriptor));
    if (auto written = write_buffer(); !written) {
        discard();
        return written;
    }
    if (durability == Durability::Flushed) {
        if (std::error_code ec = platform::flush_own_file(*native_)) {
            discard();
            return CoreError::io(path_, ec);
        }
    }
    if (std::error_code ec = platform::rename_own_file(*native_, path_, target, replace)) {
        discard();
        return CoreError::io(target, ec);
    }
    platform::close_own_file(std::exchange(native_, nullptr), path_, false);
    if (durability == Durability::Flushed) {
        // The new name must reach the disk too; the content is whole either
        // way, so a failure here is not the save's.
        (void)platform::flush_directory(target.has_parent_path() ? target.parent_path() : fs::path("."));
    }
    return ok();
}

Result<void> replace_file(const fs::path& target, const fs::path& first_temp, std::string_view bytes,
                          Durability durability, FileAccess access, Replace replace) {
    OwnTempFile file = LK_TRY(OwnTempFile::create(first_temp, access));
    LK_TRY(file.write(bytes));
    return file.commit(target, durability, replace);
}

Result<void> replace_json_file(const fs::path& target, std::string_view bytes) {
    return replace_file(target, json_tmp_path(target), bytes);
}

}  // namespace larkeno
