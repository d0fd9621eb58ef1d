/*
 * Shows the device link as a centred, scrolling column: title, intro, a body that follows the
 * stage of the link, the update button and, when there is a consent object, its switch. Model
 * changes, resizes across the compact limit, language changes and a cloud outage all lead to
 * refreshBody(), which compares a key of the body on screen with the one now due and swaps the
 * whole body when they differ or when forced. The link is started by the first show, not by the
 * constructor; later codes are asked for by the body's buttons.
 */
#include "desktop/features/account/desktop_sign_in_page.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "core/features/account/domain/desktop_link.h"
#include "desktop/features/account/desktop_link_qr_code.h"
#include "desktop/features/diagnostics/error_report_consent_dialog.h"
#include "desktop/theme/desktop_icons.h"
#include "desktop/theme/desktop_theme.h"
#include "desktop/widgets/desktop_busy_indicator.h"
#include "desktop/widgets/desktop_selection_area.h"
#include "l10n/localization_scope.h"

namespace quorvane::desktop {
namespace {

using account::DesktopLinkFailure;
using account::DesktopLinkStage;

QString signInText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QLabel* centredLabel(const QString& text, const QString& key, DesktopTextRole role, const QColor& color,
                     QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(key);
  label->setFont(desktopTheme().font(role));
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(color)));
  return label;
}

QPushButton* textButton(const QString& text, const QString& key, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(key);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 6px 12px; color: %1; }"
                                       "QPushButton:hover { text-decoration: underline; }")
                            .arg(cssColor(desktopTheme().colors().primary)));
  return button;
}

}  // namespace

// The failure's text; a failure the page does not know reads as a plain failed sign-in.
QString desktopLinkFailureText(std::optional<DesktopLinkFailure> failure, const l10n::AppLocalizations& texts) {
  // A missing failure is read as failed, which leaves the switch by its break. Having no default
  // lets the compiler warn when the enum gains a value that has no text here.
  switch (failure.value_or(DesktopLinkFailure::failed)) {
    case DesktopLinkFailure::expired: return signInText(texts.desktopLinkErrorExpired());
    case DesktopLinkFailure::networkUnavailable: return signInText(texts.desktopLinkErrorNetwork());
    case DesktopLinkFailure::unavailable: return signInText(texts.desktopLinkErrorUnavailable());
    case DesktopLinkFailure::rateLimited: return signInText(texts.desktopLinkErrorRateLimited());
    case DesktopLinkFailure::failed: break;
  }
  return signInText(texts.desktopLinkErrorFailed());
}

DesktopSignInPage::DesktopSignInPage(account::DesktopAuthViewModel& model, std::shared_ptr<ErrorReportConsent> consent,
                                     std::function<void()> checkForUpdates, QWidget* parent)
    : QScrollArea(parent), model_(model), consent_(std::move(consent)), checkForUpdates_(std::move(checkForUpdates)) {
  setObjectName(QStringLiteral("desktop-sign-in-page"));
  // The canvas grows with the viewport, so the stretches below can centre the column; when its
  // minimum is larger than the page, it scrolls instead.
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

  // The column sits in the middle of the page, both ways.
  auto* canvas = new QWidget();
  auto* outer = new QVBoxLayout(canvas);
  outer->setContentsMargins(24, 24, 24, 24);
  auto* row = new QHBoxLayout();
  column_ = new QWidget(canvas);
  column_->setMaximumWidth(kColumnWidth);
  column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  row->addStretch(1);
  // The column gets 100 of every 102 parts of the width until it meets its maximum; from there on
  // the two stretches share what is left equally, which centres it.
  row->addWidget(column_, 100);
  row->addStretch(1);
  outer->addStretch(1);
  outer->addLayout(row);
  outer->addStretch(1);
  setWidget(canvas);

  const auto& colors = desktopTheme().colors();
  columnLayout_ = new QVBoxLayout(column_);
  columnLayout_->setContentsMargins(0, 0, 0, 0);
  title_ = centredLabel({}, QStringLiteral("desktop-sign-in-title"), DesktopTextRole::headlineSmall, colors.text, column_);
  QFont titleFont = title_->font();
  titleFont.setBold(true);
  title_->setFont(titleFont);
  intro_ = centredLabel({}, QStringLiteral("desktop-sign-in-intro"), DesktopTextRole::bodyMedium, colors.mutedText, column_);
  columnLayout_->addWidget(title_);
  columnLayout_->addWidget(intro_);
  updatesButton_ = textButton({}, QStringLiteral("desktop-sign-in-check-for-updates"), column_);
  updatesButton_->setIcon(desktopIcon(DesktopIconName::sync, false, colors.primary, 18));
  connect(updatesButton_, &QPushButton::clicked, this, [this] {
    if (checkForUpdates_) checkForUpdates_();
  });
  columnLayout_->addWidget(updatesButton_, 0, Qt::AlignHCenter);

  if (auto* scope = l10n::LocalizationScope::of(this)) {
    connect(scope, &l10n::LocalizationScope::localizationsChanged, this, &DesktopSignInPage::retranslate);
  }
  connect(&model_, &account::DesktopAuthViewModel::changed, this, [this] { refreshBody(false); });
  // Last, because it fills the labels made above, appends the switch and builds the first body.
  retranslate();
}

