#pragma once

// Small real file systems for the tests: images made with the file system's
// own tools, mounted under the build folder (through a loop device where the
// driver needs one), and an sshfs mount of a local folder served by an sshd
// bound to 127.0.0.1 with keys made for the test. Everything a Mounted makes
// is undone when it goes; a run killed half-way is swept up by the next one.

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kvfs {

namespace fs = std::filesystem;

struct Cmd {
    int code = -1;
    std::string out;  // stdout and stderr together
};

// Runs a shell command line; never throws.
inline Cmd Sh(const std::string& line) {
    Cmd r;
    FILE* p = popen(("(" + line + ") 2>&1").c_str(), "r");
    if (!p) return r;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return r;
}

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline bool HaveTool(const std::string& name) {
    return Sh("command -v " + name + " >/dev/null || test -x /usr/sbin/" + name +
              " || test -x /sbin/" + name)
               .code == 0;
}

enum class Kind { ExFat, Fat32, Ntfs, Sshfs };

inline const char* KindName(Kind k) {
    switch (k) {
        case Kind::ExFat:
            return "exfat";
        case Kind::Fat32:
            return "fat32";
        case Kind::Ntfs:
            return "ntfs";
        case Kind::Sshfs:
            return "sshfs";
    }
    return "?";
}

// The folder all mounts of these tests live under (in the build tree).
inline std::string WorkBase() {
    return KV_FS_TEST_DIR;
}

// Mount points below `folder`, deepest first, from the kernel's own table.
inline std::vector<std::string> MountsBelow(const std::string& folder) {
    std::vector<std::string> found;
    std::ifstream in("/proc/self/mounts");
    std::string device, point, rest;
    while (in >> device >> point && std::getline(in, rest)) {
        if (point.rfind(folder + "/", 0) == 0) found.push_back(point);
    }
    std::sort(found.begin(), found.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return found;
}

// Unmounts, waiting a little for a busy FUSE daemon, lazily as a last resort.
inline void Unmount(const std::string& point) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (Sh("umount " + Quote(point)).code == 0) return;
        if (MountsBelow(fs::path(point).parent_path().string()).empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Sh("umount -l " + Quote(point));
}

inline void DetachLoopsOf(const std::string& image) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        Cmd list = Sh("losetup -n -O NAME -j " + Quote(image));
        std::istringstream names(list.out);
        std::string name;
        bool any = false;
        while (names >> name) {
            any = true;
            Sh("losetup -d " + Quote(name));
        }
        if (!any) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Undoes whatever a test left in `folder`: mounts, loop devices of its
// images, its sshd; then removes it.
inline void Sweep(const std::string& folder) {
    for (const std::string& point : MountsBelow(folder)) Unmount(point);
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() == ".img") DetachLoopsOf(it->path().string());
    }
    std::ifstream pidFile(folder + "/ssh/sshd.pid");
    pid_t pid = 0;
    if (pidFile >> pid && pid > 0) kill(pid, SIGTERM);
    fs::remove_all(folder, ec);
}

// A process that still runs (a zombie has ended).
inline bool Alive(pid_t pid) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

// Sweeps the folders of runs that are gone (named "<pid>-<kind>").
inline void SweepDeadRuns() {
    std::error_code ec;
    for (auto it = fs::directory_iterator(WorkBase(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
        if (pid > 0 && pid != getpid() && !Alive(pid)) {
            Sweep(it->path().string());
        }
    }
}

inline int FreeLocalPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
    if (s >= 0) close(s);
    return port;
}

// The folder of the mount in use, swept when the test is stopped by a
// signal (Ctrl+C, a timeout, an abort) so that nothing stays mounted.
inline std::string& ActiveFolder() {
    static std::string folder;
    return folder;
}

inline void SweepOnSignal(int sig) {
    if (!ActiveFolder().empty()) Sweep(ActiveFolder());
    signal(sig, SIG_DFL);
    raise(sig);
}

inline void SweepOnSignals() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGABRT}) signal(sig, SweepOnSignal);
}

