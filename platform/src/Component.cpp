/*
 * Finds the shared library that serves a component class, loads it and has it make an object, and
 * keeps the per-user registration file that maps identifiers to libraries. Creation asks the
 * registered library first, then libraries named by convention in the search folders, then the
 * remaining component libraries there, gathering what was looked at for the error text. On the
 * other side of the boundary, component libraries use helpers here to hand out class objects and
 * to write or remove their own entries. Loading, creation and the register and unregister calls
 * share one recursive mutex. Identifiers are compared after normalization, so a class can be named
 * by either of its two identifiers.
 */
#include "kelvo/platform/Component.h"

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "kelvo/platform/Error.h"

#ifndef KELVO_INSTALL_LIBDIR
// Used when the build defines no folder of its own; it is the last folder searched and the value
// InstalledLibraryFolder returns.
#define KELVO_INSTALL_LIBDIR "/usr/local/lib"
#endif

namespace kelvo::component {

namespace {

constexpr const char* kSource = "KelvoComponents";

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// bytes from 0x80 up are where char is signed.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Text of blanks alone gives an empty string; without that early return, substr would be handed
// npos and throw. Dropping "\r" lets a registration file with CRLF line ends read the same.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// "{abc}" and "ABC" are the same class identifier.
std::string Normalized(const std::string& id) {
    // Trimming comes first so that blanks around the braces don't hide them: " {ABC} " becomes
    // "{abc}" and then "abc". Blanks inside the braces stay.
    std::string s = Lower(Trim(id));
    if (s.size() >= 2 && s.front() == '{' && s.back() == '}') s = s.substr(1, s.size() - 2);
    return s;
}

// Accepts the 8-4-4-4-12 form, with or without braces: 32 hexadecimal digits and 4 dashes make the
// 36 characters, which puts the dashes at offsets 8, 13, 18 and 23.
bool LooksLikeClsid(const std::string& id) {
    std::string s = Normalized(id);
    if (s.size() != 36) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : !std::isxdigit(static_cast<unsigned char>(s[i]))) return false;
    }
    return true;
}

// stat follows symbolic links, so a link to a regular file counts, while a folder or a dangling
// link does not.
bool FileExists(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "/a" gives "/" and "a" gives ".", the two values at which the recursion in MakeFolders stops.
std::string DirName(const std::string& p) {
    size_t s = p.rfind('/');
    if (s == std::string::npos) return ".";
    if (s == 0) return "/";
    return p.substr(0, s);
}

// ---- the registration file: one section per programmatic identifier ----

struct Entry {
    std::string progId;
    std::string clsid;
    std::string library;
};

// A file that cannot be opened reads as an empty list, so a first registration needs no special
// case. Unknown keys are skipped and a repeated key takes its last value; since WriteRegistry
// writes just the three known fields, other keys and hand-written comments do not survive a
// rewrite.
std::vector<Entry> ReadRegistry(const std::string& path) {
    std::vector<Entry> out;
    std::ifstream in(path);
    std::string line;
    // Points into `out`, and push_back may move the elements, so it has to be set again after each
    // new section. It is null before the first section, where key lines are ignored.
    Entry* cur = nullptr;
    while (std::getline(in, line)) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[' && t.back() == ']') {
            out.push_back(Entry{Trim(t.substr(1, t.size() - 2)), {}, {}});
            cur = &out.back();
            continue;
        }
        // Splitting at the first '=' leaves later ones in the value, so a library path may contain
        // '='.
        size_t eq = t.find('=');
        if (!cur || eq == std::string::npos) continue;
        std::string key = Lower(Trim(t.substr(0, eq)));
        std::string value = Trim(t.substr(eq + 1));
        if (key == "clsid") cur->clsid = value;
        if (key == "library") cur->library = value;
    }
    return out;
}

