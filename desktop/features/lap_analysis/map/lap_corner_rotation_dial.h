#pragma once

// The small card over the lap map that compares the car's rotation through the corner under the cursor with
// the base lap's: the corner as an arc, the lap's car (filled) and the base lap's (outlined), the difference
// in degrees, a verdict and, when both are known, the two slip angles.

#include <QColor>
#include <QFrame>
#include <QSizeF>
#include <QString>
#include <optional>

class QLabel;
class QPainter;
class QToolButton;

namespace quorvane::l10n {
class AppLocalizations;
}

namespace quorvane::desktop {

enum class LapRotationDialPhase { approaching, turning, exited };

// The corner and the reading at the cursor, as the dial needs them.
struct LapCornerRotationDialValues {
  QString name;       // the corner's name, "T" and its number when it has none
  QString shortName;  // its short name, else `name`
  double totalRotationDegrees = 0;
  double apexPercent = 0;
  double referenceApexPercent = 0;
  bool turnsPositive = true;
  LapRotationDialPhase phase = LapRotationDialPhase::approaching;
  double rotationDegrees = 0;
  double referenceRotationDegrees = 0;
  std::optional<double> slipDegrees;
  std::optional<double> referenceSlipDegrees;
};

// What the dial drawing shows.
struct LapCornerRotationDialPainting {
  double totalRotationDegrees = 0;
  bool turnsPositive = true;
  double rotationDegrees = 0;
  double referenceRotationDegrees = 0;
  std::optional<double> slipDegrees;
  std::optional<double> referenceSlipDegrees;
  bool showReference = false;
  QColor lapColor;
  QColor referenceColor;
  QColor trackColor;
  QColor surfaceColor;

  bool operator==(const LapCornerRotationDialPainting&) const = default;
};

struct LapCornerRotationDialTexts {
  QString title;
  QString verdict;
  QString figure;
  // The difference the figure shows: the apex difference once the corner is left, else the live one.
  double difference = 0;
  bool level = false;
  std::optional<QString> lapSlip;
  std::optional<QString> referenceSlip;
};

// "+3°", "-2°", "0°": whole degrees, halves away from zero.
QString lapRotationDegreesText(double degrees);
LapCornerRotationDialTexts lapCornerRotationDialTexts(const LapCornerRotationDialValues& values, bool compact,
                                                      const l10n::AppLocalizations& texts);
LapCornerRotationDialPainting lapCornerRotationDialPainting(const LapCornerRotationDialValues& values,
                                                            const QColor& moreColor, const QColor& lessColor);

// The centre of the dial in a W × H drawing: the middle for a corner of 120° or more; otherwise moved 0.12 of
// the square's side against the turn and down, so a short arc sits in the middle of the picture.
QPointF lapRotationDialCentre(QSizeF size, double totalRotationDegrees, bool turnsPositive);
void paintLapCornerRotationDial(QPainter& painter, QSizeF size, const LapCornerRotationDialPainting& dial);

class LapCornerRotationDial : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kCompactWidth = 152;
  static constexpr int kRegularWidth = 132;

  explicit LapCornerRotationDial(QWidget* parent = nullptr);

  // `moreColor` is the lap's colour (turned more), `lessColor` the base lap's; `width` the card's width.
  void setValues(const LapCornerRotationDialValues& values, const QColor& moreColor, const QColor& lessColor,
                 int width, bool compact);
  // Draws the whole card this much smaller (at most 1), to fit a small map.
  void setScale(double scale);
  double scale() const { return scale_; }
  // Texts again from the catalogue the card now stands under.
  void retranslate() { rebuild(); }

  const LapCornerRotationDialTexts& texts() const { return texts_; }
  const LapCornerRotationDialPainting& painting() const { return painting_; }
  QColor figureColor() const { return figureColor_; }
  bool compact() const { return compact_; }

 signals:
  void closeRequested();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  class Drawing;
  void rebuild();

  LapCornerRotationDialValues values_;
  QColor moreColor_;
  QColor lessColor_;
  int cardWidth_ = kRegularWidth;
  bool compact_ = false;
  double scale_ = 1;
  LapCornerRotationDialTexts texts_;
  LapCornerRotationDialPainting painting_;
  QColor figureColor_;
  Drawing* drawing_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* figure_ = nullptr;
  QLabel* verdict_ = nullptr;
  QLabel* slipCaption_ = nullptr;
  QLabel* lapSlip_ = nullptr;
  QLabel* referenceSlip_ = nullptr;
  QToolButton* close_ = nullptr;
};

}  // namespace quorvane::desktop
