// KelvoWidgets' controls created by identifier through the component
// runtime, the way the engine's folder dialog makes its status message.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QPointer>
#include <QWidget>
#include <filesystem>

#include "TempDir.h"
#include "kelvo/platform/Component.h"
#include "kelvo/platform/Error.h"
#include "kelvo/widgets/axHyperControlP.h"
#include "kelvo/widgets/axStatusMsg.h"

namespace kc = kelvo::component;

namespace {

// The canonical path is compared as text with what the registry returns and also names the library
// in the unload checks, so one spelling must serve for both. canonical throws if the file does not
// exist, and as this runs during static initialization the program then ends before the first
// test.
const std::string kLib = std::filesystem::canonical(KV_WIDGETS_LIBRARY).string();

// Each test gets its own temporary directory as XDG_CONFIG_HOME, so configuration kept there by
// one test is not seen by the next. TearDown removes the variable and does not bring back an
// earlier value.
class WidgetComponents : public ::testing::Test {
  protected:
    kvtest::TempDir config;
    void SetUp() override { ::setenv("XDG_CONFIG_HOME", config.Native().c_str(), 1); }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }
};

TEST_F(WidgetComponents, StatusMessageByProgIdHandsOutItsWidget) {
    auto note = kc::CreateObject<kc::Control>("KelvoWidgets.axStatusMsg", kc::kIidControl);
    ASSERT_TRUE(note);
    auto* w = static_cast<QWidget*>(note->Widget());
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->metaObject()->className(), "kelvo::widgets::axStatusMsg");
    EXPECT_EQ(w->property("StatusIcon").toInt(), 123);  // a new control's initial icon
    // Qt's setProperty returns true only for a property declared by the class; an unknown name
    // would become a dynamic property and return false. The label's text is then read to show that
    // the value arrived.
    EXPECT_TRUE(w->setProperty("Caption", QStringLiteral("Deleted on both sides")));
    EXPECT_EQ(w->findChild<QWidget*>("lblStatus")->property("text").toString(),
              "Deleted on both sides");
}

TEST_F(WidgetComponents, PropertiesByNameWithoutQt) {
    auto note =
        kc::CreateObject<kc::Control>("{5E1AF9BF-797A-4DDF-8E33-222563CB21B6}", kc::kIidControl);
    kc::CallError err;
    EXPECT_EQ(note->SetProperty("Caption", kc::Value{std::string("Hello")}, &err), KV_OK);
    // 0x8000000F is above the signed 32-bit range, so it travels as a 64-bit integer and must come
    // back as the same positive number. std::get also throws if the type has changed on the way.
    EXPECT_EQ(note->SetProperty("BackColor", kc::Value{int64_t{0x8000000F}}, &err), KV_OK);
    EXPECT_EQ(note->SetProperty("VerticallyCenterIcon", kc::Value{true}, &err), KV_OK);
    kc::Value v;
    ASSERT_EQ(note->GetProperty("Caption", &v, &err), KV_OK);
    EXPECT_EQ(std::get<std::string>(v), "Hello");
    ASSERT_EQ(note->GetProperty("BackColor", &v, &err), KV_OK);
    EXPECT_EQ(std::get<int64_t>(v), 0x8000000F);

    // A failing call returns KV_E_FAIL and leaves the detail in err.number. A property inherited
    // from QWidget is answered with the same 438 as an unknown name, while a refused value and a
    // value of the wrong type have numbers of their own.
    EXPECT_EQ(note->SetProperty("StatusIcon", kc::Value{int64_t{999}}, &err), KV_E_FAIL);
    EXPECT_EQ(err.number, 326);
    EXPECT_EQ(note->SetProperty("enabled", kc::Value{false}, &err), KV_E_FAIL);  // QWidget's own
    EXPECT_EQ(err.number, 438);
    EXPECT_EQ(note->GetProperty("NoSuchProperty", &v, &err), KV_E_FAIL);
    EXPECT_EQ(err.number, 438);

    auto link = kc::CreateObject<kc::Control>("KelvoWidgets.axHyperControlP", kc::kIidControl);
    EXPECT_EQ(link->SetProperty("LabelPosition", kc::Value{int64_t{5}}, &err), KV_E_FAIL);
    EXPECT_EQ(err.number, 380);
    EXPECT_EQ(link->SetProperty("FontSize", kc::Value{std::string("twelve")}, &err), KV_E_FAIL);
    EXPECT_EQ(err.number, 13);
}

TEST_F(WidgetComponents, ParentOwnsTheWidgetOnceGiven) {
    // A QPointer becomes null when its widget is destroyed, so these two show which widgets
    // outlive the references without keeping them alive.
    QPointer<QWidget> loose, owned;
    auto dialog = std::make_unique<QWidget>();
    {
        auto a = kc::CreateObject<kc::Control>("KelvoWidgets.axStatusMsg", kc::kIidControl);
        auto b = kc::CreateObject<kc::Control>("KelvoWidgets.axStatusMsg", kc::kIidControl);
        loose = static_cast<QWidget*>(a->Widget());
        owned = static_cast<QWidget*>(b->Widget());
        owned->setParent(dialog.get());
        EXPECT_FALSE(kc::CanUnloadNow(kLib));
    }
    EXPECT_TRUE(loose.isNull());   // the last reference took it
    EXPECT_FALSE(owned.isNull());  // the dialog has it
    // No reference is left here, but a living widget still runs code from the library and so holds
    // it loaded.
    EXPECT_FALSE(kc::CanUnloadNow(kLib));

    auto c = kc::CreateObject<kc::Control>("KelvoWidgets.axStatusMsg", kc::kIidControl);
    static_cast<QWidget*>(c->Widget())->setParent(dialog.get());
    // Destroying the dialog takes both of its children, the widget left from the block above and
    // that of c, while c itself is still referenced.
    dialog.reset();
    EXPECT_TRUE(owned.isNull());
    EXPECT_EQ(c->Widget(), nullptr);  // gone with its parent; the reference stays safe
    kc::Value v;
    kc::CallError err;
    EXPECT_EQ(c->GetProperty("Caption", &v, &err), KV_E_FAIL);
    EXPECT_EQ(err.number, kelvo::err::kObjectRequired);
    c.reset();
    // Only now are both conditions met, no widget and no reference. The reference to c alone would
    // have kept the library loaded.
    EXPECT_TRUE(kc::CanUnloadNow(kLib));
}

TEST_F(WidgetComponents, RegisteredWidgetsLibraryServesByClassIdentifier) {
    kc::RegisterServer(kLib);
    // The programmatic name and the class identifier in braces lead to the same library path. A
    // name that is not registered gives an empty string, as the last check shows.
    EXPECT_EQ(kc::RegisteredLibrary("KelvoWidgets.axStatusMsg"), kLib);
    EXPECT_EQ(kc::RegisteredLibrary("{A505A7F6-E768-4E97-9085-60F3E4E7B2DC}"), kLib);
    EXPECT_EQ(kc::RegisteredLibrary("KelvoWidgets.Hyperlink"), kLib);
    auto page =
        kc::CreateObject<kc::Control>("{03596754-706A-4451-835C-1F940D1B079D}", kc::kIidControl);
    EXPECT_STREQ(static_cast<QWidget*>(page->Widget())->metaObject()->className(),
                 "kelvo::widgets::Hyperlink");
    kc::UnregisterServer(kLib);
    EXPECT_EQ(kc::RegisteredLibrary("KelvoWidgets.axStatusMsg"), "");
}

}  // namespace