// Creates missing parents first by calling itself on the parent: for "/a/b/c" with only "/a"
// present it makes "/a/b", then "/a/b/c". New folders are open to their owner alone.
void MakeFolders(const std::string& dir) {
    if (dir.empty() || dir == "/" || dir == ".") return;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return;
    MakeFolders(DirName(dir));
    // EEXIST is accepted because another process may create the folder between the stat above and
    // this call.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error(err::kPathNotFound,
                    "Cannot create the folder " + dir + ": " + std::strerror(errno), kSource);
}

// Replaces the file in one step, so a reader never sees half of it.
void WriteRegistry(const std::string& path, const std::vector<Entry>& entries) {
    MakeFolders(DirName(path));
    std::ostringstream text;
    text << "; Component classes and the libraries that serve them.\n";
    for (const Entry& e : entries) {
        text << "\n[" << e.progId << "]\n";
        text << "CLSID=" << e.clsid << "\n";
        text << "Library=" << e.library << "\n";
    }
    std::string data = text.str();
    // The temporary file sits beside the target because rename cannot cross file systems, and the
    // process id keeps two processes from writing to the same temporary name.
    std::string tmp = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw Error(err::kPathFileAccess, "Cannot write " + tmp + ": " + std::strerror(errno),
                    kSource);
    size_t done = 0;
    while (done < data.size()) {
        // write may take less than it is given: if 200 of 300 bytes go out, the next turn starts
        // at offset 200 with 100 left.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Saved first, since close and unlink may overwrite errno before the message is built.
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw Error(err::kDeviceIoError, "Cannot write " + tmp + ": " + std::strerror(e),
                        kSource);
        }
        done += static_cast<size_t>(n);
    }
    // The order matters: the data is forced to disk before the rename makes it visible, so a crash
    // cannot leave the final name on a file whose contents were not yet stored. The first step
    // that fails stops the rest, and the old file stays in place.
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        throw Error(err::kPathFileAccess, "Cannot replace " + path + ": " + std::strerror(e),
                    kSource);
    }
}

// The first match in file order wins. The pointer refers into `entries` and is valid only while
// that vector lives unchanged. The check for an empty class identifier keeps a section without a
// CLSID line from matching an identifier that normalizes to nothing.
const Entry* FindEntry(const std::vector<Entry>& entries, const std::string& id) {
    for (const Entry& e : entries)
        if (SameIdentifier(e.progId, id) || (!e.clsid.empty() && SameIdentifier(e.clsid, id)))
            return &e;
    return nullptr;
}

// ---- loading libraries ----

// Recursive: making one object may create another through the runtime.
std::recursive_mutex& LoadMutex() {
    // A function-local static is built on first use, so calls made during the static
    // initialization of other code find it ready.
    static std::recursive_mutex m;
    return m;
}

// Libraries stay loaded for the life of the process: a Qt widget library in
// particular registers types that must outlive its objects.
void* Load(const std::string& path, std::string* why) {
    // RTLD_NOW makes a library with unresolved functions fail here, with a reason, instead of at a
    // later call. RTLD_LOCAL keeps its symbols out of the global scope, which matters because
    // component libraries export entry points of the same names.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = ::dlerror();
        *why = e ? e : "cannot be loaded";
    }
    return h;
}

template <class Fn>
Fn Symbol(void* handle, const char* name) {
    // Gives null when the symbol is missing; callers test for that before calling. The type `Fn`
    // is taken on trust from the caller, as dlsym knows nothing of signatures.
    return reinterpret_cast<Fn>(::dlsym(handle, name));
}

// The library (base name, without "lib" and ".so") a programmatic
// identifier's library part names by convention: "KvCncl.CancelSignal" ->
// libKvCncl. A library whose file is named otherwise is still found: its
// entry point is asked along with every other component library.
std::string LibraryNameFor(const std::string& progId) {
    // Without a dot, find gives npos and substr returns the whole identifier.
    return progId.substr(0, progId.find('.'));
}

