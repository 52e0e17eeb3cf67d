#pragma once
// The home page: notices about playing, the selected server's profiles, Play
// with the launch progress, and the server's news.
#include "state.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace larkeno::app {

// The colour of a profile channel ("release", "beta", "dev"; any other text muted).
QColor channel_color(const std::string& channel);
// The progress card's text for a launch stage; verification names its own
// game and assets stages.
QString stage_text(std::uint8_t stage, bool verify_only);
// The news date in the local time zone, as the current language writes it.
QString news_date(const api::Timestamp& published_at);

class HomeView : public QWidget {
    Q_OBJECT
public:
    explicit HomeView(AppState* state, QWidget* parent = nullptr);

private:
    void render();
    void banners(QVBoxLayout* column);
    QWidget* profile_section();
    QWidget* profile_card(const api::GameServer& server, const api::Profile& profile);
    QWidget* launch_area();
    QWidget* news_section();

    QPointer<AppState> state_;
    QScrollArea* scroll_ = nullptr;
};

}  // namespace larkeno::app
