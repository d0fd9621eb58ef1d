#include "desktop/platform/native_file_panels.h"

#include <QPointer>
#include <QWidget>

#include "core/platform/async/completer.h"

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

// Shows the panel and gives its answer once it closes. Everything up to open()
// runs inside the call, so the guard measures the panel's start.
QCoro::Task<NativeFilePanelAnswer> runFilePanel(NativeFilePanel kind, QPointer<QWidget> parent,
                                                NativeFilePanelRequest request) {
  QPointer<QFileDialog> dialog = new QFileDialog(parent.data());
  // A panel is a window of its own and would not follow its parent's language direction by itself.
  if (parent) dialog->setLayoutDirection(parent->layoutDirection());
  shapeFor(*dialog, kind, request);
  Completer<int> closed;
  QObject::connect(dialog.data(), &QDialog::finished, dialog.data(),
                   [closed](int result) mutable { closed.complete(result); });
  QObject::connect(dialog.data(), &QObject::destroyed, [closed]() mutable { closed.complete(QDialog::Rejected); });
  dialog->open();
  const int result = co_await closed.future().wait();
  if (!dialog) co_return std::nullopt;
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
