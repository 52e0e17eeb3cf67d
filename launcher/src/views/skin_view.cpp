#include "views/skin_view.h"

#include "i18n.h"
#include "views/kit.h"
#include "views/ui.h"

#include <QFontInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

namespace larkeno::app {

namespace {

constexpr const char* kMuted = "#9f9fa9";

int px(double rems, int rem) { return int(std::lround(rems * rem)); }

QString card_style(const char* id) {
    return QStringLiteral("#%1 { background: #18181b; border: 1px solid rgba(255, 255, 255, 0.08);"
                          " border-radius: 12px; }")
        .arg(QLatin1String(id));
}

QLabel* text(const QString& value, double size_rem, int rem, const char* color = nullptr) {
    auto* label = new QLabel(value);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(px(size_rem, rem));
    label->setFont(font);
    if (color) label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(color)));
    return label;
}

// A medium kit button.
kit::ButtonSpec medium_button(const char* id, const QString& label, kit::ButtonStyle style, const char* icon,
                              bool disabled, bool loading = false) {
    kit::ButtonSpec spec;
    spec.id = QLatin1String(id);
    spec.label = label;
    spec.style = style;
    spec.size = kit::ButtonSize::Medium;
    if (icon) spec.icon = QLatin1String(icon);
    spec.disabled = disabled;
    spec.loading = loading;
    return spec;
}

std::vector<std::pair<std::uint8_t, QString>> model_options() {
    return {{std::uint8_t(api::SkinVariant::Classic), t("skin.classic")},
            {std::uint8_t(api::SkinVariant::Slim), t("skin.slim")}};
}

}  // namespace

SkinView::SkinView(AppState* state, QWidget* parent) : QWidget(parent), state_(state) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("skin-scroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scroll_);
    connect(state, &AppState::changed, this, &SkinView::render);
    render();
}

void SkinView::render() {
    if (!state_) return;
    const int rem = QFontInfo(font()).pixelSize();

    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(px(2, rem), px(2, rem), px(2, rem), px(2, rem));
    column->setSpacing(px(1.5, rem));
    column->addWidget(ui::page_header(t("skin.title"), t("skin.subtitle")));

    auto* row = new QHBoxLayout;
    row->setSpacing(px(1.5, rem));
    row->addWidget(build_preview_card(rem), 0, Qt::AlignTop);
    row->addWidget(build_form_card(rem), 1, Qt::AlignTop);
    column->addLayout(row);
    column->addStretch(1);

    // The old tree may hold the button whose click led here: it is detached
    // now and deleted once that click has returned.
    const int scrolled = scroll_->verticalScrollBar()->value();
    if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
    scroll_->setWidget(page);
    scroll_->verticalScrollBar()->setValue(scrolled);
}

QWidget* SkinView::build_preview_card(int rem) const {
    const AppState& s = *state_;
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("skin-preview-card"));
    card->setStyleSheet(card_style("skin-preview-card"));
    card->setFixedWidth(280);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(px(1.25, rem), px(1.25, rem), px(1.25, rem), px(1.25, rem));
    column->setSpacing(px(1, rem));

    column->addWidget(ui::caption(s.picked_skin ? t("skin.preview") : t("skin.current")));

    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("skin-frame"));
    frame->setStyleSheet(
        QStringLiteral("#skin-frame { background: rgba(255, 255, 255, 0.03); border-radius: 10px; }"));
    frame->setFixedHeight(360);
    auto* centre = new QHBoxLayout(frame);
    centre->setAlignment(Qt::AlignCenter);

    const QImage* shown = s.picked_skin ? &s.picked_skin->preview
                          : s.current_skin.body ? &*s.current_skin.body
                                                : nullptr;
    if (shown) {
        // The 320×640 preview at half size; nearest neighbour keeps the pixels sharp.
        auto* image = new QLabel;
        image->setObjectName(QStringLiteral("skin-image"));
        image->setFixedSize(160, 320);
        image->setAlignment(Qt::AlignCenter);
        image->setPixmap(QPixmap::fromImage(*shown).scaled(160, 320, Qt::KeepAspectRatio, Qt::FastTransformation));
        centre->addWidget(image);
    } else {
        auto* placeholder = new QWidget;
        placeholder->setObjectName(QStringLiteral("skin-placeholder"));
        auto* stack = new QVBoxLayout(placeholder);
        stack->setSpacing(px(0.75, rem));
        stack->addWidget(kit::icon_widget(QStringLiteral("image-off"), kit::icon_size::large, kMuted), 0, Qt::AlignHCenter);
        auto* none = text(t("skin.none"), 0.875, rem, kMuted);
        none->setAlignment(Qt::AlignCenter);
        stack->addWidget(none, 0, Qt::AlignHCenter);
        centre->addWidget(placeholder);
    }
    column->addWidget(frame);
    return card;
}

QWidget* SkinView::build_form_card(int rem) const {
    const AppState& s = *state_;
    const bool picked = s.picked_skin.has_value();
    const bool busy = s.skin_busy;
    const auto* signed_in = std::get_if<session::SignedIn>(&s.session);
    const bool has_skin = signed_in && signed_in->user.skin.has_value();
    const QPointer<AppState> target = state_;

    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("skin-form-card"));
    card->setStyleSheet(card_style("skin-form-card"));
    card->setMinimumWidth(0);
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(px(1.25, rem), px(1.25, rem), px(1.25, rem), px(1.25, rem));
    column->setSpacing(px(1, rem));

    if (s.skin_notice) column->addWidget(ui::status_banner(*s.skin_notice));

    const auto choose = medium_button("choose-skin", t("skin.choose"), kit::ButtonStyle::Default, "upload", busy);
    column->addWidget(ui::setting_row(t("skin.file"), t("skin.requirements"), kit::button(choose, [target] {
                                          if (target) target->choose_skin_file();
                                      })));
    column->addWidget(ui::separator());

    auto* selector = ui::option_group("skin-model", model_options(), std::uint8_t(s.skin_model),
                                      [target](std::uint8_t value) {
                                          if (target) target->set_skin_model(api::SkinVariant(value));
                                      });
    column->addWidget(ui::setting_row(t("skin.model"), std::nullopt, selector));
    column->addWidget(ui::separator());

    auto* actions = new QHBoxLayout;
    actions->setSpacing(px(0.5, rem));
    const auto upload = medium_button("upload-skin", t("skin.upload"), kit::ButtonStyle::Primary, nullptr,
                                      !picked || busy, busy && picked);
    actions->addWidget(kit::button(upload, [target] {
        if (target) target->upload_skin();
    }));
    if (picked) {
        const auto discard =
            medium_button("discard-skin", t("login.cancel"), kit::ButtonStyle::Ghost, nullptr, busy);
        actions->addWidget(kit::button(discard, [target] {
            if (target) target->discard_skin_file();
        }));
    }
    actions->addStretch(1);
    const auto remove =
        medium_button("remove-skin", t("skin.remove"), kit::ButtonStyle::Ghost, "trash", !has_skin || busy);
    actions->addWidget(kit::button(remove, [target] {
        if (target) target->remove_skin();
    }));
    column->addLayout(actions);

    auto* hint = text(t("skin.relog_hint"), 0.75, rem, kMuted);
    hint->setObjectName(QStringLiteral("skin-relog-hint"));
    column->addWidget(hint);
    return card;
}

}  // namespace larkeno::app
