#pragma once

// The Background Tasks destination: running, queued and finished imports, exports and automatic syncs in one
// list (a list view over a model the page fills from the centre), a kind filter, the pause/resume and clear
// commands, and an inspector for the selected task. The page keeps only its selection and filter; it rebuilds
// whenever the centre changes.

#include <QAbstractListModel>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "desktop/features/background_tasks/background_task_rows.h"
#include "desktop/features/background_tasks/desktop_background_tasks.h"
#include "desktop/shell/desktop_shell_layout_store.h"

class QListView;
class QStackedWidget;
class QVBoxLayout;

namespace quorvane::background_tasks {

class BackgroundTaskListModel final : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr int kRowRole = Qt::UserRole + 1;
  using QAbstractListModel::QAbstractListModel;

  void setRows(std::vector<BackgroundTaskRow> rows);
  const std::vector<BackgroundTaskRow>& rows() const { return rows_; }
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::vector<BackgroundTaskRow> rows_;
};

class BackgroundTasksPage final : public QWidget {
  Q_OBJECT

 public:
  BackgroundTasksPage(DesktopBackgroundTasks* tasks, desktop::DesktopShellLayoutStore* layoutStore,
                      std::function<void(const QString&)> openSession, QWidget* parent = nullptr);

  const std::vector<BackgroundTaskRow>& rows() const { return model_->rows(); }
  BackgroundTaskFilter filter() const { return filter_; }
  void setFilter(BackgroundTaskFilter filter);
  const std::optional<std::string>& selection() const { return selection_; }
  void select(const std::string& id);
  // Runs a row control by its key ("background-task-retry-<id>" …); false when no enabled control has it.
  bool pressControl(const std::string& key);
  // Opens the row's session (the second press of a row).
  void openRow(const std::string& id);
  QListView* list() const { return list_; }
  QWidget* inspector() const { return inspectorHolder_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void rebuildHeader();
  void rebuildInspector();
  void runControl(const BackgroundTaskRow& row, const BackgroundTaskRowControl& control);
  void retry(std::string id);
  void reveal(std::string id);
  void cancel(const BackgroundActiveTask& task);

  QPointer<DesktopBackgroundTasks> tasks_;
  std::function<void(const QString&)> openSession_;
  BackgroundTaskFilter filter_ = BackgroundTaskFilter::all;
  std::optional<std::string> selection_;
  std::vector<BackgroundActiveTask> active_;
  BackgroundTaskListModel* model_ = nullptr;
  QWidget* headerHolder_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QListView* list_ = nullptr;
  QWidget* inspectorHolder_ = nullptr;
};

}  // namespace quorvane::background_tasks
