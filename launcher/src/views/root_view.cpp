#include "views/root_view.h"

#include "views/social_links.h"
#include "views/style.h"

#include "i18n.h"
#include "lib.h"
#include "views/home_view.h"
#include "views/kit.h"
#include "views/login_view.h"
#include "views/settings_view.h"
#include "views/skin_view.h"
#include "views/ui.h"
#include "theme.h"
#include "url.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace larkeno::app {

namespace {

// Colours as the style sheets take them: #AARRGGBB.
QString qstr(const std::string& text) { return QString::fromStdString(text); }

// Widgets built by the previous render go at the next turn of the event
// loop, not at once: one of them may be the button whose click led here.
void discard(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

void clear_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        discard(item->widget());
        delete item;
    }
}

// A one-line label that cuts its text with "…" instead of growing.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text) : QLabel(text) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(0);
    }

protected:
    virtual QColor pen() const { return palette().color(foregroundRole()); }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        painter.setPen(pen());
        painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, shown);
    }
};

// A server tile's name: muted, and in the text colour while the tile is the
// active one or a clickable tile under the pointer. Style sheets cannot follow
// a parent's hover, so the colour is chosen when painting; the tile repaints
// its children when the pointer enters or leaves it.
class ServerName : public ElidedLabel {
public:
    using ElidedLabel::ElidedLabel;

protected:
    QColor pen() const override {
        const QWidget* tile = parentWidget();
        const bool bright =
            tile && (tile->property("active").toBool() || (tile->isEnabled() && tile->underMouse()));
        return (bright ? app::palette::text : app::palette::muted).qcolor();
    }
};

// A button whose content is a layout of widgets (a server tile, the user
// card): it is as large as that content.
class TileButton : public QPushButton {
public:
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QPushButton::sizeHint(); }
    QSize minimumSizeHint() const override {
        return layout() ? layout()->minimumSize() : QPushButton::minimumSizeHint();
    }
};

// The first character of the name in upper case; "ß" gives "SS".
QString avatar_text(const QString& name) {
    if (name.isEmpty()) return {};
    const qsizetype length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

// The head image with the avatar's rounded corners.
QPixmap rounded_head(const QImage& head, int size, qreal radius) {
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    painter.setClipPath(clip);
    // Skin heads are a few pixels wide: keep them sharp.
    painter.drawImage(QRect(0, 0, size, size), head);
    return out;
}

QWidget* title_bar() {
    auto* bar = new QWidget;
    bar->setObjectName("title-bar");
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 0, 12, 0);
    auto* name = new QLabel(QStringLiteral("Larkeno Launcher"));
    name->setObjectName("title-name");
    auto* version = new QLabel(QStringLiteral("v") + QString::fromLatin1(launcher_version));
    version->setObjectName("title-version");
    row->addWidget(name);
    row->addStretch(1);
    row->addWidget(version);
    bar->setMinimumHeight(34);
    return bar;
}

QString root_style() {
    const char* accent = "#fb2c36";
    const char* white = "#ffffff";
    QString style;
    style += "larkeno--app--RootView { background: #09090b; color: #fafafa; }";
    style += "#title-bar { background: " + current_theme().title_bar.css() + "; border-bottom: 1px solid " +
             current_theme().title_bar_border.css() + "; }";
    style += "#title-name { font-size: 12px; font-weight: 600; color: #9f9fa9; }";
    style += "#title-version { font-size: 12px; color: " + style::rgba(white, 0.3) + "; }";
    style += "#sidebar { background: #18181b; border-right: 1px solid " + style::rgba(white, 0.06) + "; }";
    style += "#server-list, #server-list-content { background: transparent; }";
    style += "#sidebar QPushButton[server-item=\"true\"] { border: 1px solid " + style::rgba(white, 0) +
             "; border-radius: 12px; padding: 12px 8px; background: transparent; color: #9f9fa9; }";
    style += "#sidebar QPushButton[server-item=\"true\"][active=\"true\"] { background: " + style::rgba(accent, 0.14) +
             "; border-color: " + style::rgba(accent, 0.45) + "; color: #fafafa; }";
    style += "#sidebar QPushButton[server-item=\"true\"][active=\"false\"]:hover { background: " +
             style::rgba(white, 0.05) + "; color: #fafafa; }";
    style += "#sidebar QLabel#server-name { font-size: 14px; font-weight: 600; }";
    style += "#sidebar #update-banner { border-radius: 10px; background: " + style::rgba(accent, 0.1) +
             "; border: 1px solid " + style::rgba(accent, 0.3) + "; }";
    style += "#sidebar #update-text { font-size: 12px; }";
    style += "#sidebar #account-bar { border-radius: 10px; background: " + style::rgba(white, 0.04) + "; }";
    style += "#sidebar QPushButton#open-skin { border: none; border-radius: 8px; padding: 4px;"
             " background: transparent; }";
    style += "#sidebar QPushButton#open-skin:hover { background: " + style::rgba(white, 0.06) + "; }";
    style += "#sidebar QPushButton#open-skin[selected=\"true\"] { background: " + style::rgba(accent, 0.14) + "; }";
    style += "#sidebar QLabel#user-name { font-size: 14px; font-weight: 600; color: #fafafa; }";
    style += "#sidebar QLabel#avatar { border-radius: 6px; background: " + style::rgba(accent, 0.2) +
             "; color: #ff4d55; font-weight: 700; }";
    return style;
}

}  // namespace