void DesktopSignInPage::retranslate() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  title_->setText(signInText(texts->desktopLinkTitle()));
  intro_->setText(signInText(texts->desktopLinkIntro()));
  updatesButton_->setText(signInText(texts->desktopCheckForUpdates()));
  placeConsentToggle();
  // Forced: the body's key holds no language, so an unchanged stage would keep the old words.
  refreshBody(true);
}

void DesktopSignInPage::setCloudOutage(DesktopCloudOutage outage, std::function<void()> openLibrary) {
  outage_ = outage;
  openLibrary_ = std::move(openLibrary);
  // The outage is not part of the body's key, so a failure already on screen must be rebuilt by
  // force to gain its text and button. Both members are set first because buildFailure() reads
  // them.
  refreshBody(true);
}

// The switch reads its text when it is made, so a change of language makes it again.
void DesktopSignInPage::placeConsentToggle() {
  if (!consent_) return;
  auto* toggle = new ErrorReportConsentToggle(consent_, column_);
  toggle->setObjectName(QStringLiteral("desktop-sign-in-error-reports"));
  if (consentToggle_ != nullptr) {
    columnLayout_->replaceWidget(consentToggle_, toggle);
    delete consentToggle_;
  } else {
    columnLayout_->addWidget(toggle);
  }
  consentToggle_ = toggle;
}

// The code is asked for once the page has been on screen for a frame, never
// by construction alone: a page built and dropped in one turn asks nothing.
void DesktopSignInPage::showEvent(QShowEvent* event) {
  QScrollArea::showEvent(event);
  // The flag goes up before the timer runs, so a second show in the same turn starts no second
  // link. Shown and hidden at once, the timer finds the page invisible and lowers the flag, and
  // the next show tries again. Shown and still there, the flag stays up, and hiding and showing
  // the page later asks for no other code.
  if (std::exchange(linkRequested_, true)) return;
  QTimer::singleShot(0, this, [this] {
    if (isVisible()) {
      model_.startLink();
    } else {
      linkRequested_ = false;
    }
  });
}

void DesktopSignInPage::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  updateArrangement();
}

void DesktopSignInPage::updateArrangement() {
  const QSize space = size();
  // Compact needs both a low page and enough width to put the QR code beside the text; a page that
  // is low and narrow keeps the stacked body and scrolls if need be.
  const bool compact = space.height() < kCompactBelowHeight && space.width() >= kCompactFromWidth;
  if (compact == compact_) return;
  compact_ = compact;
  refreshBody(false);
}

DesktopSignInPage::BodyKey DesktopSignInPage::currentBodyKey() const {
  BodyKey key;
  key.stage = model_.stage();
  // The code counts only while waiting and the failure only once failed, so leftovers of another
  // stage force no rebuild. Waiting without a request gives an empty code and a progress body;
  // once the request is there, the next refresh sees a different key and builds the code's body.
  if (key.stage == DesktopLinkStage::waiting && model_.request() != nullptr) key.code = model_.request()->userCode;
  if (key.stage == DesktopLinkStage::failed) key.failure = model_.failure();
  key.compact = compact_;
  return key;
}

