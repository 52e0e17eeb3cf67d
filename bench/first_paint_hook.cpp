// Preloaded into a Qt program (LD_PRELOAD) by views_bench.sh: when the first
// top-level window has been exposed and painted, writes to the file named by
// FIRST_PAINT_FILE the monotonic clock in nanoseconds at that moment, when the
// program's libraries were loaded (this one's constructor) and when its
// QCoreApplication was made, then ends the process. Works for any Qt 6
// program, so the launcher and a program from the system are measured the
// same way.
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

long long now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

long long loaded_ns = 0;
long long application_ns = 0;

[[gnu::constructor]] void on_load() { loaded_ns = now_ns(); }

class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::Expose && event->type() != QEvent::UpdateRequest) return false;
        auto* window = qobject_cast<QWindow*>(target);
        if (!window || !window->isTopLevel() || !window->isExposed() || window->width() <= 0) return false;
        // Let the window paint and flush, then take the time.
        target->event(event);
        const long long ns = now_ns();
        if (const char* path = std::getenv("FIRST_PAINT_FILE")) {
            if (FILE* out = std::fopen(path, "w")) {
                std::fprintf(out, "%lld %lld %lld\n", ns, loaded_ns, application_ns);
                std::fclose(out);
            }
        }
        _exit(0);
    }
};

void install() {
    application_ns = now_ns();
    QCoreApplication::instance()->installEventFilter(new FirstPaint);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
