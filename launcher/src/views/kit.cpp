#include "views/kit.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

namespace larkeno::app::kit {

QString element_id(std::string_view name, int index) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + "-" + QString::number(index);
}

QPushButton* button(const ButtonSpec& spec, std::function<void()> on_click, QWidget* parent) {
    auto* b = new QPushButton(spec.label, parent);
    b->setObjectName(spec.id);
    b->setEnabled(!spec.disabled && !spec.loading);
    QObject::connect(b, &QPushButton::clicked, b, [fn = std::move(on_click)] {
        if (fn) fn();
    });
    return b;
}

QAbstractButton* toggle(const QString& id, bool checked, std::function<void(bool)> on_change, QWidget* parent) {
    auto* b = new QCheckBox(parent);
    b->setObjectName(id);
    b->setChecked(checked);
    QObject::connect(b, &QCheckBox::toggled, b, [fn = std::move(on_change)](bool on) {
        if (fn) fn(on);
    });
    return b;
}

QSlider* slider(const QString& id, int minimum, int maximum, int step, int value, QWidget* parent) {
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(id);
    s->setRange(minimum, maximum);
    s->setSingleStep(step);
    s->setPageStep(step);
    s->setValue(value);
    return s;
}

QLineEdit* text_input(const QString& id, const QString& placeholder, const QString& text, QWidget* parent) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(id);
    e->setPlaceholderText(placeholder);
    return e;
}

QWidget* spinner(int size, QWidget* parent) {
    auto* w = new QLabel(parent);
    w->setFixedSize(size, size);
    return w;
}

QProgressBar* progress_bar(const QString& id, double fraction, QWidget* parent) {
    auto* p = new QProgressBar(parent);
    p->setObjectName(id);
    p->setRange(0, fraction < 0 ? 0 : 1000);
    if (fraction >= 0) p->setValue(static_cast<int>(fraction * 1000));
    p->setTextVisible(false);
    return p;
}

QWidget* icon_widget(const QString&, int size, const QString&, QWidget* parent) {
    auto* w = new QLabel(parent);
    w->setFixedSize(size, size);
    return w;
}

}  // namespace larkeno::app::kit
