/*
 * Fills the launcher window: a header above a stack that holds the sign-in page or, once signed
 * in, the shell with its sidebar and pages. refresh() first lets show_body() pick and, when
 * needed, make the widget on show, then calls the methods that fill the sidebar parts whose topics
 * changed. Clicks go to AppState, and the resulting change comes back through refresh(). When the
 * launcher draws its own frame, hit_test() sorts a point into edge, header or content, and both
 * nativeEvent() and mousePressEvent() rely on it.
 */
#include "views/root_view.h"

#include "i18n.h"
#include "lib.h"
#include "theme.h"
#include "views/home_view.h"
#include "views/kit.h"
#include "views/login_view.h"
#include "views/settings_view.h"
#include "views/skin_view.h"
#include "views/social_links.h"
#include "views/ui.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>

namespace larkeno::app {

namespace {

using kit::rem;

QString qstr(const std::string& text) { return QString::fromStdString(text); }

constexpr int header_height = 34;
// The width of the window's edges that resize it.
constexpr int edge = 6;
// The window controls: three round buttons from the point (9, 9).
constexpr int control_origin = 9;
// Each control starts 12 + 8 = 20 pixels after the one before it: at x 9, 29 and 49.
constexpr int control_size = 12;
constexpr int control_gap = 8;

// The first character of the name in upper case; "ß" gives "SS".
QString avatar_text(const QString& name) {
    if (name.isEmpty()) return {};
    // A character outside the basic plane, such as an emoji, takes two UTF-16 units; taking one
    // would cut it in half. A high surrogate with nothing after it counts as one unit, so left()
    // stays within the name.
    const qsizetype length = name.at(0).isHighSurrogate() && name.size() > 1 ? 2 : 1;
    return name.left(length).toUpper();
}

// The head image with the avatar's rounded corners.
QPixmap rounded_head(const QImage& head, int size, qreal radius) {
    QPixmap out(size, size);
    // A new pixmap has undefined contents; the corners outside the clip show this fill.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    // SmoothPixmapTransform is left off, so enlarging does not blur the head.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    painter.setClipPath(clip);
    // Skin heads are a few pixels wide: keep them sharp.
    painter.drawImage(QRect(0, 0, size, size), head);
    return out;
}

kit::ButtonSpec ghost_icon_button(const char* icon, const char* id = "") {
    kit::ButtonSpec spec;
    spec.id = QLatin1String(id);
    spec.style = kit::ButtonStyle::Ghost;
    spec.size = kit::ButtonSize::Small;
    spec.icon = QLatin1String(icon);
    return spec;
}

// The rules find their widgets by object name and by the properties serverItem, active and
// selected, which are set in other places here; after a rename, a rule would silently stop
// matching. The constructor applies the text once, so the theme colours are those of that moment.
QString root_style() {
    using namespace palette;
    const Theme& theme = current_theme();
    QString style;
    // In a style sheet the :: of a namespace is written as --.
    style += "larkeno--app--RootView { background: " + background.css() + "; color: " + text.css() + "; }";
    style += "#title-bar { background: " + theme.title_bar.css() + "; border-bottom: 1px solid " +
             theme.title_bar_border.css() + "; }";
    style += "#title-name { font-size: 12px; font-weight: 600; color: " + muted.css() + "; }";
    style += "#title-version { font-size: 12px; color: " + white.with_alpha(0.3f).css() + "; }";
    style += "#sidebar { background: " + surface.css() + "; border-right: 1px solid " + white.with_alpha(0.06f).css() +
             "; }";
    style += "#server-list, #server-list-content { background: transparent; }";
    // The idle tile has a transparent border of the same width as the active one, so becoming
    // active does not move its contents.
    style += "#sidebar QPushButton[serverItem=\"true\"] { border: 1px solid " + white.with_alpha(0).css() +
             "; border-radius: 12px; padding: 12px 8px; background: transparent; }";
    style += "#sidebar QPushButton[serverItem=\"true\"][active=\"true\"] { background: " +
             accent.with_alpha(0.14f).css() + "; border-color: " + accent.with_alpha(0.45f).css() + "; }";
    style += "#sidebar QPushButton[serverItem=\"true\"][active=\"false\"]:enabled:hover { background: " +
             white.with_alpha(0.05f).css() + "; }";
    style += "#sidebar #update-banner { border-radius: 10px; background: " + accent.with_alpha(0.1f).css() +
             "; border: 1px solid " + accent.with_alpha(0.3f).css() + "; }";
    style += "#sidebar #account-bar { border-radius: 10px; background: " + white.with_alpha(0.04f).css() + "; }";
    style += "#sidebar QPushButton#open-skin { border: none; border-radius: 8px; padding: 4px;"
             " background: transparent; }";
    style += "#sidebar QPushButton#open-skin:hover { background: " + white.with_alpha(0.06f).css() + "; }";
    // As specific as the hover rule above, so it wins by coming later: a selected card keeps its
    // accent under the pointer.
    style += "#sidebar QPushButton#open-skin[selected=\"true\"] { background: " + accent.with_alpha(0.14f).css() +
             "; }";
    style += "#sidebar QLabel#avatar { border-radius: 6px; background: " + accent.with_alpha(0.2f).css() +
             "; color: " + accent_hover.css() + "; font-weight: 700; }";
    return style;
}

// A server tile's name: muted, and in the text colour while the tile is the
// active one or a clickable tile under the pointer. Style sheets cannot follow
// a parent's hover, so the colour is chosen when painting; the tile repaints
// its children when the pointer enters or leaves it.
class ServerName : public ui::ElidedLabel {
protected:
    // The parent is the tile once the name is in its layout. The "active" property read here is
    // the one the style sheet matches, so name and frame agree.
    QColor pen() const override {
        const QWidget* tile = parentWidget();
        const bool bright =
            tile && (tile->property("active").toBool() || (tile->isEnabled() && tile->underMouse()));
        return (bright ? palette::text : palette::muted).qcolor();
    }
};

// One of the window controls: a small round button in its colour, with its
// sign while the pointer is over it.
class WindowControl : public QAbstractButton {
public:
    // The constructor uses these values as indexes into its names, so both must keep the same
    // order.
    enum class Kind { Close, Minimize, Maximize };

