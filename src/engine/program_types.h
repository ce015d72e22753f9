// The type table of the program: the built-in rows completed by the generators and the
// arbitrary-precision types.
#pragma once

namespace kal {

// Builds the complete table once and installs it for the engine.
void install_program_types();

}  // namespace kal
