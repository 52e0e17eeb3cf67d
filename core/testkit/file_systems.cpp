/*
 * Mounts temporary file systems for tests: a size-limited tmpfs, and a FUSE file system that this
 * process serves itself. On Windows the constructors just record a reason. Elsewhere a constructor
 * creates the mount point and mounts on it; a failed step fills why_not_ and leaves mounted()
 * false. The FUSE server runs on its own thread, which reads one request at a time and answers it
 * from two maps, names to inode numbers and inode numbers to nodes. Once running, that thread
 * alone touches the maps, so they need no lock. The destructor unmounts, wakes the thread through
 * a pipe, joins it, then closes the descriptors.
 */
#include "testkit/file_systems.h"

#ifdef _WIN32

namespace larkeno::testkit {

// An empty definition is enough here: destroying the unique_ptr member needs a complete type.
struct UnlockableFileSystem::Server {};

SmallFileSystem::SmallFileSystem(std::size_t) : why_not_("mounting a file system needs Linux") {}
SmallFileSystem::~SmallFileSystem() = default;
UnlockableFileSystem::UnlockableFileSystem() : why_not_("mounting a file system needs Linux") {}
UnlockableFileSystem::~UnlockableFileSystem() = default;

}  // namespace larkeno::testkit

#else

#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

namespace larkeno::testkit {

namespace {

// The error in parentheses is the actual cause; the hint about root is added whatever the error
// was.
std::string mount_failure(int error) {
    return std::string("cannot mount a test file system here (") + std::strerror(error) + "): it needs root";
}

}  // namespace

SmallFileSystem::SmallFileSystem(std::size_t bytes) {
    std::filesystem::create_directory(path());
    // For 4 << 20 bytes this gives "size=4194304,mode=0700"; tmpfs rounds the size up to whole
    // pages.
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("larkeno-test", path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_not_ = mount_failure(errno);
        return;
    }
    // Set after the mount succeeded, so the destructor does not unmount what was not mounted.
    mounted_ = true;
}

SmallFileSystem::~SmallFileSystem() {
    // MNT_DETACH takes the mount off the path even while files in it are open. dir_ is destroyed
    // after this body, so the path is a plain directory again by then.
    if (mounted_) ::umount2(path().c_str(), MNT_DETACH);
}

// One directory of regular files kept in memory, served on /dev/fuse by a
// thread of its own. Nothing is cached by the kernel, so every look-up
// reaches the server; every lock request is refused.
struct UnlockableFileSystem::Server {
    struct Node {
        std::uint32_t mode = 0;
        // Counts the names that lead to this node. A node stays in the map at zero, so a file that
        // was unlinked while open can still be read and written.
        std::uint32_t nlink = 0;
        std::string data;
    };

    // Closed by the owning UnlockableFileSystem, not by Server.
    int fd = -1;
    int stop[2] = {-1, -1};  // written to end the server
    std::thread thread;
    // Keyed by inode number, which also serves as the node id the kernel sends back in later
    // requests.
    std::map<std::uint64_t, Node> nodes;
    // The entries of the one directory. Hard links are several names with the same number.
    std::map<std::string, std::uint64_t> names;
    // Counts up and does not reuse numbers, so an old node id cannot come to mean a newer file.
    std::uint64_t next_ino = FUSE_ROOT_ID + 1;

    // Told to the kernel in the INIT reply. The buffer in run() must hold this much data plus the
    // request headers.
    static constexpr std::uint32_t kMaxWrite = 128 * 1024;

    Server() { nodes[FUSE_ROOT_ID] = Node{S_IFDIR | 0755, 2, {}}; }

    // Throws for an unknown number, so requests that take a node id from the kernel check it
    // first.
    fuse_attr attr_of(std::uint64_t ino) const {
        const Node& node = nodes.at(ino);
        fuse_attr a{};
        a.ino = ino;
        a.size = node.data.size();
        // stat counts blocks of 512 bytes, rounded up: 1 byte takes 1 block, 513 bytes take 2.
        a.blocks = (node.data.size() + 511) / 512;
        a.mode = node.mode;
        a.nlink = node.nlink;
        a.uid = ::getuid();
        a.gid = ::getgid();
        a.blksize = 4096;
        return a;
    }

    // The validity times stay zero, which is what makes the kernel ask again instead of trusting
    // an earlier answer.
    fuse_entry_out entry_of(std::uint64_t ino) const {
        fuse_entry_out e{};
        e.nodeid = ino;
        e.attr = attr_of(ino);
        return e;
    }

