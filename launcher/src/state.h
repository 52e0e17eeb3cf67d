#pragma once
// The launcher's one application state. It lives on the GUI thread: views read
// it, observe `changed` to update the widgets that show what changed, receive
// `game_event` and call its operations from their handlers. Background work receives
// copies and hands results back through foreground tasks (runtime_bridge.h).
//
// Operations are grouped by topic, each group in its own source file:
// state.cpp (construction), remote_config.cpp, session.cpp, launch.cpp,
// servers.cpp, skin_ops.cpp, settings_ops.cpp, update.cpp.
//
// Messages are held as `Message`s, never as translated texts, so that a
// change of language shows every one of them in the new language.
#include "api.h"
#include "auth/device.h"
#include "auth/session_store.h"
#include "error.h"
#include "i18n.h"
#include "progress.h"
#include "runtime_bridge.h"
#include "settings.h"
#include "skin.h"
#include "updater.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace larkeno::app {

// ---- Session -------------------------------------------------------------

namespace session {
struct Restoring {};
struct SignedOut {
    std::optional<Message> notice;
    bool can_retry = false;
};
struct Starting {};
struct AwaitingAuthorization {
    api::DeviceAuthorization authorization;
};
struct SignedIn {
    std::string token;
    api::User user;
};
}  // namespace session
using SessionState = std::variant<session::Restoring, session::SignedOut, session::Starting,
                                  session::AwaitingAuthorization, session::SignedIn>;

enum class Page { Home, Skin, Settings };

// ---- Server list and news ------------------------------------------------

namespace servers {
struct Loading {};
struct Loaded {
    std::vector<api::GameServer> servers;
};
struct Failed {
    Message message;
};
}  // namespace servers
using ServersState = std::variant<servers::Loading, servers::Loaded, servers::Failed>;

namespace news {
struct Loading {};
struct Loaded {
    std::vector<api::NewsItem> items;
};
struct Failed {
    Message message;
};
}  // namespace news
using NewsState = std::variant<news::Loading, news::Loaded, news::Failed>;

// The image formats kept for drawing, told apart by their leading bytes.
enum class ImageFormat { Png, Jpeg, Gif, WebP };
// None for a body of no recognised format (every body under 3 bytes).
std::optional<ImageFormat> detect_image_format(std::string_view bytes);
// The image URLs of a server list in fetch order: each server's logo, then
// the images of its profiles.
std::vector<std::string> server_image_urls(const std::vector<api::GameServer>& servers);

// ---- Launch --------------------------------------------------------------

namespace launch {
struct Idle {};
struct Preparing {
    bool verify_only = false;
    ProgressValue progress;
};
struct Running {
    QString profile_name;
};
struct Failed {
    Message message;
};
}  // namespace launch
using LaunchState = std::variant<launch::Idle, launch::Preparing, launch::Running, launch::Failed>;

enum class LaunchMode { Play, Verify };

// ---- Notices, update, events ---------------------------------------------

enum class NoticeKind { Success, Error };
struct Notice {
    Message message;
    NoticeKind kind = NoticeKind::Success;
    bool operator==(const Notice&) const = default;
};

enum class UpdateStatusKind { Disabled, Idle, Checking, UpToDate, Available, Installing, Failed };
struct UpdateStatus {
    UpdateStatusKind kind = UpdateStatusKind::Idle;
    QString version;  // Available only
    bool operator==(const UpdateStatus&) const = default;
};

enum class GameEvent { GameStarted, GameExited };

// ---- Skin ----------------------------------------------------------------

// A skin file chosen for upload.
struct PickedSkin {
    std::string bytes;        // sent unchanged by the upload
    skin::RgbaImage skin;     // the decoded file, kept to draw the preview for another model
    QImage preview;           // the body preview with the current model

    // The pick with its body preview for `model`; none when the preview
    // cannot be made into an image.
    static std::optional<PickedSkin> create(std::string bytes, skin::RgbaImage skin, api::SkinVariant model);
};

// Asks the user for one file; `done` receives its path, or none when the
// prompt was cancelled. Called on the GUI thread, may answer later.
using SkinFilePrompt = std::function<void(std::function<void(std::optional<std::filesystem::path>)> done)>;

struct CurrentSkin {
    std::optional<QImage> head;
    std::optional<QImage> body;
};

// Whether a minimum launcher version (a semantic version, "v" prefixes
// dropped) lies above `own`; a minimum that does not parse requires nothing.
bool version_below_minimum(std::string_view own, const std::optional<std::string>& minimum);

// ---- Change notification -------------------------------------------------

// What a change of the state concerns. Each view shows a few of these and
// updates only the widgets that show what changed.
enum class Topic : std::uint16_t {
    Session = 1 << 0,   // `session`: the sign-in state and the signed-in account
    Page = 1 << 1,      // `page`
    Servers = 1 << 2,   // `servers`
    News = 1 << 3,      // `news`
    Images = 1 << 4,    // `images` and `failed_images`
    Remote = 1 << 5,    // `remote_config`
    Launch = 1 << 6,    // `launch_state` (its progress aside) and `launch_notice`
    Progress = 1 << 7,  // the progress copied into a launch being prepared
    Settings = 1 << 8,  // `settings`
    Skin = 1 << 9,      // the skin page: pick, notice, current skin, model, busy
    Update = 1 << 10,   // `update_status`
    Language = 1 << 11, // the interface language: every text
};

// A set of topics.
class Topics {
public:
    constexpr Topics() = default;
    constexpr Topics(Topic topic) : bits_(static_cast<std::uint16_t>(topic)) {}  // NOLINT: a topic is a set of one
    static constexpr Topics all() { return Topics(0xffff); }