// True when `path` is an ELF shared object that defines KvGetClassObject in
// its dynamic symbols: a component library. Only the file is read, no code
// of it runs, so that the libraries of other programs sharing a folder with
// ours are never loaded.
bool ExportsClassObject(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    Elf64_Ehdr eh{};
    if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh)) return false;
    // Limits the scan to 64-bit shared objects with section headers of the expected size. The cap
    // of 4096 sections bounds the allocation below whatever the file claims: at 64 bytes a header,
    // at most 256 KiB.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_type != ET_DYN || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 ||
        eh.e_shnum > 4096)
        return false;
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    in.seekg(static_cast<std::streamoff>(eh.e_shoff));
    if (!in.read(reinterpret_cast<char*>(sh.data()),
                 static_cast<std::streamsize>(sh.size() * sizeof(Elf64_Shdr))))
        return false;
    // 64 MiB, the largest symbol or string table read into memory, so a damaged size field cannot
    // cause a huge allocation.
    constexpr size_t kMaxTable = 64u << 20;
    for (const Elf64_Shdr& s : sh) {
        if (s.sh_type != SHT_DYNSYM || s.sh_link >= sh.size() || s.sh_size > kMaxTable ||
            s.sh_entsize != sizeof(Elf64_Sym))
            continue;
        // For a dynamic symbol table, sh_link is the index of the section holding its names; the
        // check above keeps that index within `sh`.
        const Elf64_Shdr& strs = sh[s.sh_link];
        if (strs.sh_size > kMaxTable) return false;
        // A std::string has a NUL after its last byte, so the strcmp below stops inside the buffer
        // even when the table in the file is not terminated.
        std::string names(strs.sh_size, '\0');
        std::vector<Elf64_Sym> syms(s.sh_size / sizeof(Elf64_Sym));
        in.seekg(static_cast<std::streamoff>(strs.sh_offset));
        if (!in.read(names.data(), static_cast<std::streamsize>(names.size()))) return false;
        in.seekg(static_cast<std::streamoff>(s.sh_offset));
        if (!in.read(reinterpret_cast<char*>(syms.data()),
                     static_cast<std::streamsize>(syms.size() * sizeof(Elf64_Sym))))
            return false;
        for (const Elf64_Sym& y : syms) {
            // An undefined symbol is an import: a library that merely calls KvGetClassObject does
            // not serve classes. The bound on st_name keeps the name offset inside the table.
            if (y.st_shndx == SHN_UNDEF || y.st_name >= names.size() ||
                ELF64_ST_TYPE(y.st_info) != STT_FUNC)
                continue;
            if (std::strcmp(names.c_str() + y.st_name, "KvGetClassObject") == 0) return true;
        }
    }
    return false;
}

// The component libraries of a folder (lib*.so*, each file once), in name order.
std::vector<std::string> ComponentLibrariesIn(const std::string& folder) {
    std::vector<std::string> out, seen;
    // A folder that is missing or unreadable gives an empty list, so the search simply moves on to
    // the next folder.
    DIR* d = ::opendir(folder.c_str());
    if (!d) return out;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        // A loose filter that lets versioned names such as "libA.so.1" through. It also admits
        // names like "libA.sock"; the file checks below sort those out.
        if (n.rfind("lib", 0) == 0 && n.find(".so") != std::string::npos) names.push_back(n);
    }
    ::closedir(d);
    // readdir gives no fixed order; sorting makes the library that gets asked first the same from
    // run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string path = folder + "/" + n;
        char* r = ::realpath(path.c_str(), nullptr);
        if (!r) continue;
        std::string real = r;
        std::free(r);
        // Compares resolved paths, so "libA.so" linking to "libA.so.1" counts once, listed under
        // "libA.so", which sorts first. The path is noted before the file is examined, so a
        // rejected file isn't read again under a second name.
        if (std::find(seen.begin(), seen.end(), real) != seen.end()) continue;
        seen.push_back(real);
        if (FileExists(real) && ExportsClassObject(real)) out.push_back(path);
    }
    return out;
}

// The versioned name comes first, so it is preferred when both exist.
std::vector<std::string> LibraryFiles(const std::string& folder, const std::string& name) {
    return {folder + "/lib" + name + ".so.1", folder + "/lib" + name + ".so"};
}