    WindowControl(Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
        static const char* const names[] = {"window-close", "window-minimize", "window-maximize"};
        setObjectName(QLatin1String(names[static_cast<int>(kind)]));
        setFixedSize(control_size, control_size);
        setFocusPolicy(Qt::NoFocus);
        // Makes Qt repaint the button when the pointer enters or leaves, which paintEvent() needs
        // to draw or drop the sign.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const Color color = kind_ == Kind::Close      ? palette::accent
                            : kind_ == Kind::Minimize ? palette::warning
                                                      : palette::success;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color.qcolor());
        painter.drawEllipse(QRectF(rect()));
        if (!underMouse()) return;
        painter.setPen(QPen(palette::black.with_alpha(0.6f).qcolor(), 1.2));
        // For a 12 pixel button c is 6: the cross runs from 3.5 to 8.5, and the bars, half a pixel
        // longer at both ends, from 3 to 9.
        const qreal c = width() / 2.0;
        const qreal r = 2.5;
        if (kind_ == Kind::Close) {
            painter.drawLine(QPointF(c - r, c - r), QPointF(c + r, c + r));
            painter.drawLine(QPointF(c - r, c + r), QPointF(c + r, c - r));
        } else {
            painter.drawLine(QPointF(c - r - 0.5, c), QPointF(c + r + 0.5, c));
            if (kind_ == Kind::Maximize) painter.drawLine(QPointF(c, c - r - 0.5), QPointF(c, c + r + 0.5));
        }
    }

private:
    Kind kind_;
};

}  // namespace

