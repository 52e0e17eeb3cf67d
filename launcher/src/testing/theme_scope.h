#pragma once
// The launcher theme for one test: applied on construction, and the
// application's previous style, style sheet, palette and font given back on
// destruction, so tests that follow see the look they expect.
#include "theme.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QString>
#include <QStyle>

namespace larkeno::app::testing {

class ThemeScope {
public:
    ThemeScope()
        : app_(qobject_cast<QApplication*>(QCoreApplication::instance())),
          style_(QApplication::style()->name()),
          sheet_(app_->styleSheet()),
          palette_(QApplication::palette()),
          font_(QApplication::font()) {
        apply_theme(*app_);
    }
    ~ThemeScope() {
        app_->setStyleSheet(sheet_);
        QApplication::setPalette(palette_);
        QApplication::setFont(font_);
        QApplication::setStyle(style_);
    }
    ThemeScope(const ThemeScope&) = delete;
    ThemeScope& operator=(const ThemeScope&) = delete;

private:
    QApplication* app_;
    QString style_;
    QString sheet_;
    QPalette palette_;
    QFont font_;
};

}  // namespace larkeno::app::testing