// The order of the result is the order of the search. A caller at /opt/k/bin/app gives /opt/k/bin
// and then /opt/k/lib; for a caller in /opt/k/lib both steps name the same folder, which `add`
// keeps once.
std::vector<std::string> SearchFolders(const void* caller) {
    std::vector<std::string> out;
    auto add = [&](const std::string& f) {
        if (!f.empty() && std::find(out.begin(), out.end(), f) == out.end()) out.push_back(f);
    };
    std::string self = LibraryPathOf(caller);
    if (!self.empty()) {
        std::string dir = DirName(self);
        add(dir);
        add(DirName(dir) + "/lib");
    }
    // Our libraries are installed together: the folder this runtime's own
    // library was loaded from holds the others, wherever the tree was put.
    std::string platform = LibraryPathOf(reinterpret_cast<const void*>(&SearchFolders));
    if (!platform.empty()) add(DirName(platform));
    add(KELVO_INSTALL_LIBDIR);
    return out;
}

// Asks one library for the object; KV_E_CLASSNOTAVAILABLE when it does not serve the class.
KvResult Ask(void* handle, const std::string& id, const char* iid, void** ppv, std::string* why) {
    // Works in two steps: the library gives a class object, which then makes the object. `why` is
    // filled on failure, worded to follow the library's path in the error text of CreateObjectRaw.
    auto get = Symbol<KvGetClassObjectFn>(handle, "KvGetClassObject");
    if (!get) {
        *why = "has no KvGetClassObject entry point";
        return KV_E_FAIL;
    }
    void* f = nullptr;
    KvResult r = get(id.c_str(), kIidClassFactory, &f);
    if (r == KV_E_CLASSNOTAVAILABLE) {
        *why = "does not serve this class";
        return r;
    }
    if (r != KV_OK || !f) {
        *why = "did not give a class object (" + std::to_string(r) + ")";
        return KV_E_FAIL;
    }
    // The void pointer must hold exactly a ClassFactory pointer, as StaticFactory::QueryInterface
    // stores it, because a cast from void* makes no base class adjustment.
    auto* factory = static_cast<ClassFactory*>(f);
    r = factory->CreateInstance(iid, ppv);
    // The class object is released whether or not creation worked, and after the call that uses
    // it; the object made stands on its own reference.
    factory->Release();
    if (r == KV_E_NOINTERFACE)
        *why = std::string("made an object without interface ") + iid;
    else if (r != KV_OK)
        *why = "failed to make the object (" + std::to_string(r) + ")";
    return r;
}

// Class object around a plain make function. Its lifetime belongs to the map in
// GetClassObjectFrom, not to its users, so the reference counts are fixed numbers and Release
// destroys nothing.
class StaticFactory final : public ClassFactory {
  public:
    explicit StaticFactory(Object* (*make)()) : make_(make) {}
    long AddRef() noexcept override { return 2; }
    long Release() noexcept override { return 1; }
    KvResult QueryInterface(const char* iid, void** ppv) noexcept override {
        // Both interfaces yield the same ClassFactory pointer; no count is raised, as none is
        // kept.
        if (std::strcmp(iid, kIidObject) == 0 || std::strcmp(iid, kIidClassFactory) == 0) {
            *ppv = static_cast<ClassFactory*>(this);
            return KV_OK;
        }
        *ppv = nullptr;
        return KV_E_NOINTERFACE;
    }
    KvResult CreateInstance(const char* iid, void** ppv) noexcept override {
        *ppv = nullptr;
        Object* o = nullptr;
        // An exception leaving a noexcept function would end the process, so whatever `make_`
        // throws becomes a result code here.
        try {
            o = make_();
        } catch (...) {
            return KV_E_FAIL;
        }
        if (!o) return KV_E_FAIL;
        // The object arrives with a reference from `make_`. It is dropped after QueryInterface, so
        // the object lasts through that call and, on success, lives on with the caller's reference
        // alone.
        KvResult r = o->QueryInterface(iid, ppv);
        o->Release();
        return r;
    }

  private:
    Object* (*make_)();
};

