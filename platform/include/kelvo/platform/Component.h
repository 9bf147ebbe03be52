#pragma once

#include "kelvo/platform/Export.h"

// The component runtime: objects created by programmatic identifier
// ("KelvoWidgets.axStatusMsg", "KelvoSyncDll.CSyncEngine", ...) or by class
// identifier (the GUID text "{5E1AF9BF-797A-4DDF-8E33-222563CB21B6}") from
// whichever shared library serves the class, without the caller linking that
// library. This is how the folder dialog of KelvoSync gets its status message
// control from KelvoWidgets.
//
// No Qt in this header: a control hands out its widget as void*, which a Qt
// caller casts to QWidget*.
//
// ---------------------------------------------------------------------------
// HOW A CALLER CREATES axStatusMsg AND EMBEDS IT (e.g. in a dialog)
// ---------------------------------------------------------------------------
//
//   #include "kelvo/platform/Component.h"
//   namespace kc = kelvo::component;
//
//   // Throws kelvo::Error (err::kCannotCreateObject, 429) naming the
//   // identifier and every place it looked when KelvoWidgets is missing.
//   kc::Ptr<kc::Control> note =
//       kc::CreateObject<kc::Control>("KelvoWidgets.axStatusMsg", kc::kIidControl);
//   QWidget* w = static_cast<QWidget*>(note->Widget());
//   w->setObjectName("lblFolderDeleteNote");
//   layout->addWidget(w);                         // or w->setParent(dialog); w->setGeometry(...)
//   w->setProperty("StatusIcon", 123);            // axStatusMsgIconEnum value (int)
//   w->setProperty("Caption", QString("..."));    // the message text
//   w->setProperty("VerticallyCenterIcon", true);
//   QString text = w->property("Caption").toString();
//
// Every property of the control is a Q_PROPERTY of that name (BackColor,
// ForeColor: uint colour values with red in the low byte, top bit = system
// colour; Enabled: bool; Font: QFont; BackStyle: int; StatusIcon: int;
// VerticallyCenterIcon: bool; Caption: QString). The same properties can be
// reached without Qt through Control's Dispatch methods (SetProperty /
// GetProperty with a Value), e.g.
//   note->SetProperty("Caption", kc::Value{std::string("...")}, nullptr);
//
// Lifetime: once the widget has a Qt parent, the parent owns it. Dropping the
// last Ptr deletes the widget only if it still has no parent. If the parent
// deletes the widget first, Widget() returns nullptr from then on; the Ptr
// itself stays safe to hold and to release. A dialog can simply keep the Ptr
// as a member beside its other widgets, or release it right after parenting.
//
// ---------------------------------------------------------------------------
// WHERE THE RUNTIME LOOKS FOR THE LIBRARY OF A CLASS (in this order)
// ---------------------------------------------------------------------------
//  1. The registration file RegistrationFilePath():
//     $XDG_CONFIG_HOME/kelvosync/components.ini (XDG_CONFIG_HOME defaults to
//     ~/.config), written by each library's KvRegisterServer. One INI section
//     per programmatic identifier:
//        [KelvoWidgets.axStatusMsg]
//        CLSID={5E1AF9BF-797A-4DDF-8E33-222563CB21B6}
//        Library=/usr/lib/x86_64-linux-gnu/libKelvoWidgets.so.1
//  2. The folder of the calling library (the shared object or program that
//     holds the code calling CreateObject), then its ../lib folder.
//  3. The folder of the platform library that holds this runtime (our
//     libraries are installed side by side), then the configured library
//     folder (InstalledLibraryFolder(), the install prefix's library folder).
// In 2 and 3 a programmatic identifier's library part names the library file
// by convention (Lib.Class -> libLib.so.N / libLib.so); failing that, and for
// a class identifier, every component library there (every lib*.so* that
// exports KvGetClassObject, found by reading its symbol table without loading
// it) is asked in turn. The runtime itself knows no class: each library's
// class table (see ClassEntry and KV_CLASS_ENTRY_POINTS) names its own.
//
// ---------------------------------------------------------------------------
// WHAT A COMPONENT LIBRARY EXPORTS (the C ABI; see KV_ENTRY_POINTS below)
// ---------------------------------------------------------------------------
//   KvGetClassObject(id, iid, &ppv)  class object (a ClassFactory) for a
//                                    programmatic or class identifier
//   KvRegisterServer()               writes its classes into the registration file
//   KvUnregisterServer()             removes them again
//   KvCanUnloadNow()                 KV_OK when no object of the library is alive,
//                                    KV_FALSE otherwise

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// ---- C ABI --------------------------------------------------------------------------------------

