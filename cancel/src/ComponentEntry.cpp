// The component entry points of KvCncl: KvCncl.CancelSignal can be created
// by identifier through the component runtime.
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "kelvo/cancel/CancelSignal.h"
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

// The component object of a cancel signal. The signal is shared: the engine
// and the host may keep the CancelSignalPtr beyond this object.
class CancelObject final : public kc::RefCountedNative {
  public:
    CancelObject() : RefCountedNative(g_live), signal_(std::make_shared<kelvo::CancelSignal>()) {}
    void* NativeObject(const char* typeName) noexcept override {
        if (Is(typeName, "kelvo::CancelSignal")) return signal_.get();
        if (Is(typeName, "kelvo::CancelSignalPtr")) return &signal_;
        return nullptr;
    }

  private:
    kelvo::CancelSignalPtr signal_;
};

const std::vector<kc::ClassEntry>& Classes() {
    static const std::vector<kc::ClassEntry> classes = {
        {{"KvCncl.CancelSignal", "{C15487A9-BF7E-4329-82CF-1F2C6490C101}"},
         []() -> kc::Object* { return new CancelObject; }},
    };
    return classes;
}

}  // namespace

KV_CLASS_ENTRY_POINTS(Classes, &g_anchor)

// No component object and no cancel signal of this library alive (the
// engine's own signals count too).
KvResult KvCanUnloadNow(void) {
    return g_live.load() == 0 && kelvo::CancelSignalObjectCount() == 0 ? KV_OK : KV_FALSE;
}