std::vector<ClassInfo> Infos(const std::vector<ClassEntry>& classes) {
    std::vector<ClassInfo> out;
    for (const ClassEntry& c : classes) out.push_back(c.info);
    return out;
}

}  // namespace

// Ignores letter case, outer blanks and a pair of enclosing braces, for programmatic identifiers
// as well as class identifiers.
bool SameIdentifier(const std::string& a, const std::string& b) {
    return Normalized(a) == Normalized(b);
}

// The result points into `classes`, so the caller must keep that vector alive and unchanged; null
// means no match.
const ClassInfo* FindClass(const std::vector<ClassInfo>& classes,
                           const std::string& clsidOrProgId) {
    for (const ClassInfo& c : classes)
        if (SameIdentifier(c.progId, clsidOrProgId) || SameIdentifier(c.clsid, clsidOrProgId))
            return &c;
    return nullptr;
}

// The environment is read at each call, so a changed variable takes effect at once.
// XDG_CONFIG_HOME counts only as an absolute path: "/srv/cfg" gives
// "/srv/cfg/kelvosync/components.ini", while a relative value falls through to HOME and then to
// the password database.
std::string RegistrationFilePath() {
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') {
        base = x;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            if (passwd* pw = ::getpwuid(::getuid())) home = pw->pw_dir;
        }
        base = std::string(home ? home : "") + "/.config";
    }
    return base + "/kelvosync/components.ini";
}

std::string InstalledLibraryFolder() {
    return KELVO_INSTALL_LIBDIR;
}

// Finds the loaded file that contains `address`, or an empty string when the address belongs to
// none. Links are resolved where possible, which gives one spelling per file; UnregisterClasses
// relies on that, as it compares library paths as plain text.
std::string LibraryPathOf(const void* address) {
    Dl_info info{};
    if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname) return {};
    std::string p = info.dli_fname;
    // The main program reports its name as started (or nothing).
    if (p.find('/') == std::string::npos) {
        char buf[4096];
        // readlink adds no closing NUL, so one byte of the buffer is held back for it.
        ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return {};
        buf[n] = 0;
        p = buf;
    }
    if (char* r = ::realpath(p.c_str(), nullptr)) {
        p = r;
        std::free(r);
    }
    return p;
}

void RegisterClasses(const std::string& libraryPath, const std::vector<ClassInfo>& classes) {
    std::string file = RegistrationFilePath();
    std::vector<Entry> entries = ReadRegistry(file);
    for (const ClassInfo& c : classes) {
        // An old entry goes when either identifier matches, so a class that keeps its CLSID but
        // changes its programmatic identifier leaves no stale section, and registering twice
        // leaves one entry.
        std::erase_if(entries, [&](const Entry& e) {
            return SameIdentifier(e.progId, c.progId) || SameIdentifier(e.clsid, c.clsid);
        });
        entries.push_back(Entry{c.progId, c.clsid, libraryPath});
    }
    WriteRegistry(file, entries);
}

void UnregisterClasses(const std::string& libraryPath, const std::vector<ClassInfo>& classes) {
    std::string file = RegistrationFilePath();
    // Without a file there is nothing to remove, and returning here avoids creating one.
    if (!FileExists(file)) return;
    std::vector<Entry> entries = ReadRegistry(file);
    size_t before = entries.size();
    for (const ClassInfo& c : classes) {
        std::erase_if(entries, [&](const Entry& e) {
            // The library must match too: if another library has since registered the same class,
            // its entry stays.
            return e.library == libraryPath &&
                   (SameIdentifier(e.progId, c.progId) || SameIdentifier(e.clsid, c.clsid));
        });
    }
    // The file is rewritten only when an entry was removed.
    if (entries.size() != before) WriteRegistry(file, entries);
}

// An empty result means either that no entry exists or that the entry names no library.
std::string RegisteredLibrary(const std::string& clsidOrProgId) {
    std::vector<Entry> entries = ReadRegistry(RegistrationFilePath());
    const Entry* e = FindEntry(entries, clsidOrProgId);
    return e ? e->library : std::string();
}