extern "C" {
typedef int32_t KvResult;
}

inline constexpr KvResult KV_OK = 0;
inline constexpr KvResult KV_FALSE = 1;
inline constexpr KvResult KV_E_CLASSNOTAVAILABLE = -1;  // the library does not serve this class
inline constexpr KvResult KV_E_NOINTERFACE = -2;        // the object lacks the interface asked for
inline constexpr KvResult KV_E_FAIL = -3;               // creation failed for another reason

extern "C" {
// The four entry points every component library exports, by these names.
// `ppv` receives an interface pointer with one reference held for the caller.
typedef KvResult (*KvGetClassObjectFn)(const char* clsidOrProgId, const char* iid, void** ppv);
typedef KvResult (*KvRegisterServerFn)(void);
typedef KvResult (*KvUnregisterServerFn)(void);
typedef KvResult (*KvCanUnloadNowFn)(void);
}

// Declares the four entry points with default visibility (libraries built
// with hidden visibility still export them).
#define KV_ENTRY_POINT extern "C" __attribute__((visibility("default")))
#define KV_ENTRY_POINTS                                                                  \
    KV_ENTRY_POINT KvResult KvGetClassObject(const char* clsidOrProgId, const char* iid, \
                                             void** ppv);                                \
    KV_ENTRY_POINT KvResult KvRegisterServer(void);                                      \
    KV_ENTRY_POINT KvResult KvUnregisterServer(void);                                    \
    KV_ENTRY_POINT KvResult KvCanUnloadNow(void)

namespace kelvo::component {

// Interface names for QueryInterface.
inline constexpr char kIidObject[] = "kelvo.Object";
inline constexpr char kIidClassFactory[] = "kelvo.ClassFactory";
inline constexpr char kIidNative[] = "kelvo.Native";
inline constexpr char kIidDispatch[] = "kelvo.Dispatch";
inline constexpr char kIidControl[] = "kelvo.Control";

// Base of every interface that crosses a library boundary: reference counted;
// the object deletes itself when the last reference goes. Never delete one.
class KELVO_API Object {
  public:
    virtual long AddRef() noexcept = 0;
    virtual long Release() noexcept = 0;
    // Puts the interface named `iid` into *ppv with a reference added and
    // returns KV_OK, or sets *ppv to nullptr and returns KV_E_NOINTERFACE.
    virtual KvResult QueryInterface(const char* iid, void** ppv) noexcept = 0;

