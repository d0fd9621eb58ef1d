#pragma once

// Numbers on screen are written with the Latin digits 0–9 in every language (see localisation.md). These hold
// Qt's own number formatting and reading to that rule where a screen cannot go through the catalogue's
// formatters (l10n/labels/label_number_format.h): a field a driver edits, a figure made outside the catalogue.

#include <QLocale>
#include <QString>

#include <string_view>

namespace quorvane {

// The locale `name` where it writes Latin digits; else the C locale with grouping ("1,234.5"), the separators
// that locale's own Latin-digit form uses.
QLocale latinDigitLocale(std::string_view name);

// A typed number with Arabic-Indic and Eastern Arabic-Indic digits and the Arabic decimal and group separators
// turned into their Latin forms, so a number typed on an Arabic keyboard reads as meant.
QString withLatinDigits(const QString& typed);

}  // namespace quorvane
