// The generators: the types that draw by rules of their own rather than by one escape-time
// orbit per pixel (L-systems, IFS, orbit plotters, attractors, plasma, DLA, bifurcation,
// Lyapunov, cellular automata and the special types).
#pragma once

namespace kal {

struct TypeTable;

// Puts every generator's hooks into its rows of the table.
void install_generator_hooks(TypeTable& table);

}  // namespace kal