  protected:
    virtual ~Object() = default;
};

// The class object of one class: makes new instances.
class KELVO_API ClassFactory : public Object {
  public:
    virtual KvResult CreateInstance(const char* iid, void** ppv) noexcept = 0;
};

// Gives the library's own C++ object behind the component, by type name
// (the library documents the names it answers to), or nullptr for a type it is not. The pointer
// stays valid while the component object lives.
class KELVO_API Native : public Object {
  public:
    virtual void* NativeObject(const char* typeName) noexcept = 0;
};

// A property value without Qt. Colours travel as int64_t holding the
// unsigned 32-bit colour value; fonts are not reachable this way.
using Value = std::variant<std::monostate, bool, int64_t, double, std::string>;

// The error of a failed property call: error number and description.
struct KELVO_API CallError {
    int32_t number = 0;
    std::string description;
};

// Properties by name. Both calls return KV_OK, or KV_E_FAIL with *error
// (when not null) filled in (for example 380 for a refused value).
class KELVO_API Dispatch : public Object {
  public:
    virtual KvResult GetProperty(const char* name, Value* out, CallError* error) noexcept = 0;
    virtual KvResult SetProperty(const char* name, const Value& value,
                                 CallError* error) noexcept = 0;
};

// An embeddable control: its widget (a QWidget*) and its properties.
class KELVO_API Control : public Dispatch {
  public:
    // The control's widget as QWidget*, or nullptr once the widget is gone.
    virtual void* Widget() noexcept = 0;
};

// Holds one reference to an interface.
template <class T>
class KELVO_API Ptr {
  public:
    Ptr() = default;
    // Takes over a reference the caller already holds.
    static Ptr Adopt(T* p) {
        Ptr r;
        r.p_ = p;
        return r;
    }
    Ptr(const Ptr& o) : p_(o.p_) {
        if (p_) p_->AddRef();
    }
    Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    Ptr& operator=(Ptr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ptr() { reset(); }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->Release();
    }
    T* get() const { return p_; }
    // Gives up the reference without releasing it.
    T* Detach() { return std::exchange(p_, nullptr); }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Another interface of the same object, or an empty Ptr.
    template <class U>
    Ptr<U> As(const char* iid) const {
        void* v = nullptr;
        if (p_ && p_->QueryInterface(iid, &v) == KV_OK) return Ptr<U>::Adopt(static_cast<U*>(v));
        return {};
    }

  private:
    T* p_ = nullptr;
};

// One class a library serves.
struct KELVO_API ClassInfo {
    std::string progId;  // "KelvoWidgets.axStatusMsg"
    std::string clsid;   // "{5E1AF9BF-797A-4DDF-8E33-222563CB21B6}"
};

// ---- creating objects -------------------------------------------------------------------------

// Creates an object of the class named by a programmatic identifier or a
// class identifier (braces optional, any letter case) and returns its
// interface `iid`. Throws kelvo::Error with err::kCannotCreateObject (429)
// whose description names the identifier and each place looked at, when no
// library serves it, a library cannot be loaded, or the object lacks `iid`.
// The interface pointer comes back with one reference held for the caller.
KELVO_API void* CreateObjectRaw(const std::string& clsidOrProgId, const char* iid);

template <class T = Object>
Ptr<T> CreateObject(const std::string& clsidOrProgId, const char* iid = kIidObject) {
    return Ptr<T>::Adopt(static_cast<T*>(CreateObjectRaw(clsidOrProgId, iid)));
}

// ---- registration -----------------------------------------------------------------------------

// $XDG_CONFIG_HOME/kelvosync/components.ini (XDG_CONFIG_HOME defaults to ~/.config).
KELVO_API std::string RegistrationFilePath();
// Where our libraries are installed (the configured library folder).
KELVO_API std::string InstalledLibraryFolder();
// The file of the shared object (or program) that holds `address`, or "".
KELVO_API std::string LibraryPathOf(const void* address);

// Writes `classes` as served by `libraryPath` into the registration file
// (replacing earlier entries of the same identifiers); the file is replaced
// atomically. Throws kelvo::Error when it cannot be written.
KELVO_API void RegisterClasses(const std::string& libraryPath,
                               const std::vector<ClassInfo>& classes);
// Removes the entries of `classes` that name `libraryPath`.
KELVO_API void UnregisterClasses(const std::string& libraryPath,
                                 const std::vector<ClassInfo>& classes);
// The library the registration file names for an identifier, or "".
KELVO_API std::string RegisteredLibrary(const std::string& clsidOrProgId);

// Loads `libraryPath` and calls its KvRegisterServer / KvUnregisterServer
// (what an installer does). Throws kelvo::Error when the library cannot be
// loaded or the entry point fails.
KELVO_API void RegisterServer(const std::string& libraryPath);
KELVO_API void UnregisterServer(const std::string& libraryPath);

// Asks a loaded library (by path) whether it can be unloaded now.
KELVO_API bool CanUnloadNow(const std::string& libraryPath);

// ---- helpers for libraries that implement components -------------------------------------------

// True when two identifiers name the same class or programmatic identifier
// (case-insensitive, braces around a class identifier optional).
KELVO_API bool SameIdentifier(const std::string& a, const std::string& b);

// The class of `classes` that `clsidOrProgId` names, or nullptr.
KELVO_API const ClassInfo* FindClass(const std::vector<ClassInfo>& classes,
                                     const std::string& clsidOrProgId);

// Reference counting for an implementation of one or more interfaces. Each
// library passes its own counter of live objects (what KvCanUnloadNow reads).
template <class Base>
class KELVO_API RefCounted : public Base {
  public:
    explicit RefCounted(std::atomic<long>& live) : live_(live) { ++live_; }
    long AddRef() noexcept override { return ++refs_; }
    long Release() noexcept override {
        long r = --refs_;
        if (r == 0) delete this;
        return r;
    }

