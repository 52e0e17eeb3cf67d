/*
 * Builds the skin page once and afterwards only updates its widgets from the AppState. A click
 * calls an operation of the state and changes nothing else here; when the state reports a change
 * of skin, session or language, refresh reads it again and sets image, texts and buttons. The
 * constructor leaves most texts empty, so the first refresh has to include the language topic to
 * fill them. What the image and buttons show depends on three things: whether a file is picked,
 * whether a request is running, and whether the signed-in account has a skin.
 */
#include "views/skin_view.h"

#include "i18n.h"
#include "theme.h"
#include "views/kit.h"
#include "views/ui.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace larkeno::app {

namespace {

using kit::rem;

// The id selector keeps the border and background on the card itself; without it the widgets
// inside would get them too. The id must equal the card's object name.
QString card_style(const char* id) {
    return QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
        .arg(QLatin1String(id), palette::surface.css(), palette::white.with_alpha(0.08f).css());
}

// The layout belongs to the card, so callers only add to it and never delete it.
QVBoxLayout* card_column(QWidget* card) {
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(rem(1.25), rem(1.25), rem(1.25), rem(1.25));
    column->setSpacing(rem(1));
    return column;
}

// A medium kit button.
kit::ButtonSpec medium_button(const QString& label, kit::ButtonStyle style, const char* icon, bool disabled,
                              bool loading = false, const char* id = "") {
    // The id is given when a button is created; refresh describes the same button again without
    // one. A null icon leaves the button with text only.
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

// The numbers are those of SkinVariant, so a chosen option can be cast straight back. Refresh asks
// for the list again to translate the labels, so order and values must stay the same.
ui::OptionGroup::Options model_options() {
    return {{std::uint8_t(api::SkinVariant::Classic), t("skin.classic")},
            {std::uint8_t(api::SkinVariant::Slim), t("skin.slim")}};
}

}  // namespace

// The preview card keeps its width and the form takes the rest. Both are aligned to the top, so
// the shorter card is not stretched to the height of the other.
SkinView::SkinView(AppState* state, QWidget* parent)
    : StateView(state, Topic::Skin | Topic::Session | Topic::Language, parent) {
    QVBoxLayout* column = ui::scrolling_page(this, QStringLiteral("skin-scroll"), 2, 1.5);
    header_ = ui::page_header({}, QString());
    column->addWidget(header_);
    auto* row = new QHBoxLayout;
    row->setSpacing(rem(1.5));
    row->addWidget(build_preview_card(), 0, Qt::AlignTop);
    row->addWidget(build_form_card(), 1, Qt::AlignTop);
    column->addLayout(row);
    // Takes up spare height, which would otherwise be spread between the header and the cards.
    column->addStretch(1);
}

// Image and placeholder share one frame, and refresh shows exactly one of them.
QWidget* SkinView::build_preview_card() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("skin-preview-card"));
    card->setStyleSheet(card_style("skin-preview-card"));
    card->setFixedWidth(280);
    auto* column = card_column(card);
    caption_ = ui::caption({});
    column->addWidget(caption_);

    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("skin-frame"));
    frame->setStyleSheet(
        QStringLiteral("#skin-frame { background: %1; border-radius: 10px; }").arg(palette::white.with_alpha(0.03f).css()));
    // Fixed, so the card keeps its height when image and placeholder swap. 360 leaves 20 pixels
    // above and below the 320-pixel image.
    frame->setFixedHeight(360);
    auto* centre = new QHBoxLayout(frame);
    centre->setAlignment(Qt::AlignCenter);

    // The 320×640 preview at half size.
    image_ = new QLabel;
    image_->setObjectName(QStringLiteral("skin-image"));
    // The same 160 by 320 that refresh scales the picture to; change both together.
    image_->setFixedSize(160, 320);
    image_->setAlignment(Qt::AlignCenter);
    // Hidden until refresh has a picture for it.
    image_->hide();
    centre->addWidget(image_);

    // A widget of its own, so that icon and text are hidden in one step.
    placeholder_ = new QWidget;
    placeholder_->setObjectName(QStringLiteral("skin-placeholder"));
    auto* stack = new QVBoxLayout(placeholder_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(rem(0.75));
    stack->addWidget(kit::icon_widget(QStringLiteral("image-off"), kit::icon_size::large, palette::muted.css()), 0,
                     Qt::AlignHCenter);
    // As wide as the frame: the text wraps only when it does not fit it.
    none_ = ui::label({}, rem(0.875), 400, palette::muted);
    none_->setWordWrap(true);
    none_->setAlignment(Qt::AlignCenter);
    stack->addWidget(none_);
    centre->addWidget(placeholder_, 1);
    column->addWidget(frame);
    return card;
}

