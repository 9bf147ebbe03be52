// The component entry points of KelvoWidgets: its controls can be created by
// identifier ("KelvoWidgets.axStatusMsg", ...) through the component
// runtime, so that a library that shows one (the engine's folder dialog)
// never links this one.
#include <QApplication>
#include <QFont>
#include <QMetaProperty>
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <cstring>
#include <vector>

#include "ControlObjects.h"
#include "kelvo/platform/Component.h"
#include "kelvo/platform/Error.h"
#include "kelvo/widgets/Hyperlink.h"
#include "kelvo/widgets/axHyperControlP.h"
#include "kelvo/widgets/axStatusMsg.h"

KV_ENTRY_POINTS;

namespace kelvo::widgets::detail {

namespace {
std::atomic<long> g_controls{0};
}

void ControlCreated() {
    ++g_controls;
}
void ControlDestroyed() {
    --g_controls;
}
long LiveControls() {
    return g_controls.load();
}

}  // namespace kelvo::widgets::detail

namespace {

namespace kc = kelvo::component;
using kelvo::widgets::HostedControl;

// An address inside this library, to find its file by. (Not an exported
// function: another library's entry point of the same name could stand in
// for that one.)
const char g_anchor = 0;

std::atomic<long> g_objects{0};

bool Is(const char* a, const char* b) {
    return std::strcmp(a, b) == 0;
}

constexpr int32_t kNoSuchProperty = 438;  // Object doesn't support this property or method

QVariant ToVariant(const kc::Value& v, QMetaType type) {
    QVariant q;
    if (std::holds_alternative<bool>(v))
        q = std::get<bool>(v);
    else if (std::holds_alternative<int64_t>(v))
        q = static_cast<qlonglong>(std::get<int64_t>(v));
    else if (std::holds_alternative<double>(v))
        q = std::get<double>(v);
    else if (std::holds_alternative<std::string>(v))
        q = QString::fromStdString(std::get<std::string>(v));
    if (type.id() == QMetaType::UInt && q.typeId() == QMetaType::LongLong)
        return QVariant(static_cast<uint>(q.toLongLong()));  // colours: the 32-bit pattern
    if (q.isValid() && q.metaType() != type && !q.convert(type))
        throw kelvo::Error(kelvo::err::kTypeMismatch, "Type mismatch", "KelvoWidgets");
    return q;
}

kc::Value FromVariant(const QVariant& q) {
    switch (q.typeId()) {
        case QMetaType::Bool:
            return q.toBool();
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return static_cast<int64_t>(q.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return q.toDouble();
        case QMetaType::QFont:
            return q.value<QFont>().toString().toStdString();
        default:
            return q.toString().toStdString();
    }
}

// The component object of one control: hands out its widget and reaches its
// properties by name. Once the widget has a Qt parent the parent owns it;
// without one, the last reference deletes it.
class ControlObject final : public kc::RefCounted<kc::Control> {
  public:
    explicit ControlObject(QWidget* w) : RefCounted(g_objects), widget_(w) {}
    ~ControlObject() override {
        if (widget_ && !widget_->parent()) delete widget_.data();
    }
    KvResult QueryInterface(const char* iid, void** ppv) noexcept override {
        if (Is(iid, kc::kIidObject) || Is(iid, kc::kIidDispatch) || Is(iid, kc::kIidControl)) {
            AddRef();
            *ppv = static_cast<kc::Control*>(this);
            return KV_OK;
        }
        *ppv = nullptr;
        return KV_E_NOINTERFACE;
    }
    void* Widget() noexcept override { return widget_.data(); }

    KvResult GetProperty(const char* name, kc::Value* out, kc::CallError* error) noexcept override {
        try {
            QMetaProperty p = Find(name);
            *out = FromVariant(p.read(widget_.data()));
            return KV_OK;
        } catch (const kelvo::Error& e) {
            return Fail(error, e.Number(), e.Description());
        } catch (const std::exception& e) {
            return Fail(error, kelvo::err::kInvalidArgument, e.what());
        }
    }

    KvResult SetProperty(const char* name, const kc::Value& value,
                         kc::CallError* error) noexcept override {
        try {
            QMetaProperty p = Find(name);
            if (!p.write(widget_.data(), ToVariant(value, p.metaType())))
                throw kelvo::Error(kelvo::err::kTypeMismatch, "Type mismatch", "KelvoWidgets");
            return KV_OK;
        } catch (const kelvo::Error& e) {
            return Fail(error, e.Number(), e.Description());
        } catch (const std::exception& e) {
            return Fail(error, kelvo::err::kInvalidArgument, e.what());
        }
    }

  private:
    QMetaProperty Find(const char* name) const {
        if (!widget_)
            throw kelvo::Error(kelvo::err::kObjectRequired, "Object required", "KelvoWidgets");
        const QMetaObject* mo = widget_->metaObject();
        const int i = mo->indexOfProperty(name);
        // Only the control's own properties, not those of QWidget.
        if (i < QWidget::staticMetaObject.propertyCount())
            throw kelvo::Error(
                kNoSuchProperty,
                std::string("Object doesn't support this property or method: ") + name,
                "KelvoWidgets");
        return mo->property(i);
    }
    static KvResult Fail(kc::CallError* error, int32_t number, const std::string& text) {
        if (error) *error = kc::CallError{number, text};
        return KV_E_FAIL;
    }

    QPointer<QWidget> widget_;
};

// Controls need a running QApplication; without one there is nothing to make.
template <class T>
kc::Object* MakeControl() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
    auto* w = new T;
    if constexpr (std::is_base_of_v<HostedControl, T>) w->InitProperties();
    return new ControlObject(w);
}

const std::vector<kc::ClassEntry>& Classes() {
    static const std::vector<kc::ClassEntry> classes = {
        {{"KelvoWidgets.axStatusMsg", "{5E1AF9BF-797A-4DDF-8E33-222563CB21B6}"},
         &MakeControl<kelvo::widgets::axStatusMsg>},
        {{"KelvoWidgets.axHyperControlP", "{A505A7F6-E768-4E97-9085-60F3E4E7B2DC}"},
         &MakeControl<kelvo::widgets::axHyperControlP>},
        {{"KelvoWidgets.Hyperlink", "{03596754-706A-4451-835C-1F940D1B079D}"},
         &MakeControl<kelvo::widgets::Hyperlink>},
    };
    return classes;
}

}  // namespace

KV_CLASS_ENTRY_POINTS(Classes, &g_anchor)

KvResult KvCanUnloadNow(void) {
    return g_objects.load() == 0 && kelvo::widgets::detail::LiveControls() == 0 ? KV_OK : KV_FALSE;
}