    // Takes a positive errno value, or 0 for success, and negates it as the protocol wants. An
    // error goes out as the header alone, without payload. Header and payload must leave in a
    // single writev, because the device takes each write as one whole reply.
    void reply(const fuse_in_header& in, int error, const void* payload = nullptr, std::size_t size = 0) {
        fuse_out_header out{};
        out.len = static_cast<std::uint32_t>(sizeof(out) + (error ? 0 : size));
        out.error = -error;
        // The kernel matches the reply to its waiting request by this number.
        out.unique = in.unique;
        iovec parts[2] = {{&out, sizeof(out)}, {const_cast<void*>(payload), error ? 0 : size}};
        (void)::writev(fd, parts, 2);
    }
    template <class T>
    void reply_with(const fuse_in_header& in, const T& payload) {
        reply(in, 0, &payload, sizeof(payload));
    }

    void drop_link(std::uint64_t ino) {
        Node& node = nodes.at(ino);
        if (node.nlink > 0) --node.nlink;
    }

    // The two names lie back to back, each ended by a NUL: in "a\0bc\0" the second starts at
    // offset 2. The directories named in the request are not looked at, since there is just the
    // root.
    void rename(const fuse_in_header& in, const char* names_at, std::uint32_t flags) {
        const std::string from = names_at;
        const std::string to = names_at + from.size() + 1;
        auto source = names.find(from);
        if (source == names.end()) return reply(in, ENOENT);
        // Other flags, such as RENAME_EXCHANGE, are refused rather than quietly treated as a plain
        // rename.
        if (flags & ~static_cast<std::uint32_t>(RENAME_NOREPLACE)) return reply(in, EINVAL);
        auto target = names.find(to);
        if (target != names.end()) {
            if (flags & RENAME_NOREPLACE) return reply(in, EEXIST);
            if (target->second != source->second) drop_link(target->second);
        }
        // Copied out first, because erasing the entry invalidates `source`.
        const std::uint64_t ino = source->second;
        names.erase(source);
        names[to] = ino;
        reply(in, 0);
    }

    // The offset is the number of entries already handed out, in the order of the name map. With
    // offset 2 the first two names are skipped and the third is sent with off 3, where the next
    // call resumes. An empty reply tells the kernel that the directory has ended.
    void readdir(const fuse_in_header& in, const fuse_read_in& req) {
        std::vector<char> out;
        std::uint64_t index = 0;
        for (const auto& [name, ino] : names) {
            if (index++ < req.offset) continue;
            // Records are padded to 8 bytes: a 5-letter name after the 24-byte head makes 29, so
            // 32.
            const std::size_t record = FUSE_DIRENT_ALIGN(FUSE_NAME_OFFSET + name.size());
            // A record must not be cut in two; one that does not fit waits for the next call.
            if (out.size() + record > req.size) break;
            std::vector<char> entry(record, '\0');
            auto* d = reinterpret_cast<fuse_dirent*>(entry.data());
            d->ino = ino;
            d->off = index;
            d->namelen = static_cast<std::uint32_t>(name.size());
            // Moves the file type bits down to the d_type value: S_IFREG, 0100000, becomes 8,
            // which is DT_REG.
            d->type = (nodes.at(ino).mode & S_IFMT) >> 12;
            std::memcpy(entry.data() + FUSE_NAME_OFFSET, name.data(), name.size());
            out.insert(out.end(), entry.begin(), entry.end());
        }
        reply(in, 0, out.data(), out.size());
    }