  protected:
    ~RefCounted() override { --live_; }

  private:
    std::atomic<long> refs_{1};
    std::atomic<long>& live_;
};

// A component object that hands out one native C++ object (see Native): it
// answers QueryInterface for kIidObject and kIidNative.
class KELVO_API RefCountedNative : public RefCounted<Native> {
  public:
    using RefCounted<Native>::RefCounted;
    KvResult QueryInterface(const char* iid, void** ppv) noexcept override {
        if (std::strcmp(iid, kIidObject) == 0 || std::strcmp(iid, kIidNative) == 0) {
            AddRef();
            *ppv = static_cast<Native*>(this);
            return KV_OK;
        }
        *ppv = nullptr;
        return KV_E_NOINTERFACE;
    }
};

// One creatable class of a library: its names and how to make an instance
// (returned with one reference, or nullptr on failure).
struct KELVO_API ClassEntry {
    ClassInfo info;
    Object* (*make)();
};

// KvGetClassObject for a table of classes: a class object (held by the
// library for its whole life) whose CreateInstance calls the entry's make.
KELVO_API KvResult GetClassObjectFrom(const std::vector<ClassEntry>& classes,
                                      const char* clsidOrProgId, const char* iid,
                                      void** ppv) noexcept;
// KvRegisterServer / KvUnregisterServer for the library that holds
// `addressInLibrary` (pass the address of the entry point itself).
KELVO_API KvResult RegisterServerFor(const void* addressInLibrary,
                                     const std::vector<ClassEntry>& classes) noexcept;
KELVO_API KvResult UnregisterServerFor(const void* addressInLibrary,
                                       const std::vector<ClassEntry>& classes) noexcept;

}  // namespace kelvo::component

// Defines a library's KvGetClassObject, KvRegisterServer and
// KvUnregisterServer from its class table (`classes()` returns the
// ClassEntry vector) and an address inside the library (`anchor`). Each
// library writes KvCanUnloadNow itself: only it knows what keeps it alive.
#define KV_CLASS_ENTRY_POINTS(classes, anchor)                                             \
    KvResult KvGetClassObject(const char* clsidOrProgId, const char* iid, void** ppv) {    \
        return ::kelvo::component::GetClassObjectFrom(classes(), clsidOrProgId, iid, ppv); \
    }                                                                                      \
    KvResult KvRegisterServer(void) {                                                      \
        return ::kelvo::component::RegisterServerFor(anchor, classes());                   \
    }                                                                                      \
    KvResult KvUnregisterServer(void) {                                                    \
        return ::kelvo::component::UnregisterServerFor(anchor, classes());                 \
    }
