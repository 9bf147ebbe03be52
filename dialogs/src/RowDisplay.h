#pragma once

#include <QListWidget>
#include <QString>
#include <QStyledItemDelegate>
#include <string>

// How the confirmation forms show paths on this system: in the host's own
// form ("/media/ann/USB/Documents"), each row relative to the folder it
// belongs to, the whole path in the row's tooltip, and a long row shortened
// in its middle so that the file name stays in sight. Only the display
// changes: the records keep their engine paths, and each row keeps its
// whole engine path as data.
namespace kelvo::dialogs {

// The host form of an engine path; the text with '/' separators when it
// maps to no host path.
QString NativeText(const std::string& enginePath);

// The text of a row for `rowPath` (a path in `root`, engine form): the part
// below `root` in host form ("Sub/report.odt"), or the whole host path when
// it does not lie below `root`.
QString RelativeText(const std::string& rowPath, const std::string& root);

// The data role that holds a row's whole engine path.
inline constexpr int kRowPathRole = Qt::UserRole + 1;
// The data role of a two-path row's separator (each path is shortened on
// its own, the separator never).
inline constexpr int kRowSeparatorRole = Qt::UserRole + 2;

// Makes a row for `rowPath` shown relative to `root`: text, tooltip, data.
QListWidgetItem* MakeRow(const std::string& rowPath, const std::string& root);
// The same for a row made of two paths (an old and a new folder name).
QListWidgetItem* MakeRow(const std::string& fromPath, const std::string& toPath,
                         const std::string& separator, const std::string& root);

// Lets a list elide its rows in the middle to the width the list shows,
// rather than letting them run off to the right behind a scroll bar.
void ElideRowsInTheMiddle(QListWidget* list);

}  // namespace kelvo::dialogs