void DesktopSignInPage::refreshBody(bool force) {
  const BodyKey key = currentBodyKey();
  // The wide column holds the code beside its QR code only while one is shown.
  column_->setMaximumWidth(compact_ && !key.code.empty() ? kCompactColumnWidth : kColumnWidth);
  columnLayout_->setSpacing(compact_ ? 10 : 16);
  // Signals that change nothing on screen stop here, which keeps a text selection or a
  // half-pressed button in the body intact.
  if (!force && shownBody_ == key) return;
  shownBody_ = key;
  QWidget* body = buildBody();
  body->setParent(column_);
  if (body_ != nullptr) {
    columnLayout_->replaceWidget(body_, body);
    // Out of the page at once, gone once the signal that may have come from one of its buttons returns.
    body_->hide();
    // Without a parent the old body is no longer found by a search through the page, where its
    // parts could share object names with the new one.
    body_->setParent(nullptr);
    body_->deleteLater();
  } else {
    // Place 2 is right after the title and the intro; the update button, and the switch if there
    // is one, were added before and move down.
    columnLayout_->insertWidget(2, body);
  }
  body_ = body;
  body_->show();
}

QWidget* DesktopSignInPage::buildBody() {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  switch (model_.stage()) {
    case DesktopLinkStage::idle:
    case DesktopLinkStage::starting: return buildProgress(texts->desktopLinkStarting());
    case DesktopLinkStage::waiting:
      if (const auto* request = model_.request()) return buildLinkCode(*request);
      return buildProgress(texts->desktopLinkStarting());
    case DesktopLinkStage::signingIn: return buildProgress(texts->desktopLinkSigningIn());
    case DesktopLinkStage::failed: return buildFailure(model_.failure());
  }
  return buildProgress(texts->desktopLinkStarting());
}

QWidget* DesktopSignInPage::buildProgress(std::string_view label) {
  auto* view = new QWidget();
  view->setObjectName(QStringLiteral("desktop-sign-in-progress"));
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 12, 0, 12);
  layout->setSpacing(12);
  layout->addWidget(new DesktopBusyIndicator(DesktopBusyIndicator::kDefaultSide, view), 0, Qt::AlignHCenter);
  layout->addWidget(centredLabel(signInText(label), QStringLiteral("desktop-sign-in-progress-label"),
                                 DesktopTextRole::bodyMedium, desktopTheme().colors().text, view));
  return view;
}

QWidget* DesktopSignInPage::buildFailure(std::optional<DesktopLinkFailure> failure) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& colors = desktopTheme().colors();
  auto* view = new QWidget();
  view->setObjectName(QStringLiteral("desktop-sign-in-failure"));
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 12, 0, 12);
  layout->setSpacing(14);
  // Without a backend the cause is the cloud: damaged data is named as such, not taken for the build.
  const bool outage = failure == DesktopLinkFailure::unavailable && outage_ != DesktopCloudOutage::none;
  // Only damaged data changes the text. Unavailable with a damaged outage names the damage,
  // unavailable with another outage keeps the usual unavailable text, and a network failure keeps
  // its own text even during an outage.
  const QString text = outage && outage_ == DesktopCloudOutage::damaged
                           ? signInText(texts->desktopLinkErrorCloudDamaged())
                           : desktopLinkFailureText(failure, *texts);
  layout->addWidget(centredLabel(text, QStringLiteral("desktop-sign-in-failure-text"), DesktopTextRole::bodyMedium,
                                 colors.error, view));
  auto addButton = [&](std::string_view label, const QString& key, std::function<void()> action) {
    auto* button = new QPushButton(signInText(label), view);
    button->setObjectName(key);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px; "
                                         "padding: 8px 20px; font-weight: 600; }")
                              .arg(cssColor(colors.primary), cssColor(colors.onPrimary)));
    connect(button, &QPushButton::clicked, this, std::move(action));
    layout->addWidget(button, 0, Qt::AlignHCenter);
  };
  // Failures other than unavailable, a missing one included, offer a new code. Unavailable offers
  // the library when an outage and a callback were given, else the view has no button at all.
  if (failure != DesktopLinkFailure::unavailable) {
    addButton(texts->desktopLinkNewCode(), QStringLiteral("desktop-sign-in-retry"), [this] { model_.restartLink(); });
  } else if (outage && openLibrary_) {
    // Without a backend a new code cannot help; the sessions on this computer still can be used.
    addButton(texts->desktopLinkOpenLibrary(), QStringLiteral("desktop-sign-in-open-library"), [this] {
      // The callback can make the gate replace this page while the press is still running; the
      // gate frees it with deleteLater(), so the widgets last until the press has returned.
      if (openLibrary_) openLibrary_();
    });
  }
  return view;
}

