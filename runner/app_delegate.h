#pragma once

#include <QObject>
#include <chrono>
#include <QPointer>

class QLibrary;

namespace quorvane::host {

class MainWindow;
class SingleInstance;

// The host's launch steps after the window is set up: give way to a running
// copy, arrange the document-store shutdown, guard hang reports during modal
// windows, then load the application library into the window.
class AppDelegate : public QObject {
  Q_OBJECT

 public:
  explicit AppDelegate(MainWindow& window, QObject* parent = nullptr);
  ~AppDelegate() override;

  // False when another copy was brought forward: the caller exits with status 0.
  bool applicationWillFinishLaunching();

  // Loads the application library and hands it the messenger and the window's view.
  bool loadApplication(void* messenger);
  // Whether the loaded application refused to start because another copy holds the data folder.
  bool applicationRefusedToStart() const;

  static QString applicationLibraryPath();
  // As the program ends: waits at most `limit` for the work of the application library's worker pools (the
  // library stays loaded to the end). True when none is left, or no library was loaded.
  static bool finishApplicationWork(std::chrono::milliseconds limit);

 private:
  bool activateExistingInstance();
  void terminateDocumentStoreOnExit();
  void terminateDocumentStore();

  MainWindow& window_;
  SingleInstance* instance_ = nullptr;
  QLibrary* application_ = nullptr;
};

}  // namespace quorvane::host
