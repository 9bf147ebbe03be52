// The component entry points of KelvoSync: a host (or another library) can
// create KelvoSyncDll.CSyncEngine and KelvoSyncDll.CSyncLibItem by
// identifier through the component runtime, without linking this library.
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "kelvo/CSyncEngine.h"
#include "kelvo/CSyncLibItem.h"
#include "kelvo/Identity.h"
#include "kelvo/platform/Component.h"

KV_ENTRY_POINTS;

namespace {

namespace kc = kelvo::component;

// An address inside this library, to find its file by. (Not an exported
// function: another library's entry point of the same name could stand in
// for that one.)
const char g_anchor = 0;

std::atomic<long> g_live{0};

bool Is(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

// The component object of an engine: owns the engine for its whole life.
class EngineObject final : public kc::RefCountedNative {
  public:
    EngineObject() : RefCountedNative(g_live) {}
    void* NativeObject(const char* typeName) noexcept override {
        return Is(typeName, "kelvo::CSyncEngine") ? &engine_ : nullptr;
    }

  private:
    kelvo::CSyncEngine engine_;
};

// The component object of a record. The record itself is shared: a caller
// that copies the LibItemPtr keeps the record beyond this object.
class LibItemObject final : public kc::RefCountedNative {
  public:
    LibItemObject() : RefCountedNative(g_live), item_(kelvo::MakeLibItem()) {}
    void* NativeObject(const char* typeName) noexcept override {
        if (Is(typeName, "kelvo::CSyncLibItem")) return item_.get();
        if (Is(typeName, "kelvo::LibItemPtr")) return &item_;
        return nullptr;
    }

  private:
    kelvo::LibItemPtr item_;
};

const std::vector<kc::ClassEntry>& Classes() {
    static const std::vector<kc::ClassEntry> classes = {
        {{std::string(kelvo::identity::kEngineProgId),
          std::string(kelvo::identity::kEngineClassId)},
         []() -> kc::Object* { return new EngineObject; }},
        {{std::string(kelvo::identity::kLibItemProgId),
          std::string(kelvo::identity::kLibItemClassId)},
         []() -> kc::Object* { return new LibItemObject; }},
    };
    return classes;
}

}  // namespace

KV_CLASS_ENTRY_POINTS(Classes, &g_anchor)

KvResult KvCanUnloadNow(void) {
    return g_live.load() == 0 ? KV_OK : KV_FALSE;
}
