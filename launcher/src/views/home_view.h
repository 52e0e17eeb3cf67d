#pragma once
// The home page: notices about playing, the selected server's profiles, Play
// with the launch progress, and the server's news.
#include "state.h"
#include "views/state_view.h"

#include <QColor>
#include <QString>
#include <vector>

class QFrame;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace larkeno::app {

namespace ui {
class CoverImage;
class ProfileIcon;
class StatusBanner;
}  // namespace ui

class FlowLayout;
class HeroFrame;
class NewsCard;
class ProfileChip;

// The colour of a profile channel ("release", "beta", "dev"; any other text muted).
QColor channel_color(const std::string& channel);
// The progress card's text for a launch stage; verification names its own
// game and assets stages.
QString stage_text(std::uint8_t stage, bool verify_only);
// The news date in the local time zone, as the current language writes it.
QString news_date(const api::Timestamp& published_at);

class HomeView : public StateView {
    Q_OBJECT
public:
    explicit HomeView(AppState* state, QWidget* parent = nullptr);

protected:
    void refresh(Topics changed) override;

private:
    void build_banners(QVBoxLayout* column);
    QWidget* build_profile_section();
    QWidget* build_launch_area();
    QWidget* build_news_section();

    void show_banners();
    void show_profile_section();
    void show_chips(const api::GameServer& server, const api::Profile& selected);
    void show_launch_area();
    void show_progress();
    void show_news();

    QFrame* maintenance_ = nullptr;
    QLabel* maintenance_text_ = nullptr;
    QWidget* update_banner_ = nullptr;
    ui::StatusBanner* update_notice_ = nullptr;
    QWidget* error_row_ = nullptr;
    ui::StatusBanner* error_notice_ = nullptr;
    QPushButton* open_logs_ = nullptr;
    QPushButton* dismiss_ = nullptr;

    HeroFrame* hero_ = nullptr;
    QWidget* placeholder_ = nullptr;
    QWidget* loading_row_ = nullptr;
    QLabel* loading_text_ = nullptr;
    QLabel* placeholder_text_ = nullptr;  // the list's failure, or "no profiles"
    QPushButton* retry_ = nullptr;
    QWidget* card_ = nullptr;
    QLabel* badge_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* description_ = nullptr;
    QWidget* chip_list_ = nullptr;
    FlowLayout* chip_flow_ = nullptr;
    std::vector<ProfileChip*> chips_;

    QPushButton* play_ = nullptr;
    QWidget* play_icon_ = nullptr;
    QLabel* play_label_ = nullptr;
    QLabel* running_ = nullptr;
    QFrame* progress_card_ = nullptr;
    QLabel* stage_ = nullptr;
    QLabel* percent_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;

    QLabel* news_title_ = nullptr;
    QLabel* news_status_ = nullptr;
    QWidget* news_loading_ = nullptr;
    QWidget* news_grid_widget_ = nullptr;
    QGridLayout* news_grid_ = nullptr;
    std::vector<NewsCard*> news_cards_;
};

}  // namespace larkeno::app
