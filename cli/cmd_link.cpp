#include "commands.h"

namespace krncli {

std::span<const Command> LinkCommands() {
    return {};
}

}  // namespace krncli
