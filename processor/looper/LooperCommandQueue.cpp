#include "processor/looper/LooperCommandQueue.h"

bool LooperCommandQueue::push(int command) noexcept
{
    if (looperCommandFifo.getFreeSpace() < 1)
        return false;

    // The command is stored before the write position moves (when the scope ends), so the
    // reader never sees the slot before its value.
    const auto scope = looperCommandFifo.write(1);
    scope.forEach([&](int index) { looperCommands[(size_t) index] = command; });
    return true;
}

void LooperCommandQueue::discardAll() noexcept
{
    looperCommandFifo.read(looperCommandFifo.getNumReady());
}
