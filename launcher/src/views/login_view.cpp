#include "views/login_view.h"

#include "assets.h"
#include "i18n.h"
#include "views/kit.h"
#include "views/social_links.h"
#include "views/style.h"
#include "views/ui.h"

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

QLabel* text_label(const QString& text, double size_rem, int weight, const QString& color = {}) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QString css = QStringLiteral("font-size: %1px; font-weight: %2;").arg(style::rem(size_rem)).arg(weight);
    if (!color.isEmpty()) css += QStringLiteral(" color: %1;").arg(color);
    label->setStyleSheet(css);
    return label;
}

QVBoxLayout* column(QWidget* widget, double gap_rem) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(style::rem(gap_rem));
    return layout;
}

QHBoxLayout* centred_row(QWidget* widget, double gap_rem) {
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(style::rem(gap_rem));
    layout->setAlignment(Qt::AlignCenter);
    return layout;
}

kit::ButtonSpec button_spec(const char* id, const QString& label, kit::ButtonStyle style, kit::ButtonSize size,
                            const char* icon = "") {
    kit::ButtonSpec spec;
    spec.id = QString::fromLatin1(id);
    spec.label = label;
    spec.style = style;
    spec.size = size;
    spec.icon = QString::fromLatin1(icon);
    return spec;
}

QWidget* spinner_row(const QString& text, const char* id, double size_rem, double gap_rem, double padding_rem) {
    auto* row = new QWidget;
    row->setObjectName(id);
    auto* layout = centred_row(row, gap_rem);
    const int padding = style::rem(padding_rem);
    layout->setContentsMargins(0, padding, 0, padding);
    layout->addWidget(kit::spinner(style::rem(size_rem)));
    auto* label = text_label(text, size_rem, 400, style::muted);
    label->setWordWrap(false);
    label->setObjectName(QStringLiteral("%1-text").arg(id));
    layout->addWidget(label);
    return row;
}