void* CreateObjectRaw(const std::string& clsidOrProgId, const char* iid) {
    // Has to be read in this function's own frame: the address lies in the code that called it,
    // and SearchFolders turns it into the caller's folder. Moved into a helper, it would point
    // back into this library.
    const void* caller = __builtin_return_address(0);
    std::string id = Trim(clsidOrProgId);
    std::vector<std::string> looked;
    // Builds the error but leaves the throw to the caller. `looked` is captured by reference, so
    // the text lists everything tried up to that moment.
    auto fail = [&](const std::string& reason) -> Error {
        std::string d = "Cannot create object \"" + id + "\": " + reason + ". Looked in: ";
        for (size_t i = 0; i < looked.size(); ++i) d += (i ? "; " : "") + looked[i];
        return Error(err::kCannotCreateObject, d, kSource);
    };
    if (id.empty()) throw fail("no identifier given");

    // Held from the first load until the object is made, so two threads cannot load and ask
    // libraries at once.
    std::lock_guard lock(LoadMutex());
    std::vector<std::string> tried;
    bool sawLibrary = false;
    // Returns the object, or null to let the search go on; failures are noted in `looked` instead
    // of thrown, so one broken library does not hide a working one further on.
    auto tryFile = [&](const std::string& path) -> void* {
        // Each file once, under whichever of its names it is reached.
        std::string key = path;
        if (char* r = ::realpath(path.c_str(), nullptr)) {
            key = r;
            std::free(r);
        }
        if (std::find(tried.begin(), tried.end(), key) != tried.end()) return nullptr;
        // Recorded before the existence check, so a missing or refusing file isn't tried or
        // reported again by a later stage.
        tried.push_back(key);
        if (!FileExists(path)) {
            looked.push_back(path + " (not found)");
            return nullptr;
        }
        sawLibrary = true;
        std::string why;
        void* h = Load(path, &why);
        if (!h) {
            looked.push_back(path + " (" + why + ")");
            return nullptr;
        }
        void* ppv = nullptr;
        if (Ask(h, id, iid, &ppv, &why) == KV_OK && ppv) return ppv;
        looked.push_back(path + " (" + why + ")");
        return nullptr;
    };

    // 1. The registration file.
    std::string regFile = RegistrationFilePath();
    std::string registered;
    // A class identifier says nothing of a file name, but a matching entry supplies the
    // programmatic one, so the search by name still works when the registered path has gone stale.
    std::string progIdForName = id;
    {
        std::vector<Entry> entries = ReadRegistry(regFile);
        if (const Entry* e = FindEntry(entries, id)) {
            registered = e->library;
            progIdForName = e->progId;
        }
    }
    if (!registered.empty()) {
        looked.push_back(regFile + " (names " + registered + ")");
        // A registered library that is gone or refuses is not final; the folders are searched
        // next.
        if (void* p = tryFile(registered)) return p;
    } else {
        looked.push_back(regFile + " (" + (FileExists(regFile) ? "no entry" : "not found") + ")");
    }

    // 2. and 3. Beside the caller, then the installed folder.
    // First the library a programmatic identifier names by convention, then
    // every component library there: each knows its own classes.
    const std::vector<std::string> folders = SearchFolders(caller);
    // Skipped for a class identifier without an entry, since no library name can be drawn from it.
    // With an entry for "KvCncl.CancelSignal", the files tried are libKvCncl.so.1 and libKvCncl.so
    // in each folder.
    if (!LooksLikeClsid(id) || progIdForName != id)
        for (const std::string& folder : folders)
            for (const std::string& file : LibraryFiles(folder, LibraryNameFor(progIdForName)))
                if (void* p = tryFile(file)) return p;
    for (const std::string& folder : folders)
        for (const std::string& file : ComponentLibrariesIn(folder))
            if (void* p = tryFile(file)) return p;

    // Tells a library that was present but could not provide the object, even one that failed to
    // load, from no library file at all.
    throw fail(sawLibrary ? "no library serves this class or interface"
                          : "no library that serves it was found");
}

