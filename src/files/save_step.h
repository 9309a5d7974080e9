// The moments of a save, from its read to its commit, at which a test can play another program.
#pragma once

#include <functional>

namespace pelloran {

enum class SaveStep {
    reading,     // the file's header is read and the new file's begun; the rest is yet to be read
    checking,    // the new file is whole on disk; next, the old one is checked for changes
    exchanging,  // checked; next, the new file takes the old one's place
};

using BeforeSaveStep = std::function<void(SaveStep)>;

}  // namespace pelloran
