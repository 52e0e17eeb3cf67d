#pragma once
// The one file writer of the project, and whole-file reads.
//
// Several launchers may share one data directory, so a file is never written
// in place: the bytes go to a temporary sibling that belongs to this writer
// alone (an `OwnTempFile`), which is renamed over the target once complete.
// A reader sees the old content or the new one, never a mix, and a writer
// never writes into a file that another process created, truncated or
// planted as a link.
//
// Temporary names: a lone writer uses the name its file format gives
// ("settings.json.tmp", "client.jar.part"). When another writer holds that
// name, the next free numbered sibling is used ("settings.json.1.tmp",
// "settings.json.2.tmp", ...). A temporary file is held open by its writer
// for its whole life (and locked, on Linux), so a writer that finds one can
// tell a live writer's file, which it leaves alone, from the leftover of a
// process that ended without cleaning up, which it removes. Anything else at
// such a name (a link, a file of another program) is removed as well; a
// directory is left alone and skipped. On a file system that cannot lock
// (some network shares) a writer still writes its own file, which is its
// own by its exclusive creation; a leftover there cannot be told from a live
// writer's file and is left alone.

#include "error.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace larkeno {

// The most read_file() reads: far above any state file or document the
// launcher keeps.
inline constexpr std::uint64_t kMaxReadSize = std::uint64_t{64} << 20;

// The whole file. Io with the path on any failure: anything but a regular
// file (a directory, a FIFO, a device, also through a link) is refused
// without waiting and without reading it, and so is a file larger than
// `max_size`. A writer may replace the file while it is read (on Windows
// too).
Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_size = kMaxReadSize);

// Reads the file in pieces of at most `buffer_size` bytes and hands each to
// `sink` in order; the same sharing and the same refusals as read_file,
// without the bound. Io with the path.
Result<void> read_file_chunks(const std::filesystem::path& path, std::size_t buffer_size,
                              const std::function<void(std::string_view)>& sink);
// The same through the caller's buffer, which it may keep from one file to
// the next. `sized`, when given, is told the file's length (of the file as
// opened, no second lookup of its name) before anything is read; returning
// false ends the read there, with success.
Result<void> read_file_chunks(const std::filesystem::path& path, std::span<char> buffer,
                              const std::function<void(std::string_view)>& sink,
                              const std::function<bool(std::uint64_t)>& sized = {});

// The failure of opening something that is not a regular file where one is
// expected (a state file, a lock file).
IoError not_a_regular_file();

// Who may open a new file: the usual access of the directory, or the
// current user alone from the first moment of the file.
enum class FileAccess { Shared, Private };

// Whether a commit replaces what stands at the target, or fails with
// std::errc::file_exists there (a file that only the first of two writers
// may create).
enum class Replace { Existing, Never };

// Who looks for the leftovers of dead writers at the numbers above the one
// a writer takes: the writer itself, one name per number; or its caller,
// which writes many files into few directories and looks at each directory
// once (TempLeftovers).
enum class LeftoverSweep { EveryNumber, ByCaller };

// Whether a replacement must survive a power cut: the file's bytes (and,
// on Linux, the directory entry) are flushed to the disk around the rename.
// Small state files are; large downloads need not be.
enum class Durability { Flushed, Unflushed };

// A temporary file created by this writer, for this writer only. Move-only.
// Destroying it without a successful commit removes it, so no failure path
// leaves it behind.
class OwnTempFile {
public:
    // Creates the writer's own file at `first_path`, or at the first free
    // numbered sibling of it (see the header comment), exclusively and
    // without following a link; the directory must exist. Stale temporary
    // files at the numbers it passes, and at every number above the one it
    // takes, are removed on the way (the latter by the caller, with
    // LeftoverSweep::ByCaller). Io with `first_path` on failure.
    static Result<OwnTempFile> create(const std::filesystem::path& first_path,
                                      FileAccess access = FileAccess::Shared,
                                      LeftoverSweep sweep = LeftoverSweep::EveryNumber);

    OwnTempFile() = default;
    OwnTempFile(OwnTempFile&& other) noexcept;
    OwnTempFile& operator=(OwnTempFile&& other) noexcept;
    OwnTempFile(const OwnTempFile&) = delete;
    OwnTempFile& operator=(const OwnTempFile&) = delete;
    ~OwnTempFile();

    // Where the file is (the name it got).
    const std::filesystem::path& path() const { return path_; }

    // Appends all of `bytes`, gathered in a buffer of 1 MiB so that a body
    // arriving in small pieces is written in few calls. Io with the
    // temporary path (possibly at a later write or at the commit).
    Result<void> write(std::string_view bytes);

    // Moves the file over `target`, replacing what is there (a link at the
    // target is replaced, never followed), or with Replace::Never only where
    // nothing is. A failed flush is Io with the temporary path, a failed
    // rename Io with the target; the temporary file is removed then.
    // Afterwards the object is empty.
    Result<void> commit(const std::filesystem::path& target, Durability durability,
                        Replace replace = Replace::Existing);

