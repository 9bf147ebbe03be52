#include "RowDisplay.h"

#include <QAbstractItemView>
#include <QPainter>

#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Paths.h"

namespace kelvo::dialogs {

namespace {

// Draws each row no wider than the visible part of its list, so that the
// view's middle elision takes effect instead of a horizontal scroll bar.
class ViewWidthDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem o = option;
        if (auto* view = qobject_cast<const QAbstractItemView*>(parent())) {
            const int right = view->viewport()->width();
            if (o.rect.right() > right) o.rect.setRight(right);
        }
        o.textElideMode = Qt::ElideMiddle;
        QStyledItemDelegate::paint(painter, o, index);
    }
};

}  // namespace

QString NativeText(const std::string& enginePath) {
    if (std::optional<std::string> native = platform::EngineToNative(enginePath))
        return QString::fromStdString(*native);
    std::string text = enginePath;
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return QString::fromStdString(text);
}

QString RelativeText(const std::string& rowPath, const std::string& root) {
    std::string base = root;
    if (base.empty() || base.back() != '\\') base += '\\';
    if (rowPath.size() > base.size() &&
        platform::EqualsNoCase(std::string_view(rowPath).substr(0, base.size()), base)) {
        std::string rest = rowPath.substr(base.size());
        for (char& c : rest) {
            if (c == '\\') c = '/';
        }
        return QString::fromStdString(rest);
    }
    return NativeText(rowPath);
}

QListWidgetItem* MakeRow(const std::string& rowPath, const std::string& root) {
    auto* row = new QListWidgetItem(RelativeText(rowPath, root));
    row->setToolTip(NativeText(rowPath));
    row->setData(kRowPathRole, QString::fromStdString(rowPath));
    return row;
}

QListWidgetItem* MakeRow(const std::string& fromPath, const std::string& toPath,
                         const std::string& separator, const std::string& root) {
    const QString sep = QString::fromStdString(separator);
    auto* row =
        new QListWidgetItem(RelativeText(fromPath, root) + sep + RelativeText(toPath, root));
    row->setToolTip(NativeText(fromPath) + sep + NativeText(toPath));
    row->setData(kRowPathRole, QString::fromStdString(fromPath + separator + toPath));
    return row;
}

void ElideRowsInTheMiddle(QListWidget* list) {
    list->setTextElideMode(Qt::ElideMiddle);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setItemDelegate(new ViewWidthDelegate(list));
}

}  // namespace kelvo::dialogs
