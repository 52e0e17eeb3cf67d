#include "testing/app_fixture.h"

#include "runtime.h"
#include "testkit/retry.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <thread>

namespace larkeno::app::testing {

namespace {

// One turn of the event loop as the application's own loop makes it: events,
// then the widgets a render has handed to deleteLater. Outside a running
// loop Qt leaves those for a loop that never comes, so they would pile up
// for the whole test binary.
void turn() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void pump_events(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        turn();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool settle(std::chrono::milliseconds timeout) {
    // Every result is posted before its work ends, so once the runtime is
    // idle all of them wait in the queue. Applying one may start more work:
    // a few rounds cover a chain of answers.
    for (int round = 0; round < 3; ++round) {
        if (!runtime::io_runtime().wait_idle(timeout)) return false;
        QCoreApplication::sendPostedEvents();
        turn();
    }
    return true;
}

bool exec_until_quit(std::chrono::milliseconds limit) {
    bool gave_up = false;
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [&] {
        gave_up = true;
        QCoreApplication::quit();
    });
    safety.start(limit);
    QCoreApplication::exec();
    return !gave_up;
}

AppFixture::AppFixture() = default;

DataDir AppFixture::data_dir() const { return DataDir{dir / "data"}; }

api::CoreContext AppFixture::context(std::function<void(LauncherConfig&)> edit_config) const {
    LauncherConfig config = LauncherConfig::load().value();
    config.api.base_url = *Url::parse(api.url("/"));
    config.updater.endpoint.clear();
    if (edit_config) edit_config(config);
    api::CoreContext c = api::CoreContext::create(config, data_dir()).value();
    c.api.install_id = std::string("00000000-0000-4000-8000-000000000000");
    c.retry = testkit::retry_without_waits();
    return c;
}

auth::SessionStore AppFixture::file_store() const {
    auth::SessionStore store;
    store.kind = auth::CredentialStoreKind::File;
    store.path = data_dir().credentials_file();
    return store;
}

std::unique_ptr<AppState> AppFixture::make_state(Settings settings, std::function<void(LauncherConfig&)> edit_config) {
    return std::make_unique<AppState>(context(std::move(edit_config)), file_store(), std::move(settings));
}

}  // namespace larkeno::app::testing
