// Preloaded into a Qt program (LD_PRELOAD) by views_bench.sh: when the first
// top-level window has been exposed and painted, writes the monotonic clock in
// nanoseconds to the file named by FIRST_PAINT_FILE and ends the process.
// Works for any Qt 6 program, so the launcher and a program from the system
// are measured the same way.
#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

class FirstPaint : public QObject {
protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() != QEvent::Expose && event->type() != QEvent::UpdateRequest) return false;
        auto* window = qobject_cast<QWindow*>(target);
        if (!window || !window->isTopLevel() || !window->isExposed() || window->width() <= 0) return false;
        // Let the window paint and flush, then take the time.
        target->event(event);
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
        if (const char* path = std::getenv("FIRST_PAINT_FILE")) {
            if (FILE* out = std::fopen(path, "w")) {
                std::fprintf(out, "%lld\n", ns);
                std::fclose(out);
            }
        }
        _exit(0);
    }
};

void install() { QCoreApplication::instance()->installEventFilter(new FirstPaint); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
