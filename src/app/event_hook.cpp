/*
 * Wraps a function in a QObject event filter, passing its result back to Qt as the filter's own.
 */
#include "app/event_hook.h"

#include <utility>

#include <QObject>

namespace pelloran {
namespace {

class EventHook : public QObject {
public:
    EventHook(QObject* owner, std::function<bool(QEvent*)> hook) : QObject(owner), hook_(std::move(hook)) {}

    bool eventFilter(QObject*, QEvent* event) override { return hook_(event); }

private:
    std::function<bool(QEvent*)> hook_;
};

}  // namespace

// The filter is a child of owner, which deletes it; Qt then drops it from watched.
void hook_events(QObject* watched, QObject* owner, std::function<bool(QEvent*)> hook) {
    watched->installEventFilter(new EventHook(owner, std::move(hook)));
}

}  // namespace pelloran