    // Answers one request; false once the connection has ended.
    bool serve(const char* buffer) {
        // A struct that depends on the opcode follows the header, and names come after it as
        // NUL-terminated text. For LOOKUP and UNLINK the name follows the header directly.
        const auto& in = *reinterpret_cast<const fuse_in_header*>(buffer);
        const char* arg = buffer + sizeof(fuse_in_header);
        const bool root = in.nodeid == FUSE_ROOT_ID;
        const bool known = nodes.count(in.nodeid) != 0;
        switch (in.opcode) {
        case FUSE_INIT: {
            const auto& init = *reinterpret_cast<const fuse_init_in*>(arg);
            fuse_init_out out{};
            out.major = FUSE_KERNEL_VERSION;
            // Both sides speak the lower of the two minor versions.
            out.minor = std::min<std::uint32_t>(init.minor, FUSE_KERNEL_MINOR_VERSION);
            out.max_readahead = init.max_readahead;
            // Locks are the file system's to grant: the kernel asks, and
            // every request is refused.
            out.flags = init.flags & (FUSE_FLOCK_LOCKS | FUSE_POSIX_LOCKS);
            out.max_write = kMaxWrite;
            out.max_background = 16;
            out.congestion_threshold = 12;
            out.time_gran = 1;
            reply_with(in, out);
            return true;
        }
        case FUSE_DESTROY: reply(in, 0); return false;
        // FORGET messages take no reply, and nodes are kept anyway. An interrupt needs no action,
        // as requests are answered one after another.
        case FUSE_FORGET:
        case FUSE_BATCH_FORGET:
        case FUSE_INTERRUPT: return true;
        case FUSE_LOOKUP: {
            auto it = names.find(arg);
            if (!root || it == names.end()) reply(in, ENOENT);
            else reply_with(in, entry_of(it->second));
            return true;
        }
        case FUSE_GETATTR: {
            if (!known) return reply(in, ENOENT), true;
            fuse_attr_out out{};
            out.attr = attr_of(in.nodeid);
            reply_with(in, out);
            return true;
        }
        // Size and mode are applied; other changes, such as owner or times, are accepted without
        // effect. Growing a file fills it with zero bytes.
        case FUSE_SETATTR: {
            if (!known) return reply(in, ENOENT), true;
            const auto& set = *reinterpret_cast<const fuse_setattr_in*>(arg);
            Node& node = nodes[in.nodeid];
            if (set.valid & FATTR_SIZE) node.data.resize(set.size);
            // Keeps the file type and swaps the permission bits: 0100644 set to 0600 becomes
            // 0100600.
            if (set.valid & FATTR_MODE) node.mode = (node.mode & S_IFMT) | (set.mode & 07777);
            fuse_attr_out out{};
            out.attr = attr_of(in.nodeid);
            reply_with(in, out);
            return true;
        }
        case FUSE_CREATE: {
            const auto& create = *reinterpret_cast<const fuse_create_in*>(arg);
            const std::string name = arg + sizeof(fuse_create_in);
            if (!root) return reply(in, ENOTDIR), true;
            if (names.count(name)) return reply(in, EEXIST), true;
            const std::uint64_t ino = next_ino++;
            // The umask is taken off here: mode 0666 with umask 022 gives 0644.
            nodes[ino] = Node{S_IFREG | (create.mode & ~create.umask & 07777), 1, {}};
            names[name] = ino;
            // The answer to CREATE is an entry directly followed by an open result, so both go out
            // as one payload.
            struct {
                fuse_entry_out entry;
                fuse_open_out open;
            } out{entry_of(ino), fuse_open_out{ino, 0, 0}};
            reply_with(in, out);
            return true;
        }
        case FUSE_OPEN:
        case FUSE_OPENDIR: {
            if (!known) return reply(in, ENOENT), true;
            const auto& open = *reinterpret_cast<const fuse_open_in*>(arg);
            if (open.flags & O_TRUNC) nodes[in.nodeid].data.clear();
            // The inode number doubles as the file handle, but reads and writes go by the node id
            // in the header.
            reply_with(in, fuse_open_out{in.nodeid, 0, 0});
            return true;
        }
        case FUSE_READ: {
            const auto& read = *reinterpret_cast<const fuse_read_in*>(arg);
            const std::string& data = nodes[in.nodeid].data;
            // Clamped to the end of the file: of 10 bytes, a read of 4 at offset 8 gives 2, and at
            // offset 12 gives none, which means end of file.
            const std::size_t from = std::min<std::size_t>(read.offset, data.size());
            const std::size_t size = std::min<std::size_t>(read.size, data.size() - from);
            reply(in, 0, data.data() + from, size);
            return true;
        }
        case FUSE_WRITE: {
            const auto& write = *reinterpret_cast<const fuse_write_in*>(arg);
            std::string& data = nodes[in.nodeid].data;
            // Grow before copying. Writing 2 bytes at offset 5 into a 3-byte file makes 7 bytes,
            // with zeros at 3 and 4.
            if (data.size() < write.offset + write.size) data.resize(write.offset + write.size);
            std::memcpy(data.data() + write.offset, arg + sizeof(fuse_write_in), write.size);
            reply_with(in, fuse_write_out{write.size, 0});
            return true;
        }
        case FUSE_READDIR: readdir(in, *reinterpret_cast<const fuse_read_in*>(arg)); return true;
        case FUSE_UNLINK: {
            auto it = names.find(arg);
            if (!root || it == names.end()) return reply(in, ENOENT), true;
            drop_link(it->second);
            names.erase(it);
            reply(in, 0);
            return true;
        }
        case FUSE_LINK: {
            const auto& link = *reinterpret_cast<const fuse_link_in*>(arg);
            const std::string name = arg + sizeof(fuse_link_in);
            if (names.count(name)) return reply(in, EEXIST), true;
            names[name] = link.oldnodeid;
            // Both names now share one node, so a write through either shows in the other.
            ++nodes[link.oldnodeid].nlink;
            reply_with(in, entry_of(link.oldnodeid));
            return true;
        }
        case FUSE_RENAME: rename(in, arg + sizeof(fuse_rename_in), 0); return true;
        case FUSE_RENAME2: {
            const auto& r = *reinterpret_cast<const fuse_rename2_in*>(arg);
            rename(in, arg + sizeof(fuse_rename2_in), r.flags);
            return true;
        }
        case FUSE_STATFS: {
            fuse_statfs_out out{};
            // A fixed answer of 4 GiB free (1 << 20 blocks of 4096 bytes), whatever the files
            // hold.
            out.st.blocks = out.st.bfree = out.st.bavail = 1 << 20;
            out.st.files = out.st.ffree = 1 << 20;
            out.st.bsize = out.st.frsize = 4096;
            out.st.namelen = 255;
            reply_with(in, out);
            return true;
        }
        // flock calls arrive here because INIT switched the lock flags on; without them the kernel
        // would grant locks by itself.
        case FUSE_GETLK:
        case FUSE_SETLK:
        case FUSE_SETLKW: reply(in, ENOLCK); return true;
        // Data lives in memory and has nowhere to be flushed to, so these simply succeed.
        case FUSE_FLUSH:
        case FUSE_RELEASE:
        case FUSE_RELEASEDIR:
        case FUSE_FSYNC:
        case FUSE_FSYNCDIR:
        case FUSE_ACCESS: reply(in, 0); return true;
        // Refusing these keeps the tree to one directory of regular files, which the single name
        // map relies on.
        case FUSE_MKDIR:
        case FUSE_MKNOD:
        case FUSE_SYMLINK: reply(in, EPERM); return true;
        default: reply(in, ENOSYS); return true;
        }
    }

