#include "runtime_bridge.h"

#include <QMetaObject>

namespace larkeno::app {

std::mutex GuiExecutor::mutex_;
GuiExecutor* GuiExecutor::current_ = nullptr;

GuiExecutor::GuiExecutor() {
    std::lock_guard lock(mutex_);
    current_ = this;
}

GuiExecutor::~GuiExecutor() {
    std::lock_guard lock(mutex_);
    if (current_ == this) current_ = nullptr;
}

bool GuiExecutor::post(std::function<void()> fn) {
    std::lock_guard lock(mutex_);
    if (!current_) return false;
    // Held under the lock so the executor cannot be destroyed mid-post; the
    // queued call itself is delivered (or dropped) by Qt.
    QMetaObject::invokeMethod(current_, std::move(fn), Qt::QueuedConnection);
    return true;
}

}  // namespace larkeno::app
