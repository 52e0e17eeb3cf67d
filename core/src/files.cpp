#include "files.h"

#include <memory>
#include <span>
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
    bool over = false;
    // Room for the whole file at once, from the length of the open file.
    auto sized = [&](std::uint64_t size) {
        if (size > max_size) {
            over = true;
            return false;
        }
        bytes.reserve(static_cast<std::size_t>(size));
        return true;
    };
    auto append = [&](std::string_view chunk) {
        // The file may grow while it is read.
        if (chunk.size() > max_size - bytes.size()) {
            over = true;
            return false;
        }
        bytes.append(chunk);
        return true;
    };
    // Left unfilled: every read overwrites what it hands on.
    constexpr std::size_t kBuffer = 65536;
    auto buffer = std::make_unique_for_overwrite<char[]>(kBuffer);
    std::optional<IoError> failure =
        platform::read_chunks(path, std::span<char>(buffer.get(), kBuffer), append, sized);
    if (failure) return CoreError::io(path, std::move(*failure));
    if (over) return too_large();
    return bytes;
}

Result<void> read_file_chunks(const fs::path& path, std::size_t buffer_size,
                              const std::function<void(std::string_view)>& sink) {
    // Left unfilled: every read overwrites what it hands on.
    const std::size_t size = buffer_size > 0 ? buffer_size : 1;
    auto buffer = std::make_unique_for_overwrite<char[]>(size);
    return read_file_chunks(path, std::span<char>(buffer.get(), size), sink);
}

Result<void> read_file_chunks(const fs::path& path, std::span<char> buffer,
                              const std::function<void(std::string_view)>& sink,
                              const std::function<bool(std::uint64_t)>& sized) {
    std::optional<IoError> failure = platform::read_chunks(
        path, buffer,
        [&](std::string_view chunk) {
            sink(chunk);
            return true;
        },
        sized);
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

namespace {

// The number of `name` as a numbered sibling of `first` ("a.jar.3.part" of
// "a.jar.part": 3), or 0 when it is none.
unsigned number_of(const fs::path::string_type& name, const fs::path::string_type& stem,
                   const fs::path::string_type& extension) {
    using Char = fs::path::value_type;
    if (name.size() < stem.size() + 2 + extension.size()) return 0;
    if (name.compare(0, stem.size(), stem) != 0 || name[stem.size()] != Char('.')) return 0;
    if (name.compare(name.size() - extension.size(), extension.size(), extension) != 0) return 0;
    unsigned number = 0;
    for (std::size_t i = stem.size() + 1; i < name.size() - extension.size(); ++i) {
        const Char c = name[i];
        if (c < Char('0') || c > Char('9') || number >= kTempNames) return 0;
        number = number * 10 + static_cast<unsigned>(c - Char('0'));
    }
    return number < kTempNames ? number : 0;
}

}  // namespace

// True when `name` looks like a numbered temporary name: "<stem>.<digits>.<ext>".
static bool looks_numbered(const fs::path::string_type& name) {
    using Char = fs::path::value_type;
    const std::size_t last = name.rfind(Char('.'));
    if (last == name.npos || last == 0) return false;
    const std::size_t before = name.rfind(Char('.'), last - 1);
    if (before == name.npos || before + 1 == last) return false;
    for (std::size_t i = before + 1; i < last; ++i)
        if (name[i] < Char('0') || name[i] > Char('9')) return false;
    return true;
}

void TempLeftovers::sweep(const fs::path& first_path, Seen& mine) {
    // The directory's text, without making a path of it for every file.
    using Char = fs::path::value_type;
    fs::path::string_type& key = mine.key;
    const auto& text = first_path.native();
    std::size_t name = text.size();
    while (name > 0 && text[name - 1] != Char('/') && text[name - 1] != Char(fs::path::preferred_separator)) --name;
    key.assign(text, 0, name > 0 ? name - 1 : 0);
    if (mine.clean.contains(key)) return;

    const fs::path dir = first_path.parent_path();
    std::vector<fs::path::string_type> numbered;
    {
        std::lock_guard lock(mutex_);
        auto it = seen_.find(key);
        if (it == seen_.end()) {
            // Listed under the lock: the other threads wait for this one
            // listing rather than each making its own. A directory of
            // finished files keeps nothing here.
            std::vector<fs::path::string_type> found;
            std::error_code ec;
            for (fs::directory_iterator entry(dir.empty() ? fs::path(".") : dir, ec), end; !ec && entry != end;
                 entry.increment(ec)) {
                fs::path::string_type entry_name = entry->path().filename().native();
                if (looks_numbered(entry_name)) found.push_back(std::move(entry_name));
            }
            it = seen_.emplace(key, std::move(found)).first;
        }
        numbered = it->second;
    }
    if (numbered.empty()) {
        mine.clean.insert(key);
        return;
    }
    const fs::path::string_type stem = first_path.stem().native();
    const fs::path::string_type extension = first_path.extension().native();
    for (const auto& entry_name : numbered)
        if (number_of(entry_name, stem, extension) != 0) platform::reclaim_temp_slot(dir / entry_name);
}

void TempLeftovers::made(const fs::path& dir, Seen& mine) {
    mine.clean.insert(dir.native());
    std::lock_guard lock(mutex_);
    seen_.try_emplace(dir.native());
}

fs::path json_tmp_path(const fs::path& target) {
    fs::path tmp = target;
    tmp.replace_extension("json.tmp");
    return tmp;
}

Result<OwnTempFile> OwnTempFile::create(const fs::path& first_path, FileAccess access, LeftoverSweep sweep) {
    std::error_code last;
    for (unsigned number = 0; number < kTempNames; ++number) {
        // The first name is used as given: most writers find it free, and a
        // path copied costs its parts' allocations too.
        fs::path numbered;
        if (number != 0) numbered = numbered_temp_path(first_path, number);
        const fs::path& path = number == 0 ? first_path : numbered;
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
                if (sweep == LeftoverSweep::EveryNumber)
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