// One server of the sidebar list.
class ServerTile : public ui::LayoutButton {
public:
    // A tile belongs to a place in the list, not to a server: the index names it for good, and
    // set() decides which server it shows.
    ServerTile(int index, QPointer<AppState> state) {
        setObjectName(kit::element_id("server", index));
        setProperty("serverItem", true);
        setAttribute(Qt::WA_Hover);
        auto* content = new QVBoxLayout(this);
        content->setContentsMargins(8, 12, 8, 12);
        content->setSpacing(6);
        icon_ = new ui::ProfileIcon(64);
        content->addWidget(icon_, 0, Qt::AlignHCenter);
        name_ = new ServerName;
        name_->setObjectName("server-name");
        name_->setAlignment(Qt::AlignCenter);
        QFont font = name_->font();
        font.setPixelSize(rem(0.875));
        font.setWeight(QFont::DemiBold);
        name_->setFont(font);
        content->addWidget(name_);
        kit::keyboard_control(this, 12);
        // One effect is made with the tile and switched on or off. While it is off, the tile is
        // painted at full strength.
        faded_ = new QGraphicsOpacityEffect(this);
        faded_->setOpacity(0.4);
        faded_->setEnabled(false);
        setGraphicsEffect(faded_);
        connect(this, &QPushButton::clicked, this, [this, state] {
            // Reads id_ at the click, as set() may have given the tile another server. The
            // QPointer is null once the state is destroyed.
            if (state) state->select_server(id_);
        });
    }

    void set(const api::GameServer& server, bool active, bool clickable, const AppState& state) {
        id_ = server.id;
        icon_->show_for(server, state);
        ui::set_text(name_, qstr(server.name));
        // A style sheet does not notice a changed property by itself, so the helper is used
        // instead of a plain setProperty().
        ui::set_style_property(this, "active", active);
        faded_->setEnabled(!clickable);
        kit::set_clickable(this, clickable);
    }

private:
    std::string id_;
    ui::ProfileIcon* icon_;
    ServerName* name_;
    QGraphicsOpacityEffect* faded_;
};

RootView::RootView(AppState* state, QWidget* parent)
    : RootView(state, frame::own_frame() ? Frame::Own : Frame::System, parent) {}