QWidget* SkinView::build_form_card() {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("skin-form-card"));
    card->setStyleSheet(card_style("skin-form-card"));
    card->setMinimumWidth(0);
    // The width its content would like is ignored: long texts wrap within the space the row leaves
    // instead of widening the page.
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* column = card_column(card);

    // Starts with an empty notice that is never seen, because refresh sets the real one before
    // showing the banner.
    notice_ = ui::status_banner(Notice{});
    notice_->hide();
    column->addWidget(notice_);

    // The handlers check state_ before each call and do not touch the widgets; the result comes
    // back through refresh.
    choose_ = kit::button(medium_button({}, kit::ButtonStyle::Default, "upload", false, false, "choose-skin"), [this] {
        if (state_) state_->choose_skin_file();
    });
    file_row_ = ui::setting_row({}, QString(), choose_);
    column->addWidget(file_row_);
    column->addWidget(ui::separator());

    // Classic is only the starting highlight; refresh replaces it with the model held by the
    // state.
    model_ = ui::option_group("skin-model", model_options(), std::uint8_t(api::SkinVariant::Classic),
                              [this](std::uint8_t value) {
                                  if (state_) state_->set_skin_model(api::SkinVariant(value));
                              });
    // This row has no description, unlike the file row, which starts with an empty one that
    // refresh fills with the requirements.
    model_row_ = ui::setting_row({}, std::nullopt, model_);
    column->addWidget(model_row_);
    column->addWidget(ui::separator());

    auto* actions = new QHBoxLayout;
    actions->setSpacing(rem(0.5));
    // Starts disabled, because nothing can be uploaded before refresh has seen a picked file.
    upload_ = kit::button(medium_button({}, kit::ButtonStyle::Primary, nullptr, true, false, "upload-skin"), [this] {
        if (state_) state_->upload_skin();
    });
    actions->addWidget(upload_);
    discard_ = kit::button(medium_button({}, kit::ButtonStyle::Ghost, nullptr, false, false, "discard-skin"), [this] {
        if (state_) state_->discard_skin_file();
    });
    discard_->hide();
    actions->addWidget(discard_);
    // Pushes the remove button to the far end, apart from upload and discard.
    actions->addStretch(1);
    remove_ = kit::button(medium_button({}, kit::ButtonStyle::Ghost, "trash", true, false, "remove-skin"), [this] {
        if (state_) state_->remove_skin();
    });
    actions->addWidget(remove_);
    column->addLayout(actions);

    hint_ = ui::label({}, rem(0.75), 400, palette::muted);
    hint_->setWordWrap(true);
    hint_->setObjectName(QStringLiteral("skin-relog-hint"));
    column->addWidget(hint_);
    return card;
}

// Fixed texts are set only when the language changed. Everything below that block is worked out
// anew on each call, so it never depends on which topic caused it.
void SkinView::refresh(Topics changed) {
    const AppState& s = *state_;
    if (changed.any(Topic::Language)) {
        header_->set(t("skin.title"), t("skin.subtitle"));
        ui::set_text(none_, t("skin.none"));
        file_row_->set_texts(t("skin.file"), t("skin.requirements"));
        model_row_->set_texts(t("skin.model"), std::nullopt);
        model_->set_labels(model_options());
        ui::set_text(hint_, t("skin.relog_hint"));
    }

    const bool picked = s.picked_skin.has_value();
    const bool busy = s.skin_busy;
    const auto* signed_in = std::get_if<session::SignedIn>(&s.session);
    // False when signed out as well, which keeps the remove button disabled then.
    const bool has_skin = signed_in && signed_in->user.skin.has_value();

    ui::set_caption(caption_, picked ? t("skin.preview") : t("skin.current"));
    // A picked file goes before the account's skin. The pointer leads into the state and is used
    // only during this call; null means there is nothing to show.
    const QImage* shown = picked ? &s.picked_skin->preview : s.current_skin.body ? &*s.current_skin.body : nullptr;
    // The key differs for each new image, so a refresh for a notice or the busy flag does not
    // scale the same picture again. Redrawing a pick for another model gives a new image and so a
    // new key.
    if (shown && shown->cacheKey() != image_key_) {
        // Nearest neighbour keeps the pixels sharp.
        image_->setPixmap(QPixmap::fromImage(*shown).scaled(160, 320, Qt::KeepAspectRatio, Qt::FastTransformation));
        image_key_ = shown->cacheKey();
    }
    ui::set_shown(image_, shown != nullptr);
    ui::set_shown(placeholder_, shown == nullptr);

    // The text is set before the banner is shown. Without a notice the old text stays in the
    // hidden banner.
    if (s.skin_notice) notice_->set_notice(*s.skin_notice);
    ui::set_shown(notice_, s.skin_notice.has_value());
    // The button labels are translated on every call, so they need no place in the language block
    // above.
    kit::set_button(choose_, medium_button(t("skin.choose"), kit::ButtonStyle::Default, "upload", busy));
    model_->set_current(std::uint8_t(s.skin_model));
    // Busy without a pick means a removal is running: upload is then disabled but does not look
    // busy. With a pick it is both.
    kit::set_button(upload_,
                    medium_button(t("skin.upload"), kit::ButtonStyle::Primary, nullptr, !picked || busy, busy && picked));
    kit::set_button(discard_, medium_button(t("login.cancel"), kit::ButtonStyle::Ghost, nullptr, busy));
    ui::set_shown(discard_, picked);
    kit::set_button(remove_,
                    medium_button(t("skin.remove"), kit::ButtonStyle::Ghost, "trash", !has_skin || busy));
}

}  // namespace larkeno::app