    void run() {
        std::vector<char> buffer(kMaxWrite + 64 * 1024);
        for (;;) {
            pollfd waits[2] = {{fd, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Checked before the device, so a stop takes effect even while requests are waiting.
            if (waits[1].revents != 0) return;
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR || errno == ENOENT) continue;  // ENOENT: an interrupted request
                return;                                          // ENODEV: unmounted
            }
            if (static_cast<std::size_t>(n) < sizeof(fuse_in_header) || !serve(buffer.data())) return;
        }
    }
};

UnlockableFileSystem::UnlockableFileSystem() {
    std::filesystem::create_directory(path());
    // Held locally until the last step has worked: mounted() tests server_, so an early return
    // must leave that null.
    auto server = std::make_unique<Server>();
    server->fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (server->fd < 0) {
        why_not_ = std::string("no FUSE device: ") + std::strerror(errno);
        return;
    }
    // The kernel needs the open device's number in the mount options, so the device is opened
    // first. The rootmode is octal, 40000 being a directory.
    const std::string options = "fd=" + std::to_string(server->fd) + ",rootmode=40000,user_id=" +
                                std::to_string(::getuid()) + ",group_id=" + std::to_string(::getgid());
    if (::mount("larkeno-test", path().c_str(), "fuse", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_not_ = mount_failure(errno);
        ::close(server->fd);
        return;
    }
    if (::pipe2(server->stop, O_CLOEXEC) != 0) {
        why_not_ = std::string("no pipe: ") + std::strerror(errno);
        ::umount2(path().c_str(), MNT_DETACH);
        ::close(server->fd);
        return;
    }
    Server* s = server.get();
    // From the mount until this thread runs, a look-up inside path() would wait for an answer. The
    // thread holds a plain pointer, which stays good when the unique_ptr is moved below.
    server->thread = std::thread([s] { s->run(); });
    server_ = std::move(server);
}

UnlockableFileSystem::~UnlockableFileSystem() {
    if (!server_) return;
    // Detached at once, even when a failed test left a file open there;
    // closing the device then ends the connection for whatever remains.
    ::umount2(path().c_str(), MNT_DETACH);
    (void)::write(server_->stop[1], "x", 1);
    // Must come before the closes, as run() still polls these descriptors, and before the Server
    // is destroyed, as a joinable std::thread would terminate the program.
    server_->thread.join();
    ::close(server_->fd);
    ::close(server_->stop[0]);
    ::close(server_->stop[1]);
}

}  // namespace larkeno::testkit

#endif
