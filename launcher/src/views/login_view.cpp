/*
 * Builds the sign-in page and keeps it in step with the session held in AppState. The constructor
 * lays out the logo, the card and the links; the card starts with a heading and a spinner row.
 * refresh() is told which topics changed and calls show_session(), which shows one of three bodies
 * in the card and builds the signed-out and awaiting ones on first use. The button callbacks call
 * AppState or open a web page and do not touch the widgets themselves; the new session comes back
 * through refresh().
 */
#include "views/login_view.h"

#include "assets.h"
#include "i18n.h"
#include "theme.h"
#include "views/flow_layout.h"
#include "views/kit.h"
#include "views/social_links.h"
#include "views/ui.h"
#include "web_link.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace larkeno::app {

namespace {

using kit::rem;

QLabel* text_label(const QString& text, double size_rem, int weight, const std::optional<Color>& color = {}) {
    QLabel* label = ui::label(text, rem(size_rem), weight, color);
    label->setWordWrap(true);
    return label;
}

QVBoxLayout* column(QWidget* widget, double gap_rem) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rem(gap_rem));
    return layout;
}

QHBoxLayout* centred_row(QWidget* widget, double gap_rem) {
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(rem(gap_rem));
    layout->setAlignment(Qt::AlignCenter);
    return layout;
}

// The id is given when a button is made. show_session() leaves it empty, because there the spec
// updates a button that already has its name.
kit::ButtonSpec button_spec(const QString& label, kit::ButtonStyle style, kit::ButtonSize size,
                            const char* icon = "", const char* id = "") {
    kit::ButtonSpec spec;
    spec.id = QString::fromLatin1(id);
    spec.label = label;
    spec.style = style;
    spec.size = size;
    spec.icon = QString::fromLatin1(icon);
    return spec;
}

// Hands the new label back through `text`, so the caller can fill it later. The label is named
// after the row: "waiting" gives "waiting-text", the name the tests look up.
QWidget* spinner_row(const char* id, double size_rem, double gap_rem, double padding_rem, QLabel*& text) {
    auto* row = new QWidget;
    row->setObjectName(id);
    auto* layout = centred_row(row, gap_rem);
    const int padding = rem(padding_rem);
    layout->setContentsMargins(0, padding, 0, padding);
    layout->addWidget(kit::spinner(rem(size_rem)));
    text = ui::label({}, rem(size_rem), 400, palette::muted);
    text->setObjectName(QStringLiteral("%1-text").arg(id));
    layout->addWidget(text);
    return row;
}