QWidget* logo() {
    auto bytes = Assets::load(QStringLiteral("images/logo.png"));
    if (!bytes.ok() || !bytes->has_value()) return nullptr;
    QPixmap image;
    if (!image.loadFromData(**bytes, "PNG")) return nullptr;
    auto* label = new QLabel;
    label->setObjectName("logo");
    label->setFixedSize(150, 150);
    label->setPixmap(image.scaled(150, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return label;
}

QWidget* header() {
    auto* header = new QWidget;
    auto* layout = column(header, 0.5);
    auto* title = text_label(t("login.title"), 1.5, 700);
    title->setObjectName("login-title");
    title->setAlignment(Qt::AlignCenter);
    auto* subtitle = text_label(t("login.subtitle"), 0.875, 400, style::muted);
    subtitle->setObjectName("login-subtitle");
    subtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    layout->addWidget(subtitle);
    return header;
}

QWidget* signed_out_body(AppState* state, const session::SignedOut& signed_out) {
    const QPointer<AppState> target(state);
    auto* body = new QWidget;
    auto* layout = column(body, 1);
    if (signed_out.notice) layout->addWidget(ui::status_banner(Notice{*signed_out.notice, NoticeKind::Error}));

    layout->addWidget(kit::button(
        button_spec("sign-in", t("login.sign_in"), kit::ButtonStyle::Primary, kit::ButtonSize::Large), [target] {
            if (target) target->sign_in();
        }));
    if (signed_out.can_retry) {
        layout->addWidget(kit::button(
            button_spec("retry", t("login.retry"), kit::ButtonStyle::Default, kit::ButtonSize::Medium, "refresh-cw"),
            [target] {
                if (target) target->restore_session();
            }));
    }

    auto* sign_up = new QWidget;
    auto* row = centred_row(sign_up, 0.25);
    auto* question = text_label(t("login.no_account"), 0.875, 400, style::muted);
    question->setWordWrap(false);
    row->addWidget(question);
    const QString url = sign_up_url(state->core.config.links.website);
    auto spec = button_spec("sign-up", t("login.create_account"), kit::ButtonStyle::Link, kit::ButtonSize::Small);
    // Only a web page goes to the browser.
    const auto page = ui::web_link(url.toStdString());
    spec.disabled = !page;
    row->addWidget(kit::button(spec, [page] {
        if (page) QDesktopServices::openUrl(*page);
    }));
    layout->addWidget(sign_up, 0, Qt::AlignHCenter);
    return body;
}

QWidget* awaiting_body(AppState* state, const session::AwaitingAuthorization& awaiting) {
    const QPointer<AppState> target(state);
    const api::DeviceAuthorization& authorization = awaiting.authorization;
    auto* body = new QWidget;
    auto* layout = column(body, 1);

    auto* title = text_label(t("login.code_title"), 1, 600);
    title->setObjectName("code-title");
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    const QString code = QString::fromStdString(authorization.display_code());
    auto* box = new QLabel(code);
    box->setTextFormat(Qt::PlainText);  // the code comes from the server
    box->setObjectName("code");
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setStyleSheet(QStringLiteral("QLabel#code { padding: %1px %2px; border-radius: 12px; background: %3;"
                                      " border: 1px solid %4; font-size: %5px; font-weight: 700;"
                                      " font-family: \"%6\"; }")
                           .arg(style::rem(0.75))
                           .arg(style::rem(1.5))
                           .arg(style::white(0.05), style::white(0.10))
                           .arg(style::rem(1.875))
                           .arg(QFontDatabase::systemFont(QFontDatabase::FixedFont).family()));
    layout->addWidget(box, 0, Qt::AlignHCenter);

    auto* hint = text_label(t("login.code_hint"), 0.875, 400, style::muted);
    hint->setObjectName("code-hint");
    hint->setAlignment(Qt::AlignCenter);
    layout->addWidget(hint);

    auto* actions = new QWidget;
    auto* row = centred_row(actions, 0.5);
    const std::string& link = authorization.verification_uri_complete.value_or(authorization.verification_uri);
    auto reopen =
        button_spec("reopen", t("login.reopen"), kit::ButtonStyle::Default, kit::ButtonSize::Small, "external-link");
    // The link comes from the server: only a web page goes to the browser.
    const auto page = ui::web_link(link);
    reopen.disabled = !page;
    row->addWidget(kit::button(reopen, [page] {
        if (page) QDesktopServices::openUrl(*page);
    }));
    row->addWidget(kit::button(
        button_spec("copy-code", t("login.copy_code"), kit::ButtonStyle::Default, kit::ButtonSize::Small, "copy"),
        [code] { QGuiApplication::clipboard()->setText(code); }));
    row->addWidget(kit::button(
        button_spec("cancel", t("login.cancel"), kit::ButtonStyle::Ghost, kit::ButtonSize::Small), [target] {
            if (target) target->cancel_sign_in();
        }));
    layout->addWidget(actions, 0, Qt::AlignHCenter);

    layout->addWidget(spinner_row(t("login.waiting"), "waiting", 0.75, 0.5, 0), 0, Qt::AlignHCenter);
    return body;
}

QWidget* body(AppState* state) {
    if (const auto* signed_out = std::get_if<session::SignedOut>(&state->session))
        return signed_out_body(state, *signed_out);
    if (const auto* awaiting = std::get_if<session::AwaitingAuthorization>(&state->session))
        return awaiting_body(state, *awaiting);
    // Restoring, Starting, and SignedIn for the moment before the shell replaces this page.
    const bool starting = std::holds_alternative<session::Starting>(state->session);
    return spinner_row(t(starting ? "login.starting" : "login.restoring"), "login-progress", 0.875, 0.75, 1);
}

QWidget* card(AppState* state) {
    auto* card = new QWidget;
    card->setObjectName("login-card");
    card->setAttribute(Qt::WA_StyledBackground);
    card->setFixedWidth(440);
    card->setStyleSheet(QStringLiteral("QWidget#login-card { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(style::surface, style::white(0.08)));
    auto* layout = column(card, 1.5);
    const int padding = style::rem(2);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addWidget(header());
    layout->addWidget(body(state));
    return card;
}

}  // namespace

QString sign_up_url(std::string_view website) {
    while (website.ends_with('/')) website.remove_suffix(1);
    return QString::fromUtf8(website.data(), static_cast<qsizetype>(website.size())) + "/sign-up";
}

LoginView::LoginView(AppState* state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName("login-page");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        "QWidget#login-page { background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1,"
        " stop: 0 #2a0a0d, stop: 0.65 #09090b, stop: 1 #09090b); }");
    auto* layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    connect(state, &AppState::changed, this, &LoginView::render);
    render();
}

void LoginView::render() {
    if (!state_) return;
    auto* content = new QWidget;
    auto* layout = column(content, 1.5);
    layout->setAlignment(Qt::AlignCenter);
    if (QWidget* image = logo()) layout->addWidget(image, 0, Qt::AlignHCenter);
    layout->addWidget(card(state_), 0, Qt::AlignHCenter);
    layout->addWidget(social_links(state_->remote_config.socials, state_->core.config.links.website), 0,
                      Qt::AlignHCenter);

    // The old tree may hold the button whose click led here: it leaves the
    // page now and is deleted once that click has returned.
    if (content_) {
        content_->hide();
        content_->setParent(nullptr);
        content_->deleteLater();
    }
    content_ = content;
    this->layout()->addWidget(content);
}

}  // namespace larkeno::app
