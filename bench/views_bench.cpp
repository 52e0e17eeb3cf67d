// GUI-thread cost of the launcher's views, offscreen, with 6 servers of 4
// profiles and the news loaded (views_bench.sh runs it):
//
//   views_bench gui              the GUI thread's CPU time for one progress
//                                tick and for one change of each kind, each
//                                until painted, and its busy share during a
//                                simulated 10-second launch
//   views_bench spawn FILE CMD…  starts CMD and prints the milliseconds from
//                                the start to the first painted window, to
//                                the end of the library loading and to the
//                                application object, as the preloaded
//                                first_paint_hook wrote them to FILE
#include "bench_common.h"

#include "api.h"
#include "config.h"
#include "data_dir.h"
#include "embedded.h"
#include "i18n.h"
#include "launch_stage.h"
#include "lib.h"
#include "logging.h"
#include "runtime.h"
#include "runtime_bridge.h"
#include "settings.h"
#include "state.h"
#include "url.h"
#include "views/root_view.h"
#include "testing/picture.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Two measurements share this program. The gui mode opens one main window over an AppState filled
// by hand, then repeatedly alters that state, notifies a topic and takes the GUI thread's CPU time
// until the event queue has been drained; its last part runs a real event loop on timers instead.
// Its parts work on the same window and state, so each puts back what it altered before the next
// one starts. The spawn mode needs no Qt application: it stamps the clock, runs a command to its
// end and subtracts that stamp from the times found in a file.
extern char** environ;

const char* const larkeno::bench::kProgramName = "views_bench";

