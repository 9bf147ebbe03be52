/*
 * Turns engine paths into list rows that a user can read and keeps long rows inside the visible
 * width. MakeRow builds the short text, the tooltip and the data of a row, and a two-path row also
 * stores its separator under a role of its own. The delegate that ElideRowsInTheMiddle installs
 * reads that role while painting and shortens the two paths separately. Rows without the role get
 * Qt's ordinary middle elision.
 */
#include "RowDisplay.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyle>
#include <algorithm>

#include "kelvo/platform/CaseFold.h"
#include "kelvo/platform/Paths.h"

namespace kelvo::dialogs {

namespace {

// Draws each row no wider than the visible part of its list, so that the
// view's middle elision takes effect instead of a horizontal scroll bar.
class ViewWidthDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Works on a copy of the option with its right edge pulled in to the viewport. The base paint
    // then calls initStyleOption, which measures the text room from this narrowed rectangle.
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

  protected:
    // A row of two paths is shortened in the middle of each, so that the
    // separator between them ("| to |") always shows.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const QString sep = index.data(kRowSeparatorRole).toString();
        // A one-path row has no separator stored, so its text goes on unchanged to the normal
        // elision.
        if (sep.isEmpty()) return;
        const int at = option->text.indexOf(sep);
        if (at < 0) return;
        const QStyle* style = option->widget ? option->widget->style() : nullptr;
        if (style == nullptr) return;
        // The style keeps this margin on both sides of the text. Without taking it off twice, the
        // joined text would come out slightly too wide and be elided a second time, perhaps across
        // the separator.
        const int margin =
            style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
        const int room =
            style->subElementRect(QStyle::SE_ItemViewItemText, option, option->widget).width() -
            2 * margin;
        const QFontMetrics& fm = option->fontMetrics;
        if (fm.horizontalAdvance(option->text) <= room) return;
        const QString from = option->text.left(at);
        const QString to = option->text.mid(at + sep.size());
        const int halves = std::max(0, room - fm.horizontalAdvance(sep));
        // The shorter half keeps what it needs; the longer one takes the rest.
        int fromRoom = halves / 2;
        // With a room of 300 and a separator of 40, 260 is left and each path starts with 130. If
        // the first needs 80, it keeps 80 and the second gets 180. If the first needs 200 and the
        // second 100, the first gets 160.
        if (fm.horizontalAdvance(from) < fromRoom) fromRoom = fm.horizontalAdvance(from);
        const int toRoom = halves - fromRoom;
        if (fm.horizontalAdvance(to) < toRoom) fromRoom = halves - fm.horizontalAdvance(to);
        option->text = fm.elidedText(from, Qt::ElideMiddle, fromRoom) + sep +
                       fm.elidedText(to, Qt::ElideMiddle, halves - fromRoom);
    }
};

}  // namespace

QString NativeText(const std::string& enginePath) {
    // A path with no host form is still shown, with its separators turned, so a row never fails
    // for want of a mapping.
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
    // The closing backslash makes the comparison stop at a folder boundary: "D:\Doc" must not
    // match "D:\Documents\a.txt". The empty test comes first because back() needs a character.
    if (base.empty() || base.back() != '\\') base += '\\';
    // The path must be longer than the base, so something is left to show. "D:\Docs\Sub\a.txt"
    // under "D:\Docs" loses the 8 characters of "D:\Docs\" and becomes "Sub/a.txt".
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
    // The row has no owner yet; the list takes it over when the caller adds it.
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
    // Must be the same text that was joined into the row, since the delegate searches for it there
    // to find where the first path ends.
    row->setData(kRowSeparatorRole, sep);
    return row;
}

void ElideRowsInTheMiddle(QListWidget* list) {
    list->setTextElideMode(Qt::ElideMiddle);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A view does not own its delegate. Passing the list as parent gets it deleted with the list
    // and also lets paint find the view.
    list->setItemDelegate(new ViewWidthDelegate(list));
}

}  // namespace kelvo::dialogs
