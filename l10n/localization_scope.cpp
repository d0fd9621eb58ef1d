/*
 * Ties a catalogue to a QObject and lets the objects below find it by walking up their parents.
 * install stores the scope in a dynamic property of the owner, of reads that property at each
 * step, and the catalogue getters build on of. A change of language replaces the catalogue inside
 * the same scope and emits a signal, which followers connect to through followLocalizationScope.
 */
#include "l10n/localization_scope.h"

#include "l10n/app_locale.h"
#include "l10n/app_localizations_lookup.h"

#include <QVariant>
#include <stdexcept>
#include <utility>

namespace quorvane::l10n {

namespace {
// The owner points at its scope through a dynamic property, so a lookup only walks parents.
constexpr const char* kScopeProperty = "quorvane.localizationScope";
}  // namespace

// Passing the owner as QObject parent is what makes it delete the scope.
LocalizationScope::LocalizationScope(QObject* owner, std::shared_ptr<const AppLocalizations> localizations)
    : QObject(owner), localizations_(std::move(localizations)) {}

LocalizationScope* LocalizationScope::install(QObject* owner, std::shared_ptr<const AppLocalizations> localizations) {
  if (owner == nullptr || localizations == nullptr) {
    throw std::invalid_argument("A localisation scope needs an owner and a catalogue.");
  }
  if (auto* old = qvariant_cast<LocalizationScope*>(owner->property(kScopeProperty)); old != nullptr) {
    // An existing scope is reused, which keeps its listeners connected and tells them of the new
    // catalogue. One that has since been moved to another parent is left alone, and a new scope
    // takes over the property.
    if (old->parent() == owner) {
      old->setLocalizations(std::move(localizations));
      return old;
    }
  }
  auto* scope = new LocalizationScope(owner, std::move(localizations));
  owner->setProperty(kScopeProperty, QVariant::fromValue(scope));
  return scope;
}

LocalizationScope* LocalizationScope::of(const QObject* context) {
  // Starts at the context itself, so an owner finds its own scope; a null context gives nullptr.
  for (const QObject* o = context; o != nullptr; o = o->parent()) {
    const QVariant value = o->property(kScopeProperty);
    if (value.isValid()) {
      if (auto* scope = qvariant_cast<LocalizationScope*>(value); scope != nullptr) return scope;
    }
  }
  return nullptr;
}

bool followLocalizationScope(QObject* follower, QPointer<QObject>& followed, std::function<void()> onChange) {
  auto* scope = LocalizationScope::of(follower);
  // Under no scope the earlier connection stays, and under the same scope the callback already
  // connected is kept and the new one dropped.
  if (scope == nullptr || scope == followed) return false;
  // Without this the old scope would go on calling the follower. It removes every connection from
  // that scope to the follower, not just the one made here.
  if (followed) QObject::disconnect(followed, nullptr, follower, nullptr);
  followed = scope;
  // The follower is the connection's context, so the callback ends with it. onChange is not run
  // now; the caller learns from the result that its texts may need rebuilding.
  QObject::connect(scope, &LocalizationScope::localizationsChanged, follower, std::move(onChange));
  return true;
}

void LocalizationScope::setLocalizations(std::shared_ptr<const AppLocalizations> localizations) {
  if (localizations == nullptr) throw std::invalid_argument("A localisation scope needs a catalogue.");
  // Set before the signal so that listeners read the new catalogue. References taken from the old
  // one may dangle once its last shared owner lets go.
  localizations_ = std::move(localizations);
  emit localizationsChanged();
}

const AppLocalizations* appLocalizationsOf(const QObject* context) {
  const LocalizationScope* scope = LocalizationScope::of(context);
  return scope == nullptr ? nullptr : &scope->localizations();
}

// Returns shared ownership because a catalogue looked up for the system's language belongs to no
// scope that would keep it alive.
std::shared_ptr<const AppLocalizations> appLocalizationsOrSystem(const QObject* context) {
  if (const LocalizationScope* scope = LocalizationScope::of(context)) return scope->sharedLocalizations();
  return lookupAppLocalizations(resolveAppLocale(settings::AppLanguagePreference::system, systemPreferredLocales()));
}

const AppLocalizations& l10n(const QObject* context) {
  const AppLocalizations* found = appLocalizationsOf(context);
  if (found == nullptr) throw std::logic_error("No localisation scope above this object.");
  return *found;
}

}  // namespace quorvane::l10n