    // Whether any topic of `other` is in this set.
    constexpr bool any(Topics other) const { return (bits_ & other.bits_) != 0; }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr Topics operator|(Topics other) const { return Topics(static_cast<std::uint16_t>(bits_ | other.bits_)); }
    constexpr Topics operator&(Topics other) const { return Topics(static_cast<std::uint16_t>(bits_ & other.bits_)); }
    constexpr Topics& operator|=(Topics other) { return *this = *this | other; }
    constexpr bool operator==(const Topics&) const = default;

private:
    explicit constexpr Topics(std::uint16_t bits) : bits_(bits) {}
    std::uint16_t bits_ = 0;
};

constexpr Topics operator|(Topic a, Topic b) { return Topics(a) | Topics(b); }

// ---- The state -----------------------------------------------------------

class AppState : public QObject {
    Q_OBJECT
public:
    // Starts the session restore, the remote configuration fetch, the start
    // report and the automatic update check.
    AppState(api::CoreContext core, auth::SessionStore session_store, Settings settings, QObject* parent = nullptr);
    ~AppState() override;

    // Tells the views what changed; they update what shows it.
    void notify(Topics topics) { Q_EMIT changed(topics); }
    // Everything may have changed (tests that set fields by hand).
    void notify() { notify(Topics::all()); }

    // -- navigation
    // Shows `page` in the main area.
    void open_page(Page page);

    // -- remote configuration and start report (remote_config.cpp)
    void load_remote_config();
    void report_launcher_start();
    // The remote configuration's minimum version lies above this build's.
    bool update_required() const;

    // -- session and sign-in (session.cpp)
    void restore_session();
    void sign_in();
    void cancel_sign_in();
    void sign_out();
    void end_session(std::optional<Message> notice);
    void set_signed_in(std::string token, api::User user);
    // The token of SignedIn, if any.
    const std::string* session_token() const;
    // How the sign-in reaches the desktop; empty hooks use the desktop's own
    // services (tests set them so that no browser opens). `open_browser`
    // only ever receives http(s) URLs.
    std::function<void(const QString& url)> open_browser;
    std::function<void()> activate_application;
    // The device-code poll's clock, copied into each sign-in when it starts.
    auth::PollClock sign_in_clock = auth::PollClock::system();

    // -- launch and verification (launch.cpp)
    void launch(LaunchMode mode);
    void cancel_launch();
    void set_launch_state(LaunchState state);
    // Drops the message of a failed launch.
    void dismiss_launch_error();

    // -- servers, profiles, news and images (servers.cpp)
    void load_profiles();
    void load_news();
    void load_image(const std::string& url);
    const api::GameServer* selected_server() const;
    // The loaded image of `url`; none without a URL or before it has loaded.
    const QImage* image(const std::optional<std::string>& url) const;
    const api::Profile* selected_profile() const;
    const NewsState* selected_news() const;

    // -- skin (skin_ops.cpp)
    void choose_skin_file();
    void load_skin_file(std::filesystem::path path);
    void discard_skin_file();
    void upload_skin();
    void remove_skin();
    void load_current_skin();
    void skin_request_failed(const CoreError& error);
    void set_skin_model(api::SkinVariant model);

    // -- settings edits (settings_ops.cpp)
    // Applies `edit` to a copy of the settings, normalises and installs it,
    // notifies, and schedules the write `settings_save_delay` later.
    void update_settings(const std::function<void(Settings&)>& edit);
    // The same with the whole record replaced.
    void update_settings(Settings replacement);
    void reset_java_path();
    void set_fullscreen(bool on);
    void set_auto_connect(bool on);
    void set_after_launch(AfterLaunch after);
    void select_server(const std::string& server_id);
    void select_profile(const std::string& profile_id);
    void set_language(Language language);
    void choose_java();
    // Writes the settings at once when a save is pending (quit).
    void save_settings_now();
    // Asks the user for a file and answers later with the chosen paths (empty
    // when cancelled). Empty means the system's file dialog; tests set one.
    using FilePrompt = std::function<void(std::function<void(std::vector<std::filesystem::path>)> answer)>;
    FilePrompt java_file_prompt;
    // Time between the last edit and the write of settings.json.
    std::chrono::milliseconds settings_save_delay{300};

    // -- self-update (update.cpp)
    void check_for_update(bool manual);
    void install_update();

    // ---- fields (read by the views; changed only by the operations) ----
    api::CoreContext core;
    auth::SessionStore session_store;
    Settings settings;
    std::optional<std::uint64_t> total_memory_mb;
    ForegroundTask settings_save_task;

    SessionState session = session::Restoring{};
    ForegroundTask session_task;

    ServersState servers = servers::Loading{};
    std::map<std::string, NewsState> news;  // by server id
    std::map<std::string, QImage> images;   // by URL text
    std::set<std::string> requested_images;
    std::set<std::string> failed_images;

    Page page = Page::Home;

    LaunchState launch_state = launch::Idle{};
    std::optional<Notice> launch_notice;
    ForegroundTask launch_job;
    ForegroundTask progress_task;

    std::optional<PickedSkin> picked_skin;
    std::optional<Notice> skin_notice;
    CurrentSkin current_skin;
    api::SkinVariant skin_model = api::SkinVariant::Classic;
    bool skin_busy = false;
    // The prompt of choose_skin_file; empty means the platform's file dialog.
    SkinFilePrompt skin_file_prompt;

    api::RemoteConfig remote_config;

    UpdateStatus update_status;
    std::optional<update::UpdateDescriptor> pending_update;

Q_SIGNALS:
    void changed(larkeno::app::Topics topics);
    void game_event(larkeno::app::GameEvent event);
};

}  // namespace larkeno::app
