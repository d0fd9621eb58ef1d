#include "desktop/platform/native_file_panels.h"

#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <algorithm>

#include "core/platform/async/completer.h"
#include "desktop/widgets/bidi_isolate.h"

namespace quorvane::desktop {
namespace {

void shapeFor(QFileDialog& dialog, NativeFilePanel kind, const NativeFilePanelRequest& request) {
  dialog.setOptions(request.options);
  switch (kind) {
    case NativeFilePanel::openFiles:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::ExistingFiles);
      break;
    case NativeFilePanel::chooseFolder:
      dialog.setAcceptMode(QFileDialog::AcceptOpen);
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly, true);
      break;
    case NativeFilePanel::saveFile:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setFileMode(QFileDialog::AnyFile);
      // Asking before overwriting is the panel's default; a caller's options
      // never switch it off.
      dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
      break;
  }
  if (kind != NativeFilePanel::chooseFolder && !request.nameFilters.isEmpty()) {
    dialog.setNameFilters(request.nameFilters);
  }
  if (!request.title.isEmpty()) dialog.setWindowTitle(request.title);
  if (!request.directory.isEmpty()) dialog.setDirectory(request.directory);
  if (kind == NativeFilePanel::saveFile && !request.suggestedName.isEmpty()) dialog.selectFile(request.suggestedName);
}

// Qt's own panel lists sizes and dates in the system locale's Latin form ("64.00 KiB"); right to left, the
// number and its unit would swap places. Each such cell is isolated as left-to-right text.
class LeftToRightDetailsModel : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    QVariant value = QIdentityProxyModel::data(index, role);
    if (role != Qt::DisplayRole || index.column() == 0 || value.typeId() != QMetaType::QString) return value;
    const QString text = value.toString();
    if (text.isEmpty()) return value;
    return leftToRightIsolate(text);
  }
};

// The panel opens large enough for its detail columns (name, size, type, date) on the screen of its parent.
void sizeToShowColumns(QFileDialog& dialog, QWidget* parent) {
  QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
  dialog.setViewMode(QFileDialog::Detail);
  dialog.resize(std::min(960, available.width() * 9 / 10), std::min(600, available.height() * 85 / 100));
}

// Qt's own panel gives its detail columns fixed widths that cut dates and types: once a folder is read, they
// take the width of what they show and the name column the rest.
void fitDetailColumns(QFileDialog& dialog) {
  auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  auto* files = dialog.findChild<QFileSystemModel*>();
  if (list == nullptr || files == nullptr) return;
  QPointer<QTreeView> view(list);
  QObject::connect(files, &QFileSystemModel::directoryLoaded, list, [view] {
    QTimer::singleShot(0, view, [view] {
      if (!view) return;
      auto* header = view->header();
      header->setStretchLastSection(false);
      for (int column = 1; column < header->count(); ++column) view->resizeColumnToContents(column);
      header->setSectionResizeMode(0, QHeaderView::Stretch);
    });
  });
}

// Shows the panel and gives its answer once it closes. Everything up to open()
// runs inside the call, so the guard measures the panel's start.
QCoro::Task<NativeFilePanelAnswer> runFilePanel(NativeFilePanel kind, QPointer<QWidget> parent,
                                                NativeFilePanelRequest request) {
  QPointer<QFileDialog> dialog = new QFileDialog(parent.data());
  // A panel is a window of its own and would not follow its parent's language direction by itself.
  if (parent) dialog->setLayoutDirection(parent->layoutDirection());
  // Right to left the patterns of a filter ("(*.csv *.gpx)") would read jumbled: the filter shows its name.
  if (dialog->layoutDirection() == Qt::RightToLeft) request.options |= QFileDialog::HideNameFilterDetails;
  shapeFor(*dialog, kind, request);
  sizeToShowColumns(*dialog, parent.data());
  fitDetailColumns(*dialog);
  if (dialog->layoutDirection() == Qt::RightToLeft) dialog->setProxyModel(new LeftToRightDetailsModel(dialog));
  Completer<int> closed;
  QObject::connect(dialog.data(), &QDialog::finished, dialog.data(),
                   [closed](int result) mutable { closed.complete(result); });
  // A widget says it is destroyed while it is already half gone: the panel is not touched after that, not even
  // through its pointer, which still names it then.
  auto destroyed = std::make_shared<bool>(false);
  QObject::connect(dialog.data(), &QObject::destroyed, [closed, destroyed]() mutable {
    *destroyed = true;
    closed.complete(QDialog::Rejected);
  });
  dialog->open();
  const int result = co_await closed.future().wait();
  if (*destroyed || !dialog) co_return std::nullopt;
  NativeFilePanelAnswer answer;
  if (result == QDialog::Accepted) {
    std::vector<std::filesystem::path> paths;
    for (const QString& file : dialog->selectedFiles()) paths.emplace_back(file.toStdString());
    if (!paths.empty()) answer = std::move(paths);
  }
  dialog->deleteLater();
  co_return answer;
}

}  // namespace

QCoro::Task<NativeFilePanelAnswer> showNativeFilePanel(NativeFilePanel kind, QWidget* parent,
                                                       NativeFilePanelRequest request) {
  QPointer<QWidget> owner(parent);
  std::function<QCoro::Task<NativeFilePanelAnswer>()> opening = [kind, owner, request] {
    return runFilePanel(kind, owner, request);
  };
  return openNativeFilePanel<NativeFilePanelAnswer>(kind, std::move(opening));
}

}  // namespace quorvane::desktop