RootView::RootView(AppState* state, QWidget* parent) : QWidget(parent), state_(state) {
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(root_style());
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(title_bar());
    body_ = new QStackedWidget;
    root->addWidget(body_, 1);

    login_ = new LoginView(state);
    home_ = new HomeView(state);
    skin_ = new SkinView(state);
    settings_ = new SettingsView(state);

    body_->addWidget(login_);
    shell_ = new QWidget;
    shell_->setObjectName("shell");
    auto* shell = new QHBoxLayout(shell_);
    shell->setContentsMargins(0, 0, 0, 0);
    shell->setSpacing(0);

    auto* sidebar = new QWidget;
    sidebar->setObjectName("sidebar");
    sidebar->setAttribute(Qt::WA_StyledBackground);
    sidebar->setFixedWidth(240);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    servers_ = new QScrollArea;
    servers_->setObjectName("server-list");
    servers_->setFrameShape(QFrame::NoFrame);
    servers_->setWidgetResizable(true);
    servers_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    side->addWidget(servers_, 1);
    auto* footer = new QWidget;
    sidebar_footer_ = new QVBoxLayout(footer);
    sidebar_footer_->setContentsMargins(0, 0, 0, 0);
    sidebar_footer_->setSpacing(0);
    side->addWidget(footer);
    shell->addWidget(sidebar);

    pages_ = new QStackedWidget;
    pages_->addWidget(home_);
    pages_->addWidget(skin_);
    pages_->addWidget(settings_);
    shell->addWidget(pages_, 1);
    body_->addWidget(shell_);

    connect(state, &AppState::changed, this, &RootView::render);
    connect(state, &AppState::game_event, this, &RootView::on_game_event);
    render();
}

void RootView::on_game_event(GameEvent event) {
    if (!state_) return;
    QWidget* window = this->window();
    switch (state_->settings.after_launch) {
        case AfterLaunch::KeepOpen: return;
        case AfterLaunch::Minimize:
            if (event == GameEvent::GameStarted) {
                window->showMinimized();
            } else {
                window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
                window->show();
                window->raise();
                window->activateWindow();
            }
            return;
        case AfterLaunch::Close:
            // The game does not depend on the launcher: it keeps running.
            if (event == GameEvent::GameStarted) QCoreApplication::quit();
            return;
    }
}

void RootView::render() {
    if (!state_) return;
    clear_layout(sidebar_footer_);
    const int scrolled = servers_->verticalScrollBar()->value();
    discard(servers_->takeWidget());
    if (const auto* signed_in = std::get_if<session::SignedIn>(&state_->session)) {
        body_->setCurrentWidget(shell_);
        render_shell(*signed_in);
        servers_->verticalScrollBar()->setValue(scrolled);
    } else {
        body_->setCurrentWidget(login_);
    }
}

void RootView::render_shell(const session::SignedIn& signed_in) {
    switch (state_->page) {
        case Page::Home: pages_->setCurrentWidget(home_); break;
        case Page::Skin: pages_->setCurrentWidget(skin_); break;
        case Page::Settings: pages_->setCurrentWidget(settings_); break;
    }
    servers_->setWidget(server_list());

    sidebar_footer_->addWidget(update_banner());
    auto* links = new QWidget;
    auto* column = new QVBoxLayout(links);
    column->setContentsMargins(12, 0, 12, 12);
    column->setSpacing(12);
    column->addWidget(social_links(state_->remote_config.socials, state_->core.config.links.website, true));
    column->addWidget(account_bar(signed_in));
    sidebar_footer_->addWidget(links);
}