// The label has its full size before the image is loaded, so the page keeps its layout when the
// image is absent or does not decode.
QWidget* logo() {
    auto* label = new QLabel;
    label->setObjectName("logo");
    label->setFixedSize(150, 150);
    auto bytes = Assets::load(QStringLiteral("images/logo.png"));
    if (bytes.ok() && bytes->has_value()) {
        const QImage image = decode_png(**bytes);
        if (!image.isNull())
            label->setPixmap(
                QPixmap::fromImage(image.scaled(150, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    return label;
}

// The result points into state->session and is invalid after the next change of the session, so
// callers use it at once and do not store it. A null state gives null, which lets the button
// callbacks pass state_ without a check of their own.
const api::DeviceAuthorization* awaited(const AppState* state) {
    if (!state) return nullptr;
    const auto* awaiting = std::get_if<session::AwaitingAuthorization>(&state->session);
    return awaiting ? &awaiting->authorization : nullptr;
}

// The page the "reopen" button opens; only a web page goes to the browser.
std::optional<QUrl> verification_page(const api::DeviceAuthorization& authorization) {
    // The plain address is used only when the complete one is absent. A complete address that is
    // not a web page gives no result, even if the plain one would.
    return web_link(authorization.verification_uri_complete.value_or(authorization.verification_uri));
}

std::optional<QUrl> sign_up_page(const AppState& state) {
    return web_link(sign_up_url(state.core.config.links.website).toStdString());
}

}  // namespace

QString sign_up_url(std::string_view website) {
    while (website.ends_with('/')) website.remove_suffix(1);
    return QString::fromUtf8(website.data(), static_cast<qsizetype>(website.size())) + "/sign-up";
}

// The topics given to the base class are the ones refresh() tests; a new topic there must be added
// here too. The labels are made empty, and refresh() fills them.
LoginView::LoginView(AppState* state, QWidget* parent)
    : StateView(state, Topic::Session | Topic::Remote | Topic::Language, parent) {
    setObjectName("login-page");
    // Without this attribute a QWidget subclass does not paint its style sheet background.
    setAttribute(Qt::WA_StyledBackground);
    // Each arg() call fills the lowest markers still open: the first call takes %1 to %4 for the
    // colours, the next two the paddings %5 and %6, the last %7 and %8. A new marker has to keep
    // this order.
    setStyleSheet(QStringLiteral("QWidget#login-page { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
                                 " stop: 0 %1, stop: 0.65 %2, stop: 1 %2); }"
                                 "QWidget#login-card { background: %3; border: 1px solid %4; border-radius: 12px; }"
                                 "QLabel#code { padding: %5px %6px; border-radius: 12px; background: %7;"
                                 " border: 1px solid %8; }")
                      .arg(palette::login_glow.css(), palette::background.css(), palette::surface.css(),
                           palette::white.with_alpha(0.08f).css())
                      .arg(rem(0.75))
                      .arg(rem(1.5))
                      .arg(palette::white.with_alpha(0.05f).css(), palette::white.with_alpha(0.10f).css()));
    // Centred while the window is tall enough; scrolled when it is not.
    QVBoxLayout* layout = ui::scrolling_page(this, QStringLiteral("login-scroll"), 0, 1.5, ui::ScrollBar::AsNeeded);
    layout->addStretch(1);
    layout->addWidget(logo(), 0, Qt::AlignHCenter);
    // Centred by stretches, not by alignment: an aligned item's height would
    // be worked out for the page's whole width, not the card's.
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(build_card());
    row->addStretch(1);
    layout->addLayout(row);
    links_ = new SocialLinks(FlowLayout::Fill::Centre);
    layout->addWidget(links_);
    layout->addStretch(1);
}

// Makes the fixed part of the card. Its layout is kept in card_layout_, because the other two
// bodies are appended under the spinner row later. Hidden widgets take no room in a layout, so the
// visible body follows the heading directly.
QWidget* LoginView::build_card() {
    auto* card = new QWidget;
    card->setObjectName("login-card");
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedWidth(440);
    auto* layout = column(card, 1.5);
    const int padding = rem(2);
    layout->setContentsMargins(padding, padding, padding, padding);

    auto* header = new QWidget;
    auto* header_layout = column(header, 0.5);
    title_ = text_label({}, 1.5, 700);
    title_->setObjectName("login-title");
    title_->setAlignment(Qt::AlignCenter);
    subtitle_ = text_label({}, 0.875, 400, palette::muted);
    subtitle_->setObjectName("login-subtitle");
    subtitle_->setAlignment(Qt::AlignCenter);
    header_layout->addWidget(title_);
    header_layout->addWidget(subtitle_);
    layout->addWidget(header);

    progress_ = spinner_row("login-progress", 0.875, 0.75, 1, progress_text_);
    layout->addWidget(progress_);
    // The signed-out and awaiting bodies are made when first needed.
    card_layout_ = layout;
    return card;
}

QWidget* LoginView::build_signed_out() {
    signed_out_ = new QWidget;
    auto* layout = column(signed_out_, 1);
    notice_ = ui::status_banner(Notice{{}, NoticeKind::Error});
    layout->addWidget(notice_);
    sign_in_ = kit::button(button_spec({}, kit::ButtonStyle::Primary, kit::ButtonSize::Large, "", "sign-in"), [this] {
        if (state_) state_->sign_in();
    });
    layout->addWidget(sign_in_);
    retry_ = kit::button(button_spec({}, kit::ButtonStyle::Default, kit::ButtonSize::Medium, "refresh-cw", "retry"),
                         [this] {
                             // Retry runs the restore again and does not start a browser sign-in:
                             // the session goes to Restoring.
                             if (state_) state_->restore_session();
                         });
    layout->addWidget(retry_);

    auto* sign_up = new QWidget;
    auto* row = centred_row(sign_up, 0.25);
    no_account_ = ui::label({}, rem(0.875), 400, palette::muted);
    row->addWidget(no_account_);
    sign_up_ = kit::button(button_spec({}, kit::ButtonStyle::Link, kit::ButtonSize::Small, "", "sign-up"), [this] {
        if (!state_) return;
        if (const auto page = sign_up_page(*state_)) QDesktopServices::openUrl(*page);
    });
    row->addWidget(sign_up_);
    layout->addWidget(sign_up, 0, Qt::AlignHCenter);
    // A layout shows a child added to a visible parent unless the child was hidden explicitly, so
    // hide() comes first. show_session() shows the body once it is filled.
    signed_out_->hide();
    card_layout_->addWidget(signed_out_);
    return signed_out_;
}

QWidget* LoginView::build_awaiting() {
    awaiting_ = new QWidget;
    auto* layout = column(awaiting_, 1);

    code_title_ = text_label({}, 1, 600);
    code_title_->setObjectName("code-title");
    code_title_->setAlignment(Qt::AlignCenter);
    layout->addWidget(code_title_);

    // The code is the page's most important element: never squashed.
    code_ = new QLabel;
    code_->setTextFormat(Qt::PlainText);  // the code comes from the server
    code_->setObjectName("code");
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(rem(1.875));
    mono.setWeight(QFont::Bold);
    code_->setFont(mono);
    layout->addWidget(code_, 0, Qt::AlignHCenter);

    code_hint_ = text_label({}, 0.875, 400, palette::muted);
    code_hint_->setObjectName("code-hint");
    code_hint_->setAlignment(Qt::AlignCenter);
    layout->addWidget(code_hint_);

    // The three buttons wrap onto two rows rather than cut their labels.
    auto* actions = new QWidget;
    auto* row = new FlowLayout(actions, rem(0.5), FlowLayout::Fill::Centre);
    reopen_ = kit::button(
        button_spec({}, kit::ButtonStyle::Default, kit::ButtonSize::Small, "external-link", "reopen"), [this] {
            // Asks for the authorization at each click: the body is built once, but a later
            // sign-in brings another code and address.
            const api::DeviceAuthorization* authorization = awaited(state_);
            if (!authorization) return;
            if (const auto page = verification_page(*authorization)) QDesktopServices::openUrl(*page);
        });
    row->addWidget(reopen_);
    copy_code_ = kit::button(button_spec({}, kit::ButtonStyle::Default, kit::ButtonSize::Small, "copy", "copy-code"),
                             [this] {
                                 // Copies the form that is on screen: "abcd1234" goes to the
                                 // clipboard as "abcd-1234".
                                 if (const api::DeviceAuthorization* authorization = awaited(state_))
                                     QGuiApplication::clipboard()->setText(
                                         QString::fromStdString(authorization->display_code()));
                             });
    row->addWidget(copy_code_);
    cancel_ = kit::button(button_spec({}, kit::ButtonStyle::Ghost, kit::ButtonSize::Small, "", "cancel"), [this] {
        // The page can switch to the signed-out body before this call returns. Bodies are hidden
        // and not deleted, so the button still exists while its click is being handled.
        if (state_) state_->cancel_sign_in();
    });
    row->addWidget(cancel_);
    layout->addWidget(actions);

    QWidget* waiting = spinner_row("waiting", 0.75, 0.5, 0, waiting_text_);
    layout->addWidget(waiting, 0, Qt::AlignHCenter);
    awaiting_->hide();
    // refresh() sets these on a language change, but only if the body exists by then. A body made
    // later has to set them itself, or they would stay empty.
    ui::set_text(code_title_, t("login.code_title"));
    ui::set_text(code_hint_, t("login.code_hint"));
    ui::set_text(waiting_text_, t("login.waiting"));
    card_layout_->addWidget(awaiting_);
    return awaiting_;
}

void LoginView::refresh(Topics changed) {
    if (changed.any(Topic::Language)) {
        ui::set_text(title_, t("login.title"));
        ui::set_text(subtitle_, t("login.subtitle"));
        if (signed_out_) ui::set_text(no_account_, t("login.no_account"));
        if (awaiting_) {
            ui::set_text(code_title_, t("login.code_title"));
            ui::set_text(code_hint_, t("login.code_hint"));
            ui::set_text(waiting_text_, t("login.waiting"));
        }
    }
    // A language change counts too, because show_session() translates the button labels and the
    // progress text.
    if (changed.any(Topic::Session | Topic::Language)) show_session();
    if (changed.any(Topic::Remote | Topic::Language))
        links_->set_links(state_->remote_config.socials, state_->core.config.links.website);
}

// The session is a variant, so at most one of the two pointers is set; with neither, the spinner
// row is the body. The chosen body is built if needed, filled, and shown at the end.
void LoginView::show_session() {
    const SessionState& session = state_->session;
    const auto* signed_out = std::get_if<session::SignedOut>(&session);
    const api::DeviceAuthorization* authorization = awaited(state_);

    if (signed_out) {
        if (!signed_out_) build_signed_out();
        ui::set_text(no_account_, t("login.no_account"));
        if (signed_out->notice) notice_->set_notice(Notice{*signed_out->notice, NoticeKind::Error});
        ui::set_shown(notice_, signed_out->notice.has_value());
        // The specs repeat the style, size and icon from build_signed_out(); a change there has to
        // be made here as well.
        kit::set_button(sign_in_, button_spec(t("login.sign_in"), kit::ButtonStyle::Primary, kit::ButtonSize::Large));
        kit::set_button(retry_, button_spec(t("login.retry"), kit::ButtonStyle::Default, kit::ButtonSize::Medium,
                                            "refresh-cw"));
        ui::set_shown(retry_, signed_out->can_retry);
        auto sign_up = button_spec(t("login.create_account"), kit::ButtonStyle::Link, kit::ButtonSize::Small);
        sign_up.disabled = !sign_up_page(*state_);
        kit::set_button(sign_up_, sign_up);
    } else if (authorization) {
        if (!awaiting_) build_awaiting();
        ui::set_text(code_, QString::fromStdString(authorization->display_code()));
        auto reopen =
            button_spec(t("login.reopen"), kit::ButtonStyle::Default, kit::ButtonSize::Small, "external-link");
        reopen.disabled = !verification_page(*authorization);
        kit::set_button(reopen_, reopen);
        kit::set_button(copy_code_,
                        button_spec(t("login.copy_code"), kit::ButtonStyle::Default, kit::ButtonSize::Small, "copy"));
        kit::set_button(cancel_, button_spec(t("login.cancel"), kit::ButtonStyle::Ghost, kit::ButtonSize::Small));
    } else {
        // Restoring, Starting, and SignedIn for the moment before the shell replaces this page.
        const bool starting = std::holds_alternative<session::Starting>(session);
        // In this branch each state but Starting gets the restoring text, SignedIn included.
        ui::set_text(progress_text_, t(starting ? "login.starting" : "login.restoring"));
    }
    // Visibility is set last, when the texts are in place. A body that was never built has nothing
    // to hide.
    if (signed_out_) ui::set_shown(signed_out_, signed_out != nullptr);
    if (awaiting_) ui::set_shown(awaiting_, authorization != nullptr);
    // Exactly one of the three conditions holds, so the card is never empty and never shows two
    // bodies.
    ui::set_shown(progress_, !signed_out && !authorization);
}

}  // namespace larkeno::app