QWidget* DesktopSignInPage::buildLinkCode(const account::DesktopLinkRequest& request) {
  const auto texts = l10n::appLocalizationsOrSystem(this);
  const auto& theme = desktopTheme();
  const auto& colors = theme.colors();
  auto* view = new QWidget();
  view->setObjectName(QStringLiteral("desktop-sign-in-link-code"));

  const int side = compact_ ? kCompactQrSide : kQrSide;
  // The card adds its padding around the code, so the padding of both sides comes off first and
  // the whole card fits the fixed size: with a padding of 12, a side of 200 would leave 176 for
  // the code.
  auto* qr = new DesktopLinkQrCode(request.userCode, side - 2 * DesktopLinkQrCode::kPadding, view);
  qr->setObjectName(QStringLiteral("desktop-sign-in-qr"));
  qr->setFixedSize(side, side);

  auto* details = new QWidget(view);
  auto* column = new QVBoxLayout(details);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(compact_ ? 6 : 10);
  // Leading is the left edge, or the right one in a right-to-left language, so the compact text
  // starts next to the QR code either way.
  const Qt::Alignment align = compact_ ? Qt::AlignLeading : Qt::AlignHCenter;

  auto* label = centredLabel(signInText(texts->desktopLinkCodeLabel()), QStringLiteral("desktop-sign-in-code-label"),
                             DesktopTextRole::labelMedium, colors.mutedText, details);
  QFont labelFont = label->font();
  labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
  label->setFont(labelFont);
  label->setAlignment(align);
  column->addWidget(label);

  // The display form is for reading only; the QR code above is made from the code as the request
  // holds it.
  auto* code = new QLabel(QString::fromStdString(account::desktop_link_code::forDisplay(request.userCode)), details);
  code->setObjectName(QStringLiteral("desktop-sign-in-code"));
  QFont codeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // A size in pixels does not follow the system's text scale by itself, so it is multiplied in and
  // cut to a whole number: a scale of 1.25 gives 42.5, hence 42.
  codeFont.setPixelSize(static_cast<int>(34 * DesktopTheme::systemTextScale()));
  codeFont.setBold(true);
  codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 6);
  code->setFont(codeFont);
  code->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(colors.text)));
  makeDesktopTextSelectable(*code);
  // The code reads left to right in every language.
  code->setLayoutDirection(Qt::LeftToRight);
  code->setAlignment(align);
  column->addWidget(code);

  auto* instructions = centredLabel(signInText(texts->desktopLinkInstructions()),
                                    QStringLiteral("desktop-sign-in-instructions"), DesktopTextRole::bodyMedium,
                                    colors.text, details);
  instructions->setAlignment(align);
  column->addWidget(instructions);

  auto* waitingRow = new QHBoxLayout();
  waitingRow->setSpacing(8);
  // Stacked, a stretch on both sides centres the indicator and its text. Compact has only the one
  // at the end, which pushes them to the leading edge.
  if (!compact_) waitingRow->addStretch(1);
  waitingRow->addWidget(new DesktopBusyIndicator(16, details));
  auto* waiting = centredLabel(signInText(texts->desktopLinkWaiting()), QStringLiteral("desktop-sign-in-waiting"),
                               DesktopTextRole::bodyMedium, colors.text, details);
  waiting->setWordWrap(false);
  waitingRow->addWidget(waiting);
  waitingRow->addStretch(1);
  column->addLayout(waitingRow);

  auto* expiry = centredLabel(signInText(texts->desktopLinkExpiryNotice()), QStringLiteral("desktop-sign-in-expiry"),
                              DesktopTextRole::bodySmall, colors.mutedText, details);
  expiry->setAlignment(align);
  column->addWidget(expiry);

  auto* newCode = textButton(signInText(texts->desktopLinkNewCode()), QStringLiteral("desktop-sign-in-new-code"), details);
  connect(newCode, &QPushButton::clicked, this, [this] { model_.restartLink(); });
  column->addWidget(newCode, 0, align);

  // Side by side, the details take all the width the QR code leaves; stacked, the code comes
  // first. The arrangement is fixed for the life of this body, so a change of compact_ needs a new
  // one.
  if (compact_) {
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(24);
    row->addWidget(qr, 0, Qt::AlignTop);
    row->addWidget(details, 1);
  } else {
    auto* stack = new QVBoxLayout(view);
    stack->setContentsMargins(0, 8, 0, 8);
    stack->setSpacing(18);
    stack->addWidget(qr, 0, Qt::AlignHCenter);
    stack->addWidget(details);
  }
  return view;
}

}  // namespace quorvane::desktop