QWidget* RootView::server_list() const {
    auto* list = new QWidget;
    list->setObjectName("server-list-content");
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    const auto* loaded = std::get_if<servers::Loaded>(&state_->servers);
    if (!loaded || loaded->servers.empty()) return list;

    // The selected server: the one the settings name when it is listed, else the first.
    const auto& all = loaded->servers;
    const auto& wanted = state_->settings.selected_server;
    auto chosen = std::find_if(all.begin(), all.end(), [&](const auto& s) { return wanted && s.id == *wanted; });
    const std::string selected_id = chosen != all.end() ? chosen->id : all.front().id;
    const bool home = state_->page == Page::Home;
    const bool preparing = std::holds_alternative<launch::Preparing>(state_->launch_state);

    for (std::size_t i = 0; i < all.size(); ++i) {
        const auto& server = all[i];
        const bool selected = server.id == selected_id;
        const bool active = selected && home;
        const bool clickable = selected || !preparing;

        auto* item = new TileButton;
        item->setObjectName(kit::element_id("server", static_cast<int>(i)));
        item->setProperty("server-item", true);
        item->setProperty("active", active);
        item->setEnabled(clickable);
        if (clickable) {
            item->setCursor(Qt::PointingHandCursor);
            QObject::connect(item, &QPushButton::clicked, item,
                             [state = state_, id = server.id] {
                                 if (state) state->select_server(id);
                             });
        } else {
            auto* faded = new QGraphicsOpacityEffect(item);
            faded->setOpacity(0.4);
            item->setGraphicsEffect(faded);
        }
        auto* content = new QVBoxLayout(item);
        content->setContentsMargins(8, 12, 8, 12);
        content->setSpacing(6);
        content->addWidget(ui::profile_icon(server, *state_, 64), 0, Qt::AlignHCenter);
        auto* name = new ServerName(qstr(server.name));
        name->setObjectName("server-name");
        name->setAlignment(Qt::AlignCenter);
        content->addWidget(name);
        column->addWidget(item);
    }
    column->addStretch(1);
    return list;
}

QWidget* RootView::update_banner() const {
    const UpdateStatus& status = state_->update_status;
    QString text;
    if (status.kind == UpdateStatusKind::Available) {
        text = t_args("update.available", {{"version", status.version}});
    } else if (status.kind == UpdateStatusKind::Installing) {
        text = t("update.installing");
    } else {
        return new QWidget;  // no banner
    }
    auto* outer = new QWidget;
    auto* margins = new QVBoxLayout(outer);
    margins->setContentsMargins(12, 0, 12, 12);
    auto* banner = new QWidget;
    banner->setObjectName("update-banner");
    banner->setAttribute(Qt::WA_StyledBackground);
    margins->addWidget(banner);
    auto* column = new QVBoxLayout(banner);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);  // the version text comes from the update server
    label->setObjectName("update-text");
    label->setWordWrap(true);
    column->addWidget(label);
    if (status.kind == UpdateStatusKind::Available) {
        const bool game_busy = std::holds_alternative<launch::Preparing>(state_->launch_state) ||
                               std::holds_alternative<launch::Running>(state_->launch_state);
        kit::ButtonSpec spec;
        spec.id = "install-update";
        spec.label = t("update.install");
        spec.style = kit::ButtonStyle::Primary;
        spec.size = kit::ButtonSize::Small;
        spec.disabled = game_busy;
        column->addWidget(kit::button(spec, [state = state_] {
            if (state) state->install_update();
        }));
    }
    return outer;
}

QWidget* RootView::account_bar(const session::SignedIn& signed_in) const {
    auto* bar = new QWidget;
    bar->setObjectName("account-bar");
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);

    const QString username = qstr(signed_in.user.username);
    auto* card = new TileButton;
    card->setObjectName("open-skin");
    card->setProperty("selected", state_->page == Page::Skin);
    card->setCursor(Qt::PointingHandCursor);
    card->setToolTip(t("nav.skin"));
    auto* card_row = new QHBoxLayout(card);
    card_row->setContentsMargins(4, 4, 4, 4);
    card_row->setSpacing(8);
    auto* avatar = new QLabel;
    avatar->setObjectName("avatar");
    avatar->setFixedSize(36, 36);
    avatar->setAlignment(Qt::AlignCenter);
    if (const auto& head = state_->current_skin.head) {
        avatar->setPixmap(rounded_head(*head, 36, 6));
    } else {
        avatar->setText(avatar_text(username));
    }
    card_row->addWidget(avatar);
    auto* name = new ElidedLabel(username);
    name->setObjectName("user-name");
    card_row->addWidget(name, 1);
    QObject::connect(card, &QPushButton::clicked, card, [state = state_] {
        if (!state) return;
        state->page = Page::Skin;
        state->notify();
    });
    row->addWidget(card, 1);

    kit::ButtonSpec settings;
    settings.id = "open-settings";
    settings.style = kit::ButtonStyle::Ghost;
    settings.size = kit::ButtonSize::Small;
    settings.icon = "settings";
    auto* settings_button = kit::button(settings, [state = state_] {
        if (!state) return;
        state->page = Page::Settings;
        state->notify();
    });
    settings_button->setToolTip(t("nav.settings"));
    settings_button->setCheckable(true);
    settings_button->setChecked(state_->page == Page::Settings);
    row->addWidget(settings_button);

    kit::ButtonSpec sign_out;
    sign_out.id = "sign-out";
    sign_out.style = kit::ButtonStyle::Ghost;
    sign_out.size = kit::ButtonSize::Small;
    sign_out.icon = "log-out";
    auto* sign_out_button = kit::button(sign_out, [state = state_] {
        if (state) state->sign_out();
    });
    sign_out_button->setToolTip(t("nav.sign_out"));
    row->addWidget(sign_out_button);
    return bar;
}

}  // namespace larkeno::app