// The library writes its own entries through its entry point; this call just loads it and turns a
// failure into an exception. The library stays loaded afterwards.
void RegisterServer(const std::string& libraryPath) {
    std::lock_guard lock(LoadMutex());
    std::string why;
    void* h = Load(libraryPath, &why);
    if (!h) throw Error(err::kCannotCreateObject, libraryPath + ": " + why, kSource);
    auto fn = Symbol<KvRegisterServerFn>(h, "KvRegisterServer");
    if (!fn)
        throw Error(err::kCannotCreateObject, libraryPath + " has no KvRegisterServer", kSource);
    if (fn() != KV_OK)
        throw Error(err::kPathFileAccess, libraryPath + ": registration failed", kSource);
}

// The library must still be present and loadable, because its own code removes the entries.
void UnregisterServer(const std::string& libraryPath) {
    std::lock_guard lock(LoadMutex());
    std::string why;
    void* h = Load(libraryPath, &why);
    if (!h) throw Error(err::kCannotCreateObject, libraryPath + ": " + why, kSource);
    auto fn = Symbol<KvUnregisterServerFn>(h, "KvUnregisterServer");
    if (!fn)
        throw Error(err::kCannotCreateObject, libraryPath + " has no KvUnregisterServer", kSource);
    if (fn() != KV_OK)
        throw Error(err::kPathFileAccess, libraryPath + ": unregistration failed", kSource);
}

bool CanUnloadNow(const std::string& libraryPath) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so asking does not
    // load it.
    void* h = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return true;  // not loaded at all
    auto fn = Symbol<KvCanUnloadNowFn>(h, "KvCanUnloadNow");
    // A library without the entry point counts as ready to unload.
    bool yes = !fn || fn() == KV_OK;
    ::dlclose(h);  // only drops the reference RTLD_NOLOAD added
    return yes;
}

KvResult GetClassObjectFrom(const std::vector<ClassEntry>& classes, const char* clsidOrProgId,
                            const char* iid, void** ppv) noexcept {
    if (!ppv) return KV_E_FAIL;
    *ppv = nullptr;
    if (!clsidOrProgId || !iid) return KV_E_FAIL;
    // One class object per entry, alive as long as the library.
    static std::mutex m;
    static std::map<Object* (*)(), std::unique_ptr<StaticFactory>> factories;
    for (const ClassEntry& c : classes) {
        if (!SameIdentifier(c.info.progId, clsidOrProgId) &&
            !SameIdentifier(c.info.clsid, clsidOrProgId))
            continue;
        std::lock_guard lock(m);
        // Keyed by the make function, so two entries sharing one also share a class object. The
        // slot is null on the first request and filled just below.
        auto& f = factories[c.make];
        if (!f) f = std::make_unique<StaticFactory>(c.make);
        return f->QueryInterface(iid, ppv);
    }
    return KV_E_CLASSNOTAVAILABLE;
}

// Meant for a library's own entry point: an address inside the library is enough to find the path
// to record. Exceptions become KV_E_FAIL, so none crosses the library boundary.
KvResult RegisterServerFor(const void* addressInLibrary,
                           const std::vector<ClassEntry>& classes) noexcept {
    try {
        std::string lib = LibraryPathOf(addressInLibrary);
        if (lib.empty()) return KV_E_FAIL;
        RegisterClasses(lib, Infos(classes));
        return KV_OK;
    } catch (...) {
        return KV_E_FAIL;
    }
}

KvResult UnregisterServerFor(const void* addressInLibrary,
                             const std::vector<ClassEntry>& classes) noexcept {
    try {
        // Must come out as the same path that was recorded at registration, or UnregisterClasses
        // matches nothing; the result is KV_OK even then.
        std::string lib = LibraryPathOf(addressInLibrary);
        if (lib.empty()) return KV_E_FAIL;
        UnregisterClasses(lib, Infos(classes));
        return KV_OK;
    } catch (...) {
        return KV_E_FAIL;
    }
}

}  // namespace kelvo::component