    // Removes the file now (what the destructor would do).
    void discard();

    struct Native;

private:
    Result<void> write_buffer();

    std::filesystem::path path_;
    Native* native_ = nullptr;
    std::string buffer_;
};

// The name after `first_path` for the writer that finds it taken: the
// number goes before the last extension ("a.json.tmp" -> "a.json.1.tmp",
// "a..part" -> "a..1.part"). 0 gives `first_path` itself.
std::filesystem::path numbered_temp_path(const std::filesystem::path& first_path, unsigned number);

// The numbered temporary names of dead writers, found by listing each
// directory once: for a caller that creates many temporary files in few
// directories from several threads (the download engine), instead of
// looking at every number of every file. Shared by those threads; each
// keeps the directories it found clean in a set of its own (`clean`), so
// that most files take no lock.
class TempLeftovers {
public:
    // What one thread keeps: the directories it found clean, and the text
    // of the one it looks at.
    struct Seen {
        std::unordered_set<std::filesystem::path::string_type> clean;
        std::filesystem::path::string_type key;
    };

    // Removes what stands at the numbered siblings of `first_path` (unless a
    // live writer holds it), as OwnTempFile::create would above the number
    // it takes; the directory is listed the first time any thread meets it.
    void sweep(const std::filesystem::path& first_path, Seen& mine);
    // A directory the caller has just made holds no leftovers: it is not
    // listed.
    void made(const std::filesystem::path& dir, Seen& mine);

private:
    std::mutex mutex_;
    // Per directory met: its numbered temporary names when it was listed.
    std::unordered_map<std::filesystem::path::string_type, std::vector<std::filesystem::path::string_type>> seen_;
};

// The temporary sibling of a JSON state file: the target with its extension
// replaced by "json.tmp" (settings.json -> settings.json.tmp).
std::filesystem::path json_tmp_path(const std::filesystem::path& target);

// Replaces `target` with `bytes` through an own temporary file, first named
// `first_temp`. The target's directory must exist. Io with the temporary
// path when creating or writing it fails, with the target when the rename
// fails; the temporary file is gone either way.
Result<void> replace_file(const std::filesystem::path& target, const std::filesystem::path& first_temp,
                          std::string_view bytes, Durability durability = Durability::Flushed,
                          FileAccess access = FileAccess::Shared, Replace replace = Replace::Existing);

// replace_file with json_tmp_path(target) as the first temporary name.
Result<void> replace_json_file(const std::filesystem::path& target, std::string_view bytes);

namespace platform {

// The operating system's half of the writer (files_linux.cpp,
// files_windows.cpp), used by files.cpp only.

// What stood at a temporary name another writer may have used.
enum class TempSlot {
    Free,     // nothing there (any more): the name can be tried
    Live,     // a temporary file that its writer still holds
    Foreign,  // something that is not to be removed (a directory)
};
// Removes what stands at `path` unless it is a live writer's file or a
// directory, and says what the name is now.
TempSlot reclaim_temp_slot(const std::filesystem::path& path);

// Creates `path` exclusively, without following a link, held for this
// process (locked where the file system can lock). std::errc::file_exists
// when anything is there, or when another writer took the new file for a
// leftover and removed it (nothing is left behind then).
std::error_code create_own_file(const std::filesystem::path& path, FileAccess access, OwnTempFile::Native*& out);
std::error_code write_own_file(OwnTempFile::Native& file, std::string_view bytes);
std::error_code flush_own_file(OwnTempFile::Native& file);
// Renames the open file `from` to `to`; the handle stays open.
std::error_code rename_own_file(OwnTempFile::Native& file, const std::filesystem::path& from,
                                const std::filesystem::path& to, Replace replace);
// Flushes the directory's entries to the disk (Linux); nothing on Windows,
// where the rename itself is journaled with the file.
std::error_code flush_directory(const std::filesystem::path& dir);
// Removes the file (when `remove`) and closes it.
void close_own_file(OwnTempFile::Native* file, const std::filesystem::path& path, bool remove);

// Opens `path` for reading without waiting, refuses anything but a regular
// file (not_a_regular_file()), tells `sized` (when given) the file's length
// as the open file has it, and hands its bytes to `sink` in pieces read into
// `buffer` until the end or until `sink` or `sized` returns false. None when
// it read to the end or was stopped.
std::optional<IoError> read_chunks(const std::filesystem::path& path, std::span<char> buffer,
                                   const std::function<bool(std::string_view)>& sink,
                                   const std::function<bool(std::uint64_t)>& sized = {});

// Removes a file (never a directory, even an empty one).
std::error_code remove_file(const std::filesystem::path& path);

}  // namespace platform

}  // namespace larkeno
