#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "l10n/app_localizations.h"

namespace quorvane::l10n {

// Gives the objects below an owner (a window, a page) their catalogue. The root view installs
// one on its top-level widget; a screen reaches the catalogue through l10n(this), which looks
// for the nearest scope among the object and its parents.
class LocalizationScope : public QObject {
  Q_OBJECT

 public:
  // Installs a scope on `owner` (replacing any scope it had) and returns it; the owner keeps it.
  static LocalizationScope* install(QObject* owner, std::shared_ptr<const AppLocalizations> localizations);

  // The scope of the object or its nearest ancestor that has one; nullptr when there is none.
  static LocalizationScope* of(const QObject* context);

  const AppLocalizations& localizations() const { return *localizations_; }
  std::shared_ptr<const AppLocalizations> sharedLocalizations() const { return localizations_; }

  // Puts a new catalogue in effect, for a change of language; listeners rebuild their texts.
  void setLocalizations(std::shared_ptr<const AppLocalizations> localizations);

 signals:
  void localizationsChanged();

 private:
  LocalizationScope(QObject* owner, std::shared_ptr<const AppLocalizations> localizations);

  std::shared_ptr<const AppLocalizations> localizations_;
};

// For a screen made before it is placed: called on a change of parent, it has `onChange` run on every change
// of catalogue in the scope the follower now stands under. `followed` remembers the scope listened to; a
// follower outside any scope keeps listening to it. Answers whether the follower listens to a new scope.
bool followLocalizationScope(QObject* follower, QPointer<QObject>& followed, std::function<void()> onChange);

// The catalogue of the nearest scope, or nullptr.
const AppLocalizations* appLocalizationsOf(const QObject* context);

// The catalogue of the nearest scope, or the one of the system's language when the context has none
// (a dialog opened before or outside the root view).
std::shared_ptr<const AppLocalizations> appLocalizationsOrSystem(const QObject* context);

// The catalogue of the nearest scope. Every screen lies below the scope the root view
// installs, so a context without one is a programming error: std::logic_error.
const AppLocalizations& l10n(const QObject* context);

}  // namespace quorvane::l10n
