#pragma once
// The skin page: the account's skin or the picked file, the model selector,
// and the buttons that choose, upload, discard or remove a skin.
#include "state.h"
#include "views/state_view.h"

class QLabel;
class QPushButton;

namespace larkeno::app {

namespace ui {
class OptionGroup;
class PageHeader;
class SettingRow;
class StatusBanner;
}  // namespace ui

class SkinView : public StateView {
    Q_OBJECT
public:
    explicit SkinView(AppState* state, QWidget* parent = nullptr);

protected:
    void refresh(Topics changed) override;

private:
    QWidget* build_preview_card();
    QWidget* build_form_card();

    ui::PageHeader* header_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* image_ = nullptr;
    qint64 image_key_ = 0;
    QWidget* placeholder_ = nullptr;
    QLabel* none_ = nullptr;

    ui::StatusBanner* notice_ = nullptr;
    ui::SettingRow* file_row_ = nullptr;
    QPushButton* choose_ = nullptr;
    ui::SettingRow* model_row_ = nullptr;
    ui::OptionGroup* model_ = nullptr;
    QPushButton* upload_ = nullptr;
    QPushButton* discard_ = nullptr;
    QPushButton* remove_ = nullptr;
    QLabel* hint_ = nullptr;
};

}  // namespace larkeno::app