namespace larkeno::bench {
namespace {

using app::AppState;

// The image change in run_gui takes the logo of server "s2", so at least three servers are needed.
constexpr int kServers = 6;
constexpr int kProfiles = 4;
constexpr int kNews = 6;

// The clock counts only the calling thread, so sleeping and the work of other threads stay out.
// Both readings of a difference must come from the GUI thread.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Takes a copy because it sorts. An even count averages the two middle values: with 400 ticks
// those at index 199 and 200. An empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Picks an existing value instead of interpolating: index p * n, rounded down and capped at the
// last one. With 40 values and p = 0.95 that is index 38, the second largest.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    if (values.empty()) return 0;
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// A port on loopback that nothing listens on: every API request fails at once.
int closed_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the kernel choose a free one at bind; getsockname then reads
    // back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("cannot bind a loopback port");
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Delivers everything a change has caused: posted events (layout requests,
// widget deletions, the window's update request that paints and flushes).
void settle() {
    // Handling one event can post the next, as when a layout request leads to a repaint, so a
    // single pass is not enough. The number of passes is fixed; the queue is not checked for being
    // empty.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents();
        // Qt holds back deferred deletions posted at the current loop level unless they are asked
        // for by type. Without this line replaced widgets would pile up and the cost of deleting
        // them would be missed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

// Milliseconds of the GUI thread's CPU time from a change to its painted
// result: widgets repaint at once or on a posted update request, which
// settle() delivers. A change that alters nothing visible paints nothing (a
// progress bar that moves by less than a pixel).
double cost_of(const std::function<void()>& change) {
    // Work left over from earlier is finished first, so that it is not charged to this change.
    settle();
    const double start = thread_cpu_ms();
    change();
    settle();
    return thread_cpu_ms() - start;
}

// The window is a plain pointer that the fixture does not free: run_gui deletes it, then resets
// the state, then removes the directory.
struct Fixture {
    std::filesystem::path dir;
    std::unique_ptr<AppState> state;
    QWidget* window = nullptr;
};

// The id combines both numbers, as in "s2-p1", which keeps it and the image URL built from it
// unique across servers. That matters because the loaded images are kept in a map by URL.
api::Profile profile(int server, int index) {
    api::Profile p;
    p.id = "s" + std::to_string(server) + "-p" + std::to_string(index);
    p.name = "Profile " + std::to_string(index + 1);
    p.channel = index == 0 ? "release" : index == 1 ? "beta" : index == 2 ? "dev" : "event";
    p.description = "A world for the whole community, with weekly events and a shop. Reset planned for spring.";
    p.minecraft.version = "1.21.1";
    p.loader.version = "0.16.9";
    p.manifest_url = "https://cdn.larkeno.example/manifests/" + p.id + ".json";
    p.image_url = "https://cdn.larkeno.example/images/" + p.id + ".jpg";
    return p;
}

// Needs a QApplication, since it creates the window. The state is filled only after the window is
// open, and one notify() at the end shows it all.
Fixture make_fixture() {
    Fixture fx;
    char pattern[] = "/tmp/larkeno-views-bench.XXXXXX";
    if (!mkdtemp(pattern)) die("cannot make a temporary directory");
    fx.dir = pattern;

    LauncherConfig config = LauncherConfig::load().value();
    config.api.base_url = *Url::parse("http://127.0.0.1:" + std::to_string(closed_port()) + "/");
    config.updater.endpoint.clear();
    auto core = api::CoreContext::create(config, DataDir{fx.dir / "data"});
    if (!core) die("cannot create the core context");
    auth::SessionStore store;
    store.kind = auth::CredentialStoreKind::File;
    store.path = fx.dir / "data" / "credentials.json";

    // Set before the window is built, so its texts start in the language that the language change
    // later returns to.
    app::set_current_locale(app::Locale::English);
    const auto opened = app::open_main_window(std::move(store), std::move(*core), Settings{});
    fx.state.reset(opened.state);
    // The unique_ptr is now the owner. Left with a QObject parent, the state would be deleted a
    // second time along with that parent.
    fx.state->setParent(nullptr);
    fx.window = opened.window;
    // run_gui closes the window and then deletes it itself, so closing must not delete it too.
    fx.window->setAttribute(Qt::WA_DeleteOnClose, false);
    // Lifts the window's own minimum, which could otherwise keep it larger than the size printed
    // with the results.
    fx.window->setMinimumSize(0, 0);
    fx.window->resize(1120, 720);

    // The state as the API's answers leave it: signed in, the server list,
    // the news of the selected server and every image loaded.
    AppState& s = *fx.state;
    s.session_task.reset();
    s.session = app::session::SignedIn{"token", api::User{"u1", "Player", "uuid", {}, std::nullopt}};
    std::vector<api::GameServer> servers;
    // Raised before each picture so that no two share a seed: 6 servers with a logo and 4 profile
    // images use 1 to 30, the 6 news items 31 to 36.
    int seed = 0;
    for (int i = 0; i < kServers; ++i) {
        api::GameServer server;
        server.id = "s" + std::to_string(i);
        server.name = "Server " + std::to_string(i + 1);
        server.logo_url = "https://cdn.larkeno.example/logos/" + server.id + ".png";
        s.images[*server.logo_url] = app::testing::gradient_picture(256, 256, ++seed);
        for (int j = 0; j < kProfiles; ++j) {
            server.profiles.push_back(profile(i, j));
            s.images[*server.profiles.back().image_url] = app::testing::gradient_picture(1280, 720, ++seed);
        }
        servers.push_back(std::move(server));
    }
    s.servers = app::servers::Loaded{std::move(servers)};
    std::vector<api::NewsItem> items;
    for (int i = 0; i < kNews; ++i) {
        api::NewsItem item;
        item.id = "n" + std::to_string(i);
        item.title = "Patch notes " + std::to_string(i + 1) + ": new dungeons and a faster spawn";
        item.excerpt = "What changes this week on the server, and what is planned for the next event.";
        item.url = "https://larkeno.example/news/" + item.id;
        item.image_url = "https://cdn.larkeno.example/news/" + item.id + ".jpg";
        item.published_at = std::chrono::sys_days{std::chrono::year{2025} / 3 / (i + 1)};
        s.images[*item.image_url] = app::testing::gradient_picture(800, 450, ++seed);
        items.push_back(std::move(item));
    }
    // The news change in run_gui reads and replaces the entry under this same key.
    s.news["s0"] = app::news::Loaded{std::move(items)};
    // Building and painting the filled views happens here, before anything is timed.
    s.notify();
    settle();
    return fx;
}

// The launch as the pipeline reports it: stage, and bytes for the stages that
// download, over `seconds`.
ProgressValue simulated_progress(double seconds, double total_seconds) {
    struct Stage {
        LaunchStage stage;
        double share;          // of the whole launch
        std::uint64_t bytes;   // 0: no byte counts
    };
    // The shares add up to 1. In a launch of 10 seconds Preparing ends at 0.5 s, Game at 3.5 s,
    // Assets at 6.5 s, Mods at 9 s and Session at 9.5 s.
    static const Stage stages[] = {
        {LaunchStage::Preparing, 0.05, 0},     {LaunchStage::Game, 0.30, 180'000'000},
        {LaunchStage::Assets, 0.30, 420'000'000}, {LaunchStage::Mods, 0.25, 900'000'000},
        {LaunchStage::Session, 0.05, 0},       {LaunchStage::Starting, 0.05, 0},
    };
    // What remains of the elapsed fraction after the stages already passed. At 5 of 10 seconds it
    // starts as 0.5, drops to 0.45 and then 0.15, which lies within the 0.30 of Assets: half of
    // that stage, so about 210 of 420 million bytes.
    double at = seconds / total_seconds;
    for (const Stage& s : stages) {
        if (at < s.share) {
            const double part = at / s.share;
            const auto done = static_cast<std::uint64_t>(part * static_cast<double>(s.bytes));
            return ProgressValue{done, s.bytes, stage_number(s.stage)};
        }
        at -= s.share;
    }
    // Reached once the time is up, or when rounding leaves a tiny remainder after the last stage.
    // A timer tick may come that late.
    return ProgressValue{0, 0, stage_number(LaunchStage::Starting)};
}

// As the progress task does.
void set_progress(AppState& s, const ProgressValue& value) {
    // The value is stored only while a launch is being prepared; in any other state just the
    // notification goes out.
    if (auto* preparing = std::get_if<app::launch::Preparing>(&s.launch_state)) preparing->progress = value;
    s.notify(app::Topic::Progress);
}

// Each part brings the window into its starting state with a notify() for no particular topic and
// a settle() outside the measurement, so that the figures cover only the notifications under test.
int run_gui() {
    Fixture fx = make_fixture();
    AppState& s = *fx.state;
    fx.window->show();
    settle();
    s.page = app::Page::Home;
    s.notify();
    settle();

    std::printf("== GUI thread, offscreen, %d servers x %d profiles, %d news, home page, 1120x720\n", kServers,
                kProfiles, kNews);

    // 1. One progress tick.
    s.launch_state = app::launch::Preparing{false, {}};
    s.notify();
    settle();
    std::vector<double> ticks;
    for (int i = 0; i < 400; ++i) {
        // Each tick adds a million of 400 million bytes, a quarter of a percent, so the 400 ticks
        // run from 0 to 99.75 percent within one stage.
        const ProgressValue value{static_cast<std::uint64_t>(i) * 1'000'000, 400'000'000,
                                  stage_number(LaunchStage::Assets)};
        ticks.push_back(cost_of([&] { set_progress(s, value); }));
    }
    std::printf("%-44s %8.3f ms median %8.3f ms p95 %8.3f ms max   (target <= 1 ms)\n", "progress tick",
                median(ticks), percentile(ticks, 0.95), *std::max_element(ticks.begin(), ticks.end()));
    s.launch_state = app::launch::Idle{};
    s.notify();
    settle();

    // 2. One notification of each kind, each change made and undone in turn.
    struct Change {
        const char* name;
        app::Page page;
        std::function<void(bool)> apply;  // true: make the change, false: undo it
    };
    const std::string logo = "https://cdn.larkeno.example/logos/s2.png";
    // Kept aside because undoing the image change erases the map entry. QImage shares its pixels
    // between copies, so putting it back does not copy them inside the measured span.
    const QImage logo_image = s.images[logo];
    const std::vector<Change> changes = {
        {"session (account name)", app::Page::Home,
         [&](bool on) {
             std::get<app::session::SignedIn>(s.session).user.username = on ? "Player2" : "Player";
             s.notify(app::Topic::Session);
         }},
        {"servers (list answered again)", app::Page::Home,
         [&](bool) {
             // A copy equal to the old list is assigned, so the figure is the price of an answer
             // that brings nothing new, including the copy itself.
             auto list = std::get<app::servers::Loaded>(s.servers);
             s.servers = std::move(list);
             s.notify(app::Topic::Servers);
         }},
        {"news (answered again)", app::Page::Home,
         [&](bool) {
             auto news = s.news["s0"];
             s.news["s0"] = std::move(news);
             s.notify(app::Topic::News);
         }},
        {"images (one image arrives)", app::Page::Home,
         [&](bool on) {
             if (on)
                 s.images[logo] = logo_image;
             else
                 s.images.erase(logo);
             s.notify(app::Topic::Images);
         }},
        {"launch (failed, then dismissed)", app::Page::Home,
         [&](bool on) {
             s.launch_state = on ? app::LaunchState(app::launch::Failed{app::Message::plain("Unable to connect.")})
                                 : app::LaunchState(app::launch::Idle{});
             s.notify(app::Topic::Launch);
         }},
        {"remote configuration (maintenance)", app::Page::Home,
         [&](bool on) {
             s.remote_config.maintenance = api::Maintenance{on, "back at 18:00"};
             s.notify(app::Topic::Remote);
         }},
        {"settings (a key typed, settings page)", app::Page::Settings,
         [&](bool on) {
             s.settings.jvm_args = on ? "-Xss2M" : "-Xss2";
             s.notify(app::Topic::Settings);
         }},
        {"skin (notice, skin page)", app::Page::Skin,
         [&](bool on) {
             if (on)
                 s.skin_notice = app::Notice{app::Message::plain("Your skin has been updated."), app::NoticeKind::Success};
             else
                 s.skin_notice.reset();
             s.notify(app::Topic::Skin);
         }},
        {"update (available)", app::Page::Home,
         [&](bool on) {
             s.update_status = on ? app::UpdateStatus{app::UpdateStatusKind::Available, "0.2.0"}
                                  : app::UpdateStatus{app::UpdateStatusKind::UpToDate, {}};
             s.notify(app::Topic::Update);
         }},
        {"page (home to settings and back)", app::Page::Home,
         [&](bool on) {
             s.page = on ? app::Page::Settings : app::Page::Home;
             s.notify(app::Topic::Page);
         }},
        {"language (French and back)", app::Page::Home,
         [&](bool on) {
             // The locale is set through a free function and not in the AppState, so the undo step
             // has to restore English for whatever runs next.
             app::set_current_locale(on ? app::Locale::French : app::Locale::English);
             s.notify(app::Topic::Language);
         }},
    };
    for (const Change& change : changes) {
        // Each change is measured on its own page. Going there is painted before the timing
        // starts, so the switch does not count.
        s.page = change.page;
        s.notify();
        settle();
        std::vector<double> costs;
        // Even runs make the change and odd runs undo it. The last of the 40 is i = 39, an undo,
        // so the next row starts from the original state; an odd number of runs would leave the
        // change in place.
        for (int i = 0; i < 40; ++i) costs.push_back(cost_of([&] { change.apply(i % 2 == 0); }));
        std::printf("%-44s %8.3f ms median %8.3f ms p95\n", change.name, median(costs), percentile(costs, 0.95));
    }
    s.page = app::Page::Home;
    s.notify();
    settle();

    // 3. A launch of 10 seconds at the progress task's rate (one update per
    // 50 ms), with the GUI thread's own CPU time and how long a posted event
    // waits meanwhile.
    constexpr double seconds = 10.0;
    s.launch_state = app::launch::Preparing{false, {}};
    s.notify();
    settle();
    QElapsedTimer wall;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    // Progress follows the wall clock and not the number of ticks, so a late tick jumps ahead
    // instead of stretching the launch.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        set_progress(s, simulated_progress(static_cast<double>(wall.elapsed()) / 1000.0, seconds));
    });
    std::vector<double> waits;
    QTimer prober;
    prober.setTimerType(Qt::PreciseTimer);
    // A zero timer fires when the event loop next comes round to it, so its delay shows how long
    // the thread was held up by other work. The elapsed timer is captured by copy because this
    // handler has returned by then.
    QObject::connect(&prober, &QTimer::timeout, [&] {
        QElapsedTimer posted;
        posted.start();
        QTimer::singleShot(0, [&waits, posted] { waits.push_back(static_cast<double>(posted.nsecsElapsed()) / 1e6); });
    });
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    const double cpu_start = thread_cpu_ms();
    wall.start();
    ticker.start(50);
    prober.start(10);
    loop.exec();
    // CPU milliseconds over the wall milliseconds that really passed: 300 ms in 10,000 ms gives
    // 0.03, printed as 3.0 %. The probes' own small cost is included.
    const double busy = (thread_cpu_ms() - cpu_start) / static_cast<double>(wall.elapsed());
    ticker.stop();
    prober.stop();
    std::printf("%-44s %7.1f %%   (target <= 5 %%)\n", "busy share during a 10 s launch", busy * 100.0);
    std::printf("%-44s %8.3f ms median %8.3f ms max\n", "wait of a posted event during the launch", median(waits),
                *std::max_element(waits.begin(), waits.end()));

    s.launch_state = app::launch::Idle{};
    fx.window->close();
    // The window goes before the state it was opened on, and the directory holding the data
    // directory goes last.
    delete fx.window;
    fx.state.reset();
    std::filesystem::remove_all(fx.dir);
    return 0;
}

// The times in the file must be nanoseconds of CLOCK_MONOTONIC, which on Linux is the same clock
// for all processes; only then can they be compared with the start taken here.
int run_spawn(const char* file, char** argv) {
    // A file left by an earlier run would otherwise pass for the result of a command that wrote
    // nothing.
    std::remove(file);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    // The program is looked up in PATH. The list must end in a null pointer, which holds for the
    // tail of main's own argv.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) die(std::string("cannot start ") + argv[0]);
    int status = 0;
    // The file is read only after the command has ended, so the command has to quit by itself.
    waitpid(pid, &status, 0);
    std::ifstream in(file);
    long long painted = 0;
    long long loaded = 0;
    long long application = 0;
    // The order is fixed: painted, loaded, application. A missing file or fewer than three numbers
    // ends the benchmark with an error.
    if (!(in >> painted >> loaded >> application)) die(std::string(argv[0]) + " painted no window");
    const long long began = static_cast<long long>(start.tv_sec) * 1000000000LL + start.tv_nsec;
    auto ms = [began](long long at) { return static_cast<double>(at - began) / 1e6; };
    // The whole time first, then when the libraries were loaded and when the
    // application object was made.
    std::printf("%.1f %.1f %.1f\n", ms(painted), ms(loaded), ms(application));
    return 0;
}

}  // namespace
}  // namespace larkeno::bench

int main(int argc, char** argv) {
    using namespace larkeno::bench;
    const std::string mode = argc > 1 ? argv[1] : "";
    // Handled before any Qt object exists. It takes a file and at least one word of command, hence
    // more than three arguments.
    if (mode == "spawn" && argc > 3) return run_spawn(argv[2], argv + 3);
    if (mode != "gui") die("usage: views_bench gui | spawn FILE COMMAND...");
    larkeno::app::drop_all_log_events();
    QApplication app(argc, argv);
    larkeno::app::register_embedded_resources();
    larkeno::app::GuiExecutor executor;
    const int status = run_gui();
    // Gives background I/O up to ten seconds to finish while the executor and the application
    // still exist; both are destroyed on return.
    larkeno::runtime::io_runtime().wait_idle(std::chrono::seconds(10));
    return status;
}
