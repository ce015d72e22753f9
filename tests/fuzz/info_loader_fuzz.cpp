// Fuzz target of the information-block loader and what follows a load: the bytes as a saved
// GIF, its blocks decoded, the image installed as the program's current one and calculated on
// a 16 x 16 memory display, with at most 64 iterations so that every input stays quick.
#include <algorithm>
#include <span>

#include "core/image_calc.h"
#include "core/image_description.h"
#include "core/image_state.h"
#include "core/keyboard.h"
#include "core/scan_state.h"
#include "core/settings.h"
#include "engine/calc.h"
#include "engine/prepare_image.h"
#include "files/info_blocks.h"
#include "files/save_snapshot.h"
#include "formula/formula.h"
#include "fuzz_display.h"
#include "fuzz_support.h"
#include "params/params.h"
#include "types/type_hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kal;
  fuzz::quiet_messages();
  install_formula_type_hooks(formula_type_hooks());
  reset_run_settings();
  reset_image_description();
  image_state = ImageState{};
  scan_state = ScanState{};
  save_state = SaveState{};
  three_d_settings = ThreeDSettings{};
  formula_usage = FormulaUsage{};
  params_state.functions_given = false;
  kept_info_blocks = KeptInfoBlocks{};
  while (take_key() != 0) {
  }

  LoadedImage loaded;
  if (decode_fractal_info(std::span<const uint8_t>(data, size), "fuzz.gif", LoadContext{},
                          ImageDescription{}, ThreeDSettings{}, loaded) != 0)
    return 0;
  install_loaded_image(loaded);
  fuzz::use_memory_screen(16, 16, 256);
  image_desc.max_iter = std::clamp<int32_t>(image_desc.max_iter, 2, 64);
  prepare_image();
  calculate_image();
  formula_release(program_calc().formula);
  while (take_key() != 0) {
  }
  return 0;
}
