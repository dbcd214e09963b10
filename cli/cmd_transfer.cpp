#include "commands.h"

namespace krncli {

std::span<const Command> TransferCommands() {
    return {};
}

}  // namespace krncli