// The topics listed are the ones refresh() looks at; both lists have to change together.
RootView::RootView(AppState* state, Frame frame, QWidget* parent)
    : StateView(state,
                Topic::Session | Topic::Page | Topic::Servers | Topic::Images | Topic::Settings | Topic::Launch |
                    Topic::Update | Topic::Remote | Topic::Skin | Topic::Language,
                parent),
      frame_(frame) {
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(root_style());
    // Set before the window is first shown, because changing window flags hides a visible one.
    if (frame_ == Frame::Own) setWindowFlag(Qt::FramelessWindowHint, true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // The header is built for a system frame too, only hidden, so header_ is set with either
    // frame.
    root->addWidget(build_header());
    body_ = new QStackedWidget;
    root->addWidget(body_, 1);
    connect(state, &AppState::game_event, this, &RootView::on_game_event);
}

QWidget* RootView::build_header() {
    header_ = new QWidget;
    header_->setObjectName("title-bar");
    header_->setAttribute(Qt::WA_StyledBackground);
    header_->setFixedHeight(header_height);
    auto* row = new QHBoxLayout(header_);
    // The text starts after the window controls; 0.75 rem on the right.
    const int controls_end = control_origin + 3 * control_size + 2 * control_gap;
    // controls_end is 9 + 36 + 16 = 61, the right edge of the third control (49 + 12).
    row->setContentsMargins(controls_end + rem(0.75), 0, rem(0.75), 0);
    auto* name = new QLabel(QStringLiteral("Larkeno Launcher"));
    name->setObjectName("title-name");
    auto* version = new QLabel(QStringLiteral("v") + QString::fromLatin1(launcher_version));
    version->setObjectName("title-version");
    row->addWidget(name);
    row->addStretch(1);
    row->addWidget(version);

    using Kind = WindowControl::Kind;
    int x = control_origin;
    for (Kind kind : {Kind::Close, Kind::Minimize, Kind::Maximize}) {
        auto* control = new WindowControl(kind, header_);
        control->move(x, control_origin);
        x += control_size + control_gap;
        connect(control, &QAbstractButton::clicked, this, [this, kind] {
            QWidget* w = window();
            if (kind == Kind::Close)
                w->close();
            else if (kind == Kind::Minimize)
                w->showMinimized();
            else if (w->isMaximized())
                w->showNormal();
            else
                w->showMaximized();
        });
    }
    // The filter also gets presses on the two labels, because a label passes them on to its
    // parent. The window controls keep theirs.
    header_->installEventFilter(this);
    // Where the system draws the title bar, the header would only repeat it.
    header_->setVisible(frame_ == Frame::Own);
    return header_;
}

// Runs once, at the first signed-in refresh. It makes the widgets with no state in them; refresh()
// then fills them by treating all topics as changed.
QWidget* RootView::build_shell() {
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
    servers_ = ui::scroll_area(QStringLiteral("server-list"));
    auto* list = new QWidget;
    list->setObjectName("server-list-content");
    server_column_ = new QVBoxLayout(list);
    server_column_->setContentsMargins(12, 12, 12, 12);
    server_column_->setSpacing(8);
    // Tiles are inserted in front of this stretch, which stays last and holds them at the top.
    server_column_->addStretch(1);
    servers_->setWidget(list);
    side->addWidget(servers_, 1);

    // The update banner.
    auto* outer = new QWidget;
    // The banner sits in an outer widget that carries its margins, so hiding the outer one leaves
    // no gap in the sidebar.
    auto* margins = new QVBoxLayout(outer);
    margins->setContentsMargins(12, 0, 12, 12);
    update_banner_ = new QWidget;
    update_banner_->setObjectName("update-banner");
    update_banner_->setAttribute(Qt::WA_StyledBackground);
    margins->addWidget(update_banner_);
    auto* banner = new QVBoxLayout(update_banner_);
    banner->setContentsMargins(12, 12, 12, 12);
    banner->setSpacing(8);
    update_text_ = ui::label({}, rem(0.75));  // the version text comes from the update server: plain text
    update_text_->setObjectName("update-text");
    update_text_->setWordWrap(true);
    banner->addWidget(update_text_);
    kit::ButtonSpec install;
    install.id = "install-update";
    install.style = kit::ButtonStyle::Primary;
    install.size = kit::ButtonSize::Small;
    install_ = kit::button(install, [this] {
        if (state_) state_->install_update();
    });
    banner->addWidget(install_);
    outer->hide();
    side->addWidget(outer);

    // The links and the account bar.
    auto* footer = new QWidget;
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(12, 0, 12, 12);
    column->setSpacing(12);
    links_ = new SocialLinks(FlowLayout::Fill::Spread);
    column->addWidget(links_);

    auto* bar = new QWidget;
    bar->setObjectName("account-bar");
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    user_card_ = new ui::LayoutButton;
    user_card_->setObjectName("open-skin");
    user_card_->setCursor(Qt::PointingHandCursor);
    kit::keyboard_control(user_card_, 8);
    auto* card_row = new QHBoxLayout(user_card_);
    card_row->setContentsMargins(4, 4, 4, 4);
    card_row->setSpacing(8);
    avatar_ = new QLabel;
    avatar_->setObjectName("avatar");
    avatar_->setFixedSize(36, 36);
    avatar_->setAlignment(Qt::AlignCenter);
    card_row->addWidget(avatar_);
    user_name_ = new ui::ElidedLabel;
    user_name_->setObjectName("user-name");
    QFont font = user_name_->font();
    font.setPixelSize(rem(0.875));
    font.setWeight(QFont::DemiBold);
    user_name_->setFont(font);
    card_row->addWidget(user_name_, 1);
    connect(user_card_, &QPushButton::clicked, this, [this] {
        if (state_) state_->open_page(Page::Skin);
    });
    row->addWidget(user_card_, 1);

    settings_button_ = kit::button(ghost_icon_button("settings", "open-settings"), [this] {
        if (state_) state_->open_page(Page::Settings);
    });
    settings_button_->setCheckable(true);
    row->addWidget(settings_button_);
    sign_out_ = kit::button(ghost_icon_button("log-out", "sign-out"), [this] {
        if (state_) state_->sign_out();
    });
    row->addWidget(sign_out_);
    column->addWidget(bar);
    side->addWidget(footer);
    shell->addWidget(sidebar);

    pages_ = new QStackedWidget;
    shell->addWidget(pages_, 1);
    return shell_;
}

// The setting is read when the event arrives, so a change made while the game runs counts for its
// end.
void RootView::on_game_event(GameEvent event) {
    if (!state_) return;
    QWidget* window = this->window();
    switch (state_->settings.after_launch) {
        case AfterLaunch::KeepOpen: return;
        case AfterLaunch::Minimize:
            // Only the start minimizes; every other event brings the window back.
            if (event == GameEvent::GameStarted) {
                window->showMinimized();
            } else {
                // Clears only the minimized flag, so a window that was maximized comes back
                // maximized.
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

void RootView::refresh(Topics changed) {
    const bool signed_in = std::holds_alternative<session::SignedIn>(state_->session);
    // Worked out before show_body(), which makes the shell and would hide that it is new. A new
    // shell has empty widgets, and the topics that changed now need not cover them all.
    const bool new_shell = signed_in && !shell_;
    if (changed.any(Topic::Session | Topic::Page)) show_body();
    // Before the first sign-in there is no sidebar to fill. After a sign-out the shell remains
    // behind the sign-in page and is still kept up to date.
    if (!shell_) return;
    // A shell made just now shows everything.
    if (new_shell) changed = Topics::all();
    // The page counts because the active mark shows only on Home, and the launch because other
    // servers are locked while a game is being prepared.
    if (changed.any(Topic::Servers | Topic::Settings | Topic::Page | Topic::Launch | Topic::Images)) show_servers();
    // Depends on the launch too: the install button is disabled while the game is prepared or
    // runs.
    if (changed.any(Topic::Update | Topic::Launch | Topic::Language)) show_update_banner();
    if (changed.any(Topic::Remote | Topic::Language))
        links_->set_links(state_->remote_config.socials, state_->core.config.links.website);
    if (changed.any(Topic::Session | Topic::Skin | Topic::Page | Topic::Language)) show_account();
}

// Both the sign-in page and the shell stay in body_ once made, so signing out and in again only
// switches between them.
void RootView::show_body() {
    if (!std::holds_alternative<session::SignedIn>(state_->session)) {
        if (!login_) {
            login_ = new LoginView(state_);
            body_->addWidget(login_);
        }
        body_->setCurrentWidget(login_);
        return;
    }
    if (!shell_) body_->addWidget(build_shell());
    // The page is made the first time it is shown.
    QWidget* page = nullptr;
    switch (state_->page) {
        case Page::Home:
            if (!home_) pages_->addWidget(home_ = new HomeView(state_));
            page = home_;
            break;
        case Page::Skin:
            if (!skin_) pages_->addWidget(skin_ = new SkinView(state_));
            page = skin_;
            break;
        case Page::Settings:
            if (!settings_) pages_->addWidget(settings_ = new SettingsView(state_));
            page = settings_;
            break;
    }
    pages_->setCurrentWidget(page);
    body_->setCurrentWidget(shell_);
}

// Until the list is loaded the count is 0, so the callback that reads `loaded` has no index to run
// for.
void RootView::show_servers() {
    const auto* loaded = std::get_if<servers::Loaded>(&state_->servers);
    const std::size_t count = loaded ? loaded->servers.size() : 0;
    const api::GameServer* selected = state_->selected_server();
    const bool home = state_->page == Page::Home;
    const bool preparing = std::holds_alternative<launch::Preparing>(state_->launch_state);
    ui::fill_list(
        tiles_, count,
        [&](int index) {
            auto* tile = new ServerTile(index, state_);
            server_column_->insertWidget(index, tile);
            return tile;
        },
        [&](ServerTile& tile, std::size_t i) {
            const api::GameServer& server = loaded->servers[i];
            // Compares ids, not addresses, and copes with no selection. With the second of three
            // servers chosen on Home while a launch is prepared, tile 1 is active and tiles 0 and
            // 2 are faded; on another page no tile is active, but tile 1 still takes clicks.
            const bool chosen = selected && server.id == selected->id;
            tile.set(server, chosen && home, chosen || !preparing, *state_);
        });
}

void RootView::show_update_banner() {
    const UpdateStatus& status = state_->update_status;
    const bool available = status.kind == UpdateStatusKind::Available;
    const bool installing = status.kind == UpdateStatusKind::Installing;
    if (available) ui::set_text(update_text_, t_args("update.available", {{"version", status.version}}));
    if (installing) ui::set_text(update_text_, t("update.installing"));
    kit::ButtonSpec install;
    install.label = t("update.install");
    install.style = kit::ButtonStyle::Primary;
    install.size = kit::ButtonSize::Small;
    install.disabled = std::holds_alternative<launch::Preparing>(state_->launch_state) ||
                       std::holds_alternative<launch::Running>(state_->launch_state);
    kit::set_button(install_, install);
    // During the installation the banner stays with its text and the button goes.
    ui::set_shown(install_, available);
    ui::set_shown(update_banner_->parentWidget(), available || installing);
}

// The shell outlives a sign-out, so the session may hold no user here; the name and the avatar's
// letter are then empty.
void RootView::show_account() {
    const auto* signed_in = std::get_if<session::SignedIn>(&state_->session);
    const QString username = signed_in ? qstr(signed_in->user.username) : QString();
    ui::set_text(user_name_, username);
    if (const auto& head = state_->current_skin.head) {
        // The cache key identifies the image, so a page or language change does not draw the same
        // head again.
        if (head->cacheKey() != avatar_key_) {
            avatar_->setPixmap(rounded_head(*head, 36, 6));
            avatar_key_ = head->cacheKey();
        }
        ui::set_text(avatar_, QString());
    } else {
        // Without this reset, the same head coming back later would count as already shown and the
        // letter would stay.
        avatar_key_ = -1;
        ui::set_text(avatar_, avatar_text(username));  // also drops a picture
    }
    ui::set_style_property(user_card_, "selected", state_->page == Page::Skin);
    // Compared first, because setToolTip() sends a change event even for the same text.
    if (user_card_->toolTip() != t("nav.skin")) user_card_->setToolTip(t("nav.skin"));
    if (settings_button_->toolTip() != t("nav.settings")) settings_button_->setToolTip(t("nav.settings"));
    if (sign_out_->toolTip() != t("nav.sign_out")) sign_out_->setToolTip(t("nav.sign_out"));
    settings_button_->setChecked(state_->page == Page::Settings);
}

// Tab follows the order in which the window reads (the sidebar from the
// top, then the page), whatever order the widgets were made in, and brings
// the control it reaches into view.
bool RootView::focusNextPrevChild(bool next) {
    QWidget* target = kit::next_in_reading_order(this, focusWidget(), next);
    if (!target) return false;
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    kit::show_in_page(target);
    return true;
}

// The order of the tests matters. A corner lies on two edges, so corners come first; the edges
// come before the header, so its top 6 pixels give Top and not Caption. At a width of 880, x 874
// is the right edge and x 873 is not.
frame::Hit RootView::hit_test(QPoint point) const {
    using frame::Hit;
    const QWidget* w = window();
    if (frame_ == Frame::System || !rect().contains(point)) return Hit::Client;
    if (!w->isMaximized() && !w->isFullScreen()) {
        const bool left = point.x() < edge;
        const bool right = point.x() >= width() - edge;
        const bool top = point.y() < edge;
        const bool bottom = point.y() >= height() - edge;
        if (top && left) return Hit::TopLeft;
        if (top && right) return Hit::TopRight;
        if (bottom && left) return Hit::BottomLeft;
        if (bottom && right) return Hit::BottomRight;
        if (left) return Hit::Left;
        if (right) return Hit::Right;
        if (top) return Hit::Top;
        if (bottom) return Hit::Bottom;
    }
    if (header_->isVisible() && header_->geometry().contains(point)) {
        // The window controls are buttons like any other.
        const QWidget* under = header_->childAt(header_->mapFrom(this, point));
        // childAt() gives null on the bare header and a label on the text; both count as the
        // caption.
        return qobject_cast<const QAbstractButton*>(under) ? Hit::Client : Hit::Caption;
    }
    return Hit::Client;
}

void RootView::showEvent(QShowEvent* event) {
    // Only a window of the system's own platform has a native frame to set
    // up (not one of Qt's offscreen platform, as in the tests).
    if (frame_ == Frame::Own && isWindow() && !prepared_ && QGuiApplication::platformName() == "windows") {
        // Showing the window again must not set up the frame twice.
        prepared_ = true;
        frame::prepare(static_cast<std::uintptr_t>(winId()));
    }
    StateView::showEvent(event);
}

// Where the system does not hit-test for the launcher, the edges resize
// and the header moves the window through Qt.
void RootView::mousePressEvent(QMouseEvent* event) {
    QWindow* native = window()->windowHandle();
    if (frame_ == Frame::Own && native && event->button() == Qt::LeftButton) {
        Qt::Edges edges;
        switch (hit_test(event->position().toPoint())) {
            case frame::Hit::Left: edges = Qt::LeftEdge; break;
            case frame::Hit::Right: edges = Qt::RightEdge; break;
            case frame::Hit::Top: edges = Qt::TopEdge; break;
            case frame::Hit::Bottom: edges = Qt::BottomEdge; break;
            case frame::Hit::TopLeft: edges = Qt::TopEdge | Qt::LeftEdge; break;
            case frame::Hit::TopRight: edges = Qt::TopEdge | Qt::RightEdge; break;
            case frame::Hit::BottomLeft: edges = Qt::BottomEdge | Qt::LeftEdge; break;
            case frame::Hit::BottomRight: edges = Qt::BottomEdge | Qt::RightEdge; break;
            // Caption and Client set no edge; moving by the header is the work of eventFilter().
            default: break;
        }
        // Where the platform cannot resize this way the call returns false, and the press goes on
        // as usual.
        if (edges && native->startSystemResize(edges)) return;
    }
    StateView::mousePressEvent(event);
}

bool RootView::eventFilter(QObject* watched, QEvent* event) {
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool double_click = event->type() == QEvent::MouseButtonDblClick;
    // The event type is tested before the cast, which holds only for mouse events.
    if (watched == header_ && frame_ == Frame::Own && (press || double_click) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (press) {
            // True stops the press here; if the system cannot move the window, the event goes its
            // normal way.
            if (QWindow* native = window()->windowHandle(); native && native->startSystemMove()) return true;
        } else {
            QWidget* w = window();
            if (w->isMaximized())
                w->showNormal();
            else
                w->showMaximized();
            return true;
        }
    }
    return StateView::eventFilter(watched, event);
}

bool RootView::nativeEvent(const QByteArray& type, void* message, qintptr* result) {
    if (frame_ == Frame::Own && isWindow() && type == "windows_generic_MSG") {
        std::intptr_t answer = 0;
        // hit_test() works in Qt's device-independent pixels. At a ratio of 1.5, x 1314 becomes
        // 876, which is on the right edge of a window 880 wide.
        const qreal ratio = devicePixelRatioF();
        const bool handled = frame::handle_message(message, &answer, [this, ratio](int x, int y) {
            return hit_test(QPoint(static_cast<int>(x / ratio), static_cast<int>(y / ratio)));
        });
        // The answer counts only when the message was handled; returning true keeps Qt from
        // handling it again.
        if (handled) {
            *result = static_cast<qintptr>(answer);
            return true;
        }
    }
    return StateView::nativeEvent(type, message, result);
}

}  // namespace larkeno::app
