/*
 * Derives the account button's text and the avatar's initials from an optional account, trying the
 * display name first and the e-mail address next.
 */
#include "desktop/shell/desktop_account_label.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

namespace quorvane::desktop {
namespace {

// The first user-perceived character (grapheme cluster) of text.
QString firstGrapheme(const QString& text) {
  if (text.isEmpty()) return {};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  const qsizetype end = finder.toNextBoundary();
  // The finder returns -1 when it finds no boundary; one code unit is then taken, so non-empty
  // text never gives an empty result.
  return text.left(end > 0 ? end : 1);
}

}  // namespace

std::optional<QString> accountLabel(const std::optional<DesktopAccount>& account) {
  if (!account) return std::nullopt;
  const QString name = account->displayName.value_or(QString()).trimmed();
  if (!name.isEmpty()) return name;
  // Returned as stored, neither trimmed nor checked for being empty.
  if (account->email) return *account->email;
  return std::nullopt;
}

QString accountInitials(const std::optional<DesktopAccount>& account) {
  if (!account) return QStringLiteral("?");
  const QString name = account->displayName.value_or(QString()).trimmed();
  if (!name.isEmpty()) {
    // Splits on runs of whitespace, so "anna  maria lind" gives "AM": the third word is ignored
    // and the double space adds no empty part.
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QString initials;
    for (qsizetype i = 0; i < parts.size() && i < 2; ++i) initials += firstGrapheme(parts[i]);
    return initials.toUpper();
  }
  if (account->email && !account->email->isEmpty()) return firstGrapheme(*account->email).toUpper();
  return QStringLiteral("?");
}

}  // namespace quorvane::desktop
