// A function run on the events an object receives, for the few events Qt reports only to an
// event filter.
#pragma once

#include <functional>

class QEvent;
class QObject;

namespace pelloran {

// Calls `hook` with each event `watched` receives, before `watched` handles it; `hook` returns
// true when the event is dealt with and goes no further. The hook lasts while `owner` does.
void hook_events(QObject* watched, QObject* owner, std::function<bool(QEvent*)> hook);

}  // namespace pelloran
