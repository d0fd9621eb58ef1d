/*
 * Keeps numbers in Latin digits both ways, by choosing the locale for output and by mapping typed
 * characters one for one.
 */
#include "core/platform/text/latin_digit_locale.h"

namespace quorvane {

QLocale latinDigitLocale(std::string_view name) {
  QLocale own(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  if (own.zeroDigit() == QStringLiteral("0")) return own;
  QLocale latin = QLocale::c();
  // The C locale leaves out group separators by default; the default options bring them back.
  latin.setNumberOptions(QLocale::DefaultNumberOptions);
  return latin;
}

QString withLatinDigits(const QString& typed) {
  QString out = typed;
  for (auto& c : out) {
    const char16_t u = c.unicode();
    if (u >= 0x0660 && u <= 0x0669) {
      // U+0663 lies 3 above the Arabic-Indic zero and becomes '3'.
      c = QChar(static_cast<char16_t>(u'0' + (u - 0x0660)));
    } else if (u >= 0x06F0 && u <= 0x06F9) {
      c = QChar(static_cast<char16_t>(u'0' + (u - 0x06F0)));
    } else if (u == 0x066B) {
      c = QLatin1Char('.');
    } else if (u == 0x066C) {
      c = QLatin1Char(',');
    }
  }
  return out;
}

}  // namespace quorvane
