/*
 * Supplies the building blocks that the community screens share: labels for member text, the round
 * avatar, a friend's name and handle, the centred message and the text scale. An avatar paints
 * from two states, the initial fixed at construction and a pixmap that starts out null;
 * setPhotoUrl clears the pixmap and asks the shared loader, and showPhoto fills it once an image
 * is there. As loading is asynchronous, the address last asked for decides whether an arriving
 * image is still wanted.
 */
#include "desktop/features/community/community_widgets.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>

#include "desktop/features/community/community_avatar_loader.h"
#include "desktop/features/community/community_click_target.h"
#include "desktop/theme/desktop_theme.h"

namespace quorvane::desktop {

namespace {

// A member's name or handle starts where the window's text starts, whatever script it is written in: QLabel
// would align "Bob" by its own direction and set it apart from its avatar in a right-to-left window.
class CommunityLeadingLabel : public QLabel {
 public:
  // The alignment is set once here because changeEvent hears only of later changes.
  explicit CommunityLeadingLabel(QWidget* parent) : QLabel(parent) { followLayoutDirection(); }

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::LayoutDirectionChange) followLayoutDirection();
    QLabel::changeEvent(event);
  }

 private:
  void followLayoutDirection() {
    const Qt::Alignment start = layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    // AlignAbsolute stops Qt from mirroring left and right on its own, so AlignRight means the
    // right edge in a right-to-left window too. The vertical part of the alignment is carried
    // over.
    setAlignment(Qt::AlignAbsolute | start | (alignment() & Qt::AlignVertical_Mask));
  }
};

}  // namespace

QLabel* communityPlainLabel(const QString& text, QWidget* parent) {
  auto* label = new CommunityLeadingLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

QString communityInitial(const QString& label) {
  const QString trimmed = label.trimmed();
  if (trimmed.isEmpty()) return QStringLiteral("?");
  // The first QChar alone could cut a character in half: an "e" followed by a combining accent is
  // two code units, so the boundary is 2 and both are kept.
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, trimmed);
  const qsizetype end = graphemes.toNextBoundary();
  return trimmed.left(end > 0 ? end : 1).toUpper();
}

CommunityAvatar::CommunityAvatar(const QString& label, int side, QWidget* parent)
    : QWidget(parent), initial_(communityInitial(label)), side_(side) {
  setFixedSize(side, side);
}

void CommunityAvatar::setPhotoUrl(const std::optional<std::string>& url) {
  const QString address = url ? QString::fromStdString(*url).trimmed() : QString();
  // Asking for the same address again neither blanks a shown photo nor starts a second load.
  if (address == photoUrl_) return;
  photoUrl_ = address;
  photo_ = QPixmap();
  update();
  if (address.isEmpty()) return;
  auto& loader = CommunityAvatarLoader::shared();
  if (auto known = loader.cached(address)) {
    showPhoto(*known);
    return;
  }
  QPointer<CommunityAvatar> self(this);
  // Pointer and address are parameters and not captures: a coroutine keeps its parameters in its
  // own frame, while captures would die with this temporary lambda at the end of the statement.
  auto loading = [](QPointer<CommunityAvatar> self, QString address) -> QCoro::Task<void> {
    const QImage image = co_await CommunityAvatarLoader::shared().load(address);
    // While the image loaded, the avatar may have been destroyed or given another address; a late
    // image must not replace the newer choice.
    if (self && self->photoUrl_ == address) self->showPhoto(image);
  }(self, address);
}

// Scaled once to cover the circle at the screen's density.
void CommunityAvatar::showPhoto(const QImage& image) {
  // A null image leaves the initial showing.
  if (image.isNull()) return;
  const qreal ratio = devicePixelRatioF();
  const int pixels = static_cast<int>(side_ * ratio);
  // With a side of 36 and a ratio of 1.5 the circle needs 54 pixels: a 200 by 100 image becomes
  // 108 by 54, and the crop then takes 27 pixels off the left and the right.
  QImage cover = image.scaled(pixels, pixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  cover = cover.copy((cover.width() - pixels) / 2, (cover.height() - pixels) / 2, pixels, pixels);
  photo_ = QPixmap::fromImage(cover);
  photo_.setDevicePixelRatio(ratio);
  update();
}

void CommunityAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!photo_.isNull()) {
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.setClipPath(circle);
    painter.drawPixmap(rect(), photo_);
    return;
  }
  const auto& colors = desktopTheme().colors();
  painter.setPen(Qt::NoPen);
  painter.setBrush(colors.secondaryContainer);
  painter.drawEllipse(rect());
  painter.setPen(colors.primary);
  painter.setFont(desktopTheme().font(DesktopTextRole::titleSmall, 600));
  painter.drawText(rect(), Qt::AlignCenter, initial_);
}

QString communityFriendLabel(const community::Friend& f) {
  if (f.profile) return QString::fromStdString(f.profile->displayName);
  return QString::fromStdString(f.friendship.otherMember(f.myUid));
}

std::optional<QString> communityFriendHandle(const community::Friend& f) {
  if (!f.profile) return std::nullopt;
  return QStringLiteral("@") + QString::fromStdString(f.profile->handleDisplay);
}

QWidget* communityMessageView(const std::optional<QString>& title, const QString& body,
                              const std::optional<QString>& actionLabel, std::function<void()> action,
                              QWidget* parent) {
  auto* outer = new QWidget(parent);
  auto* centring = new QVBoxLayout(outer);
  centring->addStretch(1);
  auto* column = new QWidget(outer);
  column->setMaximumWidth(420);
  column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (title) {
    auto* heading = new QLabel(*title, column);
    heading->setObjectName(QStringLiteral("community-message-title"));
    heading->setFont(desktopTheme().font(DesktopTextRole::titleMedium, 600));
    heading->setAlignment(Qt::AlignCenter);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    layout->addSpacing(8);
  }
  auto* text = new QLabel(body, column);
  text->setObjectName(QStringLiteral("community-message-body"));
  text->setFont(desktopTheme().font(DesktopTextRole::bodyMedium));
  text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(desktopTheme().colors().mutedText)));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  layout->addWidget(text);
  if (actionLabel) {
    layout->addSpacing(16);
    auto* button = new QPushButton(*actionLabel);
    button->setObjectName(QStringLiteral("community-message-action"));
    button->setProperty("variant", QStringLiteral("tonal"));
    // Using the outer widget as context ends the connection with the message. An empty action is
    // allowed and makes the click do nothing.
    QObject::connect(button, &QPushButton::clicked, outer, [action = std::move(action)] {
      if (action) action();
    });
    layout->addWidget(new CommunityClickTarget(button), 0, Qt::AlignHCenter);
  }
  // Centred, as wide as it may be up to its limit (a wrapped text would otherwise shrink it to a few words).
  auto* across = new QHBoxLayout;
  across->addStretch(1);
  across->addWidget(column, 100);
  across->addStretch(1);
  centring->addLayout(across);
  centring->addStretch(1);
  return outer;
}

double communityTextScale() {
  const double scale = desktopTheme().textScale();
  // Finiteness is tested by itself because a comparison with NaN is false, so NaN would pass the
  // test against 1.
  if (!std::isfinite(scale) || scale < 1) return 1;
  return scale;
}

}  // namespace quorvane::desktop
