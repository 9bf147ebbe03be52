#pragma once

// Fixtures for the widget tests: a container whose services are recorded
// and scripted, and a settings bag that records the order of its calls.
#include <QApplication>
#include <QMap>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

#include "kelvo/widgets/ControlSite.h"

namespace kvtest {

class TestSite : public kelvo::widgets::ControlSite {
  public:
    QFont ambient = QFont(QStringLiteral("DejaVu Sans"), 10);
    QString name = QStringLiteral("ctlTest1");
    kelvo::widgets::ScaleUnit unit = kelvo::widgets::ScaleUnit::Twips;
    double twipsPerPixel = 15.0;
    bool navigationSucceeds = true;
    QStringList changes;
    QStringList navigated;
    // Called during a navigation (to look at the pointer while it runs).
    std::function<void()> duringNavigation;

    QFont AmbientFont() const override { return ambient; }
    QString InstanceName(const QWidget*) const override { return name; }
    void PropertyChanged(const QWidget*, const QString& p) override { changes << p; }
    bool NavigateToUrl(const QString& url, const QString&, const QString&) override {
        navigated << url;
        if (duringNavigation) duringNavigation();
        return navigationSucceeds;
    }
    kelvo::widgets::ScaleUnit ContainerUnit() const override { return unit; }
    double TwipsPerPixelX() const override { return twipsPerPixel; }
    double TwipsPerPixelY() const override { return twipsPerPixel; }
};

class RecordingBag : public kelvo::widgets::PropertyBag {
  public:
    QMap<QString, QVariant> stored;  // what a save left
    QStringList reads;               // names in the order read
    QStringList writes;              // names in the order written
    QStringList failOnRead;          // names whose reading fails

    QVariant ReadProperty(const QString& n, const QVariant& def) override {
        reads << n;
        if (failOnRead.contains(n)) throw std::runtime_error("unreadable");
        return stored.contains(n) ? stored.value(n) : def;
    }
    void WriteProperty(const QString& n, const QVariant& v, const QVariant& def) override {
        writes << n;
        if (def.isValid() && v == def)
            stored.remove(n);
        else
            stored.insert(n, v);
    }
};

}  // namespace kvtest