// One mounted file system. Make() returns null and says why in `skip` when
// this machine cannot give it (not root, no FUSE, a tool missing, a mount
// refused).
class Mounted {
  public:
    static std::unique_ptr<Mounted> Make(Kind kind, std::string& skip) {
        if (geteuid() != 0) {
            skip = "needs root (loop devices and mounts)";
            return nullptr;
        }
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            skip = "needs FUSE (/dev/fuse)";
            return nullptr;
        }
        fs::create_directories(WorkBase());
        SweepDeadRuns();
        SweepOnSignals();
        std::unique_ptr<Mounted> m(new Mounted(kind));
        ActiveFolder() = m->work_;
        if (!m->Mount(skip)) return nullptr;
        // A mount command can succeed without mounting anything: make sure.
        if (MountsBelow(m->work_).empty()) {
            skip = std::string(KindName(kind)) + " was not mounted";
            return nullptr;
        }
        return m;
    }

    ~Mounted() {
        ActiveFolder().clear();
        for (const std::string& point : MountsBelow(work_)) Unmount(point);
        if (sshd_ > 0) {
            // Let the session of the unmounted sshfs end first, then stop
            // the listener and reap whatever of its sessions came to us.
            for (int i = 0; i < 40 && Sh("pgrep -P " + std::to_string(sshd_)).code == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            kill(sshd_, SIGTERM);
            waitpid(sshd_, nullptr, 0);
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
        }
        Sweep(work_);
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;

    Kind kind() const { return kind_; }
    // Mounted through fusefat, which refuses names outside ASCII (EPERM)
    // and does not truncate a file opened with O_TRUNC.
    bool Fusefat() const { return fusefat_; }
    // The top of the mounted file system.
    const std::string& Point() const { return point_; }
    // A local folder beside it, on the build tree's own file system.
    std::string LocalFolder(const std::string& name) const {
        const std::string p = work_ + "/" + name;
        fs::create_directories(p);
        return p;
    }

  private:
    explicit Mounted(Kind kind)
        : kind_(kind),
          work_(WorkBase() + "/" + std::to_string(getpid()) + "-" + KindName(kind) + "-" +
                std::to_string(Serial())) {
        Sweep(work_);
        fs::create_directories(work_);
        point_ = work_ + "/mnt";
        fs::create_directories(point_);
    }

    // Each mount of a process has its own folder.
    static int Serial() {
        static int next = 0;
        return ++next;
    }

    static bool Need(const std::vector<std::string>& tools, const std::string& package,
                     std::string& skip) {
        for (const std::string& t : tools) {
            if (!HaveTool(t)) {
                skip =
                    "needs " + t + " (Debian package " + package + "; scripts/setup installs it)";
                return false;
            }
        }
        return true;
    }

    bool Run(const std::string& what, const std::string& line, std::string& skip) {
        Cmd r = Sh(line);
        if (r.code == 0) return true;
        skip = what + " failed on this machine: " + line + ": " + r.out;
        return false;
    }

    bool MakeImage(const std::string& mkfs, std::string& skip) {
        image_ = work_ + "/volume.img";
        return Run("making the image", "truncate -s 96M " + Quote(image_), skip) &&
               Run("making the file system", mkfs + " " + Quote(image_) + " >/dev/null", skip);
    }

    bool AttachLoop(std::string& skip) {
        if (access("/dev/loop-control", F_OK) != 0) {
            skip = "needs loop devices (/dev/loop-control)";
            return false;
        }
        Cmd r = Sh("losetup -f --show " + Quote(image_));
        if (r.code != 0) {
            skip = "no free loop device: " + r.out;
            return false;
        }
        loop_ = r.out.substr(0, r.out.find('\n'));
        return true;
    }

    static bool KernelHas(const std::string& type) {
        return Sh("grep -qw " + type + " /proc/filesystems || modprobe -q " + type +
                  " && grep -qw " + type + " /proc/filesystems")
                   .code == 0;
    }

    bool Mount(std::string& skip) {
        switch (kind_) {
            case Kind::ExFat:
                return Need({"mkfs.exfat"}, "exfatprogs", skip) &&
                       Need({"mount.exfat-fuse"}, "exfat-fuse", skip) &&
                       MakeImage("mkfs.exfat", skip) && AttachLoop(skip) &&
                       Run("mounting exFAT",
                           "mount.exfat-fuse " + Quote(loop_) + " " + Quote(point_), skip);
            case Kind::Fat32:
                if (!Need({"mkfs.vfat"}, "dosfstools", skip) ||
                    !MakeImage("mkfs.vfat -F 32", skip)) {
                    return false;
                }
                if (KernelHas("vfat")) {
                    return Run("mounting FAT32 (kernel vfat)",
                               "mount -t vfat -o loop,utf8 " + Quote(image_) + " " + Quote(point_),
                               skip);
                }
                fusefat_ = true;
                return Need({"fusefat"}, "fusefat", skip) &&
                       Run("mounting FAT32 (fusefat)",
                           "fusefat -o rw+ " + Quote(image_) + " " + Quote(point_), skip);
            case Kind::Ntfs:
                return Need({"mkfs.ntfs"}, "ntfs-3g", skip) && Need({"ntfs-3g"}, "ntfs-3g", skip) &&
                       MakeImage("mkfs.ntfs -F -q -Q", skip) &&
                       Run("mounting NTFS", "ntfs-3g " + Quote(image_) + " " + Quote(point_), skip);
            case Kind::Sshfs:
                return MountSshfs(skip);
        }
        return false;
    }

    // Starts our own sshd for `ssh` (keys made) on a free local port; the
    // port once the log shows it listening, -1 when the port was taken
    // meanwhile (try again), 0 when sshd cannot start here (`skip` says why).
    int StartSshd(const std::string& ssh, std::string& skip) {
        const int port = FreeLocalPort();
        if (port <= 0) {
            skip = "no free local port for sshd";
            return 0;
        }
        const std::string config = ssh + "/sshd_config";
        const std::string log = ssh + "/sshd.log";
        {
            std::ofstream cfg(config);
            cfg << "ListenAddress 127.0.0.1\n"
                << "Port " << port << "\n"
                << "HostKey " << ssh << "/host_key\n"
                << "AuthorizedKeysFile " << ssh << "/authorized_keys\n"
                << "PidFile " << ssh << "/sshd.pid\n"
                << "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                << "PermitRootLogin prohibit-password\nStrictModes no\nUsePAM no\n"
                << "Subsystem sftp internal-sftp\n";
        }
        fs::remove(log);
        // sshd re-executes itself, so it wants its absolute path.
        Cmd where = Sh("command -v sshd || echo /usr/sbin/sshd");
        const std::string sshd = where.out.substr(0, where.out.find('\n'));
        // In the foreground, as our own child, so that it is reaped when it
        // ends (a daemon would be left to an init that may never reap it).
        sshd_ = fork();
        if (sshd_ == 0) {
            execl(sshd.c_str(), sshd.c_str(), "-D", "-f", config.c_str(), "-E", log.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Our own sshd's log says when it listens: a connection alone could
        // reach another run's sshd on the same port.
        const std::string listening = "Server listening on 127.0.0.1 port " + std::to_string(port);
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            if (text.str().find(listening) != std::string::npos) return port;
            int status = 0;
            if (sshd_ > 0 && waitpid(sshd_, &status, WNOHANG) == sshd_) {
                sshd_ = -1;
                if (text.str().find("Address already in use") != std::string::npos) return -1;
                skip = "sshd did not start: " + text.str();
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        skip = "sshd did not listen on port " + std::to_string(port);
        return 0;
    }

    bool MountSshfs(std::string& skip) {
        if (!Need({"sshfs"}, "sshfs", skip) ||
            !Need({"sshd", "ssh-keygen"}, "openssh-server", skip))
            return false;
        const std::string ssh = work_ + "/ssh";
        const std::string remote = work_ + "/remote";
        fs::create_directories(ssh);
        fs::create_directories(remote);
        // sshd insists on its privilege separation folder.
        fs::create_directories("/run/sshd");
        if (!Run("making the host key",
                 "ssh-keygen -q -t ed25519 -N '' -f " + Quote(ssh + "/host_key"), skip) ||
            !Run("making the user key", "ssh-keygen -q -t ed25519 -N '' -f " + Quote(ssh + "/id"),
                 skip) ||
            !Run("authorizing the key",
                 "cp " + Quote(ssh + "/id.pub") + " " + Quote(ssh + "/authorized_keys"), skip)) {
            return false;
        }
        // Sessions orphaned when the listener stops come to us, to be reaped.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        // A free port can be taken by another run (tests of other build
        // trees run at the same time) before our sshd binds it: then try
        // another one.
        int port = -1;
        for (int attempt = 0; attempt < 5 && port < 0; ++attempt) {
            port = StartSshd(ssh, skip);
            if (port == 0) return false;
        }
        if (port < 0) {
            skip = "every free port tried for sshd was taken before sshd could bind it";
            return false;
        }
        return Run(
            "mounting sshfs",
            "sshfs -o IdentityFile=" + Quote(ssh + "/id") +
                ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes,port=" +
                std::to_string(port) + " root@127.0.0.1:" + Quote(remote) + " " + Quote(point_),
            skip);
    }

    Kind kind_;
    std::string work_;
    std::string point_;
    std::string image_;
    std::string loop_;
    pid_t sshd_ = -1;
    bool fusefat_ = false;
};

}  // namespace kvfs
