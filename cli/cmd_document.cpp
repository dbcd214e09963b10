#include "commands.h"

namespace krncli {

std::span<const Command> DocumentCommands() {
    return {};
}

}  // namespace krncli
