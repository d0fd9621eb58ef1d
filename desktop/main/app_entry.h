#pragma once

// The application library's entry point, looked up by name by the host.
// messenger is the application's end of the channel pipe
// (quorvane::channels::BinaryMessenger*), appView the host window's view to
// fill (QWidget*). Both outlive the application. Returns false when start-up
// could not begin.
extern "C" __attribute__((visibility("default"))) bool quorvane_app_start(void* messenger, void* appView);

// True when start-up refused because another copy holds the data folder (the host then saves nothing there).
extern "C" __attribute__((visibility("default"))) bool quorvane_app_refused_to_start();

// Called by the host when the process is about to quit: the session database and the embedded cloud are
// closed (the database within 1.5 s).
extern "C" __attribute__((visibility("default"))) void quorvane_terminate_document_store();

// Called by the host as the program ends, its window gone: waits at most `limitMs` for the work of the
// library's worker pools (WorkerPool::finishAll). True when none is left.
extern "C" __attribute__((visibility("default"))) bool quorvane_app_finish_work(int limitMs);
