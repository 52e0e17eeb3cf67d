#include "views/ui.h"

#include "views/kit.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace larkeno::app::ui {

QWidget* page_header(const QString& title, const std::optional<QString>& subtitle) {
    auto* w = new QWidget;
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(title));
    if (subtitle) layout->addWidget(new QLabel(*subtitle));
    return w;
}

QWidget* caption(const QString& text) { return new QLabel(text.toUpper()); }

QWidget* icon(const QString& name) { return kit::icon_widget(name, 16); }

QWidget* status_banner(const Notice& notice) { return new QLabel(notice.message); }

QWidget* setting_row(const QString& label, const std::optional<QString>& description, QWidget* control) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    auto* left = new QVBoxLayout;
    left->addWidget(new QLabel(label));
    if (description) left->addWidget(new QLabel(*description));
    row->addLayout(left, 1);
    row->addWidget(control, 0);
    return w;
}

QWidget* option_group(const char* group_id, const std::vector<std::pair<std::uint8_t, QString>>& options,
                      std::uint8_t current, std::function<void(std::uint8_t)> on_pick) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    int index = 0;
    for (const auto& [value, label] : options) {
        kit::ButtonSpec spec;
        spec.id = kit::element_id(group_id, index++);
        spec.label = label;
        spec.size = kit::ButtonSize::Small;
        spec.style = value == current ? kit::ButtonStyle::Primary : kit::ButtonStyle::Ghost;
        row->addWidget(kit::button(spec, [on_pick, value = value] { on_pick(value); }));
    }
    return w;
}

QWidget* profile_icon(const api::GameServer&, const AppState&, int size) {
    auto* w = new QWidget;
    w->setFixedSize(size, size);
    return w;
}

QWidget* separator() {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    return line;
}

}  // namespace larkeno::app::ui
